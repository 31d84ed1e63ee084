// `qvprog-cli serve` as a process with the real qvsim's calling devices (a
// GPRS modem and a gateway in client mode) over loopback: what each call
// collects, a peer cut mid-transfer, callers that must not get in, and the
// stop on SIGTERM. Stored rows are compared with the simulator's seed.
#include "collection/CollectionSession.h"
#include "collection/CollectionTestSupport.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "sim/ExpectedRows.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/SimProcess.h"
#include "support/FreePorts.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using qvsim::RecordMemory;
using qvtest::SimProcess;

// One calling instrument as qvsim is configured with it and as the registry
// holds it.
struct Meter {
    // Section name in the simulator's config, and the key the test lambdas match on; for example,
    // "modemm" is the meter each test expects to stay at zero stored rows.
    const char* section;
    // Picks the [link ...] block in simConfig, so "modem" meters are dialled from m_base + 5 and
    // "gw" meters from m_base + 503.
    const char* link;
    const char* serie;
    int address;
    const char* medium; // registry
    // Port written to the registry; the tests pair 3505 with the listener at m_base + 5, 3506 with
    // m_base + 6 and 4003 with m_base + 503, and the service's log names calls by these numbers.
    int port;           // registry
    // Records the simulated meter starts with, which is also the row count expected after a first
    // complete collection (140, 40, 90, 60).
    int records;
    // Passed through settingsOf to both the simulator config and expectedRows, so the process and
    // the in-process twin generate the same values.
    int seed;
};

// Behind the modem: two instruments, only the "G" one is the modem's. Behind
// the gateway: a "G" and an "M" one, both collected.
const Meter kMeters[] = {
    {"modemg", "modem", "074502", 1, "G", 3505, 140, 31},
    {"modemm", "modem", "074505", 5, "M", 3505, 40, 32},
    {"gwm", "gw", "074503", 2, "M", 4003, 90, 33},
    {"gwg", "gw", "074504", 3, "G", 4003, 60, 34},
};

// Shared by simConfig and expectedRows; if the two used a different seed, start or 900 s interval,
// expectExactly would compare against values the simulator never served.
qvsim::RecordSettings settingsOf(const Meter& m) {
    qvsim::RecordSettings s;
    s.plan.seed = m.seed;
    s.plan.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    s.plan.intervalSeconds = 900;
    s.records = m.records;
    return s;
}

// What the meter holds after `added` more records, from the simulator's values.
QList<qvtest::ExpectedRow> expectedRows(const Meter& m, int added) {
    // Builds an in-process twin with the same identity fields as the meter's simConfig section, so
    // modbusRows yields what the simulator process serves.
    qvsim::ModbusInstrument instrument(
        qvsim::InstrumentIdentity{QString::fromLatin1(m.section), QStringLiteral("QV7450R"),
                                  QStringLiteral("1.00"), QString::fromLatin1(m.serie), m.address});
    qvsim::ModbusRecordMemory memory(instrument, settingsOf(m));
    // Mirrors the simulator's "add" control command on top of the initial m.records; with modemg
    // and added 400, the twin holds 140 + 400 = 540 records.
    memory.add(RecordMemory::Area::Records, added);
    qvtest::ModbusScaling scaling;
    scaling.probeRange = 20;
    return qvtest::modbusRows(memory, scaling).medidas;
}

class ServeProcessTest : public ::testing::Test {
protected:
    // Registers every meter, plus one extra that nobody calls, through the CLI in the same data
    // directory that startServe later passes with --data.
    void SetUp() override {
        m_base = qvtest::freeListenerBase();
        ASSERT_GT(m_base, 0);
        m_data = m_dir.file(QStringLiteral("data"));
        for (const Meter& m : kMeters) {
            registerMeter(m.serie, m.address, m.medium, m.port);
        }
        // Nobody calls for this one.
        registerMeter("074599", 9, "G", 3506);
    }

    // A failed ASSERT can leave the service running, so it is killed here rather than left to
    // outlive the test; after a successful stopServe the state is NotRunning and this is skipped.
    void TearDown() override {
        if (m_serve.state() != QProcess::NotRunning) {
            m_serve.kill();
            m_serve.waitForFinished();
        }
    }

