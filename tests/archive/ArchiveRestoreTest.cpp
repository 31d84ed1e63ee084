// Packages of a data folder and their restores, checked with the sqlite3
// program against the rows the fixture wrote: a transport restored into an
// empty folder gives identical tables and a second restore writes nothing; a
// merge adds what is missing and overwrites what differs; a dead archive
// deletes exactly what it packaged and nothing when the package cannot be
// made; a full replacement killed at any step leaves every database whole.
#include "archive/Archiver.h"
#include "archive/PackageReader.h"
#include "archive/PackageWriter.h"
#include "archive/Restorer.h"
#include "archive/WorkFolder.h"

#include "ArchiveFixture.h"
#include "FileBytes.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qv::archive;

using qvtest::kA;
using qvtest::kB;

// Rows as the sqlite3 program prints them.
QString sqlite3(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray sha(const QString& path) {
    return QCryptographicHash::hash(qvtest::readBytes(path), QCryptographicHash::Sha256);
}

class ArchiveRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::setMessages(&console);
        for (const char* d : {"live", "other", "out"}) {
            QDir().mkpath(root.file(d));
        }
        qvtest::makeDataFolder(root.file("live"));
    }
    void TearDown() override { qv::setMessages(nullptr); }

    Archiver::Request request(PackageKind kind) const {
        Archiver::Request r;
        r.kind = kind;
        r.dataDir = root.file("live");
        r.outputDir = root.file("out");
        r.volumeLimit = 100000;
        r.now = QDateTime(QDate(2026, 12, 13), QTime(14, 25, 30));
        return r;
    }

    QString archive(const Archiver::Request& r) {
        Archiver a;
        QString error;
        EXPECT_TRUE(a.run(r, {}, &error)) << error.toStdString();
        lastCounts = a.counts();
        return a.indexPath();
    }

    Restorer::Outcome restore(const QString& index, PackageKind kind, const QString& dir,
                              bool replace = false, bool drop = false) {
        Restorer::Request r;
        r.kind = kind;
        r.dataDir = dir;
        r.indexPath = index;
        r.replace = replace;
        r.dropReplaced = drop;
        Restorer x;
        QString error;
        const auto outcome = x.run(r, {}, &error);
        EXPECT_EQ(outcome, Restorer::Outcome::Done) << error.toStdString();
        restored = x.counts();
        added = x.recordsAdded();
        return outcome;
    }

    // A dead-archive package of instrument A made by hand from `file`.
    QString deadPackage(const QString& file, QDate last, std::array<qint64, 4> counts) {
        const QString name = "WD_" + last.toString("yyMMdd") + "_";
        PackageWriter writer;
        PackageWriter::Request r;
        r.kind = PackageKind::Dead;
        r.name = name;
        r.outputDir = root.file("out");
        r.volumeLimit = 1 << 20;
        r.lastDate = last;
        r.counts = counts;
        r.sources = {{1, file, name + "_" + kA, kA, instrumentText("QV7200R", "12.34/5")}};
        QString error;
        EXPECT_TRUE(writer.write(r, {}, &error)) << error.toStdString();
        return writer.indexPath();
    }

    qv::ConsoleMessages console;
    qvtest::TempDir root;
    std::array<qint64, 4> lastCounts{};
    std::array<qint64, 4> restored{};
    bool added = false;
};

