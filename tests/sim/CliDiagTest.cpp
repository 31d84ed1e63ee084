// qvprog-cli's diagnostics against the real qvsim and against a libmodbus
// server (a ModBus peer that is not ours), over pseudo-terminals and loopback.
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <QTcpServer>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <csignal>

namespace {

using qvtest::SimProcess;

// Outcome of one run of the command-line tool: the exit code (-1 when it timed out or did not exit
// normally), the standard output, and each "key: value" line of that output.
struct CliResult {
    int exitCode = -1;
    QMap<QString, QString> values;
    QString output;
};

// Time-outs shrunk twenty-fold: a silent instrument costs under a second.
CliResult runCli(const QStringList& args) {
    QProcess p;
    p.start(SimProcess::cliPath(),
            args + QStringList{QStringLiteral("--shrink"), QStringLiteral("20")});
    CliResult r;
    // A run over 20 s is killed and returns an empty result with exit code -1, so a hang fails the
    // checks instead of stalling the suite.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    // Lines are split at the first ": " only, so a value may hold more: "answer: QV7100R V2.10
    // S/N: 000101" gives key "answer". A later line with the same key replaces an earlier one.
    // Lines with nothing before the colon are dropped.
    for (const QString& line : r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0) {
            r.values.insert(line.left(colon), line.mid(colon + 2));
        }
    }
    return r;
}

// Simulator setup with four links and the instruments on them. Port 0 in listen lets the system
// pick free ports, read back through sim.location. Instruments on bus share one pseudo-terminal
// and are told apart by ref and serial; m5 and g7 carry ModBus addresses. Each clock value is the
// offset in seconds the identify cases expect, and a31 has no clock.
const char* kLines = R"(
[link bus]
type = pty
protocol = native
speed = 9

[link mb]
type = pty
protocol = modbus
speed = 9

[link net]
type = tcp
protocol = native
listen = 127.0.0.1:0
speed = 9

[c73]
link = net
ref = QV7300R
firmware = 3.10
serial = 000113
clock = -300

[link gw]
type = gateway
listen = 127.0.0.1:0
speed = 9
targettimeout = 20

[c71]
link = bus
ref = QV7100R
firmware = 2.10
serial = 000101
clock = -3600

[c72]
link = bus
ref = QV7200R
firmware = 2.20
serial = 000102
clock = +500

[k720]
link = bus
ref = KPX720 30
firmware = 3.02
serial = 000104
clock = -90000

[a31]
link = bus
ref = QV3100C
firmware = 4.00
serial = 000105

[m5]
link = mb
ref = QV3500C
firmware = 3.10
serial = 000205
address = 5
clock = -7200
hr.42 = 3

[g7]
link = gw
ref = QV7600R
firmware = 4.00
serial = 000307
address = 7
clock = 86400
)";

// A fresh simulator starts for each test, so a fault injected by one test ends with it.
class CliAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(dir.path(), QString::fromLatin1(kLines))) << qPrintable(sim.errors());
    }
    // Native line: the bus pseudo-terminal at the speed the links in kLines use.
    QStringList bus() const {
        return {QStringLiteral("--port"), sim.location(QStringLiteral("bus")),
                QStringLiteral("--speed"), QStringLiteral("9")};
    }
    QStringList rtu(int address) const {
        return {QStringLiteral("--port"),     sim.location(QStringLiteral("mb")),
                QStringLiteral("--speed"),    QStringLiteral("9"),
                QStringLiteral("--protocol"), QStringLiteral("modbus"),
                QStringLiteral("--address"),  QString::number(address)};
    }
    // ModBus through the gateway link, addressed by unit number.
    QStringList gateway(int address) const {
        return {QStringLiteral("--tcp"), sim.location(QStringLiteral("gw")),
                QStringLiteral("--address"), QString::number(address)};
    }
    qvtest::TempDir dir;
    SimProcess sim;
};

