// The ".LON" readings file: what is saved is loaded back unchanged, a file
// as the Windows program wrote it (Windows-1252, CRLF, long values in
// segments of 122 characters) loads, and a save replaces an earlier file
// whole.
#include "online/OnlineReadings.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace qv::online;

// Fills every field with values a round trip could spoil: labels for all label keys, power-factor
// text on keys ending in -0, and one label with non-ASCII letters. It adds six charts of 120
// fractional samples, six tables of 26 floats, and a switching-hours value of 70000.
OnlineReadings sample() {
    OnlineReadings r;
    r.serie = QStringLiteral("074501");
    r.ref = QStringLiteral("QV7450R");
    r.dataCol = QStringLiteral("13/12/2026 09:30:00");
    for (const QString& key : OnlineReadings::labelKeys()) {
        r.labels.insert(key,
                        key.endsWith(u"-0") ? QStringLiteral("+0.919") : QStringLiteral("12.5"));
    }
    r.labels.insert(QStringLiteral("CpME_R-3"), QString::fromUtf8("60.3 ção")); // 1252 text
    r.ckX = true;
    r.alarmTag = QStringLiteral("0");
    // Bank tags 0, 3, 6, 9, 12 and 15 are 1, the rest 0.
    for (int j = 0; j < 16; ++j) {
        r.bankTags[static_cast<std::size_t>(j)] =
            j % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    }
    for (int c = 0; c < 6; ++c) {
        for (int i = 0; i < 120; ++i) {
            // Sample i of chart c is 2048 + (i*37 + c*11) mod 900 - 450.25. For i = 0, c = 0 this
            // gives 1597.75, so every value carries a fraction the text form must keep.
            r.charts[static_cast<std::size_t>(c)] << 2048 + (i * 37 + c * 11) % 900 - 450.25;
        }
        for (int k = 0; k < 26; ++k) {
            r.tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] =
                k == 1 ? 100.0f : static_cast<float>(k) * 0.37f + static_cast<float>(c);
        }
    }
    r.peakLimit = QStringLiteral("700");
    r.offPeakLimit = QStringLiteral("1200");
    r.integration = QStringLiteral("15");
    // The fifth value is saved as KW, which the checks below find between the [DEMANDA] and
    // [CONSUMO] headers.
    r.leitura = {QStringLiteral("1.25"), QStringLiteral("2.50"), QStringLiteral("3.75"),
                 QStringLiteral("4.00"), QStringLiteral("14.0")};
    r.occurrenceData = QStringLiteral("13/12/2026  09:29:58");
    r.codes = {QStringLiteral("01"), QStringLiteral("17"), QStringLiteral("24")};
    r.bankData = QStringLiteral("13/12/2026  09:29:59");
    r.bankCount = 4;
    r.switchings = {120, 45, 3, 0};
    r.hours = {800, 310, 12, 70000};
    return r;
}

TEST(OnlineReadings, SaveAndLoadGiveTheSameReadings) {
    qvtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("leitura.LON"));
    const OnlineReadings saved = sample();
    ASSERT_TRUE(saveReadings(path, saved));
    OnlineReadings loaded;
    ASSERT_TRUE(loadReadings(path, &loaded));
    EXPECT_EQ(loaded.serie, saved.serie);
    EXPECT_EQ(loaded.ref, saved.ref);
    EXPECT_EQ(loaded.dataCol, saved.dataCol);
    EXPECT_EQ(loaded.labels, saved.labels);
    EXPECT_EQ(loaded.ckX, saved.ckX);
    EXPECT_EQ(loaded.alarmTag, saved.alarmTag);
    EXPECT_EQ(loaded.bankTags, saved.bankTags);
    EXPECT_EQ(loaded.charts, saved.charts) << "120 samples take several segments";
    EXPECT_EQ(loaded.tables, saved.tables);
    EXPECT_EQ(loaded.peakLimit, saved.peakLimit);
    EXPECT_EQ(loaded.integration, saved.integration);
    EXPECT_EQ(loaded.leitura, saved.leitura);
    EXPECT_EQ(loaded.codes, saved.codes);
    EXPECT_EQ(loaded.occurrenceData, saved.occurrenceData);
    EXPECT_EQ(loaded.bankCount, saved.bankCount);
    EXPECT_EQ(loaded.switchings, saved.switchings);
    EXPECT_EQ(loaded.hours, saved.hours);

    // Windows-1252 with CRLF, the keys of [DEMANDA] together.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 0xE7 and 0xE3 are the Windows-1252 bytes of ç and ã, followed by CRLF.
    EXPECT_TRUE(bytes.contains("CpME_R-3=60.3 \xE7\xE3o\r\n"));
    EXPECT_FALSE(bytes.contains("\r\r")) << "every line ends once";
    // Equal counts mean every newline belongs to a CRLF and none is bare.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    const qsizetype demanda = bytes.indexOf("[DEMANDA]");
    const qsizetype consumo = bytes.indexOf("[CONSUMO]");
    ASSERT_GT(consumo, demanda);
    const qsizetype kw = bytes.indexOf("KW=14.0");
    EXPECT_GT(kw, demanda);
    EXPECT_LT(kw, consumo);
}

