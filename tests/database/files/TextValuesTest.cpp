// Versions and dates read from text.

#include "database/files/DataOuNulo.h"
#include "database/files/VersionText.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qv::dbfiles;

namespace {

TEST(VersionText, WritesThreeDigitGroupsAndComparesNumbers) {
    // Each group is padded to three digits.
    EXPECT_EQ(versionText({3, 0, 75}), QStringLiteral("003.000.075"));
    EXPECT_EQ(versionText({12, 345, 6}), QStringLiteral("012.345.006"));
    struct Case {
        const char* a;
        const char* b;
        int expected; // 2: not comparable
    };
    // Groups compare as numbers, so leading zeros and spaces around groups do not matter and 3.1.0
    // ranks above 3.0.999. Exactly three numeric groups are needed; anything else gives no result.
    const Case cases[] = {
        {"003.000.075", "3.0.75", 0},
        {"003.000.075", "003.000.100", -1},
        {"010.001.000", "001.002.000", 1},
        {"3.1.0", "3.0.999", 1},
        {"0.0.0", "003.000.075", -1},
        {"", "003.000.075", 2},
        {"3.0", "3.0.0", 2},
        {"3.0.x", "3.0.0", 2},
        {"3.0.0.1", "3.0.0", 2},
        {" 3 . 0 . 1 ", "3.0.1", 0},
    };
    for (const Case& c : cases) {
        const auto r = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // An empty optional means the pair cannot be compared.
        if (c.expected == 2) {
            EXPECT_FALSE(r) << c.a << " / " << c.b;
        } else {
            ASSERT_TRUE(r) << c.a << " / " << c.b;
            EXPECT_EQ(*r, c.expected) << c.a << " / " << c.b;
        }
    }
}

TEST(DataOuNulo, ReadsDayFirstAndIsoDatesElseNull) {
    struct Case {
        const char* text;
        QDateTime expected; // invalid: null
    };
    // Slashed dates are read day first. Two-digit years up to 29 fall in the 2000s and 30 upward
    // in the 1900s. Blank, impossible or non-date text gives null.
    const Case cases[] = {
        {"31/12/2024", QDateTime(QDate(2024, 12, 31), QTime(0, 0))},
        {"1/2/2024 13:05:09", QDateTime(QDate(2024, 2, 1), QTime(13, 5, 9))},
        {"2024-02-01 13:05:09", QDateTime(QDate(2024, 2, 1), QTime(13, 5, 9))},
        {"05/06/29", QDateTime(QDate(2029, 6, 5), QTime(0, 0))},
        {"05/06/30", QDateTime(QDate(1930, 6, 5), QTime(0, 0))},
        {"  ", QDateTime()},
        {"", QDateTime()},
        {"31/02/2024", QDateTime()},
        {"hoje", QDateTime()},
    };
    for (const Case& c : cases) {
        const QVariant v = DataOuNulo(QString::fromLatin1(c.text));
        if (!c.expected.isValid()) {
            // Null is checked on the QVariant itself, not through an invalid QDateTime.
            EXPECT_TRUE(v.isNull()) << c.text;
        } else {
            EXPECT_EQ(v.toDateTime(), c.expected) << c.text;
        }
    }
}

} // namespace