// One identify case: the line to use and what the tool must print for that instrument.
struct IdentifyCase {
    const char* line; // bus, mb or gw
    const char* ref;
    const char* serie;
    int address;
    const char* firmware;
    const char* group;
    const char* clockKind;
    qint64 clockOffset; // seconds; INT_MIN for no clock
};

class CliIdentify : public CliAgainstSim, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(CliIdentify, PrintsIdentityModelGroupAndClock) {
    const IdentifyCase& c = GetParam();
    QStringList args{QStringLiteral("identify")};
    const QString line = QLatin1String(c.line);
    if (line == QLatin1String("net")) {
        // A native line behind a serial-to-network converter.
        args << QStringLiteral("--tcp") << sim.location(QStringLiteral("net"))
             << QStringLiteral("--protocol") << QStringLiteral("native");
    } else {
        args += line == QLatin1String("bus")  ? bus()
                : line == QLatin1String("mb") ? rtu(c.address)
                                              : gateway(c.address);
    }
    // Native lines address an instrument by reference and serial; ModBus lines use the address
    // alone.
    if (line == QLatin1String("bus") || line == QLatin1String("net")) {
        args << QStringLiteral("--ref") << QLatin1String(c.ref) << QStringLiteral("--serie")
             << QLatin1String(c.serie);
    }
    const CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    // The tool prints the first seven characters, trimmed: "KPX720 30" gives "KPX720 " and then
    // "KPX720".
    EXPECT_EQ(r.values.value(QStringLiteral("reference")), QLatin1String(c.ref).left(7).trimmed());
    EXPECT_EQ(r.values.value(QStringLiteral("serial")), QLatin1String(c.serie));
    EXPECT_EQ(r.values.value(QStringLiteral("firmware")), QLatin1String(c.firmware));
    EXPECT_EQ(r.values.value(QStringLiteral("model-group")), QLatin1String(c.group));
    EXPECT_EQ(r.values.value(QStringLiteral("clock-kind")), QLatin1String(c.clockKind));
    if (c.clockOffset == INT_MIN) {
        EXPECT_EQ(r.values.value(QStringLiteral("clock")), QStringLiteral("none"));
    } else {
        // The offset may shift by the run's own duration, so two seconds either way are allowed.
        EXPECT_NEAR(r.values.value(QStringLiteral("clock-offset")).toLongLong(), c.clockOffset, 2)
            << qPrintable(r.output);
    }
}

// The bus cases cover each clock kind reported there, plus one instrument without a clock. The
// ModBus cases read registers 22-27, both over RTU and through the gateway. The net case puts a
// bus-type instrument behind TCP.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliIdentify,
    ::testing::Values(
        IdentifyCase{"bus", "QV7100R", "000101", 0, "2.10", "A", "PHR", -3600},
        IdentifyCase{"bus", "QV7200R", "000102", 0, "2.20", "B", "PVA", 500},
        IdentifyCase{"bus", "KPX720 30", "000104", 0, "3.02", "B", "EI", -90000},
        IdentifyCase{"bus", "QV3100C", "000105", 0, "4.00", "A", "none", INT_MIN},
        IdentifyCase{"mb", "QV3500C", "000205", 5, "3.10", "modbus", "registers 22-27", -7200},
        IdentifyCase{"gw", "QV7600R", "000307", 7, "4.00", "modbus", "registers 22-27", 86400},
        IdentifyCase{"net", "QV7300R", "000113", 0, "3.10", "B", "PVA", -300}));

