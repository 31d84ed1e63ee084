// Reading a package into the work folder: a chained package comes back byte
// for byte; a bit flipped anywhere in any of its files, a missing or swapped
// volume, an index of another kind, and crafted packages (names leading out
// of the work folder, a member the index does not list) are refused whole,
// with nothing written outside the work folder and nothing left behind.
#include "archive/PackageReader.h"
#include "archive/PackageWriter.h"

#include "FileBytes.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using namespace qv::archive;

// Deterministic per seed, so the two sources differ while each test run sees the same bytes. Each
// round adds "row|", one to three digits, "|" and six random bytes, that is 12 to 14 bytes.
QByteArray content(qint64 length, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out;
    while (out.size() < length) {
        out += "row|" + QByteArray::number(rng.bounded(1000)) + "|";
        for (int i = 0; i < 6; ++i) {
            out.append(char(rng.bounded(256)));
        }
    }
    // The last round can overshoot, so the data is cut to the exact length asked for.
    out.truncate(length);
    return out;
}

// Every file under `dir`, hidden ones included.
QStringList filesUnder(const QString& dir) {
    // Directories are listed too, so an empty folder left behind also makes the result non-empty.
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << it.next();
    }
    return out;
}

// data is the reader's base folder, out receives the package, and src holds the two source
// databases.
class PackageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(root.file("data"));
        QDir().mkpath(root.file("out"));
        QDir().mkpath(root.file("src"));
        // Different seeds keep the two databases distinct, so swapped contents would show in the
        // comparisons.
        main = content(150000, 1);
        instrument = content(260000, 2);
        qvtest::writeBytes(root.file("src/TENORIX.MDB"), main);
        qvtest::writeBytes(root.file("src/QV7200R12345.MDB"), instrument);
    }

    // A transport package of two databases over several volumes.
    void writePackage(qint64 volumeLimit = 100000) {
        // The index lands at out/WT_261213_.DDT, the path indexPath returns. The main database has
        // an empty instrument text, the instrument database has one.
        PackageWriter::Request r;
        r.kind = PackageKind::Transport;
        r.name = QStringLiteral("WT_261213_");
        r.outputDir = root.file("out");
        r.volumeLimit = volumeLimit;
        r.sources = {
            {0, root.file("src/TENORIX.MDB"), "WT_261213_.MDB", "TENORIX.MDB", ""},
            {1, root.file("src/QV7200R12345.MDB"), "WT_261213__QV7200R12345.MDB",
             "QV7200R12345.MDB", instrumentText("QV7200R", "12345")},
        };
        r.firstDate = QDate(2026, 12, 1);
        r.lastDate = QDate(2026, 12, 13);
        r.counts = {10, 2, 1, 5};
        QString error;
        ASSERT_TRUE(writer.write(r, {}, &error)) << error.toStdString();
    }

    QString dataDir() const { return root.file("data"); }
    QString indexPath() const { return root.file("out/WT_261213_.DDT"); }

    // Reads the package as it stands; true when it was accepted.
    bool readPackage(QString* error, PackageKind kind = PackageKind::Transport) {
        PackageReader reader(dataDir());
        return reader.open(indexPath(), kind, error) && reader.extract({}, error);
    }

    qvtest::TempDir root;
    QByteArray main;
    QByteArray instrument;
    PackageWriter writer;
};

TEST_F(PackageReaderTest, ChainedPackageComesBackWhole) {
    writePackage();
    // At the default 100000-byte limit the two sources must span at least three volumes, so
    // chaining across volume boundaries is exercised.
    ASSERT_GE(writer.volumePaths().size(), 3);
    PackageReader reader(dataDir());
    QString error;
    ASSERT_TRUE(reader.open(indexPath(), PackageKind::Transport, &error)) << error.toStdString();
    ASSERT_TRUE(reader.extract({}, &error)) << error.toStdString();
    // The work folder sits under the data folder, not beside it.
    EXPECT_TRUE(reader.workDir().startsWith(dataDir() + "/"));
    const QList<PackageEntry> entries = reader.index().entries;
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(qvtest::readBytes(reader.extractedPath(entries[0])), main);
    EXPECT_EQ(qvtest::readBytes(reader.extractedPath(entries[1])), instrument);
    // The recorded length equals the source size, 260000 bytes.
    EXPECT_EQ(entries[1].length, instrument.size());
    // Only the two databases stay in the work folder, beside the lock file
    // that marks it in use.
    QStringList left = filesUnder(reader.workDir());
    // Directory iteration order is unspecified, so both lists are sorted before comparing.
    left.sort();
    QStringList want = {reader.extractedPath(entries[0]), reader.extractedPath(entries[1]),
                        reader.workDir() + "/in-use"};
    want.sort();
    EXPECT_EQ(left, want);
}

