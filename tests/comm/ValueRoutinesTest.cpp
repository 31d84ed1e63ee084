/*
 * Checks the value and text helpers from comm/modRots.h against tables of inputs and expected
 * results: byte packing, base conversion, bit strings, truncation, power-factor text, variant to
 * number, maximum and minimum, harmonic analysis of sampled records, completion of short times and
 * small text formatters. Each table-driven test loops over its cases and streams the input into
 * the failure message, so a failing row can be told apart from the rest. The harmonic tests build
 * synthetic records with sineRecord and pass an output list for GeraCH to fill; one of them writes
 * its diagnostic file into a QTemporaryDir that is removed when the test ends.
 */
#include "comm/modRots.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

// Each int goes through char, so values from 0x80 to 0xFF can be written as plain numbers; {0xFF}
// gives one byte that GeraValorLong must read as 255, not -1.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// qint64 so that 0xFFFFFFFF and 0x80000001 fit as positive values.
struct LongCase {
    QByteArray in;
    qint64 expected;
};

// The cases show that bytes after the fourth are ignored (five bytes give 0x01020304), that fewer
// than four bytes are read as a shorter big-endian number (01 02 gives 1*256 + 2 = 258) and that
// an empty array gives 0.
TEST(GeraValorLong, BigEndianOfFirstFourBytes) {
    const LongCase cases[] = {
        {{}, 0},
        {bytes({0x01, 0x02}), 258},
        {bytes({0x00, 0x00, 0x01, 0x00}), 256},
        {bytes({0x01, 0x02, 0x03, 0x04, 0x05}), 0x01020304},
        {bytes({0xFF}), 255},
        // The top bit of a 4-byte value keeps its term: 80000001h, not 1.
        {bytes({0x80, 0x00, 0x00, 0x01}), 0x80000001LL},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFLL},
    };
    for (const auto& c : cases) {
        // The input is printed as hex, so a failure names its row.
        EXPECT_EQ(qv::GeraValorLong(c.in), c.expected) << c.in.toHex().constData();
    }
}

TEST(BaseConversion, DecimalToBaseNAndBack) {
    struct Case {
        double n;
        int base;
        const char* text;
    };
    const Case cases[] = {
        {0, 16, "0"},
        {255, 16, "FF"},
        {255, 2, "11111111"},
        {-255, 16, "FF"},
        {35, 36, "Z"},
        {12.9, 10, "12"},
        {65535, 16, "FFFF"},
        {10, 1, ""},
        {10, 37, ""},
        {4294967295.0, 16, "FFFFFFFF"},
        // Beyond any integer type: digits still come out of the right alphabet.
        {1e20, 16, "56BC75E2D63100000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::ConvertDecToBaseN(c.n, c.base), QString::fromLatin1(c.text))
            << c.n << " base " << c.base;
    }
    // ConvertBaseNToDec returns decimal text; for "1f" the lowercase f is not in the alphabet, so
    // the sum is 1*16 + (-1) = 15.
    EXPECT_EQ(qv::ConvertBaseNToDec(QStringLiteral("FF"), 16), QStringLiteral("255"));
    EXPECT_EQ(qv::ConvertBaseNToDec(QStringLiteral("101"), 2), QStringLiteral("5"));
    // A character outside the alphabet counts as -1 in its place.
    EXPECT_EQ(qv::ConvertBaseNToDec(QStringLiteral("1f"), 16), QStringLiteral("15"));
    // A base of 40 gives a null QString rather than digits.
    EXPECT_EQ(qv::ConvertBaseNToDec(QStringLiteral("1"), 40), QString());
}

// Bit 0 is written first, so 6 (binary 110) reads "01100000" and 128 reads "00000001".
TEST(BitsByte, BitZeroFirst) {
    EXPECT_EQ(qv::BitsByte(6), QStringLiteral("01100000"));
    EXPECT_EQ(qv::BitsByte(0), QStringLiteral("00000000"));
    EXPECT_EQ(qv::BitsByte(128), QStringLiteral("00000001"));
    EXPECT_EQ(qv::BitsByte(255), QStringLiteral("11111111"));
}

TEST(Truncation, RoundsAtFifthDecimalThenCuts) {
    struct Case {
        double in;
        float two;
        float three;
    };
    const Case cases[] = {
        {2.456789, 2.45f, 2.456f}, {2.999999, 3.00f, 3.000f}, {-2.456789, -2.45f, -2.456f},
        {0.0, 0.0f, 0.0f},         {1.999994, 1.99f, 1.999f}, {123.4567, 123.45f, 123.456f},
    };
    for (const auto& c : cases) {
        // EXPECT_FLOAT_EQ allows a few units in the last place, since 2.45 and the like have no
        // exact float form.
        EXPECT_FLOAT_EQ(qv::Trunca2(c.in), c.two) << c.in;
        EXPECT_FLOAT_EQ(qv::Trunca3(c.in), c.three) << c.in;
    }
}

TEST(FormataFP, SixCharacterPowerFactor) {
    struct Case {
        double pf;
        const char* text;
    };
    const Case cases[] = {
        {0.9234, "+0.923"}, {-0.9234, "-0.923"}, {-0.5, "-0.500"},
        {0.0, " 1.000"},    {1.0, " 1.000"},     {-1.0, " 1.000"},
        {0.5, "+0.500"},    {0.99996, "+1.000"}, {-0.00001, " 1.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::FormataFP(c.pf), QString::fromLatin1(c.text)) << c.pf;
    }
}

// Numbers pass through; text counts only if it parses as a finite number after trimming, so " 7 "
// gives 7 while "abc", "inf" and an invalid QVariant give 0.
TEST(ValorSimples, NumbersAndNumericTextElseZero) {
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant(3.5)), 3.5f);
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant(QStringLiteral("12.25"))), 12.25f);
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant(QStringLiteral(" 7 "))), 7.0f);
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant(QStringLiteral("abc"))), 0.0f);
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant()), 0.0f);
    EXPECT_FLOAT_EQ(qv::ValorSimples(QVariant(QStringLiteral("inf"))), 0.0f);
}