TEST_F(CliAgainstSim, ClockSetBringsEveryKindOfClockToTheComputersTime) {
    const QStringList net{QStringLiteral("--tcp"),      sim.location(QStringLiteral("net")),
                          QStringLiteral("--protocol"), QStringLiteral("native"),
                          QStringLiteral("--ref"),      QStringLiteral("QV7300R"),
                          QStringLiteral("--serie"),    QStringLiteral("000113")};
    const QList<QStringList> lines{
        bus() << QStringLiteral("--ref") << QStringLiteral("QV7100R") << QStringLiteral("--serie")
              << QStringLiteral("000101"),
        bus() << QStringLiteral("--ref") << QStringLiteral("QV7200R") << QStringLiteral("--serie")
              << QStringLiteral("000102"),
        bus() << QStringLiteral("--ref") << QStringLiteral("KPX720 30") << QStringLiteral("--serie")
              << QStringLiteral("000104"),
        rtu(5),
        gateway(7),
        net,
    };
    for (const QStringList& line : lines) {
        // Each clock must first be more than 100 s off, so the set below has something to correct.
        // The simulator keeps the new time between runs within the test.
        const CliResult before = runCli(QStringList{QStringLiteral("clock")} + line);
        ASSERT_EQ(before.exitCode, 0) << qPrintable(before.output);
        EXPECT_GT(std::abs(before.values.value(QStringLiteral("clock-offset")).toLongLong()), 100);
        const CliResult set =
            runCli(QStringList{QStringLiteral("clock"), QStringLiteral("--set")} + line);
        ASSERT_EQ(set.exitCode, 0) << qPrintable(set.output);
        // The clock is set a few seconds ahead, for the time the commands take.
        const qint64 offset = set.values.value(QStringLiteral("clock-offset")).toLongLong();
        EXPECT_GE(offset, 0) << qPrintable(set.output);
        EXPECT_LE(offset, 10) << qPrintable(set.output);
    }
}

// Serial 000101 belongs to the QV7100R, so asking for a QV7200R with it fails with exit 1 and a
// text naming the reference found.
TEST_F(CliAgainstSim, ANativeInstrumentOtherThanTheRegisteredOneIsAMismatch) {
    const CliResult r = runCli(QStringList{QStringLiteral("identify")} + bus() +
                               QStringList{QStringLiteral("--ref"), QStringLiteral("QV7200R"),
                                           QStringLiteral("--serie"), QStringLiteral("000101")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.values.value(QStringLiteral("error")), QStringLiteral("mismatch"));
    EXPECT_TRUE(r.values.value(QStringLiteral("text")).contains(QStringLiteral("REF: QV7100R")))
        << qPrintable(r.output);
}

// One injected fault, with these fields in order. The simulator target is an instrument or the gw
// link. The fault may carry a count after '*'. Then come the line to query and the exit code,
// error number and text the tool must print.
struct FailureCase {
    const char* target;
    const char* fault;
    const char* line;
    int exitCode;
    const char* error;
    const char* text;
};

class CliFailure : public CliAgainstSim, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsTheErrorNumberAndTextOfTheWindows) {
    const FailureCase& c = GetParam();
    // The simulator must acknowledge the fault with a reply starting "ok" before the tool runs.
    ASSERT_TRUE(
        sim.control(
               QStringLiteral("fault %1 %2").arg(QLatin1String(c.target), QLatin1String(c.fault)))
            .startsWith(QLatin1String("ok")));
    const QString line = QLatin1String(c.line);
    QStringList args{QStringLiteral("identify")};
    if (line == QLatin1String("bus")) {
        args += bus() << QStringLiteral("--ref") << QStringLiteral("QV7200R")
                      << QStringLiteral("--serie") << QStringLiteral("000102");
    } else {
        args += line == QLatin1String("mb") ? rtu(5) : gateway(7);
    }
    const CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.output);
    // Cases that recover expect exit 0 and check nothing else.
    if (c.exitCode != 0) {
        EXPECT_EQ(r.values.value(QStringLiteral("error")), QLatin1String(c.error))
            << qPrintable(r.output);
        EXPECT_EQ(r.values.value(QStringLiteral("text")), QString::fromUtf8(c.text))
            << qPrintable(r.output);
    }
}

