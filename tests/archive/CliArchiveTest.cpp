// `qvprog-cli archive` and `restore` as processes: a transport from one data
// folder restored into an empty one gives the same rows (read with sqlite3),
// again adds nothing, progress goes to standard error, a damaged package and
// wrong arguments fail with their exit codes and change nothing.
#include "FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Runs the command-line program at QVCLI_PATH as a child process and checks its exit codes, its
// output streams and the database files it leaves, reading them with the sqlite3 tool. cli
// collects the exit code and both streams. cliSignalled also sends a signal once a chosen progress
// line appears on standard error. SetUp registers one instrument through the program's equip
// command and fills its Medidas table with 2000 rows five minutes apart, so each test starts from
// a known live folder and an empty output folder. The tests expect 0 on success, 1 on a failure or
// cancellation, and 2 on a usage error.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

Result cli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(QVCLI_PATH), args);
    // Closing standard input means any question the program asks reads end of input; the backup
    // test relies on that being answered No.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A killed or crashed process reports -1, so it is never taken for one of the expected codes.
    return Result{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                  QString::fromUtf8(p.readAllStandardOutput()),
                  QString::fromUtf8(p.readAllStandardError())};
}

// Returns only standard output in sqlite3's default form, one row per line with columns joined by
// "|". An SQL error therefore shows up as empty text.
QString sqlite3(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class CliArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        live = root.file("live");
        out = root.file("out");
        QDir().mkpath(out);
        // The series "12.34/5" appears in the database file name as "12_34-5", as the next line
        // expects.
        ASSERT_EQ(cli({"--data", live, "equip", "add", "--ref", "QV7200R", "--serie", "12.34/5",
                       "--protocol", "M", "--medium", "S", "--address", "1", "--speed", "6"})
                      .code,
                  0);
        instrument = live + "/QV7200R12_34-5.MDB";
        // The recursive query yields i = 1..2000; each row is i × 5 minutes after midnight of the
        // first day, and Vr steps through 13 values 0.5 apart.
        sqlite3(instrument,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                "INSERT INTO Medidas(Cliente,Data,Codigo,Vr) SELECT '', "
                "datetime('2026-01-01','+'||(i*5)||' minutes'), '01', 220+(i%13)*0.5 FROM n");
        ASSERT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), "2000");
    }

    qvtest::TempDir root;
    QString live;
    QString out;
    QString instrument;
};