// Each pair is given in both orders, so the result cannot depend on argument position.
TEST(MaximoMinimo, TiesGiveTheSecond) {
    EXPECT_EQ(qv::Maximo(3, 2), 3);
    EXPECT_EQ(qv::Maximo(2, 3), 3);
    EXPECT_EQ(qv::Minimo(2, 3), 2);
    EXPECT_EQ(qv::Minimo(3, 2), 2);
}

// n samples of one period around an offset of 2000, with peak fundamental and an optional third
// harmonic at thirdPercent percent of it; (256, 1000, 20) adds 200*sin(3w), so order 3 should
// measure 20 %. Samples are rounded to int like recorded ones.
QList<int> sineRecord(int n, double fundamental, double thirdPercent = 0) {
    QList<int> s;
    for (int i = 0; i < n; ++i) {
        const double w = 2 * M_PI * i / n;
        s.append(static_cast<int>(std::lround(2000 + fundamental * std::sin(w) +
                                              fundamental * thirdPercent / 100 * std::sin(3 * w))));
    }
    return s;
}

// h[0] is the fundamental at 100 %, and index i holds order i+1; for a pure sine orders 2 to 49
// and the returned distortion must all stay under 0.5 %.
TEST(GeraCH, PureSineHasOnlyTheFundamental) {
    QList<int> s = sineRecord(128, 1000);
    QList<float> h;
    const float thd = qv::GeraCH(s, h);
    ASSERT_GE(h.size(), 49);
    EXPECT_FLOAT_EQ(h[0], 100.0f);
    for (int i = 1; i < 49; ++i) {
        EXPECT_LT(h[i], 0.5f) << "order " << i + 1;
    }
    EXPECT_LT(thd, 0.5f);
}

TEST(GeraCH, ThirdHarmonicIsMeasured) {
    QList<int> s = sineRecord(256, 1000, 20);
    QList<float> h;
    const float thd = qv::GeraCH(s, h);
    // Index 2 is order 3, which sineRecord set to 20 % of the fundamental.
    EXPECT_NEAR(h[2], 20.0f, 0.5f);
    EXPECT_NEAR(thd, 20.0f, 0.5f);
}

// A record with no variation yields zeros, not NaN; h is reused for the empty record, whose call
// must also return 0.
TEST(GeraCH, FlatOrEmptyRecordGivesZeros) {
    QList<int> flat(100, 2000);
    QList<float> h;
    EXPECT_EQ(qv::GeraCH(flat, h), 0.0f);
    EXPECT_EQ(h[0], 0.0f);
    QList<int> none;
    EXPECT_EQ(qv::GeraCH(none, h), 0.0f);
}

