// The parameter exchanges in-process against the real qvsim over its
// pseudo-terminals, for every native model group and for ModBus: what is read,
// exactly which commands or registers a send writes, and what a refused or
// dropped write leaves behind.
#include "programming/ProgrammingSession.h"

#include "comm/CommFixture.h"
#include "core/Texts.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::programming;
using qvtest::SimProcess;

// Two pseudo-terminal links: five native instruments share bus, and the ModBus controller alone
// uses mb. The param.Pxx and hr.N entries seed starting values that the tests read back. g1's
// P04=900 reads as set point 90, and mb's hr.7 and hr.2110 give parameters 6 and 29.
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

[g1]
link = bus
ref = QV3100C
firmware = 2.20
serial = 003101
param.P04 = 900
param.P05 = 4

[ext]
link = bus
ref = QV3200C
firmware = 4.10
serial = 003201

[g2]
link = bus
ref = QV3300C
firmware = 1.00
serial = 003301
param.P05 = 3

[g3]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
param.P10 = 110

[g4]
link = bus
ref = QV7100R
firmware = 2.00
serial = 007101
param.P03 = 15

[mb]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
hr.7 = 90
nominal = 220
ct = 500
setpoint = 0.92
hr.2110 = 20
)";

// ref and serie repeat the ref and serial of the configuration section named by name.
struct Instrument {
    const char* name; // section in the configuration
    const char* ref;
    const char* serie;
    int protocol;
    bool portable;
    int saidas;
    bool alarmesP;
};

const Instrument kInstruments[] = {
    {"g1", "QV3100C", "003101", 1, false, 12, true},
    {"ext", "QV3200C", "003201", 1, false, 12, true},
    {"g2", "QV3300C", "003301", 1, true, 0, false},
    {"g3", "QV7200R", "007201", 1, false, 12, true},
    {"g4", "QV7100R", "007101", 1, false, 6, true},
    {"mb", "QV7450R", "074501", 2, false, 12, true},
};

// An unknown name falls back to the first entry, so a misspelt name quietly opens g1.
const Instrument& instrument(const char* name) {
    for (const Instrument& i : kInstruments) {
        if (qstrcmp(i.name, name) == 0) {
            return i;
        }
    }
    return kInstruments[0];
}