TEST_F(ArchiveRestoreTest, TransportIntoAnEmptyFolderGivesIdenticalTablesOnce) {
    Archiver::Request r = request(PackageKind::Transport);
    r.instruments = {{"QV7200R", "12.34/5"}};
    r.from = QDate(2026, 1, 2);
    r.to = QDate(2026, 1, 4);
    const QString index = archive(r);
    ASSERT_EQ(QFileInfo(index).fileName(), "WT_260104_.DDT");
    // Hours 24..95 fall in the period; harmonics at hours 30..90 (7); the
    // first collection ends inside it.
    EXPECT_EQ(lastCounts[0], 72);
    EXPECT_EQ(lastCounts[1], 7);
    EXPECT_EQ(lastCounts[2], 1);

    const QString empty = root.file("other");
    restore(index, PackageKind::Transport, empty);
    EXPECT_TRUE(added);
    const QString period = "WHERE Data BETWEEN '2026-01-02 00:00:00' AND '2026-01-04 23:59:59'";
    const struct {
        const char* table;
        QString where;
        const char* order;
    } tables[] = {
        {"Medidas", period, "Cliente,Data,Codigo"},
        {"CH", period, "Cliente,Data"},
        {"Coletas",
         "WHERE Data BETWEEN '2026-01-02 00:00:00' AND '2026-01-04 23:59:59' OR Data2 BETWEEN "
         "'2026-01-02 00:00:00' AND '2026-01-04 23:59:59'",
         "Cliente,Data"},
    };
    for (const auto& t : tables) {
        const QString select = QStringLiteral("SELECT * FROM %1 ").arg(t.table);
        const QString order = QStringLiteral(" ORDER BY %1").arg(t.order);
        const QString want = sqlite3(root.file("live/" + kA), select + t.where + order);
        EXPECT_FALSE(want.isEmpty());
        EXPECT_EQ(sqlite3(empty + "/" + kA, select + order), want) << t.table;
    }
    for (const char* t : {"Equip", "Clientes", "\"cnf~emp\"", "\"Det~Equip\"", "\"Cmd~Equip\""}) {
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1,2").arg(t);
        EXPECT_EQ(sqlite3(empty + "/TENORIX.MDB", sql), sqlite3(root.file("live/TENORIX.MDB"), sql))
            << t;
    }
    EXPECT_FALSE(QFileInfo::exists(empty + "/" + kB)) << "only the chosen instrument travels";

    // The same package again: nothing written, not a byte of any file.
    const QByteArray mainBefore = sha(empty + "/TENORIX.MDB");
    const QByteArray instrumentBefore = sha(empty + "/" + kA);
    restore(index, PackageKind::Transport, empty);
    EXPECT_EQ(restored, (std::array<qint64, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(added);
    EXPECT_EQ(sha(empty + "/TENORIX.MDB"), mainBefore);
    EXPECT_EQ(sha(empty + "/" + kA), instrumentBefore);
    EXPECT_TRUE(QDir(empty).entryList({".package-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(ArchiveRestoreTest, ChosenCollectionsTravelAndDieAlone) {
    // Collection A01 of instrument A: 1 to 3 January; its harmonic records
    // are those at hours 0, 10, 20, 30 and 40.
    const Archiver::Collection a01{"A01", QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                                   QDateTime(QDate(2026, 1, 3), QTime(0, 0))};
    Archiver::Request r = request(PackageKind::Transport);
    r.instruments = {{"QV7200R", "12.34/5"}};
    r.collections = {a01};
    const QString index = archive(r);
    EXPECT_EQ(QFileInfo(index).fileName(), "WT_261213_142530.DDT");
    EXPECT_EQ(lastCounts[0], 0);
    EXPECT_EQ(lastCounts[1], 5);
    EXPECT_EQ(lastCounts[2], 1);
    const QByteArray text = qvtest::readBytes(index);
    EXPECT_TRUE(text.contains("COLETAS=ALGUMAS\r\nFDATE=01/01/2026\r\nLDATE=13/12/2026\r\n"));

    // Several instruments, or a backup, cannot take chosen collections.
    Archiver refused;
    QString error;
    Archiver::Request two = r;
    two.instruments.append(Archiver::Instrument{"KPX720 24", "77"});
    EXPECT_FALSE(refused.run(two, {}, &error));

    Archiver::Request dead = request(PackageKind::Dead);
    dead.instruments = {{"QV7200R", "12.34/5"}};
    dead.collections = {a01};
    Archiver a;
    ASSERT_TRUE(a.run(dead, {}, &error)) << error.toStdString();
    EXPECT_EQ(a.deleted()[1], 5);
    const QString live = root.file("live/" + kA);
    EXPECT_EQ(sqlite3(live, "SELECT COUNT(*) FROM CH WHERE Data <= '2026-01-03'").trimmed(), "0");
    EXPECT_EQ(sqlite3(live, "SELECT COUNT(*) FROM CH").trimmed(), "19");
    EXPECT_EQ(sqlite3(live, "SELECT Cliente FROM Coletas").trimmed(), "A02");
    EXPECT_EQ(sqlite3(live, "SELECT COUNT(*) FROM Medidas").trimmed(), "240");
}

TEST_F(ArchiveRestoreTest, ArchivedDatabaseOfAnOlderSchemaIsAdaptedBeforeTheMerge) {
    // An instrument database made before `Medidas` had its last field.
    QString text = QString::fromUtf8(qvtest::readBytes(qvtest::def("MOV.DEF")));
    const qsizetype table = text.indexOf("TABELA Medidas");
    const qsizetype field = text.indexOf("CAMPO Ligacao {TEXTO 1}\n", table);
    ASSERT_GT(table, 0);
    ASSERT_GT(field, table);
    text.remove(field, QStringLiteral("CAMPO Ligacao {TEXTO 1}\n").size());
    // ... and before it had harmonic records: without adaptation there would
    // be no `CH` table to merge from.
    const qsizetype ch = text.indexOf("TABELA CH\n");
    ASSERT_GT(ch, 0);
    text.remove(ch, text.indexOf("\n}\n", ch) + 3 - ch);
    const QString oldDef = root.file("old.DEF");
    qvtest::writeBytes(oldDef, text.toUtf8());
    const QString old = root.file("old.MDB");
    ASSERT_TRUE(qv::db::CriaBanco(old, oldDef));
    qvtest::execSql(old, {"INSERT INTO Medidas(Cliente,Data,Codigo,Vr) VALUES('','2027-02-01 "
                          "10:00:00','01',230.5)",
                          "INSERT INTO Medidas(Cliente,Data,Codigo,Vr) VALUES('','2027-02-01 "
                          "10:05:00','01',231.0)"});
    ASSERT_EQ(sqlite3(old, "SELECT COUNT(*) FROM pragma_table_info('Medidas') WHERE "
                           "name='Ligacao'")
                  .trimmed(),
              "0");
    ASSERT_EQ(sqlite3(old, "SELECT COUNT(*) FROM sqlite_master WHERE name='CH'").trimmed(), "0");
    const QString index = deadPackage(old, QDate(2027, 2, 1), {2, 0, 0, 0});
    ASSERT_FALSE(index.isEmpty());

    restore(index, PackageKind::Dead, root.file("live"));
    EXPECT_EQ(restored[0], 2);
    const QString live = root.file("live/" + kA);
    EXPECT_EQ(
        sqlite3(live,
                "SELECT Data, Vr FROM Medidas WHERE Data >= '2027-01-01 00:00:00' ORDER BY Data"),
        "2027-02-01 10:00:00|230.5\n2027-02-01 10:05:00|231.0\n");
    EXPECT_EQ(sqlite3(live, "SELECT COUNT(*) FROM Medidas").trimmed(), "242");
}

TEST_F(ArchiveRestoreTest, CancelledMergeKeepsAndReportsWhatItAdded) {
    Archiver::Request r = request(PackageKind::Transport);
    r.instruments = {{"QV7200R", "12.34/5"}};
    r.from = QDate(2026, 1, 2);
    r.to = QDate(2026, 1, 4);
    const QString index = archive(r);
    Restorer::Request rr;
    rr.kind = PackageKind::Transport;
    rr.dataDir = root.file("other");
    rr.indexPath = index;
    Restorer x;
    QString error;
    // Cancelled when the instrument's second table is about to be merged.
    const auto outcome = x.run(
        rr,
        [](const QString& stage, qint64, qint64) {
            return stage != QStringLiteral("Copiando Registros...CH...");
        },
        &error);
    EXPECT_EQ(outcome, Restorer::Outcome::Cancelled);
    EXPECT_EQ(x.counts()[0], 72);
    EXPECT_EQ(x.counts()[1], 0);
    EXPECT_TRUE(x.recordsAdded()) << "compaction and a new start-up are still due";
    EXPECT_EQ(x.changed(), (QStringList{"TENORIX.MDB", kA}));
    EXPECT_EQ(sqlite3(root.file("other/") + kA, "SELECT COUNT(*) FROM Medidas").trimmed(), "72");
    EXPECT_EQ(sqlite3(root.file("other/") + kA, "SELECT COUNT(*) FROM CH").trimmed(), "0");
    EXPECT_TRUE(
        QDir(root.file("other")).entryList({".package-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(ArchiveRestoreTest, MergeAddsMissingOverwritesChangedKeepsTheRest) {
    Archiver::Request r = request(PackageKind::Transport);
    r.instruments = {{"QV7200R", "12.34/5"}};
    r.from = QDate(2026, 1, 1);
    r.to = QDate(2026, 1, 1);
    const QString index = archive(r);
    EXPECT_EQ(lastCounts[0], 23); // hours 1..23

    // The other folder holds the same instrument with hour 5 changed, hour 6
    // missing and a record of its own.
    const QString other = root.file("other");
    qvtest::makeDataFolder(other);
    qvtest::execSql(
        other + "/" + kA,
        {"UPDATE Medidas SET Vr=999 WHERE Data='2026-01-01 05:00:00'",
         "DELETE FROM Medidas WHERE Data='2026-01-01 06:00:00'",
         "INSERT INTO Medidas(Cliente,Data,Codigo) VALUES('C01','2027-01-01 00:00:00','01')"});
    restore(index, PackageKind::Transport, other);
    EXPECT_EQ(restored[0], 2); // one overwritten, one added
    EXPECT_TRUE(added);
    const QString live = root.file("live/" + kA);
    const QString one = "SELECT * FROM Medidas WHERE Data='2026-01-01 %1:00:00'";
    for (const char* hour : {"05", "06"}) {
        EXPECT_EQ(sqlite3(other + "/" + kA, QString(one).arg(hour)),
                  sqlite3(live, QString(one).arg(hour)));
    }
    EXPECT_EQ(sqlite3(other + "/" + kA, "SELECT COUNT(*) FROM Medidas").trimmed(), "241");

    // An overwrite alone adds nothing.
    qvtest::execSql(other + "/" + kA, {"UPDATE Medidas SET Vr=1 WHERE Data='2026-01-01 07:00:00'"});
    restore(index, PackageKind::Transport, other);
    EXPECT_EQ(restored[0], 1);
    EXPECT_FALSE(added);
}

TEST_F(ArchiveRestoreTest, KeyHeldTwiceInThePackageIsWrittenOnce) {
    // A package database made by hand, with keys that come more than once:
    // one new to the live folder, one the live folder holds (hour 5), an
    // empty one, each with other values each time, and a key held once.
    const QString pkg = root.file("pkg.MDB");
    ASSERT_TRUE(qv::db::CriaBanco(pkg, qvtest::def("MOV.DEF")));
    qvtest::execSql(pkg,
                    {"INSERT INTO Medidas(Cliente,Data,Codigo,Vr) VALUES"
                     "('','2027-03-01 10:00:00','01',1),('','2026-01-01 05:00:00','01',7),"
                     "('','2027-03-01 10:00:00','01',2),('',NULL,'02',6),"
                     "('','2027-03-01 11:00:00','01',3),('','2026-01-01 05:00:00','01',8),"
                     "('',NULL,'02',9),('','2027-03-01 10:00:00','01',2)",
                     "INSERT INTO CH(Cliente,Data,CHV_TR) VALUES('A01','2027-03-01 10:00:00',1),"
                     "('A01','2027-03-01 10:00:00',2)"});
    const QString index = deadPackage(pkg, QDate(2027, 3, 1), {8, 2, 0, 0});
    ASSERT_FALSE(index.isEmpty());

    // What sqlite3 says the folder must hold: the live rows whose key the
    // package lacks and, of each key in it, its last row.
    const auto expected = [&](const QString& live, const char* table, const char* keys) {
        QStringList match;
        for (const QString& k : QString(keys).split(',')) {
            match << "p." + k + " IS m." + k;
        }
        const QString last = QString("SELECT * FROM p.%1 WHERE rowid IN (SELECT MAX(rowid) FROM "
                                     "p.%1 GROUP BY %2)")
                                 .arg(table, keys);
        const QString kept = QString("SELECT * FROM main.%1 m WHERE NOT EXISTS (SELECT 1 FROM "
                                     "p.%1 p WHERE %2)")
                                 .arg(table, match.join(" AND "));
        const QString order = QString(" ORDER BY %1").arg(keys);
        if (!QFileInfo::exists(live)) {
            return sqlite3(pkg, QString(last).replace("p.", "") + order);
        }
        return sqlite3(live, "ATTACH '" + pkg + "' AS p; SELECT * FROM (" + kept + " UNION ALL " +
                                 last + ")" + order);
    };
    const struct {
        const char* folder;
        std::array<qint64, 4> written; // Medidas, CH: added or overwritten
    } cases[] = {
        {"live", {4, 1, 0, 0}},  // three keys added, hour 5 overwritten
        {"other", {4, 1, 0, 0}}, // a new installation: the four keys added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString file = root.file(c.folder) + "/" + kA;
        const QString medidas = expected(file, "Medidas", "Cliente,Data,Codigo");
        const QString ch = expected(file, "CH", "Cliente,Data");
        ASSERT_FALSE(medidas.isEmpty());
        restore(index, PackageKind::Dead, root.file(c.folder));
        EXPECT_EQ(restored, c.written);
        EXPECT_EQ(sqlite3(file, "SELECT * FROM Medidas ORDER BY Cliente,Data,Codigo"), medidas);
        EXPECT_EQ(sqlite3(file, "SELECT * FROM CH ORDER BY Cliente,Data"), ch);
        EXPECT_EQ(sqlite3(file, "SELECT Vr FROM Medidas WHERE Data = '2027-03-01 10:00:00' OR "
                                "Data IS NULL OR Data = '2026-01-01 05:00:00' ORDER BY Data"),
                  "9.0\n8.0\n2.0\n");

        // Again: the rows chosen are the ones already there.
        restore(index, PackageKind::Dead, root.file(c.folder));
        EXPECT_EQ(restored, (std::array<qint64, 4>{0, 0, 0, 0}));
    }
}

TEST_F(ArchiveRestoreTest, DeadArchiveDeletesExactlyWhatItPackaged) {
    // A package that cannot be written deletes nothing.
    Archiver::Request bad = request(PackageKind::Dead);
    bad.to = QDate(2026, 1, 3);
    bad.outputDir = root.file("missing");
    Archiver failing;
    QString error;
    EXPECT_FALSE(failing.run(bad, {}, &error));
    EXPECT_EQ(sqlite3(root.file("live/" + kA), "SELECT COUNT(*) FROM Medidas").trimmed(), "240");

    Archiver::Request r = request(PackageKind::Dead);
    r.to = QDate(2026, 1, 3);
    Archiver a;
    ASSERT_TRUE(a.run(r, {}, &error)) << error.toStdString();
    // A: hours 1..71; B: its 48 half-past records end on 2 January.
    EXPECT_EQ(a.counts()[0], 71 + 48);
    EXPECT_EQ(a.deleted()[0], 71 + 48);
    EXPECT_EQ(sqlite3(root.file("live/" + kA), "SELECT COUNT(*), MIN(Data) FROM Medidas").trimmed(),
              "169|2026-01-04 00:00:00");
    EXPECT_EQ(sqlite3(root.file("live/" + kB), "SELECT COUNT(*) FROM Medidas").trimmed(), "0");
    EXPECT_EQ(sqlite3(root.file("live/" + kA), "SELECT Cliente FROM Coletas").trimmed(), "A02");
    // The main database is not part of a dead archive.
    EXPECT_EQ(sqlite3(root.file("live/TENORIX.MDB"), "SELECT COUNT(*) FROM Equip").trimmed(), "2");

    // Restoring puts them back.
    restore(a.indexPath(), PackageKind::Dead, root.file("live"));
    EXPECT_EQ(restored[0], 71 + 48);
    EXPECT_EQ(sqlite3(root.file("live/" + kA), "SELECT COUNT(*) FROM Medidas").trimmed(), "240");
}

TEST_F(ArchiveRestoreTest, PackageOnSeveralDisksIsReadDiskByDisk) {
    // Incompressible filler makes the backup run over several volumes.
    sqlite3(root.file("live/TENORIX.MDB"),
            "CREATE TABLE Enchimento(b BLOB); INSERT INTO Enchimento SELECT randomblob(50000) "
            "FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 UNION SELECT 5 "
            "UNION SELECT 6 UNION SELECT 7)");
    Archiver::Request r = request(PackageKind::Backup);
    const QString index = archive(r);
    const QStringList cabs = QDir(root.file("out")).entryList({"*.CAB"}, QDir::Files, QDir::Name);
    const int n = int(cabs.size());
    ASSERT_GE(n, 3);
    // Volume i waits on "disk i" until asked for.
    const auto spread = [&] {
        for (int i = 2; i <= n; ++i) {
            const QString name = QFileInfo(index).completeBaseName() + QString::number(i) + ".CAB";
            QDir().mkpath(root.file("disk%1").arg(i));
            ASSERT_TRUE(
                QFile::rename(root.file("out/" + name), root.file("disk%1/").arg(i) + name));
        }
    };
    spread();
    QList<QPair<int, int>> asked;
    Restorer::Request rr;
    rr.kind = PackageKind::Backup;
    rr.dataDir = root.file("other");
    rr.indexPath = index;
    rr.askVolume = [&](int volume, int count, const QString& path, int attempt) {
        EXPECT_EQ(count, n);
        EXPECT_EQ(QFileInfo(path).absolutePath(), root.file("out"));
        asked.append({volume, attempt});
        // Disk 3 is put in only when it is asked for the second time.
        if (volume != 3 || attempt == 1) {
            QFile::rename(root.file("disk%1/").arg(volume) + QFileInfo(path).fileName(), path);
        }
        return true;
    };
    Restorer x;
    QString error;
    ASSERT_EQ(x.run(rr, {}, &error), Restorer::Outcome::Done) << error.toStdString();
    QList<QPair<int, int>> want{{2, 0}, {3, 0}, {3, 1}};
    for (int i = 4; i <= n; ++i) {
        want.append({i, 0});
    }
    EXPECT_EQ(asked, want) << "never disk 1; each later disk once it is missing";
    for (const char* t : {"Equip", "Clientes"}) {
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1,2").arg(t);
        EXPECT_EQ(sqlite3(root.file("other/TENORIX.MDB"), sql),
                  sqlite3(root.file("live/TENORIX.MDB"), sql))
            << t;
    }
    EXPECT_EQ(sqlite3(root.file("other/") + kA, "SELECT COUNT(*) FROM Medidas"),
              sqlite3(root.file("live/") + kA, "SELECT COUNT(*) FROM Medidas"));

    // Giving up on a disk writes nothing.
    QDir(root.file("empty")).removeRecursively();
    QDir().mkpath(root.file("empty"));
    for (int i = 2; i <= n; ++i) {
        QDir().mkpath(root.file("disk%1").arg(i));
    }
    spread();
    rr.dataDir = root.file("empty");
    rr.askVolume = [](int, int, const QString&, int) { return false; };
    Restorer y;
    EXPECT_EQ(y.run(rr, {}, &error), Restorer::Outcome::Cancelled);
    EXPECT_TRUE(QDir(root.file("empty")).entryList({"*.MDB"}, QDir::Files).isEmpty());
    // Without anyone to ask, a missing volume refuses the package.
    rr.askVolume = {};
    Restorer z;
    EXPECT_EQ(z.run(rr, {}, &error), Restorer::Outcome::Failed);
    EXPECT_TRUE(error.contains("2.CAB: not found")) << error.toStdString();
}

TEST_F(ArchiveRestoreTest, FullBackupReplacesAndKeepsOriginals) {
    const QString index = archive(request(PackageKind::Backup));
    EXPECT_EQ(QFileInfo(index).fileName(), "WB_261213_142530.DDB");
    const QString live = root.file("live");
    const QByteArray backedUp = sha(live + "/" + kA);
    qvtest::execSql(live + "/" + kA, {"DELETE FROM Medidas WHERE Data < '2026-01-05'"});
    const QByteArray changed = sha(live + "/" + kA);

    restore(index, PackageKind::Backup, live, true);
    EXPECT_EQ(sha(live + "/" + kA), backedUp);
    EXPECT_EQ(sha(live + "/QV7200R12_34-5.Original"), changed);
    // The main database did not change since the backup: nothing to replace.
    EXPECT_FALSE(QFileInfo::exists(live + "/TENORIX.Original"));
    EXPECT_EQ(restored[0], 240 + 48);

    // Told to drop them, no copy is made (the earlier ones stay as they were).
    qvtest::execSql(live + "/" + kA, {"DELETE FROM Medidas"});
    restore(index, PackageKind::Backup, live, true, true);
    EXPECT_EQ(sha(live + "/" + kA), backedUp);
    EXPECT_EQ(sha(live + "/QV7200R12_34-5.Original"), changed);
}

// The restore is killed at its n-th interruption point (ours and the
// engine's); every database must open afterwards and hold its rows, live or
// in the kept copy.
int g_killAt = 0;
int g_points = 0;
void killAtPoint(const char*) {
    if (++g_points == g_killAt) {
        ::raise(SIGKILL);
    }
}

TEST_F(ArchiveRestoreTest, FullBackupKilledAtEachStepLosesNoDatabase) {
    const QString index = archive(request(PackageKind::Backup));
    const QString live = root.file("live");
    // The live folder now differs from the backup: A lost its first 100 rows.
    qvtest::execSql(live + "/" + kA, {"DELETE FROM Medidas WHERE Data <= '2026-01-05 04:00:00'"});
    bool finished = false;
    int n = 1;
    for (; n < 80 && !finished; ++n) {
        SCOPED_TRACE(testing::Message() << "killed at point " << n);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qv::ConsoleMessages quiet;
            qv::setMessages(&quiet);
            g_killAt = n;
            g_points = 0;
            qv::db::Engine::setFaultHook(killAtPoint);
            Restorer::Request r;
            r.kind = PackageKind::Backup;
            r.dataDir = live;
            r.indexPath = index;
            r.replace = true;
            Restorer x;
            QString error;
            ::_exit(x.run(r, {}, &error) == Restorer::Outcome::Done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        for (const QString& name : {QStringLiteral("TENORIX.MDB"), kA, kB}) {
            auto db = qv::db::Engine::open(live + "/" + name, true);
            ASSERT_TRUE(db) << name.toStdString();
        }
        // A holds either the backup's 240 rows or its own 140; its own are
        // never gone from both the live name and the kept copy.
        const qint64 rows = qv::db::Engine::open(live + "/" + kA, true)->recordCount("Medidas");
        EXPECT_TRUE(rows == 240 || rows == 140) << rows;
        if (rows == 240) {
            auto kept = qv::db::Engine::open(live + "/QV7200R12_34-5.Original", true);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->recordCount("Medidas"), 140);
        }
        EXPECT_EQ(qv::db::Engine::open(live + "/" + kB, true)->recordCount("Medidas"), 48);
        EXPECT_EQ(qv::db::Engine::open(live + "/TENORIX.MDB", true)->recordCount("Equip"), 2);
    }
    EXPECT_TRUE(finished) << "the restore never ran to its end";
    EXPECT_GT(n, 5) << "the restore was never interrupted";
    // Each killed run left its work folder; each next run took them away.
    EXPECT_TRUE(QDir(live).entryList({".package-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// A process that makes a work folder, puts a file in it and is killed.
QString killedRunLeftover(const QString& dataDir) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        WorkFolder w(dataDir, QStringLiteral("package"));
        QFile f(w.path() + "/TENORIX.MDB");
        f.open(QIODevice::WriteOnly);
        f.write("half a database");
        f.close();
        const QByteArray path = QFile::encodeName(w.path());
        [[maybe_unused]] const ssize_t n = ::write(fds[1], path.constData(), path.size());
        ::close(fds[1]);
        ::raise(SIGKILL);
    }
    ::close(fds[1]);
    QByteArray path;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        path.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return QFile::decodeName(path);
}

TEST_F(ArchiveRestoreTest, WorkFoldersOfKilledRunsGoWhenTheNextRunStarts) {
    Archiver::Request r = request(PackageKind::Transport);
    r.instruments = {{"QV7200R", "12.34/5"}};
    const QString index = archive(r);
    const QString dir = root.file("other");
    const QString outside = root.file("outside");
    QDir().mkpath(outside);
    QFile(outside + "/keep.txt").open(QIODevice::WriteOnly);

    // A restore still running: its package is extracted into a work folder
    // it holds.
    PackageReader running(dir);
    QString why;
    ASSERT_TRUE(running.open(index, PackageKind::Transport, &why)) << why.toStdString();
    ASSERT_TRUE(running.extract({}, &why)) << why.toStdString();

    const QString killed = killedRunLeftover(dir);
    ASSERT_TRUE(killed.startsWith(dir + "/.package-")) << killed.toStdString();
    // Its maker died between making the folder and locking it.
    QDir().mkpath(dir + "/.archive-Ab3xZ9");
    const struct {
        QString path;
        bool gone;
        const char* why;
    } cases[] = {
        {killed, true, "left by a killed run"},
        {dir + "/.archive-Ab3xZ9", true, "never locked"},
        {running.workDir(), false, "held by a running restore"},
        {dir + "/.package-abc", false, "not a name of ours"},
        {dir + "/package-abcdef", false, "not hidden"},
        {dir + "/.packages-abcdef", false, "another prefix"},
        {dir + "/.package-linkto", false, "a link, not a folder"},
    };
    for (const char* mine : {"/.package-abc", "/package-abcdef", "/.packages-abcdef"}) {
        QDir().mkpath(dir + mine);
    }
    ASSERT_TRUE(QFile::link(outside, dir + "/.package-linkto"));

    restore(index, PackageKind::Transport, dir);
    for (const auto& c : cases) {
        EXPECT_EQ(!QFileInfo::exists(c.path) && !QFileInfo(c.path).isSymLink(), c.gone) << c.why;
    }
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt")) << "a link is never followed";
    EXPECT_EQ(sqlite3(dir + "/" + kA, "SELECT COUNT(*) FROM Medidas").trimmed(), "240");

    // An archive that starts sweeps them too.
    const QString again = killedRunLeftover(root.file("live"));
    ASSERT_FALSE(again.isEmpty());
    archive(request(PackageKind::Backup));
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_TRUE(QFileInfo::exists(running.extractedPath(running.index().entries.last())))
        << "what the running restore holds stays";
}

} // namespace
