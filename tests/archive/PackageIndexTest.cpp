// The index file: the lines the Windows program reads, in its order and
// bytes (the example transport index of one instrument), and the refusals of
// an index that is out of order, names a path instead of a file, leaves an
// instrument text empty, passes a bound or does not match its checksum.
#include "archive/PackageIndex.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

using namespace qv::archive;

// A 32-byte value used as every database and volume checksum in the example; its hex form is
// sixty-four '1' characters, so the ShortChecksum case below can find "MORSUM01=1111" and cut it
// to two digits.
const QByteArray kSha(32, '\x11');

// Builds the transport index whose serialized lines must equal kExampleLines: counts go out as
// REG1 to REG4 in order, and the dates go out as FDATE and LDATE in day/month/year form.
PackageIndex exampleTransport() {
    PackageIndex idx;
    idx.kind = PackageKind::Transport;
    idx.firstCab = QStringLiteral("WT_991231_1.CAB");
    // Serialized as NUMCABS=002, always three digits, as the VolumeCountNotThreeDigits refusal
    // requires of the reader too.
    idx.volumes = 2;
    // The first field of each entry becomes the two-digit line suffix (00, 01) and the second
    // becomes NUMEROBD. The dead test removes entry 0 and still gets lines ending in 01, so the
    // suffix comes from the field, not the position. Entry 0 names the main database with an empty
    // instrument text; entry 1 carries its text verbatim, spaces included.
    idx.entries = {
        {0, 1, 417792, "WT_991231_.MDB", "TENORIX.MDB", "", kSha},
        {1, 2, 2105344, "WT_991231__QV7200R12345.MDB", "QV7200R12345.MDB",
         instrumentText("QV7200R", "12345"), kSha},
    };
    idx.firstDate = QDate(1999, 10, 1);
    idx.lastDate = QDate(1999, 12, 31);
    idx.counts = {10234, 512, 3, 57};
    // One checksum per volume, written as CABSUM1 and CABSUM2 after the entry checksums'
    // counterpart lines, in volume order.
    idx.volumeChecksums = {kSha, kSha};
    return idx;
}

// The example lines, typed from the format's description.
const char* const kExampleLines[] = {
    "FIRSTCAB=WT_991231_1.CAB",
    "NUMCABS=002",
    "NUMDBS2=1",
    "NUMEROBD00=1",
    "MORLEN00=417792",
    "MORNAM00=WT_991231_.MDB",
    "ORIG00=TENORIX.MDB",
    "EQUIP00=",
    "NUMEROBD01=2",
    "MORLEN01=2105344",
    "MORNAM01=WT_991231__QV7200R12345.MDB",
    "ORIG01=QV7200R12345.MDB",
    "EQUIP01=  QV7200R - 12345    ",
    "COLETAS=TODAS",
    "FDATE=01/10/1999",
    "LDATE=31/12/1999",
    "REG1=10234",
    "REG2=512",
    "REG3=3",
    "REG4=57",
};

// Reseals a body the way the writer does: a final INDEXSUM line holding the lowercase hex
// Blake2b-256 of every byte before it, ended by CRLF. The refusal cases use it so that only the
// content rules, never the checksum, can reject their change.
QByteArray withChecksum(const QByteArray& body) {
    return body +
           "INDEXSUM=" + QCryptographicHash::hash(body, QCryptographicHash::Blake2b_256).toHex() +
           "\r\n";
}

// Pins the exact bytes and then reads them back, so writer and parser are checked against the same
// example.
TEST(PackageIndexTest, WritesTheLinesTheWindowsProgramReads) {
    const QByteArray bytes = exampleTransport().toBytes();
    QByteArray expected;
    for (const char* line : kExampleLines) {
        expected += QByteArray(line) + "\r\n";
    }
    // Checked first with the bytes printed, so a mismatch in the readable lines shows before the
    // full comparison.
    ASSERT_TRUE(bytes.startsWith(expected)) << bytes.toStdString();
    const QByteArray hex = kSha.toHex();
    const QByteArray sums = "CABSUM1=" + hex + "\r\nCABSUM2=" + hex + "\r\nMORSUM00=" + hex +
                            "\r\nMORSUM01=" + hex + "\r\n";
    // The full comparison fixes the order after the example lines: CABSUM per volume, then MORSUM
    // per entry, then INDEXSUM as the last line.
    EXPECT_EQ(bytes, withChecksum(expected + sums));

    PackageIndex back;
    QString error;
    ASSERT_TRUE(back.parse(bytes, PackageKind::Transport, &error)) << error.toStdString();
    EXPECT_EQ(back.firstCab, "WT_991231_1.CAB");
    // The stem is the first volume's name without its volume number and extension:
    // "WT_991231_1.CAB" gives "WT_991231_".
    EXPECT_EQ(back.volumeStem(), "WT_991231_");
    EXPECT_EQ(back.volumes, 2);
    ASSERT_EQ(back.entries.size(), 2);
    EXPECT_EQ(back.entries[1].archiveName, "WT_991231__QV7200R12345.MDB");
    EXPECT_EQ(back.entries[1].length, 2105344);
    // The instrument text is kept exactly, leading and trailing spaces included, not trimmed.
    EXPECT_EQ(back.entries[1].equip, "  QV7200R - 12345    ");
    EXPECT_EQ(back.firstDate, QDate(1999, 10, 1));
    EXPECT_EQ(back.counts, (std::array<qint64, 4>{10234, 512, 3, 57}));
    // The sum of entry lengths: 417792 + 2105344 = 2523136.
    EXPECT_EQ(back.totalLength(), 417792 + 2105344);
}

