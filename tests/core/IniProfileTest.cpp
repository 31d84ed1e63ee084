/*
 * Tests the INI file routines. LeIni and writeIni read and rewrite one key of a file in place,
 * writeIniLong and readIniLong spread a long value over numbered keys, and IniProfile loads a
 * whole file for direct lookups. Writing keeps comments, order and other keys, matches section and
 * key names without regard to case, ends lines in CRLF, and saves Windows-1252 unless some text
 * has no such form. Reading accepts UTF-8, with or without a byte-order mark, as well as 1252. A
 * file that cannot be opened is reported once through the Messages sink and the caller is told.
 */
#include "core/IniProfile.h"

#include "core/Messages.h"
#include "core/Texts.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads the whole file, recording a failure without stopping the test when the file cannot be
// opened.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Replaces the file with the given bytes, which stand for hand-written content for the routines to
// read.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class IniTest : public ::testing::Test {
protected:
    // Offset 0 selects the default-language texts that the unreadable-file test compares against.
    void SetUp() override { qv::setLanguageOffset(0); }
    qvtest::TempDir dir;
    // dir is declared before ini, so the folder exists by the time the path inside it is
    // initialised.
    QString ini = dir.file("QV_PROG.INI");
};

TEST_F(IniTest, AbsentFileSectionOrKeyReadsEmpty) {
    bool ok = false;
    // A file that does not exist is not an error: the value is empty and ok stays true.
    EXPECT_EQ(qv::LeIni("Controle BD", "Version", ini, &ok), "");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(qv::writeIni("Controle BD", "Version", "003.000.075", ini));
    EXPECT_EQ(qv::LeIni("Controle BD", "Other", ini), "");
    EXPECT_EQ(qv::LeIni("Other", "Version", ini), "");
    EXPECT_EQ(qv::LeIni("Controle BD", "Version", ini), "003.000.075");
}

TEST_F(IniTest, WriteUpdatesInPlaceKeepingCommentsOrderAndOtherKeys) {
    writeBytes(ini, "; written by hand\r\n"
                    "[Controle BD]\r\n"
                    "Version = 002.000.001 \r\n"
                    "; keep me\r\n"
                    "Other=a, b, c\r\n"
                    "\r\n"
                    "[Seção, com vírgula]\r\n"
                    "K=1\r\n");
    ASSERT_TRUE(qv::writeIni("Controle BD", "Version", "003.000.075", ini));
    ASSERT_TRUE(qv::writeIni("Controle BD", "Added", "  x  ", ini));
    ASSERT_TRUE(qv::writeIni("seção, COM vírgula", "k", "2", ini)); // names match ignoring case
    ASSERT_TRUE(qv::writeIni("New", "Key", "v", ini));

    // The rewritten Version line loses the spaces around = and at its end. Added goes after the
    // section's last key but before the blank line, with its value trimmed. The matched key takes
    // the caller's casing while the header keeps its own spelling, and the new section is appended
    // at the end.
    const QByteArray expected = "; written by hand\r\n"
                                "[Controle BD]\r\n"
                                "Version=003.000.075\r\n"
                                "; keep me\r\n"
                                "Other=a, b, c\r\n"
                                "Added=x\r\n"
                                "\r\n"
                                "[Se\xE7\xE3o, com v\xEDrgula]\r\n"
                                "k=2\r\n"
                                "[New]\r\n"
                                "Key=v\r\n";
    EXPECT_EQ(readBytes(ini), expected);
    EXPECT_EQ(qv::LeIni("Controle BD", "Other", ini), "a, b, c");
    EXPECT_EQ(qv::LeIni("Seção, com vírgula", "K", ini), "2");
}

TEST_F(IniTest, CommentedKeysAreNotKeys) {
    // A line starting with ; is a comment even when it looks like K=..., so neither K nor ;K is
    // found. Writing K appends a new line after K2, and the LF endings come back as CRLF.
    writeBytes(ini, "[S]\n;K=commented\nK2=2\n");
    EXPECT_EQ(qv::LeIni("S", "K", ini), "");
    EXPECT_EQ(qv::LeIni("S", ";K", ini), "");
    ASSERT_TRUE(qv::writeIni("S", "K", "1", ini));
    EXPECT_EQ(readBytes(ini), "[S]\r\n;K=commented\r\nK2=2\r\nK=1\r\n");
}

TEST_F(IniTest, ReadsUtf8And1252AndWrites1252) {
    const QString text = QStringLiteral("Ação – “aspas” €");
    writeBytes(ini, "[S]\nK=" + text.toUtf8() + "\n");
    EXPECT_EQ(qv::LeIni("S", "K", ini), text);
    writeBytes(ini, "\xEF\xBB\xBF[S]\r\nK=" + text.toUtf8() + "\r\n"); // with a byte-order mark
    EXPECT_EQ(qv::LeIni("S", "K", ini), text);

    // encode1252 succeeds because every character of the text has a single-byte Windows-1252 form.
    QByteArray cp1252;
    ASSERT_TRUE(qv::IniProfile::encode1252(text, &cp1252));
    EXPECT_EQ(cp1252, "A\xE7\xE3o \x96 \x93"
                      "aspas\x94 \x80");
    writeBytes(ini, "[S]\r\nK=" + cp1252 + "\r\n");
    EXPECT_EQ(qv::LeIni("S", "K", ini), text);

    // Writing another key saves the whole file in Windows-1252 again, so the bytes of K are
    // unchanged and é takes one byte.
    ASSERT_TRUE(qv::writeIni("S", "L", "é", ini));
    EXPECT_EQ(readBytes(ini), "[S]\r\nK=" + cp1252 + "\r\nL=\xE9\r\n");
}

