// The simulator's instrument models in-process: faults, clock, configuration,
// and the ModBus answers that libmodbus cannot provoke.
#include "sim/FaultSet.h"
#include "sim/GatewayUnit.h"
#include "sim/ModbusInstrument.h"
#include "sim/SimClock.h"
#include "sim/SimConfig.h"

#include <gtest/gtest.h>

namespace {

using namespace qvsim;

// Fault entries are separated by commas or spaces, and describe() writes them back joined by
// commas. A parameter is kept as text, leading zeros included.
TEST(FaultSet, ParsesNamesParametersAndCounts) {
    QString error;
    auto set = FaultSet::parse(QStringLiteral("badcrc*2, exception:3 other:000777 clockoffset:-30"),
                               &error);
    ASSERT_TRUE(set) << qPrintable(error);
    EXPECT_EQ(set->describe(), QStringLiteral("badcrc*2,exception:3,other:000777,clockoffset:-30"));
    // "*2" allows exactly two takes; the third finds nothing left.
    EXPECT_TRUE(set->take(FaultKind::BadCrc));
    EXPECT_TRUE(set->take(FaultKind::BadCrc));
    EXPECT_FALSE(set->take(FaultKind::BadCrc)); // used up
    // take hands back the matched entry, so its parameter can be read from the result.
    EXPECT_EQ(set->take(FaultKind::Exception)->param, QStringLiteral("3"));
    EXPECT_TRUE(set->take(FaultKind::Exception)); // no count: for ever
    EXPECT_FALSE(set->has(FaultKind::Silence));
}

// "@2" lets the fault skip two takes before it starts, and "*1" then allows it once. has() is
// false while it waits, and the wait of one entry does not hold back the others.
TEST(FaultSet, AWaitingFaultLetsItsAnswersByFirst) {
    auto set = FaultSet::parse(QStringLiteral("exception:4*1@2 busy"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->describe(), QStringLiteral("exception:4*1@2,busy"));
    EXPECT_FALSE(set->has(FaultKind::Exception)); // not started yet
    EXPECT_FALSE(set->take(FaultKind::Exception));
    EXPECT_FALSE(set->take(FaultKind::Exception));
    // Each of the two takes above used up one step of the wait, so this third take fires.
    EXPECT_EQ(set->take(FaultKind::Exception)->param, QStringLiteral("4")); // the third
    EXPECT_FALSE(set->take(FaultKind::Exception));                          // used up
    EXPECT_TRUE(set->take(FaultKind::Busy));                                // others did not wait
}

TEST(FaultSet, RefusesUnknownNamesAndMissingNumbers) {
    // Rejected in turn: an unknown name, a parameter that is not a number, a clockoffset with no
    // value, a "*" or "@" with no number, a count that is not a number, and a start delay on cut
    // or clockoffset.
    for (const char* bad : {"gremlins", "exception:x", "clockoffset", "silence*", "busy:1:2*x",
                            "busy@", "cut:2@1", "clockoffset:5@1"}) {
        QString error;
        EXPECT_FALSE(FaultSet::parse(QLatin1String(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // Empty text is not an error: it parses to an empty set.
    EXPECT_TRUE(FaultSet::parse(QString())->isEmpty());
}

// Fields set one at a time are held until they make a valid date together. For example, day 31
// cannot exist in February, but it is applied once month 12 arrives. Year 27 is a two-digit year
// and gives 2027.
TEST(SimClock, FieldsWrittenOneByOneLandOnTheWholeDate) {
    SimClock clock;
    clock.setTo(QDateTime(QDate(2026, 2, 10), QTime(10, 0, 0)));
    // 31 cannot stand in February: it waits for the month.
    ASSERT_TRUE(clock.setField(SimClock::Day, 31));
    ASSERT_TRUE(clock.setField(SimClock::Month, 12));
    ASSERT_TRUE(clock.setField(SimClock::Year, 27));
    ASSERT_TRUE(clock.setField(SimClock::Hour, 23));
    ASSERT_TRUE(clock.setField(SimClock::Minute, 59));
    ASSERT_TRUE(clock.setField(SimClock::Second, 55));
    const QDateTime expected(QDate(2027, 12, 31), QTime(23, 59, 55));
    // The clock keeps running while the test executes, so up to one second of drift is allowed.
    EXPECT_LE(std::abs(clock.now().secsTo(expected)), 1);
    // Out-of-range values are refused and leave the date unchanged, as the second comparison below
    // checks.
    EXPECT_FALSE(clock.setField(SimClock::Hour, 24));
    EXPECT_FALSE(clock.setField(SimClock::Month, 0));
    EXPECT_LE(std::abs(clock.now().secsTo(expected)), 1);
}

TEST(SimClock, RunsOnFromWhereItWasSet) {
    SimClock clock;
    // An offset of -3 600 000 ms puts the clock one hour behind the system time.
    clock.setOffsetMs(-3600 * 1000);
    EXPECT_LE(std::abs(clock.now().secsTo(QDateTime::currentDateTime().addSecs(-3600))), 1);
    // The Year field holds only the last two digits of the year.
    EXPECT_EQ(clock.field(SimClock::Year), clock.now().date().year() % 100);
}

// Section headers may be written "[link bus]" or "[link:gw]". Keys are matched without regard to
// case, so "Type" is read as "type". A ';' starts a comment, whether at the start of a line or
// after a value.
TEST(SimConfig, SectionsKeysCommentsAndOverrides) {
    QString error;
    auto config = SimConfig::parse(QStringLiteral("; demo\n[link bus]\nType = PTY ; the line\n"
                                                  "[link:gw]\ntype=gateway\n"
                                                  "[meter]\nlink = bus\nhr.42 = 3\n"),
                                   &error);
    ASSERT_TRUE(config) << qPrintable(error);
    // An override is "section.key=value"; a link section is named as "link:name".
    ASSERT_TRUE(config->apply(QStringLiteral("meter.faults=badcrc*1,busy"), &error));
    ASSERT_TRUE(config->apply(QStringLiteral("link:bus.speed=9"), &error));
    // An override for a section that does not exist creates a new instrument. Only the first dot
    // separates the section, so the key here is "hr.7".
    ASSERT_TRUE(config->apply(QStringLiteral("extra.hr.7=1"), &error));
    // Text with no '=' is refused.
    EXPECT_FALSE(config->apply(QStringLiteral("novalue"), &error));
    ASSERT_EQ(config->links().size(), 2);
    EXPECT_EQ(config->links().at(0).value(QStringLiteral("type")), QStringLiteral("PTY"));
    EXPECT_EQ(config->links().at(0).value(QStringLiteral("speed")), QStringLiteral("9"));
    EXPECT_EQ(config->links().at(1).name, QStringLiteral("gw"));
    ASSERT_EQ(config->instruments().size(), 2);
    EXPECT_EQ(config->instruments().at(0).value(QStringLiteral("faults")),
              QStringLiteral("badcrc*1,busy"));
    EXPECT_EQ(config->instruments().at(0).value(QStringLiteral("hr.42")), QStringLiteral("3"));
    EXPECT_EQ(config->instruments().at(1).value(QStringLiteral("hr.7")), QStringLiteral("1"));
}

// The fifth value is the ModBus address 5, which matches the leading 05 of every request in the
// cases below.
InstrumentIdentity meter() {
    return {QStringLiteral("m"), QStringLiteral("QV3500C"), QStringLiteral("2.20"),
            QStringLiteral("000042"), 5};
}

struct PduCase {
    const char* request;  // hex PDU
    const char* expected; // hex answer PDU
};

class ModbusAnswers : public ::testing::TestWithParam<PduCase> {};

// Each case starts from a fresh instrument with holding register 1 set to 0x1234 and coil 9 set.
// The request and answer are written as hex with the unit address first.
TEST_P(ModbusAnswers, AnswerPdu) {
    ModbusInstrument m(meter());
    m.setValue(ModbusInstrument::Table::Holding, 1, 0x1234);
    m.setValue(ModbusInstrument::Table::Coil, 9, 1);
    const SimReply r = m.answer(QByteArray::fromHex(GetParam().request));
    ASSERT_FALSE(r.silent);
    EXPECT_EQ(r.payload.toHex(), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusAnswers,
    ::testing::Values(PduCase{"050300010002", "0503041234"
                                              "0000"},
                      PduCase{"050300000000", "058303"},       // quantity 0
                      PduCase{"05030000007e", "058303"},       // quantity 126
                      PduCase{"0503ffff0002", "058302"},       // past the last address
                      PduCase{"050100080003", "05010102"},     // coil 9 is bit 1
                      PduCase{"05050003ff00", "05050003ff00"}, // echo
                      PduCase{"050500031234", "058503"},       // coil value not FF00/0000
                      PduCase{"0506001b003c", "058603"},       // second 60
                      PduCase{"0507", "058701"},               // unknown function
                      PduCase{"0503000100", "058301"}));       // malformed request

TEST(ModbusInstrument, BroadcastsAndSilenceGetNoAnswer) {
    ModbusInstrument m(meter());
    // Unit address 0 is the ModBus broadcast, which is carried out but never answered.
    EXPECT_TRUE(m.answer(QByteArray::fromHex("000600010002")).silent);
    // "silence*1" drops one answer, after which the instrument answers again.
    m.setFaults(*FaultSet::parse(QStringLiteral("silence*1")));
    EXPECT_TRUE(m.answer(QByteArray::fromHex("050300010001")).silent);
    EXPECT_FALSE(m.answer(QByteArray::fromHex("050300010001")).silent);
}

TEST(ModbusInstrument, ClockOffsetFaultMovesTheClockRegisters) {
    ModbusInstrument m(meter());
    m.setFaults(*FaultSet::parse(QStringLiteral("clockoffset:7200")));
    const QDateTime expected = QDateTime::currentDateTime().addSecs(7200);
    // Holding register 25 carries the hour, shifted by the two-hour offset.
    EXPECT_EQ(m.value(ModbusInstrument::Table::Holding, 25), expected.time().hour());
}

// The list follows the callback: register 100 holds the number of connected instruments (2), the
// next registers hold their addresses in order, and a register past the end reads 0.
TEST(GatewayUnit, ListFollowsTheInstrumentsAndTheMacIsReadOnly) {
    QList<int> connected{4, 9};
    GatewaySettings s;
    // Set before construction so the settings take effect when the gateway is built.
    s.rebuildMs = 0;
    GatewayUnit g({QStringLiteral("gw"), QStringLiteral("QV4500T"), QStringLiteral("1.00"),
                   QStringLiteral("000001"), 250},
                  s, [&connected] { return connected; });
    const auto hr = ModbusInstrument::Table::Holding;
    EXPECT_EQ(g.value(hr, 100), 2);
    EXPECT_EQ(g.value(hr, 102), 9);
    EXPECT_EQ(g.value(hr, 103), 0);
    EXPECT_EQ(g.value(hr, 6), 200);
    // A write to register 0x0010 is refused with exception 03.
    EXPECT_EQ(g.answer(QByteArray::fromHex("fa0600100001")).payload.toHex(), QByteArray("fa8603"));
    // New settings read back at once but take effect with coil 0.
    EXPECT_FALSE(g.answer(QByteArray::fromHex("fa060006000b")).silent);
    EXPECT_EQ(g.value(hr, 6), 11);
    EXPECT_EQ(g.applied().ip[3], 200);
    EXPECT_FALSE(g.answer(QByteArray::fromHex("fa050000ff00")).silent);
    EXPECT_EQ(g.applied().ip[3], 11);
}

} // namespace
