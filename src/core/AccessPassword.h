#pragma once

#include <QString>

namespace qv {

// The access password that guards the deletion of stored records and the
// configuration. The setting `User`/`PSW` holds it as an Argon2id hash of the
// upper-cased password, so neither the settings file nor a copy of it gives
// the password back. An empty setting means no password is set. Older
// settings hold the reversible form of `CodificaSenha`; they are still read
// and replaced by the hash (upgradeStoredPassword).

// The stored form of `password` (upper-cased before hashing, since passwords
// compare case-insensitively); "" for the empty password.
QString hashAccessPassword(const QString& password);

// True when the stored form says that a password is set.
bool accessPasswordSet(const QString& stored);

// True when `typed` is the password of the stored form (the empty entry
// matches when none is set). A refusal takes as long as an acceptance.
bool checkAccessPassword(const QString& stored, const QString& typed);

// A stored form in the hashed form: a hash or "" is returned as it is, the
// reversible form of older settings becomes the hash of what it decodes to.
QString upgradeStoredPassword(const QString& stored);

// Longest password accepted.
inline constexpr int kAccessPasswordLength = 10;

} // namespace qv
