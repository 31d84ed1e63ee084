// Cabinet volumes as the independent readers see them: the header bytes of a
// one-member cabinet worked out by hand from the cabinet format, and chains
// of several volumes that `cabextract` tests (data checksums included) and
// extracts, and that `gcab` reads when they are one volume.
#include "archive/CabinetWriter.h"

#include "FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using qv::archive::CabinetWriter;

// Writes cabinets with CabinetWriter and checks them at the byte level and through the external
// readers `cabextract` and `gcab`. u16 and u32 read little-endian fields out of a volume's bytes.
// sampleContent makes reproducible data, and run starts a tool and returns its exit code with
// merged output. Each test writes source files into a temporary folder and calls write with the
// members, the options and an optional progress callback. It then checks volumePaths, the volume
// files and written(); the failure tests instead check that no volume or work file is left in the
// folder.
quint16 u16(const QByteArray& b, int at) {
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

// Two u16 reads, low half first: bytes 01 00 02 00 give 0x00020001.
quint32 u32(const QByteArray& b, int at) {
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

// Text-like content (compresses) mixed with noise (does not), as a database.
QByteArray sampleContent(qint64 length, quint32 seed) {
    // A fixed seed gives the same content on every run, so a failing case can be reproduced.
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(length);
    while (out.size() < length) {
        // One chunk in four is 200 random bytes; the others are a fixed text record followed by a
        // number below 100000.
        if (rng.bounded(4) == 0) {
            for (int i = 0; i < 200; ++i) {
                out.append(char(rng.bounded(256)));
            }
        } else {
            out += QByteArray("2026-12-13 10:15:00|220.5|219.8|221.0|A00|QV7200R|") +
                   QByteArray::number(rng.bounded(100000));
        }
    }
    // The last chunk can overshoot, so the result is cut to the exact length; a length of 0 skips
    // the loop and returns an empty array.
    out.truncate(length);
    return out;
}

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& args, const QString& dir = {}) {
    QProcess p;
    if (!dir.isEmpty()) {
        p.setWorkingDirectory(dir);
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to two minutes for the tool.
    p.waitForFinished(120000);
    // The exit code counts only on a normal exit; a crashed tool reports -1, so it can never pass
    // as 0.
    return ToolRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromLocal8Bit(p.readAll())};
}

TEST(CabinetWriterTest, OneMemberHeaderBytesMatchTheFormat) {
    qvtest::TempDir dir;
    qvtest::writeBytes(dir.file("src"), "abc");
    CabinetWriter w;
    QString error;
    // Options are the output folder, the name prefix and a 1 MiB volume limit; {} passes no
    // progress callback.
    ASSERT_TRUE(w.write({{QStringLiteral("A.MDB"), dir.file("src")}},
                        {dir.path(), QStringLiteral("T_"), 1 << 20}, {}, &error))
        << error.toStdString();
    // One volume, named as prefix plus "1.CAB".
    ASSERT_EQ(w.volumePaths(), QStringList{dir.file("T_1.CAB")});
    const QByteArray b = qvtest::readBytes(dir.file("T_1.CAB"));
    // Header 36, one folder entry 8, one file entry 16 + "A.MDB\0" 6: data at 66.
    ASSERT_GE(b.size(), 66 + 8);
    EXPECT_EQ(b.left(4), QByteArray("MSCF"));
    EXPECT_EQ(u32(b, 4), 0u);
    EXPECT_EQ(u32(b, 8), quint32(b.size())); // cbCabinet
    // 36 header bytes plus one 8-byte folder entry put the file entries at 44.
    EXPECT_EQ(u32(b, 16), 44u);              // coffFiles
    EXPECT_EQ(uchar(b[24]), 3);              // version 1.3
    EXPECT_EQ(uchar(b[25]), 1);
    EXPECT_EQ(u16(b, 26), 1);   // folders
    EXPECT_EQ(u16(b, 28), 1);   // files
    EXPECT_EQ(u16(b, 30), 0);   // no previous or next volume
    EXPECT_EQ(u16(b, 34), 0);   // first of its set
    EXPECT_EQ(u32(b, 36), 66u); // folder's first data block
    EXPECT_EQ(u16(b, 40), 1);   // one data block
    EXPECT_EQ(u16(b, 42), 1);   // MSZIP
    EXPECT_EQ(u32(b, 44), 3u);  // member length
    EXPECT_EQ(u32(b, 48), 0u);  // offset in the folder
    EXPECT_EQ(u16(b, 52), 0);   // folder 0
    EXPECT_EQ(u16(b, 58), 0x20);
    EXPECT_EQ(b.mid(60, 6), QByteArray("A.MDB\0", 6));
    // Data block: checksum at 66, compressed and uncompressed lengths.
    EXPECT_EQ(u16(b, 70), b.size() - 74);
    EXPECT_EQ(u16(b, 72), 3);
    // Data starts at 66 + 8 = 74, after the block header, and an MSZIP block begins with "CK".
    EXPECT_EQ(b.mid(74, 2), QByteArray("CK"));
    // cabextract checks the data block's checksum.
    EXPECT_EQ(run("cabextract", {"-t", dir.file("T_1.CAB")}).exitCode, 0);
}

// label names the instantiated test, volumeLimit is the byte cap each volume must stay under,
// lengths holds one member per entry, and minVolumes is the smallest volume count accepted.
struct ChainCase {
    const char* label;
    qint64 volumeLimit;
    QList<qint64> lengths;
    int minVolumes;
};

class CabinetChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(CabinetChainTest, IndependentReadersGetEveryMemberBack) {
    const ChainCase& c = GetParam();
    qvtest::TempDir src;
    qvtest::TempDir out;
    QList<CabinetWriter::Member> members;
    QList<QByteArray> contents;
    // Members are named by index and seeded with i + 7, so no two members share content.
    for (int i = 0; i < c.lengths.size(); ++i) {
        const QString name = QStringLiteral("QV7200R%1.MDB").arg(i);
        contents << sampleContent(c.lengths[i], quint32(i + 7));
        qvtest::writeBytes(src.file(name), contents.last());
        members.append({name, src.file(name)});
    }
    CabinetWriter w;
    QString error;
    CabinetWriter::Options o{out.path(), QStringLiteral("WT_261213_"), c.volumeLimit};
    ASSERT_TRUE(w.write(members, o, {}, &error)) << error.toStdString();
    const QStringList volumes = w.volumePaths();
    ASSERT_GE(volumes.size(), c.minVolumes);
    // Volumes must be numbered from 1 in order and stay within the limit. Flag bit 1 (previous
    // link) is set on every volume but the first, and bit 2 (next link) on every volume but the
    // last.
    for (int i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(QFileInfo(volumes[i]).fileName(), QStringLiteral("WT_261213_%1.CAB").arg(i + 1));
        EXPECT_LE(QFileInfo(volumes[i]).size(), c.volumeLimit);
        const QByteArray b = qvtest::readBytes(volumes[i]);
        const quint16 flags = u16(b, 30);
        EXPECT_EQ(bool(flags & 1), i > 0) << "previous link of volume " << i + 1;
        EXPECT_EQ(bool(flags & 2), i + 1 < volumes.size()) << "next link of volume " << i + 1;
    }
    // Only the first volume is named, so the tool has to reach the rest of the chain through its
    // links.
    EXPECT_EQ(run("cabextract", {"-t", volumes.first()}).exitCode, 0);
    const ToolRun x = run("cabextract", {"-q", "-d", out.file("x"), volumes.first()});
    ASSERT_EQ(x.exitCode, 0) << x.output.toStdString();
    for (int i = 0; i < members.size(); ++i) {
        EXPECT_EQ(qvtest::readBytes(out.file("x/" + members[i].name)), contents[i])
            << members[i].name.toStdString();
        // written() is checked in member order against each member's byte count.
        EXPECT_EQ(w.written()[i].length, contents[i].size());
    }
    // gcab is run only on the single-volume cases.
    if (volumes.size() == 1) {
        QDir().mkpath(out.file("g"));
        const ToolRun g = run("gcab", {"-x", "-C", out.file("g"), volumes.first()}, out.path());
        ASSERT_EQ(g.exitCode, 0) << g.output.toStdString();
        for (int i = 0; i < members.size(); ++i) {
            EXPECT_EQ(qvtest::readBytes(out.file("g/" + members[i].name)), contents[i]);
        }
    }
}

// The lengths in BlockBoundaryLengths sit on, just under and just over 32768, the largest
// uncompressed MSZIP block. In MemberSpansThreeVolumes, one 900000-byte member under a 256000-byte
// limit must cover at least three volumes.
INSTANTIATE_TEST_SUITE_P(
    Chains, CabinetChainTest,
    ::testing::Values(
        ChainCase{"OneVolumeManyBlocks", 10 << 20, {300000, 40000, 1}, 1},
        ChainCase{"MemberSpansThreeVolumes", 256000, {900000}, 3},
        ChainCase{"SeveralMembersAcrossVolumes", 256000, {200000, 300000, 5000, 400000}, 3},
        ChainCase{"SmallestVolumes", CabinetWriter::kMinVolumeLimit, {250000, 70000}, 3},
        ChainCase{"BlockBoundaryLengths", 100000, {32768, 65536, 32767, 32769}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Each case must fail, leave an error message, and leave no file named with the prefix "X_".
TEST(CabinetWriterTest, RefusesWhatItCannotWriteAndLeavesNoVolume) {
    qvtest::TempDir dir;
    qvtest::writeBytes(dir.file("empty"), "");
    qvtest::writeBytes(dir.file("data"), sampleContent(100000, 1));
    struct Case {
        const char* label;
        QList<CabinetWriter::Member> members;
        qint64 limit;
    } cases[] = {
        {"empty member", {{"E.MDB", dir.file("empty")}}, 1 << 20},
        {"missing member", {{"M.MDB", dir.file("missing")}}, 1 << 20},
        {"volume too small", {{"D.MDB", dir.file("data")}}, CabinetWriter::kMinVolumeLimit - 1},
        {"no member", {}, 1 << 20},
    };
    for (const Case& c : cases) {
        CabinetWriter w;
        QString error;
        EXPECT_FALSE(w.write(c.members, {dir.path(), "X_", c.limit}, {}, &error)) << c.label;
        EXPECT_FALSE(error.isEmpty()) << c.label;
        EXPECT_TRUE(QDir(dir.path()).entryList({"X_*"}).isEmpty()) << c.label;
    }
}

// The callback returns true on its first eleven calls and false on the twelfth, so write stops
// partway through a 600000-byte member with a 200000-byte limit. Both volumes and hidden
// ".cabdata" work files must be gone afterwards.
TEST(CabinetWriterTest, CancelLeavesNoVolume) {
    qvtest::TempDir dir;
    qvtest::writeBytes(dir.file("data"), sampleContent(600000, 3));
    CabinetWriter w;
    QString error;
    int calls = 0;
    EXPECT_FALSE(w.write(
        {{"D.MDB", dir.file("data")}}, {dir.path(), "X_", 200000},
        [&](qint64, qint64) { return ++calls < 12; }, &error));
    EXPECT_TRUE(
        QDir(dir.path()).entryList({"X_*", ".cabdata*"}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