// Checks the two other kinds: a dead archive holds no entry 00, and its collection flag and start
// date are written differently; a backup keeps its entries but also writes no start date.
TEST(PackageIndexTest, DeadArchiveAndBackupForms) {
    PackageIndex dead = exampleTransport();
    dead.kind = PackageKind::Dead;
    dead.entries.removeFirst();
    dead.someCollections = true;
    const QByteArray bytes = dead.toBytes();
    // NUMDBS2 is still 1 with only entry 01 present, and it is followed directly by entry 01's
    // lines.
    EXPECT_TRUE(bytes.contains("NUMDBS2=1\r\nNUMEROBD01=2\r\n")) << "no entry 00";
    // someCollections turns COLETAS into ALGUMAS. FDATE is written as zeros although firstDate is
    // set, because the kind is Dead.
    EXPECT_TRUE(bytes.contains("COLETAS=ALGUMAS\r\nFDATE=00/00/0000\r\n"));
    PackageIndex back;
    QString error;
    EXPECT_TRUE(back.parse(bytes, PackageKind::Dead, &error)) << error.toStdString();
    EXPECT_TRUE(back.someCollections);
    // A dead archive's index read as a transport has no entry 00.
    EXPECT_FALSE(back.parse(bytes, PackageKind::Transport, &error));

    PackageIndex backup = exampleTransport();
    backup.kind = PackageKind::Backup;
    EXPECT_TRUE(backup.toBytes().contains("FDATE=00/00/0000"));
    // back is reused; parse must replace whatever the earlier dead parse left in it.
    EXPECT_TRUE(back.parse(backup.toBytes(), PackageKind::Backup, &error)) << error.toStdString();
}

// from must occur in the unsealed index. QByteArray::replace changes every occurrence of it to
// `to`. label becomes the test's name.
struct Mutation {
    const char* label;
    const char* from;
    const char* to;
};

class PackageIndexRefusalTest : public ::testing::TestWithParam<Mutation> {};

// Each case changes one line of a valid index and seals it with a correct
// checksum, as someone crafting a package would.
TEST_P(PackageIndexRefusalTest, RefusesTheChangedIndex) {
    const Mutation& m = GetParam();
    QByteArray bytes = exampleTransport().toBytes();
    // INDEXSUM is the last line, so cutting at it drops only the old checksum and leaves the body
    // to be changed and resealed.
    bytes = bytes.left(bytes.indexOf("INDEXSUM="));
    // Without this check, a stale `from` would leave the index valid, and the failure would appear
    // at parse instead of naming the case.
    ASSERT_TRUE(bytes.contains(m.from)) << m.label;
    bytes.replace(m.from, m.to);
    PackageIndex idx;
    QString error;
    EXPECT_FALSE(idx.parse(withChecksum(bytes), PackageKind::Transport, &error)) << m.label;
    // Every refusal must come with a reason, not just false.
    EXPECT_FALSE(error.isEmpty());
}