// An empty occurrence list ("00" and a blank row) keeps its blank row.
TEST(OnlineReadings, BlankOccurrenceRowSurvivesTheTrimmedValue) {
    qvtest::TempDir dir;
    OnlineReadings r = sample();
    // The list must come back with both rows, the two-blank row included, even though loaded
    // values are trimmed.
    r.codes = {QStringLiteral("00"), QStringLiteral("  ")};
    const QString path = dir.file(QStringLiteral("vazio.LON"));
    ASSERT_TRUE(saveReadings(path, r));
    OnlineReadings loaded;
    ASSERT_TRUE(loadReadings(path, &loaded));
    EXPECT_EQ(loaded.codes, r.codes);
}

// A save over a file that held longer samples leaves none of the old
// segments to be joined to the new ones.
TEST(OnlineReadings, SaveReplacesALongerEarlierFileWhole) {
    qvtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("leitura.LON"));
    OnlineReadings longer = sample();
    ASSERT_TRUE(saveReadings(path, longer));
    OnlineReadings shorter = sample();
    for (auto& c : shorter.charts) {
        // Ten samples fit in one segment, so any second segment in the file could only be left
        // over from the 120-sample save.
        c = c.mid(0, 10);
    }
    ASSERT_TRUE(saveReadings(path, shorter));
    OnlineReadings loaded;
    ASSERT_TRUE(loadReadings(path, &loaded));
    EXPECT_EQ(loaded.charts, shorter.charts);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // OGRAF- is followed by the chart number and then the segment number, so OGRAF-12 is chart 1's
    // second segment.
    EXPECT_FALSE(f.readAll().contains("OGRAF-12=")) << "no stale second segment";
}

