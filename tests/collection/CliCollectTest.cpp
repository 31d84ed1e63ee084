// `qvprog-cli collect` as a process against the real qvsim over
// pseudo-terminals: summaries and exit status, and the collection killed or
// cut at many points and run again storing every record once, each stored
// row compared with what the simulator's seed gives.
#include "collection/CollectionSession.h"
#include "collection/CollectionTestSupport.h"
#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/SimProcess.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace qv::collection;
using qvsim::RecordMemory;
using qvtest::SimProcess;

// Runs the command-line program as a child process against a simulator process, on a data folder
// or on the test server, and checks its summaries, exit codes and stored rows. The simulator's
// configuration is built from the same seed settings that the tests use to rebuild the expected
// rows in memory. SetUp starts the simulator and registers four instruments; each test then runs
// `collect`, sometimes killed, interrupted or faulted, and parses standard output into a map keyed
// by "REF SERIE". Stored rows are compared with rows regenerated from the seed, so a rerun that
// duplicates or drops a record fails. The last class holds a collection open on the server while
// other runs edit the instrument registry.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    // "REF SERIE: ..." summary lines by "REF SERIE".
    QMap<QString, QString> lines;
};

// Looks for the word followed by a space and digits and returns that number, or -1 when the word
// is absent, so a missing field is never mistaken for a count of 0. For example,
// number("collected, stored 8", "stored") gives 8.
int number(const QString& line, const char* what) {
    const QRegularExpression re(QStringLiteral("%1 (\\d+)").arg(QLatin1String(what)));
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Settings of the simulated instruments, shared by qvsim's configuration and
// the in-test copies that say what a collection must store.
qvsim::RecordSettings meterSettings() {
    qvsim::RecordSettings s;
    s.plan.seed = 7450;
    s.plan.start = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    s.plan.intervalSeconds = 600;
    // With 6 occurrences, a first full collection stores 906 rows (900 + 6), which is the count
    // the first test expects.
    s.records = 900;
    s.occurrences = 6;
    return s;
}

// The config also gives this controller clock = -400, so a collection finds its clock out and sets
// it.
qvsim::RecordSettings controllerSettings() {
    qvsim::RecordSettings s;
    s.plan.seed = 1301;
    s.plan.start = QDateTime(QDate(2026, 2, 1), QTime(0, 0));
    s.plan.intervalSeconds = 600;
    s.records = 300;
    s.occurrences = 4;
    return s;
}

// Each chained arg fills the lowest remaining placeholder, so the values fill %1 to %9 in order.
// Only the meter and c73 sections come from the settings functions, because those are the two
// whose stored rows are rebuilt in memory. The gateway listens on port 0, so its real port is read
// back later with m_sim.port.
QString configText() {
    const qvsim::RecordSettings m = meterSettings();
    const qvsim::RecordSettings c = controllerSettings();
    return QStringLiteral(R"(
[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[link bus]
type = pty
protocol = native
speed = 9
anyspeed = 1

[meter]
link = mb
ref = QV7450R
firmware = 1.00
serial = 074501
address = 7
records = %1
occurrences = %2
seed = %3
start = %4
interval = %5

[portable]
link = mb
ref = QV7600R
firmware = 4.00
serial = 076001
address = 2
records = 30
occurrences = 8
seed = 76
start = 2026-04-01 00:00:00

[link gw]
type = gateway
listen = 127.0.0.1:0
speed = 9
targettimeout = 50

[gwmeter]
link = gw
ref = QV2050T
firmware = 3.10
serial = 020501
address = 11
records = 120
seed = 2050

[c73]
link = bus
ref = QV7300R
firmware = 3.10
serial = 001301
clock = -400
records = %6
occurrences = %7
seed = %8
start = %9
interval = 600
)")
        .arg(m.records)
        .arg(m.occurrences)
        .arg(m.plan.seed)
        .arg(m.plan.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(m.plan.intervalSeconds)
        .arg(c.records)
        .arg(c.occurrences)
        .arg(c.plan.seed)
        .arg(c.plan.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// qvprog-cli and qvsim with the databases in a data folder, or on the test
// server in a database of the test's own.
class CliCollectCase : public qvtest::BackendTest {
protected:
    // On the server backend the test must first get a database of its own. Only then are the
    // simulator started and the instruments registered.
    void SetUp() override {
        QV_SELECT_BACKEND();
        if (onServer()) {
            ASSERT_FALSE(server.useOwnDatabase().isEmpty());
        }
        // The simulator's error text is printed if it fails to start.
        ASSERT_TRUE(m_sim.start(m_dir.path(), configText())) << qPrintable(m_sim.errors());
        m_data = m_dir.file(QStringLiteral("data"));
        const QList<QStringList> instruments = {
            {"--ref", "QV7450R", "--serie", "074501", "--protocol", "M", "--medium", "S",
             "--address", "7", "--speed", "9"},
            {"--ref", "QV7600R", "--serie", "076001", "--protocol", "M", "--medium", "S",
             "--address", "2", "--speed", "9"},
            {"--ref", "QV7300R", "--serie", "001301", "--protocol", "S", "--medium", "S",
             "--address", "1", "--speed", "9"},
            // Reached only through the desktop's listener.
            {"--ref", "QV7450R", "--serie", "074599", "--protocol", "M", "--medium", "G",
             "--address", "3", "--speed", "9", "--port", "3501"},
        };
        // Registration output is not a summary, so lines is false. Any failed add stops SetUp
        // before the test body runs.
        for (const QStringList& args : instruments) {
            const CliRun r =
                cli(QStringList{QStringLiteral("equip"), QStringLiteral("add")} + args, false);
            ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err + r.out);
        }
    }

    // Every run gets the server arguments, then --data and --yes, then the command. exitCode stays
    // -1 if the program never starts, needs more than 60 s, or ends by a signal. Summary parsing
    // splits each non-empty stdout line at its first ": ". "QV7450R 074501: collected ..." is
    // filed under "QV7450R 074501". A repeated key keeps the last line.
    CliRun cli(const QStringList& args, bool lines = true, int killAfterMs = -1,
               int signal = SIGKILL) {
        QProcess p;
        p.start(SimProcess::cliPath(),
                server.programArguments() +
                    QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--yes")} + args);
        CliRun r;
        if (!p.waitForStarted(5000)) {
            return r;
        }
        // If the program ends within killAfterMs, no signal is sent and the run counts as a normal
        // completion.
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
            ::kill(static_cast<pid_t>(p.processId()), signal);
        }
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A process ended by SIGKILL reports a crash exit, so its exitCode is -1 and never 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        if (lines) {
            for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
                const qsizetype colon = line.indexOf(QStringLiteral(": "));
                if (colon > 0) {
                    r.lines.insert(line.left(colon), line.mid(colon + 2));
                }
            }
        }
        return r;
    }

    // Collects one registered instrument, passing the native bus as --port and the Modbus link as
    // --modbus-port. Summary parsing is always on.
    CliRun collect(const QString& ref, const QString& serie, int killAfterMs = -1,
                   int signal = SIGKILL) {
        return cli({QStringLiteral("collect"), ref, serie, QStringLiteral("--port"),
                    m_sim.location(QStringLiteral("bus")), QStringLiteral("--modbus-port"),
                    m_sim.location(QStringLiteral("mb")), QStringLiteral("--shrink"),
                    QStringLiteral("10")},
                   true, killAfterMs, signal);
    }

    std::unique_ptr<qv::db::Database> openDb(const QString& ref, const QString& serie) {
        return qv::db::Engine::open(instrumentDbPath(m_data, ref, serie), false);
    }

    // Reads the first value of the query as a 64-bit integer.
    static qint64 count(qv::db::Database& db, const QString& sql) {
        return db.scalar(sql).toLongLong();
    }

    // Every expected row stored once with its values, nothing else.
    static void expectExactly(qv::db::Database& db, const QList<qvtest::ExpectedRow>& expected) {
        qvtest::expectRowsStored(db, expected);
    }

    // What the meter holds after `added` more quantity records, from the
    // values the simulator generated. Its probe word is 0: the first QV7450R
    // row of the installed probe table, 20 A, so currents are capped at 40 A.
    static QList<qvtest::ExpectedRow> meterRecords(int added) {
        qvsim::ModbusInstrument meter(
            qvsim::InstrumentIdentity{QStringLiteral("meter"), QStringLiteral("QV7450R"),
                                      QStringLiteral("1.00"), QStringLiteral("074501"), 7});
        qvsim::ModbusRecordMemory memory(meter, meterSettings());
        // Adding the same count that the tests sent with "add meter N" makes the expected list
        // grow exactly as the simulator's memory did.
        memory.add(RecordMemory::Area::Records, added);
        qvtest::ModbusScaling scaling;
        scaling.probeRange = 20;
        return qvtest::modbusRows(memory, scaling).medidas;
    }

    // Every record the controller ever wrote (its erase keeps nothing back).
    static QList<qvtest::ExpectedRow> controllerRecords(int addedAfterErase) {
        // Uses the same identity and settings as the c73 section of the configuration, so the
        // rebuilt memory holds the same records.
        qvsim::NativeInstrument c(
            qvsim::InstrumentIdentity{QStringLiteral("c73"), QStringLiteral("QV7300R"),
                                      QStringLiteral("3.10"), QStringLiteral("001301"), 1});
        qvsim::NativeRecordMemory memory(c, controllerSettings());
        memory.add(RecordMemory::Area::Records, addedAfterErase);
        return qvtest::nativeBinaryRows(memory, true).medidas;
    }

    // Members are destroyed in reverse order, so m_sim goes before the folder it runs in.
    qvtest::TempDir m_dir;
    SimProcess m_sim;
    // The data folder inside the temporary directory, passed as --data to every run.
    QString m_data;
};

using CliCollectTest = qvtest::OnBothBackends<CliCollectCase>;
// Each TEST_P runs once per backend and is named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, CliCollectTest, qvtest::bothBackends(), qvtest::backendName);

// The first run stores all 906 records. The second finds nothing new and stores 0. After 8 more
// records it stores exactly 8, and the database then holds every row once.
TEST_P(CliCollectTest, AFixedInstrumentCollectedTwiceStoresOnlyWhatIsNew) {
    CliRun r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    const QString line = r.lines.value(QStringLiteral("QV7450R 074501"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("collected"))) << qPrintable(line);
    EXPECT_EQ(number(line, "stored"), 906);
    EXPECT_TRUE(r.lines.value(QStringLiteral("total")).startsWith(QStringLiteral("1 collected")));
    // Progress goes to stderr, while stdout carries only the summary lines parsed into r.lines.
    EXPECT_TRUE(r.err.contains(QStringLiteral("QV7450R 074501: "))) << "progress on stderr";

    r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(number(r.lines.value(QStringLiteral("QV7450R 074501")), "stored"), 0);

    ASSERT_TRUE(m_sim.control(QStringLiteral("add meter 8")).startsWith(QStringLiteral("ok")));
    r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(number(r.lines.value(QStringLiteral("QV7450R 074501")), "stored"), 8);
    auto db = openDb(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_TRUE(db);
    expectExactly(*db, meterRecords(8));
    // Every row stored for this fixed instrument must have an empty Cliente.
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente<>''")), 0);
}

// added totals 618: six kills with 3 records after each (18), then 300 before the Ctrl-C run and
// 300 before the cuts. The final comparison needs this total.
TEST_P(CliCollectTest, KilledOrCutAnywhereAndRunAgainStoresEveryRecordOnce) {
    // The program killed at moments spread over the reading, records written
    // in between, then the line cut after N answers.
    int added = 0;
    for (const int ms : {250, 500, 750, 1000, 1300, 1700}) {
        // A killed run must not report success. If the program finished before the kill time,
        // exitCode would be 0 and the check would fail, so every delay must fall inside the
        // collection.
        const CliRun r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"), ms);
        EXPECT_NE(r.exitCode, 0) << ms << qPrintable(r.out + r.err.right(1500));
        ASSERT_TRUE(m_sim.control(QStringLiteral("add meter 3")).startsWith(QStringLiteral("ok")));
        added += 3;
    }
    // Ctrl-C once records flow stops the collection in an orderly way.
    {
        ASSERT_TRUE(
            m_sim.control(QStringLiteral("add meter 300")).startsWith(QStringLiteral("ok")));
        added += 300;
        // Started directly, not through cli, because the test must read stderr while the program
        // runs. This run has no --yes and no native --port.
        QProcess p;
        p.start(SimProcess::cliPath(),
                server.programArguments() +
                    QStringList{QStringLiteral("--data"), m_data, QStringLiteral("collect"),
                                QStringLiteral("QV7450R"), QStringLiteral("074501"),
                                QStringLiteral("--modbus-port"),
                                m_sim.location(QStringLiteral("mb")), QStringLiteral("--shrink"),
                                QStringLiteral("10")});
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        const QRegularExpression progress(QStringLiteral("074501: \\d+/\\d+"));
        // Reads stderr until a "074501: n/m" progress line appears. If no data arrives for 20 s
        // the loop also ends, and SIGINT is sent anyway.
        while (!progress.match(QString::fromUtf8(err)).hasMatch() && p.waitForReadyRead(20000)) {
            err += p.readAllStandardError();
        }
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(20000));
        // SIGINT must end the program through its own exit path, not by the signal: a normal exit
        // with code 1 and a "cancelled" summary.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 1) << qPrintable(QString::fromUtf8(err.right(1500)));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("QV7450R 074501: cancelled")))
            << qPrintable(out + QString::fromUtf8(err.right(1500)));
    }
    // Enough records waiting for every cut to fall inside the transfer.
    ASSERT_TRUE(m_sim.control(QStringLiteral("add meter 300")).startsWith(QStringLiteral("ok")));
    added += 300;
    // Each fault drops the link after the given number of answers. The run must report "failed"
    // with code 1, and the fault is cleared before the next cut.
    for (const int cut : {1, 4, 9, 20}) {
        ASSERT_TRUE(m_sim.control(QStringLiteral("fault meter cut:%1").arg(cut))
                        .startsWith(QStringLiteral("ok")));
        const CliRun r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"));
        EXPECT_EQ(r.exitCode, 1) << cut << qPrintable(r.err.right(1500));
        EXPECT_TRUE(r.lines.value(QStringLiteral("QV7450R 074501")).startsWith(u"failed"))
            << qPrintable(r.out);
        ASSERT_TRUE(m_sim.control(QStringLiteral("clear meter")).startsWith(QStringLiteral("ok")));
    }
    // One clean run after all the kills, the interrupt and the cuts must leave exactly the
    // 618-record expectation, with nothing duplicated or missing.
    const CliRun r = collect(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    auto db = openDb(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_TRUE(db);
    expectExactly(*db, meterRecords(added));
}

// Same idea for the native controller: killed runs, then cut runs, then a full run, after which
// every record ever written must be stored once.
TEST_P(CliCollectTest, ANativeTransferKilledAnywhereStoresEveryRecordOnce) {
    for (const int ms : {300, 600, 900, 1200}) {
        // The result is not checked, because a run may finish before its kill time.
        collect(QStringLiteral("QV7300R"), QStringLiteral("001301"), ms);
    }
    for (const int cut : {2, 50}) {
        ASSERT_TRUE(m_sim.control(QStringLiteral("fault c73 cut:%1").arg(cut))
                        .startsWith(QStringLiteral("ok")));
        EXPECT_EQ(collect(QStringLiteral("QV7300R"), QStringLiteral("001301")).exitCode, 1);
        ASSERT_TRUE(m_sim.control(QStringLiteral("clear c73")).startsWith(QStringLiteral("ok")));
    }
    // Only a run that reads everything reports "erased" in its summary line.
    CliRun r = collect(QStringLiteral("QV7300R"), QStringLiteral("001301"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    const QString line = r.lines.value(QStringLiteral("QV7300R 001301"));
    // Everything read to the end: the automatic run erases the instrument.
    EXPECT_TRUE(line.contains(QStringLiteral("erased"))) << qPrintable(line);

    ASSERT_TRUE(m_sim.control(QStringLiteral("add c73 7")).startsWith(QStringLiteral("ok")));
    // After the erase, only the 7 new records are new, so the summary must say 7 stored.
    // controllerRecords(7) still expects the rows collected before the erase as well.
    r = collect(QStringLiteral("QV7300R"), QStringLiteral("001301"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(number(r.lines.value(QStringLiteral("QV7300R 001301")), "stored"), 7);
    auto db = openDb(QStringLiteral("QV7300R"), QStringLiteral("001301"));
    ASSERT_TRUE(db);
    expectExactly(*db, controllerRecords(7));
}

// With --all, the meter, the portable and the controller are collected. The instrument registered
// with medium G and port 3501 is skipped, which gives the "3 collected, 0 failed, 1" total.
TEST_P(CliCollectTest, AllCollectsEveryReachableInstrumentAndSaysWhatItSkipped) {
    CliRun r = cli({QStringLiteral("collect"), QStringLiteral("--all"), QStringLiteral("--port"),
                    m_sim.location(QStringLiteral("bus")), QStringLiteral("--modbus-port"),
                    m_sim.location(QStringLiteral("mb")), QStringLiteral("--shrink"),
                    QStringLiteral("10")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.lines.value(QStringLiteral("QV7450R 074501")).startsWith(u"collected"));
    EXPECT_TRUE(r.lines.value(QStringLiteral("QV7450R 074599")).startsWith(u"skipped"))
        << qPrintable(r.out);
    // The controller's clock was 400 s behind: set without a question.
    const QString controller = r.lines.value(QStringLiteral("QV7300R 001301"));
    EXPECT_TRUE(controller.startsWith(u"collected")) << qPrintable(controller);
    EXPECT_TRUE(controller.contains(QStringLiteral("clock set"))) << qPrintable(controller);
    // The portable analyzer's runs wait, unassigned, for the desktop.
    const QString portable = r.lines.value(QStringLiteral("QV7600R 076001"));
    EXPECT_TRUE(portable.startsWith(u"collected")) << qPrintable(portable);
    EXPECT_TRUE(portable.contains(QStringLiteral("unassigned"))) << qPrintable(portable);
    EXPECT_TRUE(r.lines.value(QStringLiteral("total"))
                    .startsWith(QStringLiteral("3 collected, 0 "
                                               "failed, 1")))
        << qPrintable(r.out);
    auto db = openDb(QStringLiteral("QV7600R"), QStringLiteral("076001"));
    ASSERT_TRUE(db);
    // The portable's config has 30 records and 8 occurrences, so 38 rows are stored, all under
    // Cliente 'A00'. No Coletas rows are created.
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente<>'A00'")), 0);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 38);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Coletas")), 0);

    // A silent instrument fails the run; the others are still collected.
    ASSERT_TRUE(m_sim.control(QStringLiteral("fault meter silence")).startsWith(u"ok"));
    // The same --all run with the meter silenced. Exit code 1 reflects the one failure, while the
    // controller still reports collected.
    r = cli({QStringLiteral("collect"), QStringLiteral("--all"), QStringLiteral("--port"),
             m_sim.location(QStringLiteral("bus")), QStringLiteral("--modbus-port"),
             m_sim.location(QStringLiteral("mb")), QStringLiteral("--shrink"),
             QStringLiteral("10")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.value(QStringLiteral("QV7450R 074501")).startsWith(u"failed"));
    EXPECT_TRUE(r.lines.value(QStringLiteral("QV7300R 001301")).startsWith(u"collected"));
}

// Registers the gateway instrument with medium T, then collects it with --tcp pointing at the
// simulator's gateway listener.
TEST_P(CliCollectTest, AnInstrumentBehindAGatewayIsCollectedOverTcp) {
    const CliRun added =
        cli({QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"),
             QStringLiteral("QV2050T"), QStringLiteral("--serie"), QStringLiteral("020501"),
             QStringLiteral("--protocol"), QStringLiteral("M"), QStringLiteral("--medium"),
             QStringLiteral("T"), QStringLiteral("--address"), QStringLiteral("11"),
             QStringLiteral("--speed"), QStringLiteral("3"), QStringLiteral("--ip"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("502")},
            false);
    ASSERT_EQ(added.exitCode, 0) << qPrintable(added.err + added.out);
    // The listener's port was chosen when the simulator started, so it is read back here.
    const QString gateway = QStringLiteral("127.0.0.1:%1").arg(m_sim.port(QStringLiteral("gw")));
    CliRun r =
        cli({QStringLiteral("collect"), QStringLiteral("QV2050T"), QStringLiteral("020501"),
             QStringLiteral("--tcp"), gateway, QStringLiteral("--shrink"), QStringLiteral("10")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    // The gwmeter section sets 120 records and no occurrences, so the first run stores 120. The
    // second run stores 0, and the table still holds 120 rows.
    EXPECT_EQ(number(r.lines.value(QStringLiteral("QV2050T 020501")), "stored"), 120)
        << qPrintable(r.out);
    r = cli({QStringLiteral("collect"), QStringLiteral("QV2050T"), QStringLiteral("020501"),
             QStringLiteral("--tcp"), gateway, QStringLiteral("--shrink"), QStringLiteral("10")});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(number(r.lines.value(QStringLiteral("QV2050T 020501")), "stored"), 0);
    auto db = openDb(QStringLiteral("QV2050T"), QStringLiteral("020501"));
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 120);
}

// Two exit codes are told apart. A serial that SetUp never registered gives 1. `collect` with no
// instrument, and `--all` combined with `--tcp`, give 2.
TEST_P(CliCollectTest, UnknownInstrumentsAndBadOptionsAreRefused) {
    EXPECT_EQ(cli({QStringLiteral("collect"), QStringLiteral("QV7450R"), QStringLiteral("999999"),
                   QStringLiteral("--port"), m_sim.location(QStringLiteral("mb"))})
                  .exitCode,
              1);
    EXPECT_EQ(cli({QStringLiteral("collect")}).exitCode, 2);
    EXPECT_EQ(cli({QStringLiteral("collect"), QStringLiteral("--all"), QStringLiteral("--tcp"),
                   QStringLiteral("nohost")})
                  .exitCode,
              2);
}

// Several programs on one server at once: a collection, another workstation
// adding an instrument, and this one editing a row that a third wants to
// delete. Every record is stored once, each sees the others' registry edits,
// the clash gets the concurrency message, and nothing waits for ever.
class CliCollectServerTest : public CliCollectCase {
protected:
    // Runs only on the server backend, since several programs must share one server database.
    qvtest::Backend backend() const override { return qvtest::Backend::Server; }
};

// The collection runs in the background while the registry edits happen, and must still finish
// with code 0 and store every record once.
TEST_F(CliCollectServerTest, ACollectionAndRegistryEditsAtOnceStoreEverythingOnce) {
    QProcess collecting;
    collecting.start(SimProcess::cliPath(),
                     server.programArguments() +
                         QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--yes"),
                                     QStringLiteral("collect"), QStringLiteral("QV7450R"),
                                     QStringLiteral("074501"), QStringLiteral("--modbus-port"),
                                     m_sim.location(QStringLiteral("mb")),
                                     QStringLiteral("--shrink"), QStringLiteral("10")});
    // Only startup is awaited; the process is left running during the edits below.
    ASSERT_TRUE(collecting.waitForStarted(5000));

    // Another workstation registers an instrument meanwhile.
    CliRun r = cli({QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"),
                    QStringLiteral("QV7200R"), QStringLiteral("--serie"), QStringLiteral("5"),
                    QStringLiteral("--protocol"), QStringLiteral("M"), QStringLiteral("--medium"),
                    QStringLiteral("S"), QStringLiteral("--address"), QStringLiteral("9"),
                    QStringLiteral("--speed"), QStringLiteral("9")},
                   false);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err + r.out);

    // This workstation edits a row; a third wants to delete it.
    auto mainDb = qv::db::Engine::open(m_data + QStringLiteral("/TENORIX.MDB"), false);
    ASSERT_TRUE(mainDb);
    EXPECT_EQ(count(*mainDb, QStringLiteral("SELECT COUNT(*) FROM Equip WHERE Ref='QV7200R'")), 1)
        << "the other workstation's instrument is seen here";
    // The transaction stays open while the delete runs, so the delete meets an uncommitted edit of
    // the same row. It must fail with code 1 and the concurrency text on stderr. The commit comes
    // only after the delete has returned.
    ASSERT_TRUE(mainDb->beginTrans());
    ASSERT_TRUE(mainDb->execute(
        QStringLiteral("UPDATE Equip SET Localizacao='Sala 2' WHERE Ref='QV7600R'")));
    r = cli({QStringLiteral("equip"), QStringLiteral("delete"), QStringLiteral("--ref"),
             QStringLiteral("QV7600R"), QStringLiteral("--serie"), QStringLiteral("076001"),
             QStringLiteral("--yes")},
            false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(qv::Texto(6865))) << qPrintable(r.err);
    ASSERT_TRUE(mainDb->commitTrans());

    // A collection that blocks behind the open transaction or the other runs would hit this 120 s
    // limit.
    ASSERT_TRUE(collecting.waitForFinished(120000)) << "a collection that never ends";
    EXPECT_EQ(collecting.exitCode(), 0) << collecting.readAllStandardError().toStdString();

    // The edit and the refused deletion, as the command-line tool sees them.
    r = cli({QStringLiteral("equip"), QStringLiteral("list")}, false);
    EXPECT_TRUE(r.out.contains(QStringLiteral("QV7600R"))) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains(QStringLiteral("QV7200R"))) << qPrintable(r.out);
    EXPECT_EQ(count(*mainDb, QStringLiteral("SELECT COUNT(*) FROM Equip WHERE Ref='QV7600R' AND "
                                            "Localizacao='Sala 2'")),
              1);
    auto meter = openDb(QStringLiteral("QV7450R"), QStringLiteral("074501"));
    ASSERT_TRUE(meter);
    // No records were added in this test, so the meter holds exactly its original 906 records.
    expectExactly(*meter, meterRecords(0));
}

} // namespace
