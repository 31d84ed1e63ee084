#pragma once

#include <QString>

namespace qv {

// Reversible encoding of the access password as kept in setting `User`/`PSW`:
// the text is padded with blanks to 25 characters, each character is mapped with
// a five-character key repeated along the text, and the result is trimmed of
// blanks. The routine is its own inverse (encoding the stored form gives the
// password back) and never produces control characters. It hides the password
// from a casual look at the settings; it is not encryption.
QString CodificaSenha(const QString& text);

// Stored form of the empty password: the default of `User`/`PSW`.
QString emptyPasswordForm();

} // namespace qv