    // Runs the CLI's `equip add` with --yes to register a QV7450R on protocol "M" at speed code 9.
    // The ASSERTs inside this void helper only return from the helper, not from SetUp.
    void registerMeter(const char* serie, int address, const char* medium, int port) {
        QProcess p;
        p.start(SimProcess::cliPath(),
                {QStringLiteral("--data"), m_data, QStringLiteral("--yes"), QStringLiteral("equip"),
                 QStringLiteral("add"), QStringLiteral("--ref"), QStringLiteral("QV7450R"),
                 QStringLiteral("--serie"), QString::fromLatin1(serie),
                 QStringLiteral("--protocol"), QStringLiteral("M"), QStringLiteral("--medium"),
                 QString::fromLatin1(medium), QStringLiteral("--address"), QString::number(address),
                 QStringLiteral("--speed"), QStringLiteral("9"), QStringLiteral("--port"),
                 QString::number(port)});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }

    // Writes one configuration key through `config set`; it must run before startServe, as the
    // allow-list test does with ListenAllow.
    void setting(const QString& key, const QString& value) {
        QProcess p;
        p.start(SimProcess::cliPath(), {QStringLiteral("--data"), m_data, QStringLiteral("config"),
                                        QStringLiteral("set"), key, value});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }

    QString simConfig(int redialMs = 300) const {
        QString text = QStringLiteral("[link modem]\ntype = dial\nprotocol = modbus\nspeed = 9\n"
                                      "connect = 127.0.0.1:%1\nredial = %3\n"
                                      "[link gw]\ntype = dial\nprotocol = modbus\nspeed = 9\n"
                                      "connect = 127.0.0.1:%2\nredial = %3\n")
                           .arg(m_base + 5)
                           .arg(m_base + 503)
                           .arg(redialMs);
        for (const Meter& m : kMeters) {
            const qvsim::RecordSettings s = settingsOf(m);
            // The first .arg fills %1 to %3 and each later call fills the lowest remaining
            // placeholder, %4 through %8 in order, so reordering these calls shifts the fields.
            text +=
                QStringLiteral("[%1]\nlink = %2\nref = QV7450R\nfirmware = 1.00\nserial = "
                               "%3\naddress = %4\nrecords = %5\nseed = %6\nstart = %7\n"
                               "interval = %8\n")
                    .arg(QLatin1String(m.section), QLatin1String(m.link), QLatin1String(m.serie))
                    .arg(m.address)
                    .arg(m.records)
                    .arg(s.plan.seed)
                    .arg(s.plan.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    .arg(s.plan.intervalSeconds);
        }
        return text;
    }

    // Returns only once the service has logged "listening on", so the simulator started after it
    // finds the listeners open; that first output is already in m_log for the tests to search.
    void startServe() {
        m_serve.start(SimProcess::cliPath(),
                      {QStringLiteral("--data"), m_data, QStringLiteral("serve"),
                       QStringLiteral("--listen-address"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--base-port"), QString::number(m_base),
                       QStringLiteral("--shrink"), QStringLiteral("10")});
        ASSERT_TRUE(m_serve.waitForStarted(5000));
        ASSERT_TRUE(waitForLog(QStringLiteral("listening on"))) << qPrintable(m_log);
    }

    // Reads the service's log until `pattern` matched `times` times (or 30 s).
    bool waitForLog(const QString& pattern, int times = 1) {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        // m_log accumulates until a test clears it, so `times` counts every match since then, not
        // only new ones. A service that has exited fails at once instead of waiting the full 30 s.
        while (t.elapsed() < 30000) {
            m_log += QString::fromUtf8(m_serve.readAllStandardError());
            if (m_log.count(re) >= times) {
                return true;
            }
            if (m_serve.state() == QProcess::NotRunning) {
                return false;
            }
            m_serve.waitForReadyRead(100);
        }
        return false;
    }

    // Counts the Medidas rows in the meter's own database, or returns -1 when it can't be opened;
    // no expected count is negative, so waitForRows keeps waiting in that case.
    qint64 stored(const Meter& m) {
        auto db = qv::db::Engine::open(
            qv::collection::instrumentDbPath(m_data, QStringLiteral("QV7450R"), m.serie), false);
        return db ? db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toLongLong() : -1;
    }

    // Goes beyond the count: it compares the stored rows with the twin's rows after `added` extra
    // records.
    void expectExactly(const Meter& m, int added) {
        auto db = qv::db::Engine::open(
            qv::collection::instrumentDbPath(m_data, QStringLiteral("QV7450R"), m.serie), false);
        ASSERT_TRUE(db) << m.serie;
        qvtest::expectRowsStored(*db, expectedRows(m, added));
    }

    // Waits until every meter of `which` has stored `count(m)` rows.
    bool waitForRows(const std::function<qint64(const Meter&)>& count) {
        QElapsedTimer t;
        t.start();
        // Polls for up to 60 s and drains the service's stderr between passes, so the failure
        // message carries what the service logged meanwhile.
        while (t.elapsed() < 60000) {
            bool all = true;
            for (const Meter& m : kMeters) {
                // The && short-circuits, so once one meter mismatches, the later meters' databases
                // are not opened in that pass.
                all = all && stored(m) == count(m);
            }
            if (all) {
                return true;
            }
            // Used as a 100 ms pause that returns early when the service writes output.
            m_serve.waitForReadyRead(100);
            m_log += QString::fromUtf8(m_serve.readAllStandardError());
        }
        return false;
    }

    // Sends SIGTERM straight to the pid. It returns the exit code only for a normal exit, and -1
    // for a crash or a 20 s timeout, so EXPECT_EQ(..., 0) catches all three.
    int stopServe() {
        ::kill(static_cast<pid_t>(m_serve.processId()), SIGTERM);
        if (!m_serve.waitForFinished(20000)) {
            return -1;
        }
        // Reads what the service wrote before exiting, so checks for "stopped" and "cancelled" see
        // its last lines.
        m_log += QString::fromUtf8(m_serve.readAllStandardError());
        return m_serve.exitStatus() == QProcess::NormalExit ? m_serve.exitCode() : -1;
    }

    qvtest::TempDir m_dir;
    QString m_data;
    int m_base = 0;
    QProcess m_serve;
    QString m_log;
    // Members are destroyed in reverse order, so the simulator goes first and m_dir, which holds
    // its config and the data, goes last.
    SimProcess m_sim;
};

TEST_F(ServeProcessTest, CallsCollectTheirOwnInstrumentsAndACutTransferEndsOnTheNextCall) {
    startServe();
    // No ListenAllow is set in this test, so the service reports that it accepts any caller.
    EXPECT_TRUE(m_log.contains(QStringLiteral("accepting calls from any address")))
        << qPrintable(m_log);
    ASSERT_TRUE(m_sim.start(m_dir.path(), simConfig())) << qPrintable(m_sim.errors());

    // The modem reaches only its "G" instrument; the gateway both of its own.
    ASSERT_TRUE(waitForRows([](const Meter& m) {
        // Expected counts: modemm 0, and the others their initial records: modemg 140, gwm 90, gwg
        // 60.
        return QLatin1String(m.section) == u"modemm" ? 0 : m.records;
    })) << qPrintable(m_log);
    for (const Meter& m : kMeters) {
        if (QLatin1String(m.section) != u"modemm") {
            expectExactly(m, 0);
        }
    }
    EXPECT_TRUE(m_log.contains(QStringLiteral("[port 3505 127.0.0.1:"))) << qPrintable(m_log);
    EXPECT_TRUE(m_log.contains(QStringLiteral("[port 4003 127.0.0.1:"))) << qPrintable(m_log);
    // The serial must not appear anywhere in the log, not even as a failure.
    EXPECT_FALSE(m_log.contains(QStringLiteral("074505")))
        << "an \"M\" instrument on a modem's port";

    // The modem's line cut while records flow; its next call stores the rest.
    ASSERT_TRUE(m_sim.control(QStringLiteral("add modemg 400")).startsWith(u"ok"));
    ASSERT_TRUE(m_sim.control(QStringLiteral("fault modemg cut:15")).startsWith(u"ok"));
    ASSERT_TRUE(waitForLog(QStringLiteral("074502: failed"))) << qPrintable(m_log);
    // Strictly between 140 and 540 = 140 + 400: more than the first collection and fewer than
    // everything, so the cut came mid-transfer and the rows read before it were kept.
    const qint64 partial = stored(kMeters[0]);
    EXPECT_GT(partial, 140);
    EXPECT_LT(partial, 540);
    // With the fault gone, the simulator's next call (redial set to 300 in simConfig) can finish
    // the transfer.
    ASSERT_TRUE(m_sim.control(QStringLiteral("clear modemg")).startsWith(u"ok"));
    ASSERT_TRUE(waitForRows([](const Meter& m) {
        if (QLatin1String(m.section) == u"modemm") {
            return qint64(0);
        }
        return qint64(m.records + (QLatin1String(m.section) == u"modemg" ? 400 : 0));
    })) << qPrintable(m_log);
    // Checks all 540 rows against the twin after the resumed call, not just their number.
    expectExactly(kMeters[0], 400);

    // right(3000) keeps only the log's tail in the failure message.
    EXPECT_EQ(stopServe(), 0) << qPrintable(m_log.right(3000));
    EXPECT_TRUE(m_log.contains(QStringLiteral("stopped")));
}

TEST_F(ServeProcessTest, ASessionIsNeitherTakenOverNorHeldUpAndSigtermStopsCleanly) {
    startServe();
    ASSERT_TRUE(m_sim.start(m_dir.path(), simConfig())) << qPrintable(m_sim.errors());
    // Same starting point as the first test: everything but modemm collected once.
    ASSERT_TRUE(waitForRows([](const Meter& m) {
        return QLatin1String(m.section) == u"modemm" ? 0 : m.records;
    })) << qPrintable(m_log);

    // A long transfer on the modem's port.
    ASSERT_TRUE(m_sim.control(QStringLiteral("add modemg 1500")).startsWith(u"ok"));
    // Waits for a progress line whose second number has four digits, which the 1500-record add
    // brings about, so the intruder below arrives during the long transfer.
    ASSERT_TRUE(waitForLog(QStringLiteral("074502: \\d+/\\d{4}"))) << qPrintable(m_log);

    // A second caller on that port is refused; the session goes on.
    QTcpSocket intruder;
    // m_base + 5 is the modem's listener, the one whose session is in progress.
    intruder.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_base + 5));
    ASSERT_TRUE(intruder.waitForConnected(5000));
    ASSERT_TRUE(waitForLog(QStringLiteral("refused: a session is in progress")))
        << qPrintable(m_log);
    // Junk on another port ends without an identification, on its own.
    QTcpSocket junk;
    // m_base + 6 is the listener the log calls port 3506, where only the uncalled extra meter is
    // registered.
    junk.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_base + 6));
    ASSERT_TRUE(junk.waitForConnected(5000));
    junk.write("GET / HTTP/1.0\r\n\r\n");
    junk.flush();
    // [^\]]* skips the caller's address and port inside the brackets.
    ASSERT_TRUE(
        waitForLog(QStringLiteral("port 3506 [^\\]]*\\] call ended: caller not identified")))
        << qPrintable(m_log);
    // Neither the refused intruder nor the junk caller may break the running transfer.
    EXPECT_FALSE(m_log.contains(QStringLiteral("074502: failed"))) << qPrintable(m_log);

    // SIGTERM: the exchange in progress ends, what was read is stored.
    EXPECT_EQ(stopServe(), 0) << qPrintable(m_log.right(3000));
    EXPECT_TRUE(m_log.contains(QStringLiteral("074502: cancelled")))
        << qPrintable(m_log.right(3000));
    EXPECT_TRUE(m_log.endsWith(QStringLiteral("stopped\n"))) << qPrintable(m_log.right(500));
    const qint64 partial = stored(kMeters[0]);
    EXPECT_GT(partial, 140);
    // 1640 = 140 initial + 1500 added.
    EXPECT_LT(partial, 1640);

    // The next service run stores the rest, nothing twice.
    m_log.clear();
    // m_log was cleared first; otherwise the old run's "listening on" would satisfy startServe's
    // wait at once.
    startServe();
    ASSERT_TRUE(waitForRows([](const Meter& m) {
        if (QLatin1String(m.section) == u"modemm") {
            return qint64(0);
        }
        // modemg now expects 140 + 1500 = 1640 rows; the others are unchanged.
        return qint64(m.records + (QLatin1String(m.section) == u"modemg" ? 1500 : 0));
    })) << qPrintable(m_log);
    expectExactly(kMeters[0], 1500);
    EXPECT_EQ(stopServe(), 0);
}

TEST_F(ServeProcessTest, CallersFromAddressesNotAllowedAreRefused) {
    setting(QStringLiteral("Comunicação/ListenAllow"), QStringLiteral("10.9.9.0/24"));
    startServe();
    EXPECT_TRUE(m_log.contains(QStringLiteral("accepting calls from 10.9.9.0/24")))
        << qPrintable(m_log);
    ASSERT_TRUE(m_sim.start(m_dir.path(), simConfig())) << qPrintable(m_sim.errors());
    ASSERT_TRUE(
        waitForLog(QStringLiteral("\\[port 3505 127.0.0.1:\\d+\\] refused: address not allowed")))
        << qPrintable(m_log);
    ASSERT_TRUE(
        waitForLog(QStringLiteral("\\[port 4003 127.0.0.1:\\d+\\] refused: address not allowed")))
        << qPrintable(m_log);
    // A refused call never gets as far as logging a connection.
    EXPECT_FALSE(m_log.contains(QStringLiteral("connected"))) << qPrintable(m_log);
    for (const Meter& m : kMeters) {
        EXPECT_EQ(stored(m), 0) << m.serie;
    }
    EXPECT_EQ(stopServe(), 0);
}

} // namespace