TEST_F(IniTest, TextWithoutAWindows1252FormIsSavedAsUtf8) {
    // Ω has no Windows-1252 form, so the whole file is written as UTF-8 and reads back unchanged.
    const QString omega = QStringLiteral("Ω ação");
    ASSERT_TRUE(qv::writeIni("S", "K", omega, ini));
    EXPECT_EQ(readBytes(ini), "[S]\r\nK=" + omega.toUtf8() + "\r\n");
    EXPECT_EQ(qv::LeIni("S", "K", ini), omega);
}

TEST_F(IniTest, OrdinaryReadsStopAt127Characters) {
    // A 200-character value is written whole, but LeIni returns only its first 127 characters.
    const QString longText(200, u'x');
    ASSERT_TRUE(qv::writeIni("S", "K", longText, ini));
    EXPECT_EQ(qv::LeIni("S", "K", ini), QString(127, u'x'));
}

TEST_F(IniTest, LongValuesAreSplitInto122CharacterSegments) {
    QString value;
    // Segments are stored under the key name followed by 1, 2, 3 and so on. Here 300 characters
    // become 122 + 122 + 56, so OGRAF-1 yields OGRAF-11 to OGRAF-13 and no fourth segment.
    for (int i = 0; i < 300; ++i) {
        value += QChar(u'a' + i % 26);
    }
    ASSERT_TRUE(qv::writeIniLong("FO", "OGRAF-1", value, ini));
    qv::IniProfile p;
    ASSERT_TRUE(p.load(ini));
    EXPECT_EQ(p.value("FO", "OGRAF-11"), value.mid(0, 122));
    EXPECT_EQ(p.value("FO", "OGRAF-12"), value.mid(122, 122));
    EXPECT_EQ(p.value("FO", "OGRAF-13"), value.mid(244));
    EXPECT_EQ(p.value("FO", "OGRAF-13").size(), 56);
    EXPECT_FALSE(p.contains("FO", "OGRAF-14"));
    EXPECT_EQ(qv::readIniLong("FO", "OGRAF-1", ini), value);
}

TEST_F(IniTest, LongValuesReadBackAtMostTenSegments) {
    // 1300 characters need eleven segments, ten of 122 and one of 80, and all are written.
    // readIniLong joins only P1 to P10, which is 1220 characters.
    const QString value = QString(1300, u'7');
    ASSERT_TRUE(qv::writeIniLong("FO", "P", value, ini));
    qv::IniProfile p;
    ASSERT_TRUE(p.load(ini));
    EXPECT_TRUE(p.contains("FO", "P11"));                         // written whole ...
    EXPECT_EQ(qv::readIniLong("FO", "P", ini), value.left(1220)); // ... read back cut
}

TEST_F(IniTest, ShorterLongValueLeavesNoOldSegmentsBehind) {
    // 400 characters take four segments. Rewriting with a shorter value must remove P2 to P4, or
    // the read would join them after it; an empty value leaves nothing to read.
    ASSERT_TRUE(qv::writeIniLong("FO", "P", QString(400, u'a'), ini));
    ASSERT_TRUE(qv::writeIniLong("FO", "P", "short", ini));
    EXPECT_EQ(qv::readIniLong("FO", "P", ini), "short");
    ASSERT_TRUE(qv::writeIniLong("FO", "P", "", ini));
    EXPECT_EQ(qv::readIniLong("FO", "P", ini), "");
}

TEST_F(IniTest, UnreadableFileIsReportedAndTheCallerToldSo) {
    // A folder with the file's name cannot be opened as a file, which drives the failure path.
    const QString notAFile = dir.file("folder.INI");
    ASSERT_TRUE(QDir().mkdir(notAFile));
    // Capture stands in for the message sink: it keeps the last text, icon and title and counts
    // the calls.
    struct Capture : qv::Messages {
        QString text, title;
        qv::MsgIcon icon = qv::MsgIcon::Information;
        int count = 0;
        qv::MsgAnswer show(const QString& t, qv::MsgButtons, qv::MsgIcon i,
                           const QString& ti) override {
            text = t;
            icon = i;
            title = ti;
            ++count;
            return qv::MsgAnswer::Ok;
        }
    } capture;
    qv::setMessages(&capture);
    bool ok = true;
    EXPECT_EQ(qv::LeIni("Controle BD", "Version", notAFile, &ok), "");
    // The sink is detached right after the read, so only that read's message is counted.
    qv::setMessages(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(capture.count, 1);
    EXPECT_EQ(capture.text, "Não foi possível abrir arquivo " + notAFile);
    EXPECT_EQ(capture.icon, qv::MsgIcon::Critical);
    EXPECT_EQ(capture.title, "Atenção");
    // Writing to the same path fails as well and returns false.
    EXPECT_FALSE(qv::writeIni("S", "K", "v", notAFile));
}

TEST_F(IniTest, KeysHoldingSeparatorsStayVerbatim) {
    // Slashes, commas and semicolons in the section, key and value are written and read back as
    // they are.
    ASSERT_TRUE(qv::writeIni("A/B", "x,y", "1,2;3", ini));
    EXPECT_EQ(readBytes(ini), "[A/B]\r\nx,y=1,2;3\r\n");
    EXPECT_EQ(qv::LeIni("A/B", "x,y", ini), "1,2;3");
}

} // namespace
