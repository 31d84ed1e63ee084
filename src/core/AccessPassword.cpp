/*
 * Stores and checks the access password as a libsodium Argon2id string, which is recognised by its
 * algorithm prefix. Stored values without that prefix are treated as the reversible CodificaSenha
 * form and decoded for comparison. Typed secrets are trimmed and upper-cased before hashing or
 * comparing.
 */
#include "core/AccessPassword.h"

#include "core/CodificaSenha.h"

#include <sodium.h>

#include <QByteArray>

#include <stdexcept>

namespace qv {

namespace {

void ensureSodium() {
    // sodium_init runs once through the static; if it failed, every later call throws again.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

bool isHash(const QString& stored) {
    return stored.startsWith(QStringLiteral(crypto_pwhash_argon2id_STRPREFIX));
}

QByteArray secretBytes(const QString& password) {
    // "  abc " becomes "ABC", so case and surrounding blanks never matter.
    return password.trimmed().toUpper().toUtf8();
}

bool verify(const QString& hash, const QByteArray& secret) {
    const QByteArray h = hash.toLatin1();
    return crypto_pwhash_argon2id_str_verify(h.constData(), secret.constData(),
                                             static_cast<unsigned long long>(secret.size())) == 0;
}

// Checked against when no hash is stored, so that the answer takes as long.
const QString& decoyHash() {
    static const QString h = hashAccessPassword(QStringLiteral("\x01"));
    return h;
}

} // namespace

QString hashAccessPassword(const QString& password) {
    const QByteArray secret = secretBytes(password);
    // A blank password has no hash; it is stored as "", meaning no password is set.
    if (secret.isEmpty()) {
        return {};
    }
    ensureSodium();
    char out[crypto_pwhash_argon2id_STRBYTES];
    // The output buffer of STRBYTES holds the whole string plus its terminating NUL, which
    // fromLatin1 reads up to.
    if (crypto_pwhash_argon2id_str(out, secret.constData(),
                                   static_cast<unsigned long long>(secret.size()),
                                   crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("out of memory while hashing the access password");
    }
    return QString::fromLatin1(out);
}

bool accessPasswordSet(const QString& stored) {
    if (stored.trimmed().isEmpty()) {
        return false;
    }
    if (isHash(stored)) {
        return true;
    }
    return !CodificaSenha(stored).isEmpty();
}

bool checkAccessPassword(const QString& stored, const QString& typed) {
    ensureSodium();
    const QByteArray secret = secretBytes(typed);
    if (isHash(stored)) {
        return verify(stored, secret);
    }
    // No hash yet: the reversible form of older settings, or no password.
    (void)verify(decoyHash(), secret);
    // CodificaSenha is its own inverse, so applying it to the stored form gives the password back.
    // An empty store yields an empty expectation, which only an empty entry matches.
    const QString plain = stored.trimmed().isEmpty() ? QString() : CodificaSenha(stored);
    const QByteArray expected = plain.toUpper().toUtf8();
    // The length check comes first because sodium_memcmp compares a fixed number of bytes.
    const bool match = expected.size() == secret.size() &&
                       sodium_memcmp(expected.constData(), secret.constData(),
                                     static_cast<std::size_t>(expected.size())) == 0;
    return match;
}

QString upgradeStoredPassword(const QString& stored) {
    if (stored.isEmpty() || isHash(stored)) {
        return stored;
    }
    // The older form is decoded and then hashed; if it decodes to blanks, hashAccessPassword
    // returns "".
    return hashAccessPassword(CodificaSenha(stored));
}

} // namespace qv
