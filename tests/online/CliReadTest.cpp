// `qvprog-cli read` as a process against the real qvsim, per model group and
// protocol. The simulator's values are pinned; every expected text is worked
// from the configured value by the instrument's step (1/64 V, 1/8 A, 1/32 kW,
// 1/1024 of a power factor on ModBus; the native items as sent).
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using qvtest::SimProcess;

// Two pty links share speed 9 and anyspeed 1, one native and one ModBus; the three native
// instruments sit on bus and the two ModBus ones on mb, with addresses 7 and 3, all with pinned
// live values.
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

; group B three-phase controller
[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
live = pinned
volts = 220.5,221,219.5
amps = 12.5,13,12
hz = 60
kw = 2.5,2.6,2.3
kvar = 1.1,1.3,1.4
kva = 2.8,2.9,2.6
pf = 0.92,0.9,-0.85
pftotal = 0.89
kvarmissing = 1.5
states = 101
alarm = 1

; single-phase controller, group A
[c71]
link = bus
ref = QV7100R
firmware = 2.00
serial = 007101
live = pinned
volts = 220.5
amps = 12.5
kw = 3
kva = 5.83
kvar = 5
pf = -0.6
setpoint = 0.6

; group 1 analyzer from version 4.00: low and high voltage
[a31]
link = bus
ref = QV3100C
firmware = 4.00
serial = 003101
live = pinned
volts = 127.1
hv = 380.5
amps = 5
outputs = 6
states = 110000

; three-phase meter with relative currents, CT 1000, TP 2
[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
live = pinned
ct = 1000
tp = 2
volts = 220.5,221,219.5
amps = 12.5,13,12
kw = 2.5,2.6,2.3
kvar = 1,1.25,1.5
kva = 2.75,3,2.5
pf = 0.92,1,-0.5
hz = 60.25
kwh = 1000
kvarh = 800
demand = 14,8,12,18,16,20,18,22
kvarmissing = 4
kvarexcess = 1
states = 101

; single-phase analyzer with absolute values
[a35]
link = mb
ref = QV3500C
firmware = 1.00
serial = 003501
address = 3
live = pinned
volts = 230
amps = 8
kw = 1.75
kvar = 0.5
kva = 2
pf = 0.5
)";

class CliReadTest : public ::testing::Test {
protected:
    // The simulator runs in the temporary directory, then each instrument is registered in the
    // data directory through the CLI's equip add.
    void SetUp() override {
        ASSERT_TRUE(m_sim.start(m_dir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
        m_data = m_dir.file(QStringLiteral("data"));
        // Each row holds the reference, serial, protocol letter and address: "S" for the
        // instruments on the native link and "M" for those on the ModBus link, with the addresses
        // from the configuration.
        const QList<QStringList> instruments = {
            {"QV7200R", "007201", "S", "1"}, {"QV7100R", "007101", "S", "1"},
            {"QV3100C", "003101", "S", "1"}, {"QV7450R", "074501", "M", "7"},
            {"QV3500C", "003501", "M", "3"},
        };
        for (const QStringList& i : instruments) {
            const auto r =
                cli({QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"), i[0],
                     QStringLiteral("--serie"), i[1], QStringLiteral("--protocol"), i[2],
                     QStringLiteral("--medium"), QStringLiteral("S"), QStringLiteral("--address"),
                     i[3], QStringLiteral("--speed"), QStringLiteral("9")});
            // If any registration fails, the test stops and prints the CLI's output.
            ASSERT_EQ(r.first, 0) << qPrintable(r.second);
        }
    }

    // Every run gets the data directory and --yes ahead of its own arguments; after 60 s the
    // process is killed and the result is -1 with no output.
    std::pair<int, QString> cli(const QStringList& args) {
        QProcess p;
        p.start(SimProcess::cliPath(),
                QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--yes")} + args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}};
        }
        // A crash also yields -1, so only the code of a normal exit is ever compared.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput())};
    }

    // The JSON objects of a read, one per cycle.
    std::pair<int, QList<QJsonObject>> read(const QString& ref, const QString& serie,
                                            const QString& link, int cycles) {
        // Reads in JSON with no pause between cycles and the instrument timing shrunk by 10, over
        // the pty of the given simulator link.
        const auto r =
            cli({QStringLiteral("read"), ref, serie, QStringLiteral("--port"), m_sim.location(link),
                 QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--cycles"),
                 QString::number(cycles), QStringLiteral("--interval"), QStringLiteral("0"),
                 QStringLiteral("--shrink"), QStringLiteral("10")});
        QList<QJsonObject> objects;
        // Each non-empty output line is parsed as one cycle; a line that is not a JSON object
        // gives an empty object, so its expected keys then fail one by one.
        for (const QString& line : r.second.split(u'\n', Qt::SkipEmptyParts)) {
            objects << QJsonDocument::fromJson(line.toUtf8()).object();
        }
        return {r.first, objects};
    }

    // Compares as text, so the number of decimals is checked as well; a key that is absent reads
    // as an empty string.
    static void expectValues(const QJsonObject& o,
                             const std::vector<std::pair<const char*, const char*>>& expected) {
        for (const auto& [key, text] : expected) {
            EXPECT_EQ(o.value(QLatin1String(key)).toString().toStdString(), text) << key;
        }
    }

    qvtest::TempDir m_dir;
    SimProcess m_sim;
    QString m_data;
};

TEST_F(CliReadTest, NativeThreePhaseControllerEveryCycle) {
    const auto [rc, cycles] =
        read(QStringLiteral("QV7200R"), QStringLiteral("007201"), QStringLiteral("bus"), 2);
    // With pinned values, both cycles must carry the same measures; the port states are checked on
    // the first cycle only.
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(cycles.size(), 2);
    // states = 101 gives outputs 1 and 3 on and output 2 off; output 12 has no state set and reads
    // off.
    for (const QJsonObject& o : cycles) {
        expectValues(o, {{"read", "yes"},
                         {"voltage.R", "220.5"},
                         {"voltage.T", "219.5"},
                         {"current.S", "13.0"},
                         {"frequency", "60.0"},
                         {"active_power.R", "2.50"},
                         {"reactive_power.T", "1.40"},
                         {"apparent_power.S", "2.90"},
                         {"power_factor.T", "-0.85"},
                         {"power_factor.total", "0.89"},
                         {"active_power.total", "7.4"},   // 2.5 + 2.6 + 2.3
                         {"reactive_power.total", "3.8"}, // 1.1 + 1.3 + 1.4
                         {"apparent_power.total", "8.3"}, // hypot(7.4, 3.8)
                         {"kvar_missing", "1.50"}});
    }
    // The first cycle reads the port states.
    expectValues(cycles.first(), {{"output.1", "on"},
                                  {"output.2", "off"},
                                  {"output.3", "on"},
                                  {"output.12", "off"},
                                  {"alarm", "on"}});
}

TEST_F(CliReadTest, NativeSinglePhaseControllerAndGroupOneAnalyzer) {
    // Not const, so that std::tie can reuse rc and cycles for the second instrument below.
    auto [rc, cycles] =
        read(QStringLiteral("QV7100R"), QStringLiteral("007101"), QStringLiteral("bus"), 1);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(cycles.size(), 1);
    // P 3, set-point 0.6: missing = 5 - sqrt(5^2 - 3^2) = 1.
    expectValues(cycles[0], {{"voltage.R", "220.5"},
                             {"current.R", "12.5"},
                             {"active_power.R", "3.0"},
                             {"apparent_power.R", "5.8"},
                             {"reactive_power.R", "5.0"},
                             {"power_factor.R", "-0.60"},
                             {"kvar_missing", "1.00"}});
    // A single-phase controller reports only phase R.
    EXPECT_FALSE(cycles[0].contains(QStringLiteral("voltage.S")));

    std::tie(rc, cycles) =
        read(QStringLiteral("QV3100C"), QStringLiteral("003101"), QStringLiteral("bus"), 1);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(cycles.size(), 1);
    // states = 110000 with outputs = 6 gives outputs 1 and 2 on and outputs 3 to 6 off; a31 sets
    // no alarm, so the alarm reads off.
    expectValues(cycles[0], {{"voltage.R", "127.1"},
                             {"voltage.T", "380.5"}, // the high voltage
                             {"current.R", "5.0"},
                             {"output.1", "on"},
                             {"output.2", "on"},
                             {"output.3", "off"},
                             {"output.6", "off"},
                             {"alarm", "off"}});
    EXPECT_FALSE(cycles[0].contains(QStringLiteral("output.7"))) << "six outputs reported";
}

TEST_F(CliReadTest, ModbusMeterWithTransformersAndDemands) {
    const auto [rc, cycles] =
        read(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"), 3);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(cycles.size(), 3);
    // Each of the three cycles must read the same pinned values; the demand entries follow the
    // order of the configured list, so 14, 8, 12, 18, 16, 20, 18 and 22 map to active, reactive,
    // active average, active maximum, apparent average, apparent maximum, and the previous month's
    // active and apparent maxima.
    for (const QJsonObject& o : cycles) {
        expectValues(o, {{"voltage.R", "220.5"},
                         {"voltage.S", "221.0"},
                         {"current.R", "12.50"},
                         {"current.T", "12.00"},
                         {"power_factor.R", "+0.919"}, // 942 / 1024
                         {"power_factor.S", "1.000"},  // the text form, trimmed
                         {"power_factor.T", "-0.500"},
                         {"active_power.R", "2.5"},
                         {"active_power.S", "2.6"},
                         {"reactive_power.S", "1.3"}, // 1.25 rounds up
                         {"apparent_power.T", "2.5"},
                         {"active_power.total", "7.4"},
                         {"reactive_power.total", "3.8"}, // 3.75
                         {"frequency", "60.3"},           // 60.25
                         {"active_energy", "1000"},
                         {"reactive_energy", "800"},
                         {"demand.active", "14"},
                         {"demand.reactive", "8"},
                         {"demand.active_average", "12"},
                         {"demand.active_maximum", "18"},
                         {"demand.apparent_average", "16"},
                         {"demand.apparent_maximum", "20"},
                         {"demand.active_maximum_previous_month", "18"},
                         {"demand.apparent_maximum_previous_month", "22"},
                         {"demand.monitor", "14.0"}, // the demand it measured
                         {"kvar_missing", "4.00"},
                         {"kvar_excess", "1.00"},
                         {"output.1", "on"},
                         {"output.2", "off"},
                         {"output.3", "on"}});
    }
    // The alarm relay is read with the port refresh of the third cycle.
    EXPECT_FALSE(cycles[0].contains(QStringLiteral("alarm")));
    // The first cycle has no alarm key, while the third reports the alarm as off.
    expectValues(cycles[2], {{"alarm", "off"}});
}

TEST_F(CliReadTest, ModbusSinglePhaseAnalyzerAndTextFormat) {
    // Leaves out --format and --cycles, so the output is text of one cycle, made of key: value
    // lines.
    const auto r = cli({QStringLiteral("read"), QStringLiteral("QV3500C"), QStringLiteral("003501"),
                        QStringLiteral("--port"), m_sim.location(QStringLiteral("mb")),
                        QStringLiteral("--shrink"), QStringLiteral("10")});
    ASSERT_EQ(r.first, 0) << qPrintable(r.second);
    // 230 V prints as 230.0, 8 A as 8.00 and the power factor 0.5 as +0.500; 1.75 kW comes out as
    // 1.8 both for phase R and for the total.
    for (const char* line : {"cycle: 1\n", "read: yes\n", "voltage.R: 230.0\n", "current.R: 8.00\n",
                             "active_power.R: 1.8\n", // 1.75
                             "active_power.total: 1.8\n", "power_factor.R: +0.500\n"}) {
        EXPECT_TRUE(r.second.contains(QLatin1String(line))) << line << qPrintable(r.second);
    }
    // A single-phase analyzer reports no phase S.
    EXPECT_FALSE(r.second.contains(QStringLiteral("voltage.S")));
}

TEST_F(CliReadTest, OptionsItCannotTakeAreUsageErrors) {
    const std::pair<QStringList, const char*> cases[] = {
        {{QStringLiteral("--cycles")}, "option --cycles needs a value"},
        {{QStringLiteral("--cycles"), QStringLiteral("0")}, "bad value for --cycles: 0"},
        {{QStringLiteral("--format"), QStringLiteral("xml")}, "bad value for --format: xml"},
        {{QStringLiteral("--interval"), QStringLiteral("-1")}, "bad value for --interval: -1"},
        {{QStringLiteral("--colour"), QStringLiteral("red")}, "unknown option --colour"},
        {{QStringLiteral("--shrink"), QStringLiteral("x")}, "bad value for --shrink: x"},
    };
    // Each case runs its own process without --yes or --port; a usage error must end with exit
    // code 2 and put its message on standard error.
    for (const auto& [options, message] : cases) {
        QProcess p;
        p.start(SimProcess::cliPath(),
                QStringList{QStringLiteral("--data"), m_data, QStringLiteral("read"),
                            QStringLiteral("QV7450R"), QStringLiteral("074501")} +
                    options);
        // Asserted so that a run that never finishes ends the test instead of being checked for
        // its exit code.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2) << message;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(message))) << message << "\n" << qPrintable(err);
    }
}

TEST_F(CliReadTest, ExitStatusIsOneWhenACycleWasNotRead) {
    // The simulator's control channel is told to silence m74, so the meter stops answering; the
    // reply must begin with "ok".
    ASSERT_TRUE(m_sim.control(QStringLiteral("fault m74 silence")).startsWith(u"ok"));
    const auto [rc, cycles] =
        read(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"), 2);
    // Exit code 1 marks a run in which a cycle was not read, as opposed to 2 for a usage error.
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(cycles.size(), 1) << "a failed identification stops polling";
    expectValues(cycles[0], {{"read", "no"}});
    // The failed cycle says why in a non-empty failure text and carries no measures.
    EXPECT_FALSE(cycles[0].value(QStringLiteral("failure")).toString().isEmpty());
    EXPECT_FALSE(cycles[0].contains(QStringLiteral("voltage.R")));
}

} // namespace
