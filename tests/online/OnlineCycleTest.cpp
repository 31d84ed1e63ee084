// The polling cycle in-process against the real qvsim over its
// pseudo-terminals: what each cycle asks for, the operator's commands reaching
// the simulated instrument once and changing what it reports, and the mends
// (registered ModBus address only, every pending bank consumed, long reads
// split).
#include "online/OnlineCycle.h"
#include "comm/CommFixture.h"
#include "core/Texts.h"
#include "online/RegisterReads.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace qv::online;
using qvtest::SimProcess;

const char kConfig[] = R"(
[link bus]
type = pty
protocol = native
speed = 9
anyspeed = 1

[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
live = pinned
states = 101
alarm = 0

[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
live = pinned
states = 01
ir.200 = 11
ir.324 = 12
ir.367 = 22

; another instrument of the bus, at the address a new one starts with
[stranger]
link = mb
ref = QV7450R
firmware = 2.10
serial = 099999
address = 1
)";

class OnlineCycleTest : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        ASSERT_TRUE(m_sim.start(m_simDir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
    }

    OnlineInstrument controller() const {
        OnlineInstrument in;
        in.ref = QStringLiteral("QV7200R");
        in.serie = QStringLiteral("007201");
        in.protocol = 1;
        in.medium = QStringLiteral("S");
        in.speedCode = 9;
        in.hasClock = true;
        in.flags.threePhase = true;
        in.flags.saidas = 12;
        in.flags.alarmesP = true;
        return in;
    }

    OnlineInstrument meter() const {
        OnlineInstrument in;
        in.ref = QStringLiteral("QV7450R");
        in.serie = QStringLiteral("074501");
        in.protocol = 2;
        in.address = 7;
        in.medium = QStringLiteral("S");
        in.speedCode = 9;
        in.hasClock = true;
        in.flags.threePhase = true;
        in.flags.saidas = 12;
        in.flags.alarmesP = true;
        in.flags.demanda = in.flags.consumos = true;
        in.voltagePoints = in.currentPoints = 64;
        in.voltageWaves = in.currentWaves = true;
        return in;
    }

    std::unique_ptr<OnlineCycle> open(const OnlineInstrument& in, const QString& link) {
        qv::commState().serialDevice = m_sim.location(link);
        auto cycle = std::make_unique<OnlineCycle>(in, &m_panels);
        QString message;
        EXPECT_TRUE(cycle->select(&message)) << qPrintable(message);
        return cycle;
    }

    // "key=value" of the simulator's status line of an instrument.
    QString simValue(const QString& name, const QString& key) {
        const QString line = m_sim.control(QStringLiteral("clear ") + name);
        const QRegularExpression re(QStringLiteral("\\b%1=(\\S+)").arg(key));
        return re.match(line).captured(1);
    }

    qvtest::TempDir m_simDir;
    SimProcess m_sim;
    qvtest::RecordingPanels m_panels;
};

// Identification on cycle 1 (again after 20), parameters on the first cycle,
// port states on the first and every third, the clock on the first and on
// cycle 20, the quantities on every one.
TEST_F(OnlineCycleTest, NativeCyclePatternOverTwentyOneCycles) {
    auto cycle = open(controller(), QStringLiteral("bus"));
    QList<int> identified, parameters, ports, clock;
    for (int i = 1; i <= 21; ++i) {
        const CycleResult r = cycle->runCycle();
        ASSERT_TRUE(r.complete) << "cycle " << i;
        EXPECT_TRUE(r.quantitiesRead) << "cycle " << i;
        EXPECT_EQ(r.cycle, i == 21 ? 1 : i);
        if (r.identified) {
            identified << i;
        }
        if (r.parametersRead) {
            parameters << i;
        }
        if (r.portsRead) {
            ports << i;
        }
        if (r.clockRead) {
            clock << i;
        }
    }
    EXPECT_EQ(identified, (QList<int>{1, 21}));
    EXPECT_EQ(parameters, (QList<int>{1}));
    EXPECT_EQ(ports, (QList<int>{1, 3, 6, 9, 12, 15, 18}));
    EXPECT_EQ(clock, (QList<int>{1, 20}));
    EXPECT_EQ(cycle->version(), QStringLiteral("3.10"));
}

// The ModBus cycle as the communication log shows it: each request sent,
// summarised as function and first register, per cycle.
TEST_F(OnlineCycleTest, ModbusCyclePatternInTheCommunicationLog) {
    const QString logPath = m_dir.filePath(QStringLiteral("MLOG.TXT"));
    {
        QFile create(logPath);
        ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    }
    auto cycle = open(meter(), QStringLiteral("mb"));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // "07 04 00 00 00 28 ..." -> "4@0x40": function, wire address, count
    // (coils and registers alike).
    const auto sent = [&log] {
        QStringList out;
        while (!log.atEnd()) {
            const QString line = QString::fromUtf8(log.readLine());
            const int at = line.indexOf(QStringLiteral("Snd: "));
            if (at < 0) {
                continue;
            }
            bool ok = false;
            QList<int> b;
            for (const QString& h : line.mid(at + 5).split(u' ', Qt::SkipEmptyParts)) {
                b << h.toInt(&ok, 16);
            }
            if (b.size() < 2) {
                continue;
            }
            if (b[1] == 17 || b.size() < 6) {
                out << QString::number(b[1]);
            } else {
                out << QStringLiteral("%1@%2x%3")
                           .arg(b[1])
                           .arg(b[2] * 256 + b[3])
                           .arg(b[4] * 256 + b[5]);
            }
        }
        return out;
    };
    // Every cycle: quantities (input 1-40), bank count (holding 2100) and the
    // 16 bank coils from 6, as the first tab is shown. Cycle 1 (and 21, the
    // counter wrapped): identification. First cycle only: the parameters
    // (holding 1-2, 2143-2144, 17, 3, 41), both logs (occurrence count at
    // 10000 and its 3 entries; 12 banks' counts from 10101 and hours from
    // 10117). Port coils 1-7 when the cycle counter is a multiple of 3. RMS scales
    // (input 1-6) and 64-point waveforms (voltage R/S/T from 100/225/350,
    // current R/S/T from 475/600/725) on the first cycle and then every fifth.
    // The clock (holding 22-27) on the first cycle and on cycle 20.
    const QString every = QStringLiteral("4@1x40 3@2100x1 1@6x16");
    const QString waves =
        QStringLiteral("4@1x6 4@100x64 4@225x64 4@350x64 4@475x64 4@600x64 4@725x64");
    for (int i = 1; i <= 21; ++i) {
        SCOPED_TRACE(i);
        const CycleResult r = cycle->runCycle();
        ASSERT_TRUE(r.complete);
        QStringList expected;
        if (i == 1 || i == 21) {
            expected << QStringLiteral("17");
        }
        if (i == 1) {
            expected << QStringLiteral("3@1x2 3@2143x2 3@17x1 3@3x1 3@41x1");
        }
        const int counter = (i - 1) % 20 + 1; // wraps from 20 to 1
        if (counter % 3 == 0) {
            expected << QStringLiteral("1@1x7");
        }
        expected << every;
        if (i % 5 == 1) {
            expected << waves;
        }
        if (i == 1) {
            expected << QStringLiteral("4@10000x1 4@10001x3 4@10101x12 4@10117x12");
        }
        if (i == 1 || i == 20) {
            expected << QStringLiteral("3@22x6");
        }
        EXPECT_EQ(sent().join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
}

// The alarm and bank commands reach the controller once each, the states are
// read again in the same cycle, and a bank the protocol cannot address (13)
// is consumed with the others instead of holding back every later reading.
TEST_F(OnlineCycleTest, NativeCommandsReachTheControllerOnceAndChangeWhatItReports) {
    auto cycle = open(controller(), QStringLiteral("bus"));
    CycleResult r = cycle->runCycle();
    ASSERT_TRUE(r.portsRead);
    EXPECT_EQ(QString(r.ports.banks.data(), 3), QStringLiteral("101"));
    EXPECT_EQ(r.ports.alarm, u'0');

    cycle->requestAlarm();
    cycle->requestOutput(2);  // shown off: switched on
    cycle->requestOutput(3);  // shown on: switched off
    cycle->requestOutput(13); // beyond the native banks
    r = cycle->runCycle();
    EXPECT_EQ(r.commandsDone, (QStringList{QStringLiteral("alarm"), QStringLiteral("output 2"),
                                           QStringLiteral("output 3")}));
    EXPECT_EQ(r.commandsFailed, QStringList{QStringLiteral("output 13")});
    EXPECT_FALSE(cycle->commandPending());
    EXPECT_TRUE(r.portsRead) << "states read again after a command";
    EXPECT_EQ(QString(r.ports.banks.data(), 4), QStringLiteral("1100"));
    EXPECT_EQ(r.ports.alarm, u'1');
    EXPECT_TRUE(r.quantitiesRead);
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("commands")), QStringLiteral("1/2"));
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("states")),
              QStringLiteral("110000000000"));

    cycle->requestEraseOccurrences();
    cycle->requestEraseMaintenance();
    r = cycle->runCycle();
    EXPECT_EQ(r.commandsDone, (QStringList{QStringLiteral("erase occurrences"),
                                           QStringLiteral("erase maintenance")}));
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("erases")), QStringLiteral("1/1"));
    // Nothing is sent again.
    r = cycle->runCycle();
    EXPECT_TRUE(r.commandsDone.isEmpty());
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("commands")), QStringLiteral("1/2"));
}

