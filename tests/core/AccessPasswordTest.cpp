/*
 * Checks the access password store. hashAccessPassword turns a password into a salted Argon2id
 * text from which neither the password nor its older reversible CodificaSenha form can be read.
 * checkAccessPassword accepts the password in any letter case, and a null or blank stored form
 * means no password is set. An older CodificaSenha setting is still accepted, and
 * upgradeStoredPassword replaces it with a hash while returning hashes unchanged.
 */
#include "core/AccessPassword.h"
#include "core/CodificaSenha.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessPasswordTest, AHashAcceptsThePasswordInAnyCaseAndNothingElse) {
    const QString stored = qv::hashAccessPassword(QStringLiteral("Segredo1"));
    ASSERT_TRUE(qv::accessPasswordSet(stored));
    struct Case {
        const char* typed;
        bool accepted;
    };
    // Only letter case differs among the accepted entries; a missing or extra character, the empty
    // text and an inserted space are all refused.
    const Case cases[] = {
        {"Segredo1", true},   {"segredo1", true}, {"SEGREDO1", true},   {"segredo", false},
        {"segredo12", false}, {"", false},        {"Segredo 1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::checkAccessPassword(stored, QString::fromUtf8(c.typed)), c.accepted)
            << c.typed;
    }
}

TEST(AccessPasswordTest, TheStoredFormGivesNothingBack) {
    const QString a = qv::hashAccessPassword(QStringLiteral("abc123"));
    const QString b = qv::hashAccessPassword(QStringLiteral("abc123"));
    EXPECT_NE(a, b) << "each hash has its own salt";
    // The format prefix is checked on both hashes, and the plaintext is searched for without
    // regard to case.
    for (const QString& stored : {a, b}) {
        EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$"))) << stored.toStdString();
        EXPECT_FALSE(stored.contains(QStringLiteral("abc123"), Qt::CaseInsensitive));
        EXPECT_FALSE(stored.contains(qv::CodificaSenha(QStringLiteral("ABC123"))));
        // The reversible routine of older settings does not give it back either.
        EXPECT_NE(qv::CodificaSenha(stored).toUpper(), QStringLiteral("ABC123"));
    }
}

TEST(AccessPasswordTest, NoPasswordAcceptsOnlyTheEmptyEntry) {
    // A null text and the encoded blank form from emptyPasswordForm both count as unset. Against
    // either one only the empty entry passes, and hashing the empty password gives empty text
    // rather than a hash.
    for (const QString& stored : {QString(), qv::emptyPasswordForm()}) {
        EXPECT_FALSE(qv::accessPasswordSet(stored));
        EXPECT_TRUE(qv::checkAccessPassword(stored, QString()));
        EXPECT_FALSE(qv::checkAccessPassword(stored, QStringLiteral("x")));
    }
    EXPECT_EQ(qv::hashAccessPassword(QString()), QString());
}

TEST(AccessPasswordTest, AnOlderSettingIsAcceptedAndReplacedByItsHash) {
    // The legacy form is the reversible encoding of the upper-case password; it counts as set and
    // is checked without regard to case.
    const QString legacy = qv::CodificaSenha(QStringLiteral("VELHA"));
    EXPECT_TRUE(qv::accessPasswordSet(legacy));
    EXPECT_TRUE(qv::checkAccessPassword(legacy, QStringLiteral("velha")));
    EXPECT_FALSE(qv::checkAccessPassword(legacy, QStringLiteral("nova")));

    // Upgrading yields a hash that still checks without regard to case. A second upgrade returns
    // its input unchanged, so running the upgrade on every load rewrites nothing.
    const QString upgraded = qv::upgradeStoredPassword(legacy);
    EXPECT_TRUE(upgraded.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(qv::checkAccessPassword(upgraded, QStringLiteral("Velha")));
    EXPECT_FALSE(qv::checkAccessPassword(upgraded, QStringLiteral("nova")));
    EXPECT_EQ(qv::upgradeStoredPassword(upgraded), upgraded);
    // The empty password of older settings means none is set.
    EXPECT_EQ(qv::upgradeStoredPassword(qv::emptyPasswordForm()), QString());
    EXPECT_EQ(qv::upgradeStoredPassword(QString()), QString());
}

} // namespace