TEST_F(PackageReaderTest, WorkFolderIsRemovedWithTheReader) {
    writePackage();
    {
        PackageReader reader(dataDir());
        QString error;
        ASSERT_TRUE(reader.open(indexPath(), PackageKind::Transport, &error));
        ASSERT_TRUE(reader.extract({}, &error));
    }
    // The reader's destructor alone must leave the data folder empty.
    EXPECT_TRUE(filesUnder(dataDir()).isEmpty());
}

// Each file of the package, index first, is damaged and restored in turn, so a refusal can be
// traced to that one file.
TEST_F(PackageReaderTest, FlippedBitAnywhereRefusesTheWholePackage) {
    writePackage();
    QStringList files = writer.volumePaths();
    files.prepend(indexPath());
    for (const QString& file : files) {
        const QByteArray good = qvtest::readBytes(file);
        // Every byte of the headers, then a stride through the data.
        QList<int> positions;
        for (int i = 0; i < qMin<qsizetype>(good.size(), 160); ++i) {
            positions << i;
        }
        for (int i = 160; i < good.size(); i += 1009) {
            positions << i;
        }
        // The last byte is added because the stride can miss it; a duplicate position is only
        // tried twice.
        positions << int(good.size() - 1);
        for (const int at : positions) {
            QByteArray bad = good;
            // The bit is chosen as at % 8, so different positions flip different bits rather than
            // always the same one.
            bad[at] = char(bad[at] ^ (1 << (at % 8)));
            qvtest::writeBytes(file, bad);
            QString error;
            EXPECT_FALSE(readPackage(&error))
                << QFileInfo(file).fileName().toStdString() << " byte " << at;
            // Stops at the first leak so a leftover folder doesn't turn every later position into
            // a failure.
            ASSERT_TRUE(filesUnder(dataDir()).isEmpty()) << "byte " << at;
        }
        // Restores the file before the next one is damaged, so each failure has exactly one cause.
        qvtest::writeBytes(file, good);
    }
    QString error;
    // The restored package is accepted, so every refusal above came from a flip and not from the
    // setup.
    EXPECT_TRUE(readPackage(&error)) << error.toStdString();
}

TEST_F(PackageReaderTest, MissingSwappedOrCutVolumesAreRefused) {
    writePackage();
    const QStringList v = writer.volumePaths();
    ASSERT_GE(v.size(), 3);
    QString error;

    // v[1] is the second volume; the package is read without it and then the file is put back.
    QFile::rename(v[1], v[1] + ".away");
    EXPECT_FALSE(readPackage(&error));
    QFile::rename(v[1] + ".away", v[1]);

    // These three renames swap the second and third volumes through a temporary name; the same
    // three renames below swap them back.
    QFile::rename(v[1], v[1] + ".tmp");
    QFile::rename(v[2], v[1]);
    QFile::rename(v[1] + ".tmp", v[2]);
    EXPECT_FALSE(readPackage(&error));
    QFile::rename(v[1], v[1] + ".tmp");
    QFile::rename(v[2], v[1]);
    QFile::rename(v[1] + ".tmp", v[2]);

    const QByteArray last = qvtest::readBytes(v.last());
    // Only the last byte of the last volume is cut.
    qvtest::writeBytes(v.last(), last.left(last.size() - 1));
    EXPECT_FALSE(readPackage(&error));
    qvtest::writeBytes(v.last(), last);

    // After all three restorations the package reads again and leaves nothing behind.
    EXPECT_TRUE(readPackage(&error)) << error.toStdString();
    EXPECT_TRUE(filesUnder(dataDir()).isEmpty());
}

TEST_F(PackageReaderTest, IndexOfAnotherKindIsRefused) {
    writePackage();
    QString error;
    // A transport read as a backup or a dead archive must be refused even though every checksum
    // matches.
    EXPECT_FALSE(readPackage(&error, PackageKind::Backup));
    EXPECT_FALSE(readPackage(&error, PackageKind::Dead));
    EXPECT_TRUE(readPackage(&error, PackageKind::Transport)) << error.toStdString();
}

// A package crafted with consistent checksums, as an attacker can: members
// stored under any name, an index naming whatever it likes.
struct Crafted {
    // memberNames are the names stored in the cabinet; indexNames are what the index claims.
    // @OUTSIDE@ is replaced by the absolute path of root/outside.
    const char* label;
    QStringList memberNames; // in the cabinets
    QStringList indexNames;  // MORNAM of entries 00, 01
};

class CraftedPackageTest : public PackageReaderTest,
                           public ::testing::WithParamInterface<Crafted> {};