// The alarm command's word follows the state last read: FF00 before any
// read, 00FF once the alarm was read inactive.
TEST_F(OnlineCycleTest, ModbusAlarmCommandFollowsTheStateLastRead) {
    auto cycle = open(meter(), QStringLiteral("mb"));
    for (int i = 1; i <= 3; ++i) {
        const CycleResult r = cycle->runCycle();
        ASSERT_TRUE(r.complete) << i;
        EXPECT_EQ(QString(r.ports.banks.data(), 2), QStringLiteral("01"));
    }
    EXPECT_EQ(cycle->ports().alarm, u'0') << "read with the refresh of cycle 3";

    cycle->requestAlarm();
    CycleResult r = cycle->runCycle();
    EXPECT_EQ(r.commandsDone, QStringList{QStringLiteral("alarm")});
    EXPECT_EQ(r.ports.alarm, u'1') << "00FF switched the relay on";
    EXPECT_EQ(simValue(QStringLiteral("m74"), QStringLiteral("alarm")), QStringLiteral("1"));

    cycle->requestAlarm();
    r = cycle->runCycle();
    EXPECT_EQ(r.ports.alarm, u'0') << "FF00 switched it off";
    EXPECT_EQ(simValue(QStringLiteral("m74"), QStringLiteral("commands")), QStringLiteral("2/0"));

    // No switching request exists for ModBus banks: consumed, never done.
    cycle->requestOutput(1);
    r = cycle->runCycle();
    EXPECT_TRUE(r.commandsDone.isEmpty());
    EXPECT_EQ(r.commandsFailed, QStringList{QStringLiteral("output 1")});
    EXPECT_FALSE(cycle->commandPending());
    EXPECT_TRUE(r.quantitiesRead);
}