TEST_F(CliArchiveTest, TransportRestoredIntoAnEmptyFolderOnce) {
    // The small volume size forces the package into several volumes. The index name carries the
    // --to day as two-digit year, month and day.
    const Result a = cli({"--data", live, "archive", "--kind", "transport", "--output", out,
                          "--equip", "QV7200R", "12.34/5", "--from", "2026-01-02", "--to",
                          "2026-01-04", "--volume-size", "70000"});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    EXPECT_TRUE(a.out.contains(QString("package: ") + out + "/WT_260104_.DDT"))
        << a.out.toStdString();
    EXPECT_TRUE(a.err.contains("Compactando arquivos... 100%")) << a.err.toStdString();
    // 5-minute records: 2 January 00:00 is the 288th, 4 January 23:55 the 1151st.
    EXPECT_TRUE(a.out.contains("Medidas: 864")) << a.out.toStdString();

    const QString empty = root.file("empty");
    const Result r = cli({"--data", empty, "restore", out + "/WT_260104_.DDT"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The restore reports the same row count the archive did: 1151 − 288 + 1 = 864.
    EXPECT_TRUE(r.out.contains("Medidas: 864")) << r.out.toStdString();
    // %1 takes an optional filter. The restored database holds only the window, so it is read
    // unfiltered, and the live one is filtered to the same window. Both are ordered by the same
    // columns so their text output can be compared.
    const QString rows = "SELECT * FROM Medidas %1 ORDER BY Cliente,Data,Codigo";
    EXPECT_EQ(sqlite3(empty + "/QV7200R12_34-5.MDB", QString(rows).arg("")),
              sqlite3(instrument, QString(rows).arg("WHERE Data BETWEEN '2026-01-02' AND "
                                                    "'2026-01-04 23:59:59'")));
    // The restore also creates the registry database holding the instrument's reference, series
    // and protocol.
    EXPECT_EQ(sqlite3(empty + "/TENORIX.MDB", "SELECT Ref,Serie,Protocolo FROM Equip"),
              "QV7200R|12.34/5|M\n");

    // Restoring the same package again must add no rows in any table and report no changed file.
    const Result again = cli({"--data", empty, "restore", out + "/WT_260104_.DDT"});
    ASSERT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.contains("Medidas: 0\nCH: 0\nColetas: 0\nCadastros: 0\nchanged: \n"))
        << again.out.toStdString();
}

TEST_F(CliArchiveTest, BackupReplacesKeepingOriginalsUnlessToldToDrop) {
    const Result a = cli({"--data", live, "archive", "--kind", "backup", "--output", out});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    // The backup index name holds a date, so it is found by pattern; value(0) gives an empty name
    // when there is none.
    const QString index = QDir(out).entryList({"WB_*.DDB"}).value(0);
    ASSERT_FALSE(index.isEmpty());
    // Row i = 288 falls exactly at midnight of the second day, so rows 1..287 go and 2000 − 287 =
    // 1713 remain.
    sqlite3(instrument, "DELETE FROM Medidas WHERE Data < '2026-01-02'");
    ASSERT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), QString("1713"));

    // Without --yes the question to drop the databases is answered No.
    const Result keep = cli({"--data", live, "restore", out + "/" + index, "--replace"});
    // The 1713-row database is kept as the ".Original" file and the backup's 2000 rows come back.
    ASSERT_EQ(keep.code, 0) << keep.err.toStdString();
    EXPECT_TRUE(keep.err.contains("Deseja excluir Banco de Dados atual?"));
    EXPECT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), QString("2000"));
    EXPECT_EQ(sqlite3(live + "/QV7200R12_34-5.Original", "SELECT COUNT(*) FROM Medidas").trimmed(),
              QString("1713"));

    // The table is emptied and the restore is run again with --yes. The 0-row database is dropped
    // rather than kept, so the ".Original" still holds 1713 rows.
    sqlite3(instrument, "DELETE FROM Medidas");
    const Result drop = cli({"--yes", "--data", live, "restore", out + "/" + index, "--replace"});
    ASSERT_EQ(drop.code, 0) << drop.err.toStdString();
    EXPECT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), QString("2000"));
    EXPECT_EQ(sqlite3(live + "/QV7200R12_34-5.Original", "SELECT COUNT(*) FROM Medidas").trimmed(),
              QString("1713"))
        << "dropped, not kept again";
}

TEST_F(CliArchiveTest, DamagedPackageFailsAndChangesNothing) {
    // The dead archive removes rows up to the third day's last one, i = 863, leaving 2000 − 863 =
    // 1137.
    ASSERT_EQ(
        cli({"--data", live, "archive", "--kind", "dead", "--output", out, "--to", "2026-01-03"})
            .code,
        0);
    // Records at 5-minute steps up to 3 January 23:55 (the 863rd) are gone.
    EXPECT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), QString("1137"));
    const QString index = QDir(out).entryList({"WD_*.DDD"}).value(0);
    ASSERT_FALSE(index.isEmpty());
    // The first volume's name is the index name without its 4-character extension plus "1.CAB".
    const QString volume = out + "/" + index.left(index.size() - 4) + "1.CAB";
    QByteArray bytes = qvtest::readBytes(volume);
    // One bit of the middle byte is flipped.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
    qvtest::writeBytes(volume, bytes);
    const Result r = cli({"--data", live, "restore", out + "/" + index});
    // The restore must refuse with code 1 and leave the live table at 1137 rows.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("does not match the index")) << r.err.toStdString();
    EXPECT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), QString("1137"));
}

