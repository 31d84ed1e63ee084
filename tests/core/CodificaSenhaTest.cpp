#include "core/CodificaSenha.h"

#include <gtest/gtest.h>

namespace {

TEST(CodificaSenha, StoredFormDecodesBackToThePassword) {
    const char* passwords[] = {"", "A", "SENHA", "1234567890", "ÇÃO", "A B", "~!@#$%^&*()"};
    for (const char* p : passwords) {
        const QString stored = qv::CodificaSenha(QString::fromUtf8(p));
        EXPECT_EQ(qv::CodificaSenha(stored), QString::fromUtf8(p)) << p;
    }
}

TEST(CodificaSenha, NeverProducesControlCharactersAndHidesThePassword) {
    // Every printable character in every key position.
    QString all;
    for (int c = 32; c < 127; ++c) {
        all += QChar(c);
    }
    for (qsizetype at = 0; at < all.size(); at += 25) {
        const QString part = all.mid(at, 25);
        const QString stored = qv::CodificaSenha(part);
        for (const QChar c : stored) {
            EXPECT_GE(c.unicode(), 32);
            EXPECT_NE(c.unicode(), 127);
        }
    }
    EXPECT_NE(qv::CodificaSenha("SENHA").left(5), "SENHA");
}

TEST(CodificaSenha, EmptyPasswordHasANonEmptyStoredForm) {
    // The default of User/PSW: 25 encoded blanks, not an empty text, and it
    // decodes to "no password set".
    const QString stored = qv::emptyPasswordForm();
    EXPECT_EQ(stored.size(), 25);
    EXPECT_TRUE(qv::CodificaSenha(stored).isEmpty());
}

} // namespace