// Builds the cabinet and index directly, with volume checksums taken from the cabinet writer and
// entry checksums from the real content, so every seal agrees and only the names or members can
// cause a refusal.
TEST_P(CraftedPackageTest, CannotTouchAFileOutsideTheWorkFolder) {
    const Crafted& c = GetParam();
    const QString outside = root.file("outside");
    QDir().mkpath(outside);
    // name is taken by value, so replace changes a copy and not the test parameter.
    const auto resolve = [&](QString name) { return name.replace("@OUTSIDE@", outside); };
    QList<qv::archive::CabinetWriter::Member> members;
    for (const QString& n : c.memberNames) {
        // Every member stores the main database's bytes, which is why both entries below claim
        // main's length and checksum.
        members.append({resolve(n), root.file("src/TENORIX.MDB")});
    }
    CabinetWriter cab;
    QString error;
    // The write options are the output folder, the stem and a volume limit of 1 << 20, that is
    // 1048576 bytes.
    ASSERT_TRUE(cab.write(members, {root.file("out"), "WT_261213_", 1 << 20}, {}, &error))
        << error.toStdString();
    PackageIndex idx;
    idx.kind = PackageKind::Transport;
    idx.firstCab = "WT_261213_1.CAB";
    idx.volumes = int(cab.volumePaths().size());
    idx.volumeChecksums = cab.volumeChecksums();
    const QByteArray sha = QCryptographicHash::hash(main, QCryptographicHash::Blake2b_256);
    idx.entries = {
        {0, 1, main.size(), resolve(c.indexNames[0]), "TENORIX.MDB", "", sha},
        {1, 2, main.size(), resolve(c.indexNames[1]), "QV7200R1.MDB", "QV7200R - 1", sha},
    };
    idx.firstDate = QDate(2026, 12, 1);
    idx.lastDate = QDate(2026, 12, 13);
    qvtest::writeBytes(indexPath(), idx.toBytes());

    // Besides the refusal, nothing may appear in data, in outside, or at the places "../../x" and
    // "../x" would reach from a work folder directly inside data.
    EXPECT_FALSE(readPackage(&error)) << c.label;
    EXPECT_TRUE(filesUnder(dataDir()).isEmpty()) << c.label;
    EXPECT_TRUE(filesUnder(outside).isEmpty()) << c.label;
    EXPECT_FALSE(QFile::exists(root.file("x"))) << c.label;
    EXPECT_FALSE(QFile::exists(root.file("data/x"))) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Names, CraftedPackageTest,
    ::testing::Values(
        Crafted{"ParentFolder", {"A.MDB", "../x"}, {"A.MDB", "../x"}},
        Crafted{"ParentOfParent", {"A.MDB", "../../x"}, {"A.MDB", "../../x"}},
        Crafted{"AbsolutePath", {"A.MDB", "@OUTSIDE@/x"}, {"A.MDB", "@OUTSIDE@/x"}},
        Crafted{"Subfolder", {"A.MDB", "sub/x"}, {"A.MDB", "sub/x"}},
        Crafted{"Backslash", {"A.MDB", "..\\x"}, {"A.MDB", "..\\x"}},
        Crafted{"UnlistedMemberLeadingOut", {"A.MDB", "B.MDB", "../x"}, {"A.MDB", "B.MDB"}},
        Crafted{"UnlistedAbsoluteMember", {"A.MDB", "B.MDB", "@OUTSIDE@/x"}, {"A.MDB", "B.MDB"}},
        Crafted{"ListedMemberMissing", {"A.MDB"}, {"A.MDB", "B.MDB"}},
        Crafted{"MemberStoredTwice", {"A.MDB", "B.MDB", "B.MDB"}, {"A.MDB", "B.MDB"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Same construction as the crafted cases, with plain names and exactly the listed members.
TEST_F(PackageReaderTest, WellFormedCraftedPackageIsTheControl) {
    // The crafted form above with plain names is accepted, so the refusals
    // come from the names and members, not from the crafting.
    CabinetWriter cab;
    QString error;
    ASSERT_TRUE(cab.write(
        {{"A.MDB", root.file("src/TENORIX.MDB")}, {"B.MDB", root.file("src/TENORIX.MDB")}},
        {root.file("out"), "WT_261213_", 1 << 20}, {}, &error));
    PackageIndex idx;
    idx.kind = PackageKind::Transport;
    idx.firstCab = "WT_261213_1.CAB";
    idx.volumes = int(cab.volumePaths().size());
    idx.volumeChecksums = cab.volumeChecksums();
    const QByteArray sha = QCryptographicHash::hash(main, QCryptographicHash::Blake2b_256);
    idx.entries = {{0, 1, main.size(), "A.MDB", "TENORIX.MDB", "", sha},
                   {1, 2, main.size(), "B.MDB", "QV7200R1.MDB", "QV7200R - 1", sha}};
    idx.firstDate = QDate(2026, 12, 1);
    idx.lastDate = QDate(2026, 12, 13);
    qvtest::writeBytes(indexPath(), idx.toBytes());
    EXPECT_TRUE(readPackage(&error)) << error.toStdString();
}

TEST_F(PackageReaderTest, IndexTooLargeIsNotRead) {
    // One byte past the limit is enough for open to refuse it.
    qvtest::writeBytes(indexPath(), QByteArray(PackageReader::kMaxIndexBytes + 1, 'A'));
    PackageReader reader(dataDir());
    QString error;
    EXPECT_FALSE(reader.open(indexPath(), PackageKind::Transport, &error));
}

} // namespace