// Runs the program and sends it `sig` once a standard error line holds
// `trigger` (the step it is then working at is a long one).
Result cliSignalled(const QStringList& args, const QString& trigger, int sig, bool* sent) {
    // The program is started without a shell so that processId is the program itself and kill
    // reaches it.
    QProcess p;
    p.start(QStringLiteral(QVCLI_PATH), args);
    p.closeWriteChannel();
    QString err;
    *sent = false;
    // Lines are read until the signal is sent or the program exits. The one-second wait lets the
    // loop recheck the process state even when no output arrives.
    while (p.state() != QProcess::NotRunning && !*sent) {
        p.waitForReadyRead(1000);
        // Switching the read channel makes canReadLine and readLine work on standard error.
        p.setReadChannel(QProcess::StandardError);
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine());
            err += line;
            if (!*sent && line.contains(trigger)) {
                ::kill(pid_t(p.processId()), sig);
                *sent = true;
            }
        }
    }
    // The tests expect code 1 after a signal, which only a program that handles the signal and
    // exits normally can give; a process killed by the signal would report -1.
    p.waitForFinished(120000);
    err += QString::fromUtf8(p.readAllStandardError());
    return Result{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                  QString::fromUtf8(p.readAllStandardOutput()), err};
}

// Matches both files and folders, dot-names included, such as ".cabdata-*" and ".package-*" work
// folders.
QStringList hidden(const QString& dir, const QStringList& patterns) {
    return QDir(dir).entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST_F(CliArchiveTest, SignalStopsArchiveAndRestoreAtTheirNextStep) {
    // Enough records that packaging, merging and deleting each take a while.
    sqlite3(instrument,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300000) "
            "INSERT INTO Medidas(Cliente,Data,Codigo,Vr) SELECT '', "
            "datetime('2025-01-01','+'||i||' minutes'), '03', 127+(i%7) FROM n");
    sqlite3(instrument, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                        "i<300000) INSERT INTO CH(Cliente,Data,CHV_TR) SELECT 'A01', "
                        "datetime('2025-01-01','+'||i||' minutes'), i FROM n");
    // 2000 setup rows plus 300000 added rows.
    const QString all = sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed();
    ASSERT_EQ(all, "302000");
    const QString counted = "SELECT COUNT(*) FROM Medidas WHERE Data <= '2026-01-04 23:59:59'";
    // All 300000 added rows fall before the --to day, so this count is 300000 + 1151 = 301151, the
    // rows a dead archive with that --to day removes.
    const QString upTo4th = sqlite3(instrument, counted).trimmed();
    const QStringList package = {"*.DDT", "*.DDD", "*.CAB", ".cabdata-*"};
    bool sent = false;

    // Stopped while packaging: no package, no work folder, nothing deleted.
    for (const char* kind : {"transport", "dead"}) {
        // Tags each failure with the kind being run.
        SCOPED_TRACE(kind);
        const Result a = cliSignalled({"--data", live, "archive", "--kind", kind, "--to",
                                       "2026-01-04", "--output", out, "--volume-size", "200000"},
                                      "Compactando arquivos...", SIGTERM, &sent);
        ASSERT_TRUE(sent) << a.err.toStdString();
        EXPECT_EQ(a.code, 1) << a.err.toStdString();
        EXPECT_TRUE(a.err.contains("archive: cancelled")) << a.err.toStdString();
        // A cancelled archive may leave no package files in the output folder, no work folder in
        // the live folder, and no missing rows.
        EXPECT_EQ(hidden(out, package), QStringList());
        EXPECT_EQ(hidden(live, {".archive-*", ".package-*"}), QStringList());
        EXPECT_EQ(sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed(), all);
    }

    // A dead archive stopped while deleting: the instrument it was at is
    // rolled back, its package stays. The signal comes while `Medidas` and
    // then `CH` (300,000 records each) are deleted; should the run still
    // outpace it, it must have finished whole.
    const Result dead = cliSignalled(
        {"--data", live, "archive", "--kind", "dead", "--to", "2026-01-04", "--output", out},
        "Aguarde, Excluindo Registros (Medidas)", SIGINT, &sent);
    ASSERT_TRUE(sent) << dead.err.toStdString();
    // The package stays whether or not the deletion finished.
    EXPECT_EQ(hidden(out, {"WD_260104_.DDD"}), QStringList{"WD_260104_.DDD"});
    const QString left = sqlite3(instrument, "SELECT COUNT(*) FROM Medidas").trimmed();
    // Code 0 means the run outpaced the signal, so exactly the archived rows are gone: 302000 −
    // 301151 = 849 remain. Otherwise the instrument is rolled back and every row is still there.
    if (dead.code == 0) {
        EXPECT_EQ(left.toLongLong(), all.toLongLong() - upTo4th.toLongLong());
    } else {
        EXPECT_EQ(dead.code, 1) << dead.err.toStdString();
        EXPECT_TRUE(dead.err.contains("archive: cancelled")) << dead.err.toStdString();
        EXPECT_TRUE(dead.out.contains("deleted: 0")) << dead.out.toStdString();
        EXPECT_EQ(left, all);
    }

    // A restore stopped while merging: each table is merged whole or not at
    // all, and what was merged stays and is reported.
    const QString empty = root.file("empty");
    const Result r = cliSignalled({"--data", empty, "restore", out + "/WD_260104_.DDD"},
                                  "Copiando Registros...Medidas", SIGINT, &sent);
    ASSERT_TRUE(sent) << r.err.toStdString();
    const QString restored = empty + "/QV7200R12_34-5.MDB";
    // The signal arrives while Medidas is merged, yet the table arrives whole.
    EXPECT_EQ(sqlite3(restored, "SELECT COUNT(*) FROM Medidas").trimmed(), upTo4th);
    const QString ch = sqlite3(restored, "SELECT COUNT(*) FROM CH").trimmed();
    // The report lists each table's merged count and the changed database, whether or not the run
    // was stopped.
    EXPECT_TRUE(r.out.contains("Medidas: " + upTo4th + "\nCH: " + ch + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("changed: QV7200R12_34-5.MDB\n")) << r.out.toStdString();
    // The CH rows all lie inside the package, so CH holds none or all 300000 of them.
    EXPECT_TRUE(ch == "0" || ch == "300000") << ch.toStdString();
    // The run can finish before the signal takes effect; when it does not, it must report the
    // cancellation with code 1.
    if (r.code != 0) {
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("restore: cancelled")) << r.err.toStdString();
    }
    EXPECT_EQ(hidden(empty, {".package-*"}), QStringList());
}