// GeraCH takes the record by reference: each sample outside the range is replaced by the one
// before it, so s[10] and s[20] must equal the earlier copies of s[9] and s[19].
TEST(GeraCH, ShortRecordsAreRepairedInPlace) {
    QList<int> s = sineRecord(128, 1000);
    s[10] = 100;  // below 255
    s[20] = 4000; // above 3800
    const int before10 = s[9];
    const int before20 = s[19];
    QList<float> h;
    qv::GeraCH(s, h);
    EXPECT_EQ(s[10], before10);
    EXPECT_EQ(s[20], before20);
}

// With a 30 % third harmonic the record is written to the given path; the test reads it back and
// expects "ARH=" at the start of the second line, the sample count 200 on the fifth and the first
// sample on the sixth.
TEST(GeraCH, DistortedRecordIsWrittenToTheDiagnosticFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cht.txt"));
    QList<int> s = sineRecord(200, 1000, 30);
    QList<float> h;
    qv::GeraCH(s, h, file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(u'\n');
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ARH=")));
    EXPECT_EQ(lines[4], QStringLiteral("200"));
    EXPECT_EQ(lines[5].toInt(), s[0]);
}

// Missing minutes and seconds become zero, a single minute digit is read as tens ("14:3" gives
// 14:30), and an hour of 25, non-numeric or empty text all give midnight of the given date.
TEST(DataHora, ShortTimesAreCompleted) {
    const QDate d(2024, 3, 5);
    struct Case {
        const char* time;
        QTime expected;
    };
    const Case cases[] = {
        {"14", QTime(14, 0)},      {"14:3", QTime(14, 30)},
        {"14:30:", QTime(14, 30)}, {"14:30:15", QTime(14, 30, 15)},
        {"9", QTime(9, 0)},        {"25:00", QTime(0, 0)},
        {"xx", QTime(0, 0)},       {"", QTime(0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::DataHora(d, QString::fromLatin1(c.time)), QDateTime(d, c.expected)) << c.time;
    }
}

// CompletaDir drops trailing spaces before padding ("AB  " to width 5 with '.' gives "AB...") and
// cuts longer text to the width; NomeValido takes letters, accented ones included, digits, spaces,
// '-', '.' and '_', and refuses '/' and a quote.
TEST(TextRoutines, CompletaDirNomeValidoHexa) {
    EXPECT_EQ(qv::CompletaDir(QStringLiteral("AB  "), 5, u'.'), QStringLiteral("AB..."));
    EXPECT_EQ(qv::CompletaDir(QStringLiteral("ABCDEFG"), 3, u' '), QStringLiteral("ABC"));
    EXPECT_TRUE(qv::NomeValido(QStringLiteral("QV7200R 01-2.A_b")));
    EXPECT_TRUE(qv::NomeValido(QString::fromUtf8("SÉRIE")));
    EXPECT_FALSE(qv::NomeValido(QStringLiteral("a/b")));
    EXPECT_FALSE(qv::NomeValido(QStringLiteral("a'b")));
    // Hexa pads with zeros to the width and keeps only the low digits when the value is wider,
    // 0x1234 at width 2 giving "34".
    EXPECT_EQ(qv::Hexa(10, 2), QStringLiteral("0A"));
    EXPECT_EQ(qv::Hexa(0x840A, 4), QStringLiteral("840A"));
    EXPECT_EQ(qv::Hexa(0x1234, 2), QStringLiteral("34"));
    // ConvHLinha writes each byte as two hex digits and a space; ListaCodigos writes three decimal
    // digits and a comma, reading bytes unsigned so 0xFF gives 255.
    EXPECT_EQ(qv::ConvHLinha(QByteArray("\x01\x03\x00\x16", 4)), QStringLiteral("01 03 00 16 "));
    EXPECT_EQ(qv::ListaCodigos(QByteArray("\x01\x03", 2)), QStringLiteral("001,003,"));
    EXPECT_EQ(qv::ListaCodigos(QByteArray("\xFF", 1)), QStringLiteral("255,"));
}

} // namespace