// On a shared bus the registered address alone is asked: a silent instrument
// is reported silent, never replaced by the one that answers at address 1.
TEST_F(OnlineCycleTest, ModbusIdentificationAsksOnlyTheRegisteredAddress) {
    ASSERT_TRUE(m_sim.control(QStringLiteral("fault m74 silence")).startsWith(u"ok"));
    auto cycle = open(meter(), QStringLiteral("mb"));
    const CycleResult r = cycle->runCycle();
    EXPECT_FALSE(r.identified);
    EXPECT_EQ(r.failure, qv::Texto(1490));
    EXPECT_EQ(cycle->address(), 7);
    EXPECT_FALSE(cycle->communicationEnabled());
    EXPECT_FALSE(r.quantitiesRead);
}

// 168 registers take two requests; one request of 168 is refused by the
// instrument (more than 125).
TEST_F(OnlineCycleTest, InputReadsOverTheLimitAreSplit) {
    auto cycle = open(meter(), QStringLiteral("mb"));
    const QByteArray data = LeRegistrosEntrada(&m_panels, 7, 200, 168);
    ASSERT_EQ(data.size(), 336) << data.constData();
    const auto word = [&](int i) {
        return (static_cast<quint8>(data.at(2 * i)) << 8) | static_cast<quint8>(data.at(2 * i + 1));
    };
    EXPECT_EQ(word(0), 11);
    EXPECT_EQ(word(124), 12); // the last of the first request
    EXPECT_EQ(word(167), 22);
}

} // namespace