// A count after '*' limits the fault, and without one the fault persists. So "silence" on c72
// fails while "silence*1" gets through.
INSTANTIATE_TEST_SUITE_P(
    Faults, CliFailure,
    ::testing::Values(
        FailureCase{"m5", "silence", "mb", 1, "103", "ERRO DE LEITURA 103-Sem resposta"},
        FailureCase{"m5", "badcrc", "mb", 1, "102", "ERRO DE LEITURA 102-Erro de CRC"},
        FailureCase{"m5", "badcrc*2", "mb", 0, "", ""}, // the third attempt gets through
        FailureCase{"m5", "short", "mb", 1, "101", "ERRO DE LEITURA 101-Dados inválidos"},
        FailureCase{"m5", "other:6", "mb", 1, "100", "ERRO DE LEITURA 100-Resposta inválida"},
        FailureCase{"m5", "exception:2", "mb", 1, "2", "ERRO DE LEITURA 2-"},
        FailureCase{"gw", "busy", "gw", 1, "0", "Gateway Ocupado."},
        FailureCase{"gw", "staletid*1", "gw", 0, "", ""}, // the stale answer is ignored
        FailureCase{"g7", "silence", "gw", 1, "11", "ERRO DE LEITURA 11-"},
        FailureCase{"c72", "silence", "bus", 1, "0", "ERRO DE LEITURA"},
        FailureCase{"c72", "silence*1", "bus", 0, "", ""}));