TEST_F(CliArchiveTest, WrongArgumentsAreUsageErrors) {
    // Each call must be refused with exit code 2. The cases are an unknown kind, no --output, a
    // non-numeric volume size, day-first dates, --equip with a backup, and --collection with other
    // kinds. For restore they are no package, a .zip file, and --replace on a transport index.
    const QStringList cases[] = {
        {"archive", "--kind", "everything", "--output", out},
        {"archive", "--kind", "backup"},
        {"archive", "--kind", "backup", "--output", out, "--volume-size", "big"},
        {"archive", "--kind", "transport", "--output", out, "--from", "02/01/2026"},
        {"archive", "--kind", "backup", "--output", out, "--equip", "QV7200R", "12.34/5"},
        {"archive", "--kind", "transport", "--output", out, "--collection", "A01",
         "2026-01-01 00:00:00", "2026-01-03 00:00:00"},
        {"archive", "--kind", "dead", "--output", out, "--equip", "QV7200R", "12.34/5",
         "--collection", "A01", "01/01/2026", "2026-01-03 00:00:00"},
        {"restore"},
        {"restore", out + "/package.zip"},
        {"restore", out + "/WT_260104_.DDT", "--replace"},
    };
    for (const QStringList& c : cases) {
        EXPECT_EQ(cli(QStringList{"--data", live} + c).code, 2) << c.join(' ').toStdString();
    }
}

} // namespace