// Each label becomes the instance name through the lambda, so labels must be unique and use only
// letters, digits and underscores. InstrumentEntryNamesMainDatabase uses "tenorix.mdb" in lower
// case, so the reserved-name check must ignore case. LinesOutOfOrder swaps two adjacent lines of
// entry 01. MissingVolumeChecksum renames CABSUM2 to CABSUM3.
INSTANTIATE_TEST_SUITE_P(
    Lines, PackageIndexRefusalTest,
    ::testing::Values(
        Mutation{"ParentFolderArchiveName", "MORNAM01=WT_991231__QV7200R12345.MDB",
                 "MORNAM01=../x"},
        Mutation{"AbsoluteArchiveName", "MORNAM01=WT_991231__QV7200R12345.MDB", "MORNAM01=/etc/x"},
        Mutation{"BackslashArchiveName", "MORNAM00=WT_991231_.MDB", "MORNAM00=a\\b.MDB"},
        Mutation{"DriveArchiveName", "MORNAM00=WT_991231_.MDB", "MORNAM00=C:x.MDB"},
        Mutation{"DotDotLiveName", "ORIG01=QV7200R12345.MDB", "ORIG01=../QV7200R12345.MDB"},
        Mutation{"LiveNameWithSeparator", "ORIG01=QV7200R12345.MDB", "ORIG01=sub/Q.MDB"},
        Mutation{"LiveNameNotADatabase", "ORIG01=QV7200R12345.MDB", "ORIG01=QV_PROG.INI"},
        Mutation{"InstrumentEntryNamesMainDatabase", "ORIG01=QV7200R12345.MDB",
                 "ORIG01=tenorix.mdb"},
        Mutation{"InstrumentEntryNamesInstallDatabase", "ORIG01=QV7200R12345.MDB",
                 "ORIG01=TabOcorre.MDB"},
        Mutation{"MainEntryNamesOther", "ORIG00=TENORIX.MDB", "ORIG00=QV7200R12345.MDB"},
        Mutation{"SameArchiveNameTwice", "MORNAM01=WT_991231__QV7200R12345.MDB",
                 "MORNAM01=WT_991231_.MDB"},
        Mutation{"FirstVolumeWithPath", "FIRSTCAB=WT_991231_1.CAB", "FIRSTCAB=../WT_991231_1.CAB"},
        Mutation{"FirstVolumeNotNumberOne", "FIRSTCAB=WT_991231_1.CAB", "FIRSTCAB=WT_991231_2.CAB"},
        Mutation{"VolumeCountNotThreeDigits", "NUMCABS=002", "NUMCABS=2"},
        Mutation{"NoVolume", "NUMCABS=002", "NUMCABS=000"},
        Mutation{"TooManyDatabases", "NUMDBS2=1", "NUMDBS2=100"},
        Mutation{"EmptyInstrumentText", "EQUIP01=  QV7200R - 12345    ", "EQUIP01="},
        Mutation{"BlankInstrumentText", "EQUIP01=  QV7200R - 12345    ", "EQUIP01=   "},
        Mutation{"LinesOutOfOrder", "MORLEN01=2105344\r\nMORNAM01=WT_991231__QV7200R12345.MDB",
                 "MORNAM01=WT_991231__QV7200R12345.MDB\r\nMORLEN01=2105344"},
        Mutation{"WrongDatabaseKind", "NUMEROBD01=2", "NUMEROBD01=1"},
        Mutation{"LengthBeyondBound", "MORLEN01=2105344", "MORLEN01=99999999999"},
        Mutation{"LengthZero", "MORLEN01=2105344", "MORLEN01=0"},
        Mutation{"NegativeCount", "REG1=10234", "REG1=-1"},
        Mutation{"CountBeyondBound", "REG1=10234", "REG1=99999999999999"},
        Mutation{"TransportWithoutStartDate", "FDATE=01/10/1999", "FDATE=00/00/0000"},
        Mutation{"NoEndDate", "LDATE=31/12/1999", "LDATE=99/99/9999"},
        Mutation{"EmptyCollections", "COLETAS=TODAS", "COLETAS="},
        Mutation{"MissingVolumeChecksum", "CABSUM2=", "CABSUM3="},
        Mutation{"ShortChecksum", "MORSUM01=1111", "MORSUM01=11"},
        Mutation{"ExtraLine", "REG4=57\r\n", "REG4=57\r\nEXTRA=1\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike the refusal cases, these changes are not resealed, so the index checksum itself must
// catch them.
TEST(PackageIndexTest, RefusesAnIndexChangedAfterItsChecksum) {
    const QByteArray good = exampleTransport().toBytes();
    PackageIndex idx;
    QString error;
    ASSERT_TRUE(idx.parse(good, PackageKind::Transport, &error));
    // Every single-bit change of the file is refused.
    for (int at = 0; at < good.size(); ++at) {
        // bit takes 0, 3 and 6, so three bit positions of every byte are tried one at a time.
        for (int bit = 0; bit < 8; bit += 3) {
            QByteArray bad = good;
            // XOR flips exactly one bit: '1' (0x31) with bit 3 becomes '9' (0x39), which is still
            // a valid hex digit, so the refusal must come from the checksum.
            bad[at] = char(bad[at] ^ (1 << bit));
            EXPECT_FALSE(idx.parse(bad, PackageKind::Transport, &error))
                << "byte " << at << " bit " << bit;
        }
    }
    // Dropping the last three bytes removes the final hex digit of INDEXSUM and the closing CRLF.
    EXPECT_FALSE(idx.parse(good.left(good.size() - 3), PackageKind::Transport, &error));
}

} // namespace