// A file as the Windows program wrote it: Windows-1252, CRLF, the samples of
// chart 1 in three segments of at most 122 characters, a Brazilian decimal
// comma, keys it does not use, a missing harmonic table, and chart 2 with
// twelve segments of which only ten are read.
TEST(OnlineReadings, WindowsEraFileLoads) {
    QByteArray text;
    text += "[EQUIP]\r\nSERIE=003101\r\nREF=QV3100C\r\nDATACOL=02/03/2004 14:05:09\r\n";
    // The value " -0.60" is expected back trimmed, and Pot\xEAncia is expected decoded from
    // Windows-1252 as Potência.
    text += "[GRAND]\r\nCpME_R-0= -0.60\r\nCpME_R-1=127,1\r\nCpME_R-4=Pot\xEAncia\r\n";
    text += "ckX=1\r\nbotAlarme=1\r\nbotSD-1=1\r\nbotSD-2=0\r\n";
    // 40 samples "-123,5|" (7 characters) = 279 characters, cut at 122.
    QByteArray samples;
    // Samples alternate between 0456,0 and -123,5. The 279 characters split into segments of 122,
    // 122 and 35, keyed OGRAF-11 to OGRAF-13.
    for (int i = 0; i < 40; ++i) {
        samples += (i % 2 ? "-123,5" : "0456,0");
        samples += '|';
    }
    samples.chop(1);
    text += "[FO]\r\n";
    for (int k = 0; k * 122 < samples.size(); ++k) {
        text += "OGRAF-1" + QByteArray::number(k + 1) + "=" + samples.mid(k * 122, 122) + "\r\n";
    }
    // 700 samples "1" (1399 characters) in twelve segments.
    QByteArray ones = QByteArray("1|").repeated(700);
    ones.chop(1);
    // Eleven segments cover 11 x 122 = 1342 characters, leaving 57 for the twelfth.
    for (int k = 0; k * 122 < ones.size(); ++k) {
        text += "OGRAF-2" + QByteArray::number(k + 1) + "=" + ones.mid(k * 122, 122) + "\r\n";
    }
    // TR fills table 0 with 4.5, 100, 3.2, 1 and 0. Entries it does not give, such as index 25,
    // read as zero.
    text += "[CH]\r\nTR=4,5|100|3,2|1|0\r\n";
    text += "[DEMANDA]\r\nNP=500\r\nFP=1000\r\nII=60\r\nKW=12,5\r\n";
    text += "[CONSUMO]\r\nNP1=1,00\r\nNP2=2,00\r\nFP1=3,00\r\nFP2=4,00\r\n";
    text += "[OCORRE]\r\nDATA=02/03/2004  14:04:00\r\nCODS=05|17\r\n";
    // TEMPO has two values for QT=3 banks, and the check below finds the hours padded to three
    // with a zero.
    text += "[BANCOS]\r\nDATA=02/03/2004  14:04:30\r\nQT=3\r\nACIONA=10|20|30\r\nTEMPO=1|2\r\n";
    // An unknown section, which loading must pass over without failing.
    text += "[OUTRO]\r\nX=1\r\n";

    qvtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("ANTIGO.LON"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();

    OnlineReadings r;
    ASSERT_TRUE(loadReadings(path, &r));
    EXPECT_EQ(r.serie, QStringLiteral("003101"));
    EXPECT_EQ(r.ref, QStringLiteral("QV3100C"));
    EXPECT_EQ(r.labels.value(QStringLiteral("CpME_R-0")), QStringLiteral("-0.60"));
    EXPECT_EQ(r.labels.value(QStringLiteral("CpME_R-4")), QString::fromUtf8("Potência"));
    EXPECT_EQ(r.labels.value(QStringLiteral("CpME_S-1")), QString()) << "absent key";
    EXPECT_TRUE(r.ckX);
    EXPECT_EQ(r.bankTags[0], QStringLiteral("1"));
    // The three segments join into one chart of 40 samples. Sample 0, 0456,0, reads as 456.0
    // despite the leading zero and the comma.
    ASSERT_EQ(r.charts[0].size(), 40);
    EXPECT_DOUBLE_EQ(r.charts[0].at(0), 456.0);
    EXPECT_DOUBLE_EQ(r.charts[0].at(39), -123.5);
    // Ten segments: 1220 characters, 610 samples "1|" and an empty end.
    ASSERT_EQ(r.charts[1].size(), 611) << "segments 11 and 12 are not read";
    EXPECT_DOUBLE_EQ(r.charts[1].at(609), 1.0);
    EXPECT_FLOAT_EQ(r.tables[0][0], 4.5f);
    EXPECT_FLOAT_EQ(r.tables[0][2], 3.2f);
    EXPECT_FLOAT_EQ(r.tables[0][25], 0.0f);
    EXPECT_FLOAT_EQ(r.tables[3][1], 0.0f) << "a missing table reads as zeros";
    EXPECT_EQ(r.leitura[4], QStringLiteral("12,5"));
    EXPECT_EQ(r.codes, (QStringList{QStringLiteral("05"), QStringLiteral("17")}));
    EXPECT_EQ(r.bankCount, 3);
    EXPECT_EQ(r.switchings, (QList<qint64>{10, 20, 30}));
    EXPECT_EQ(r.hours, (QList<qint64>{1, 2, 0}));
}

// Saving appends .LON unless the name already ends in .lon in any letter case, in which case it is
// kept. Loading gives the .lon name in lower case and refuses another extension such as .txt with
// an empty text. The dot in the directory a.b counts as no extension.
TEST(OnlineReadings, FileNames) {
    const struct {
        const char* chosen;
        const char* save;
        const char* load; // "" refused
    } cases[] = {
        {"leitura", "leitura.LON", "leitura.lon"},
        {"leitura.txt", "leitura.txt.LON", ""},
        {"/tmp/a.b/leitura", "/tmp/a.b/leitura.LON", "/tmp/a.b/leitura.lon"},
        {"x.lon", "x.lon", "x.lon"},
        {"X.LoN", "X.LoN", "X.LoN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readingsSaveName(QString::fromLatin1(c.chosen)).toStdString(), c.save);
        EXPECT_EQ(readingsLoadName(QString::fromLatin1(c.chosen)).toStdString(), c.load);
    }
}

} // namespace