class ProgrammingSessionTest : public qvtest::CommFixture {
protected:
    // A new simulator starts for each test, so every write list below begins empty.
    void SetUp() override {
        CommFixture::SetUp();
        ASSERT_TRUE(m_sim.start(m_simDir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
    }

    // ModBus instruments use address 7, matching the mb section, and native ones use 0. The shared
    // comm state is pointed at the right link before the session is built. EXPECT is used instead
    // of ASSERT because gtest's ASSERT needs a void function.
    std::unique_ptr<ProgrammingSession> open(const char* name) {
        const Instrument& i = instrument(name);
        ProgInstrument in;
        in.ref = QString::fromLatin1(i.ref);
        in.serie = QString::fromLatin1(i.serie);
        in.protocol = i.protocol;
        in.address = i.protocol == 2 ? 7 : 0;
        in.medium = QStringLiteral("S");
        in.speedCode = 9;
        in.model.ref = in.ref;
        in.model.protocol = i.protocol;
        in.model.portable = i.portable;
        in.model.saidas = i.saidas;
        in.model.alarmesP = i.alarmesP;
        in.model.coletaReg = true;
        // Each open re-points the one shared serial device, so a test that opens several
        // instruments depends on this assignment coming before each session.
        qv::commState().serialDevice = m_sim.location(i.protocol == 1 ? "bus" : "mb");
        auto s = std::make_unique<ProgrammingSession>(in, &m_panels);
        QString message;
        EXPECT_TRUE(s->select(&message)) << qPrintable(message);
        EXPECT_TRUE(s->identify(&message)) << qPrintable(message);
        EXPECT_TRUE(s->receive(&message)) << qPrintable(message);
        return s;
    }

    // Every write the simulated instrument received, with its outcome.
    QStringList writes(const char* name) {
        const QString line =
            m_sim.control(QStringLiteral("params %1 writes").arg(QLatin1String(name)));
        const QString list = line.section(QStringLiteral("writes="), 1);
        // Splitting an empty string would give one empty item, so an answer without writes maps to
        // an empty list.
        return list.isEmpty() ? QStringList{} : list.split(u'|');
    }

    qvtest::TempDir m_simDir;
    SimProcess m_sim;
    qvtest::RecordingPanels m_panels;
};

struct SendCase {
    const char* instrument;
    QList<QPair<int, int>> changes; // parameter, new value
    QStringList expected;           // the writes, in order
};

class ProgrammingSendTest : public ProgrammingSessionTest,
                            public ::testing::WithParamInterface<SendCase> {};

// k changed parameters give exactly their writes, the values read back are
// the new ones, and a second send finds nothing to change.
TEST_P(ProgrammingSendTest, WritesExactlyTheChangedParameters) {
    const SendCase& c = GetParam();
    auto s = open(c.instrument);
    ASSERT_TRUE(s->hasRead());
    // Starting from the values just read makes the only differences the listed changes.
    ParameterSet wanted = s->instrumentSet();
    QList<int> ids;
    for (const auto& [id, v] : c.changes) {
        ASSERT_TRUE(available(id, s->model())) << id;
        // A change to the value already held would produce no write, and the exact expected list
        // would then be wrong.
        ASSERT_NE(wanted.value(id, -1), v) << "parameter " << id << " must change";
        wanted.set(id, v);
        ids << id;
    }
    const WriteReport r = s->send(wanted);
    EXPECT_TRUE(r.complete()) << qPrintable(r.message());
    // The report lists ids in write order, so each case lists its changes in that order.
    EXPECT_EQ(r.written, ids);
    EXPECT_EQ(r.message(), qv::Texto(5225));
    QStringList expected;
    for (const QString& w : c.expected) {
        expected << w + QStringLiteral(" ok");
    }
    EXPECT_EQ(writes(c.instrument), expected);

    QString message;
    ASSERT_TRUE(s->receive(&message)) << qPrintable(message);
    for (const auto& [id, v] : c.changes) {
        EXPECT_EQ(s->instrumentSet().value(id, -1), v) << "read back " << id;
    }
    // After the receive, the instrument's set already equals wanted, so this send must find
    // nothing and write nothing.
    const WriteReport again = s->send(wanted);
    EXPECT_TRUE(again.nothingChanged);
    EXPECT_EQ(again.message(), QStringLiteral("Sem alterações."));
    EXPECT_EQ(writes(c.instrument).size(), expected.size()) << "nothing more was sent";
}

INSTANTIATE_TEST_SUITE_P(
    PerGroupAndProtocol, ProgrammingSendTest,
    ::testing::Values(
        SendCase{"g1", {{3, 92}, {6, 85}, {15, 25}}, {"P04920", "P0685", "P150125"}},
        SendCase{"ext", {{12, 40}, {47, 20}, {kHarmonic, 2}}, {"P22040", "P2420", "P2100"}},
        SendCase{"g2", {{0, 254}, {kSequence, 5}}, {"P01254", "P1605"}},
        SendCase{"g3", {{8, 130}, {11, 15}}, {"P10130", "P1115"}},
        SendCase{"g4", {{0, 127}, {4, 30}}, {"P01127", "P030030"}},
        SendCase{"mb", {{3, 95}, {29, 30}, {kSequence, 3}}, {"3=95", "2110=30", "2103=3"}}),
    [](const auto& info) { return std::string(info.param.instrument); });

TEST_F(ProgrammingSessionTest, ReadsWhatTheInstrumentHolds) {
    auto g1 = open("g1");
    EXPECT_EQ(g1->model().version, QStringLiteral("2.20"));
    // The model version is not set in open. It comes from what identify read, here firmware 2.20.
    EXPECT_EQ(g1->instrumentSet().value(kSetPoint), 90);
    EXPECT_EQ(g1->instrumentSet().value(kBankCount), 4);
    EXPECT_EQ(g1->instrumentSet().value(29), 20); // 10 KVAr in half steps
    auto g4 = open("g4");
    // This is the value seeded by param.P03 = 15 in the g4 section.
    EXPECT_EQ(g4->instrumentSet().value(kRecordInterval), 15);
    auto mb = open("mb");
    EXPECT_EQ(mb->instrumentSet().value(6), 90);
    EXPECT_EQ(mb->instrumentSet().value(29), 20);
    EXPECT_EQ(mb->instrumentSet().value(kBankCount), 12);
}

// A bank set goes out whole, once, however many of its banks changed.
TEST_F(ProgrammingSessionTest, NativeBankRestTimesGoOutAsOneSet) {
    auto s = open("g2");
    ParameterSet wanted = s->instrumentSet();
    wanted.set(18, 90);
    wanted.set(19, 60);
    const WriteReport r = s->send(wanted);
    ASSERT_TRUE(r.complete()) << qPrintable(r.message());
    EXPECT_EQ(writes("g2"), (QStringList{"T01180 ok", "T02090 ok", "T03060 ok"}));
}

struct FaultCase {
    const char* instrument;
    const char* verb; // refuse or drop
    const char* spec;
    int failedId;
    int failedValue;
    int goodId;
    int goodValue;
    QStringList expected;
};

class ProgrammingFaultTest : public ProgrammingSessionTest,
                             public ::testing::WithParamInterface<FaultCase> {};

// A refused or dropped write is no completion: the report names what was and
// was not written and the instrument's values keep the old one.
TEST_P(ProgrammingFaultTest, PartialWriteIsReportedAndNotKept) {
    const FaultCase& c = GetParam();
    auto s = open(c.instrument);
    const int before = s->instrumentSet().value(c.failedId);
    // The fault is armed through the simulator's control channel after the read, so it affects
    // only the send.
    m_sim.control(
        QStringLiteral("params %1 %2 %3")
            .arg(QLatin1String(c.instrument), QLatin1String(c.verb), QLatin1String(c.spec)));
    ParameterSet wanted = s->instrumentSet();
    wanted.set(c.failedId, c.failedValue);
    wanted.set(c.goodId, c.goodValue);
    const WriteReport r = s->send(wanted);
    EXPECT_FALSE(r.complete());
    // In the mb refuse case the failing write is the second one, so a failure must not hide a
    // write that already went out.
    EXPECT_EQ(r.failed, QList<int>{c.failedId});
    EXPECT_EQ(r.written, QList<int>{c.goodId});
    EXPECT_TRUE(r.message().startsWith(qv::Texto(20300))) << qPrintable(r.message());
    EXPECT_TRUE(r.message().contains(parameterDef(c.failedId)->name));
    // No receive follows, so send itself keeps the old value for a failed id and stores the new
    // one for a written id.
    EXPECT_EQ(s->instrumentSet().value(c.failedId), before);
    EXPECT_EQ(s->instrumentSet().value(c.goodId), c.goodValue);
    EXPECT_EQ(writes(c.instrument), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    RefusedAndDropped, ProgrammingFaultTest,
    ::testing::Values(
        FaultCase{"g3", "refuse", "P10", 8, 130, 9, 5, {"P10130 refused", "P0805 ok"}},
        FaultCase{"g4",
                  "drop",
                  "P01",
                  0,
                  254,
                  3,
                  85,
                  {"P01254 dropped", "P01254 dropped", "P01254 dropped", "P04850 ok"}},
        FaultCase{"mb", "refuse", "2110", 29, 30, 3, 95, {"3=95 ok", "2110=30 refused"}},
        FaultCase{"mb",
                  "drop",
                  "3",
                  3,
                  95,
                  29,
                  30,
                  {"3=95 dropped", "3=95 dropped", "3=95 dropped", "2110=30 ok"}}),
    [](const auto& info) { return std::string(info.param.instrument) + "_" + info.param.verb; });

// A value outside the map never leaves the program.
TEST_F(ProgrammingSessionTest, OutOfRangeValueSendsNothing) {
    // Bank value 300 is above the 251 maximum. The legal change to parameter 3 is held back as
    // well, because checking refuses the whole send before any write.
    auto s = open("mb");
    ParameterSet wanted = s->instrumentSet();
    wanted.set(3, 95);
    wanted.set(29, 300);
    const WriteReport r = s->send(wanted);
    EXPECT_FALSE(r.complete());
    EXPECT_TRUE(r.written.isEmpty());
    EXPECT_TRUE(r.message().contains(QStringLiteral("bank1_kvar"))) << qPrintable(r.message());
    EXPECT_TRUE(writes("mb").isEmpty());
}

} // namespace