// The expected length 25 is the answer's own length: 7 + 1 + 5 + 1 + 4 + 1 + 6 characters.
TEST_F(CliAgainstSim, NativeCommandPrintsTheAnswer) {
    const CliResult r = runCli(QStringList{QStringLiteral("native")} + bus() +
                               QStringList{QStringLiteral("--serie"), QStringLiteral("000101"),
                                           QStringLiteral("--command"), QStringLiteral("PNS"),
                                           QStringLiteral("--expected"), QStringLiteral("25")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    EXPECT_EQ(r.values.value(QStringLiteral("answer")),
              QStringLiteral("QV7100R V2.10 S/N: 000101"));
    EXPECT_EQ(r.values.value(QStringLiteral("length")), QStringLiteral("25"));
}

TEST_F(CliAgainstSim, ModbusCommandWritesAndReadsBack) {
    // The same writes and reads go through RTU to m5 and through the gateway to g7.
    for (const QStringList& line : {rtu(5), gateway(7)}) {
        CliResult w =
            runCli(QStringList{QStringLiteral("modbus")} + line +
                   QStringList{QStringLiteral("--write-register"), QStringLiteral("300=4660")});
        ASSERT_EQ(w.exitCode, 0) << qPrintable(w.output);
        EXPECT_EQ(w.values.value(QStringLiteral("written")), QStringLiteral("OK"));
        w = runCli(QStringList{QStringLiteral("modbus")} + line +
                   QStringList{QStringLiteral("--write-coil"), QStringLiteral("9=on")});
        ASSERT_EQ(w.exitCode, 0) << qPrintable(w.output);
        const CliResult r = runCli(QStringList{QStringLiteral("modbus")} + line +
                                   QStringList{QStringLiteral("--read"), QStringLiteral("holding"),
                                               QStringLiteral("--start"), QStringLiteral("299"),
                                               QStringLiteral("--count"), QStringLiteral("2")});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
        // Reading two registers from 299 checks that the neighbour stayed 0 and the written value
        // sits at 300. The coil read does the same with 8 and 9.
        EXPECT_EQ(r.values.value(QStringLiteral("holding 299")), QStringLiteral("0"));
        EXPECT_EQ(r.values.value(QStringLiteral("holding 300")), QStringLiteral("4660"));
        const CliResult c = runCli(QStringList{QStringLiteral("modbus")} + line +
                                   QStringList{QStringLiteral("--read"), QStringLiteral("coils"),
                                               QStringLiteral("--start"), QStringLiteral("8"),
                                               QStringLiteral("--count"), QStringLiteral("2")});
        EXPECT_EQ(c.values.value(QStringLiteral("coil 8")), QStringLiteral("0"));
        EXPECT_EQ(c.values.value(QStringLiteral("coil 9")), QStringLiteral("1"));
    }
}

TEST(CliUsage, RefusesBadOptionsWithExitStatus2) {
    // Exit 2 marks a refused command line. The cases are: no target; a bare TCP target "nohost"; a
    // read of 126 registers, one more than a ModBus read allows; and a coil value other than on or
    // off.
    const QList<QStringList> cases{
        {QStringLiteral("identify")},
        {QStringLiteral("identify"), QStringLiteral("--tcp"), QStringLiteral("nohost")},
        {QStringLiteral("modbus"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"),
         QStringLiteral("--read"), QStringLiteral("holding"), QStringLiteral("--count"),
         QStringLiteral("126")},
        {QStringLiteral("modbus"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"),
         QStringLiteral("--write-coil"), QStringLiteral("3=maybe")},
    };
    for (const QStringList& args : cases) {
        EXPECT_EQ(runCli(args).exitCode, 2) << qPrintable(args.join(QLatin1Char(' ')));
    }
}

// A libmodbus TCP server with a register map: the other ModBus peer.
class LibmodbusServer {
public:
    // Binds to port 0 and reads the chosen port back with getsockname. The map holds 16 coils, 16
    // discrete inputs, 64 holding registers and 16 input registers, enough for the clock at 22-27
    // and register 5.
    LibmodbusServer() {
        m_ctx = modbus_new_tcp("127.0.0.1", 0);
        m_map = modbus_mapping_new(16, 16, 64, 16);
        m_socket = modbus_tcp_listen(m_ctx, 1);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting both sockets down wakes the thread from accept or receive, so join returns. The
    // context and map are freed only after join, since the thread uses both.
    ~LibmodbusServer() {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_client >= 0) {
            ::shutdown(m_client, SHUT_RDWR);
        }
        m_thread.join();
        ::close(m_socket);
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
    }
    int port() const { return m_port; }
    modbus_mapping_t* map() { return m_map; }

private:
    // Serves one client at a time: it receives until the connection fails or closes, then closes
    // it and accepts the next. A failed accept, as after the destructor's shutdown, ends the
    // thread. Zero-length receives get no reply.
    void serve() {
        while (!m_stop) {
            int s = m_socket;
            m_client = modbus_tcp_accept(m_ctx, &s);
            if (m_client < 0) {
                return;
            }
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                const int n = modbus_receive(m_ctx, query);
                if (n < 0) {
                    break;
                }
                if (n > 0) {
                    modbus_reply(m_ctx, query, n, m_map);
                }
            }
            ::close(m_client);
            m_client = -1;
        }
    }

    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_socket = -1;
    // Atomic because the destructor reads it on the test's thread while serve() sets it.
    std::atomic<int> m_client{-1};
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(CliAgainstLibmodbus, ReadsAndSetsTheClockRegistersOfAForeignPeer) {
    LibmodbusServer server;
    // Registers 22-27 hold day, month, two-digit year, hour, minute and second, so {12, 3, 7, 14,
    // 5, 33} reads as 12/03/2007 14:05:33.
    const uint16_t clock[6] = {12, 3, 7, 14, 5, 33};
    for (int i = 0; i < 6; ++i) {
        server.map()->tab_registers[22 + i] = clock[i];
    }
    const QStringList line{QStringLiteral("--tcp"),
                           QStringLiteral("127.0.0.1:%1").arg(server.port())};
    const CliResult r = runCli(QStringList{QStringLiteral("clock")} + line);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    EXPECT_EQ(r.values.value(QStringLiteral("clock")), QStringLiteral("12/03/2007 14:05:33"));

    const CliResult set =
        runCli(QStringList{QStringLiteral("clock"), QStringLiteral("--set")} + line);
    ASSERT_EQ(set.exitCode, 0) << qPrintable(set.output);
    // Rebuilds the written time from the same registers, with the year offset by 2000, and
    // requires it to be 0-10 s ahead of now.
    const QDateTime written(QDate(2000 + server.map()->tab_registers[24],
                                  server.map()->tab_registers[23], server.map()->tab_registers[22]),
                            QTime(server.map()->tab_registers[25], server.map()->tab_registers[26],
                                  server.map()->tab_registers[27]));
    const qint64 lead = QDateTime::currentDateTime().secsTo(written);
    EXPECT_GE(lead, 0);
    EXPECT_LE(lead, 10);

    server.map()->tab_registers[5] = 0xABCD;
    const CliResult read = runCli(QStringList{QStringLiteral("modbus")} + line +
                                  QStringList{QStringLiteral("--read"), QStringLiteral("holding"),
                                              QStringLiteral("--start"), QStringLiteral("5")});
    // 0xABCD is printed as the unsigned decimal 43981.
    EXPECT_EQ(read.values.value(QStringLiteral("holding 5")), QStringLiteral("43981"));
    // Identify works on the foreign peer without --ref or --serie and still prints a clock line.
    const CliResult identify = runCli(QStringList{QStringLiteral("identify")} + line);
    EXPECT_EQ(identify.exitCode, 0) << qPrintable(identify.output);
    EXPECT_TRUE(identify.values.contains(QStringLiteral("clock")));
}

} // namespace

namespace {

// Ctrl-C during the waits for a silent instrument aborts the exchange instead
// of letting it run through its attempts (about 3 s at full time-outs).
TEST_F(CliAgainstSim, InterruptAbortsTheExchangeInProgress) {
    ASSERT_TRUE(sim.control(QStringLiteral("fault m5 silence")).startsWith(QLatin1String("ok")));
    QProcess p;
    // Started directly rather than through runCli, so without --shrink and at full time-outs.
    p.start(SimProcess::cliPath(), QStringList{QStringLiteral("identify")} + rtu(5));
    ASSERT_TRUE(p.waitForStarted());
    // Used as a 300 ms pause. The tool must still be running, waiting on the silent instrument,
    // when the signal arrives.
    p.waitForFinished(300);
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().contains("error: cancelled"));
}

} // namespace

namespace {

// A libmodbus RTU slave on one end of a pseudo-terminal pair that socat
// joins; qvprog-cli talks to the other end as to a serial port.
class LibmodbusRtuPeer {
public:
    explicit LibmodbusRtuPeer(const QString& dir)
        : m_a(dir + QStringLiteral("/peer")), m_b(dir + QStringLiteral("/port")) {
        // socat links the two pseudo-terminals as the files peer and port in the given folder. If
        // the links never appear within 5 s, modbus_connect fails and ready() is false.
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_a,
                                                QStringLiteral("pty,raw,echo=0,link=") + m_b});
        const QDeadlineTimer deadline(5000);
        while (!(QFileInfo::exists(m_a) && QFileInfo::exists(m_b)) && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        m_ctx = modbus_new_rtu(m_a.toLocal8Bit().constData(), 115200, 'N', 8, 1);
        modbus_set_slave(m_ctx, 1);
        // A 50 ms indication time-out makes each receive return, so the serving loop sees m_stop.
        modbus_set_indication_timeout(m_ctx, 0, 50000);
        m_map = modbus_mapping_new(16, 16, 64, 16);
        m_ready = modbus_connect(m_ctx) == 0;
        if (m_ready) {
            // The thread starts only after a successful connect, which is why the destructor
            // checks joinable.
            m_thread = std::thread([this] { serve(); });
        }
    }
    // Stops and joins the thread before closing the context it reads from, and ends socat last.
    ~LibmodbusRtuPeer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        modbus_mapping_free(m_map);
        m_socat.terminate();
        m_socat.waitForFinished(2000);
    }
    bool ready() const { return m_ready; }
    QString port() const { return m_b; }
    modbus_mapping_t* map() { return m_map; }

private:
    void serve() {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            const int n = modbus_receive(m_ctx, query);
            if (n > 0) {
                modbus_reply(m_ctx, query, n, m_map);
            }
        }
    }

    QString m_a;
    QString m_b;
    QProcess m_socat;
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(CliAgainstLibmodbus, RtuPeerOnAPseudoTerminalPair) {
    qvtest::TempDir dir;
    LibmodbusRtuPeer peer(dir.path());
    ASSERT_TRUE(peer.ready());
    // Same register layout as the TCP peer: {28, 2, 24, 23, 59, 58} reads as 28/02/2024 23:59:58.
    const uint16_t clock[6] = {28, 2, 24, 23, 59, 58};
    for (int i = 0; i < 6; ++i) {
        peer.map()->tab_registers[22 + i] = clock[i];
    }
    peer.map()->tab_input_registers[3] = 1234;
    // Address 1 matches the slave number set on the peer.
    const QStringList line{QStringLiteral("--port"),     peer.port(),
                           QStringLiteral("--speed"),    QStringLiteral("9"),
                           QStringLiteral("--protocol"), QStringLiteral("modbus"),
                           QStringLiteral("--address"),  QStringLiteral("1")};
    const CliResult r = runCli(QStringList{QStringLiteral("clock")} + line);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    EXPECT_EQ(r.values.value(QStringLiteral("clock")), QStringLiteral("28/02/2024 23:59:58"));
    const CliResult in = runCli(QStringList{QStringLiteral("modbus")} + line +
                                QStringList{QStringLiteral("--read"), QStringLiteral("input"),
                                            QStringLiteral("--start"), QStringLiteral("3")});
    EXPECT_EQ(in.values.value(QStringLiteral("input 3")), QStringLiteral("1234"))
        << qPrintable(in.output);
    const CliResult coil =
        runCli(QStringList{QStringLiteral("modbus")} + line +
               QStringList{QStringLiteral("--write-coil"), QStringLiteral("5=on")});
    EXPECT_EQ(coil.exitCode, 0) << qPrintable(coil.output);
    // The coil write must land in the peer's own map.
    EXPECT_EQ(peer.map()->tab_bits[5], 1);
    const CliResult set =
        runCli(QStringList{QStringLiteral("clock"), QStringLiteral("--set")} + line);
    ASSERT_EQ(set.exitCode, 0) << qPrintable(set.output);
    const qint64 offset = set.values.value(QStringLiteral("clock-offset")).toLongLong();
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 10);
}

} // namespace

namespace {

TEST(CliLine, APortThatDoesNotOpenIsReportedWithTheWindowsText) {
    // A device path that cannot exist gives exit 1 and the fixed text for a serial port that did
    // not open.
    const CliResult r = runCli({QStringLiteral("identify"), QStringLiteral("--port"),
                                QStringLiteral("/nonexistent/ttyQV")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.values.value(QStringLiteral("text")),
              QString::fromUtf8("Não foi possível abrir porta serial"));
}

TEST(CliLine, AGatewayThatCannotBeReachedIsNamedAsSuch) {
    // A port nobody listens on: bind one, note it, close it.
    quint16 port = 0;
    {
        // The server closes when its scope ends, leaving a port with no listener at that moment.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString target = QStringLiteral("127.0.0.1:%1").arg(port);
    const CliResult r = runCli({QStringLiteral("clock"), QStringLiteral("--tcp"), target,
                                QStringLiteral("--protocol"), QStringLiteral("modbus")});
    EXPECT_EQ(r.exitCode, 1);
    // The text ends with the host and port the tool could not reach.
    EXPECT_EQ(r.values.value(QStringLiteral("text")),
              QString::fromUtf8("Não foi possível alcançar IP ") + target);
}

} // namespace
