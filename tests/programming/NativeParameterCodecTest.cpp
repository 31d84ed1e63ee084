// The native parameter commands and "PG" answers, checked against the
// command table and worked examples of the instruments' protocol.
#include "programming/NativeParameterCodec.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::programming;

// Every model built here uses protocol 1 with alarmesP set. The version defaults to "2.00", and
// cases passing "" get an empty version.
ModelInfo native(const char* ref, const char* version = "2.00") {
    ModelInfo m;
    m.ref = QString::fromLatin1(ref);
    m.version = QString::fromLatin1(version);
    m.protocol = 1;
    m.alarmesP = true;
    return m;
}

// `id` is the parameter to encode, while `values` may also fill other ids the command reads, such
// as 16 in the bank cases. An empty `expected` means the model and version give no command for
// that id.
struct CommandCase {
    const char* name;
    const char* ref;
    const char* version;
    int id;
    QList<QPair<int, int>> values; // id, stored value
    QStringList expected;
};

class NativeCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Encodes one id from a set holding only the case's values and compares the command strings in
// order.
TEST_P(NativeCommandTest, BuildsTheInstrumentsCommand) {
    const CommandCase& c = GetParam();
    ParameterSet w;
    for (const auto& [id, v] : c.values) {
        w.set(id, v);
    }
    QStringList got;
    for (const QByteArray& b : native::commandsFor(c.id, w, native(c.ref, c.version))) {
        got << QString::fromLatin1(b);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NativeCommandTest,
    ::testing::Values(
        CommandCase{"InductiveDisabled", "QV3100C", "2.00", 6, {{6, 100}}, {"P0600"}},
        CommandCase{"Inductive92", "QV3300C", "2.00", 6, {{6, 92}}, {"P0692"}},
        CommandCase{"Capacitive92Group3", "QV7200R", "", 7, {{7, 92}}, {"P0792"}},
        CommandCase{"SetPoint92", "QV7100R", "", 3, {{3, 92}}, {"P04920"}},
        CommandCase{"Voltage", "QV7300R", "", 0, {{0, 220}}, {"P01220"}},
        CommandCase{"CtGroup1", "QV3200C", "2.00", 1, {{1, 150}}, {"P020150"}},
        CommandCase{"CtGroup2ThreePhases",
                    "QV3300C",
                    "",
                    1,
                    {{1, 1000}},
                    {"P02R1000", "P02S1000", "P02T1000"}},
        CommandCase{
            "CtQV7200R", "QV7200R", "", 1, {{1, 600}}, {"P02R0600", "P02S0600", "P02T0600"}},
        CommandCase{"CtKPX720", "KPX720 24", "", 1, {{1, 600}}, {"P02R0600"}},
        CommandCase{"CtGroup4", "QV7100R", "", 1, {{1, 25}}, {"P020025"}},
        CommandCase{"IntervalGroup3", "QV7300R", "", 4, {{4, 900}}, {"P210900"}},
        CommandCase{"IntervalGroup4", "QV7100R", "", 4, {{4, 15}}, {"P030015"}},
        CommandCase{"IntervalGroup1None", "QV3100C", "2.00", 4, {{4, 900}}, {}},
        CommandCase{"AlarmGroup4None", "QV7100R", "", 6, {{6, 92}}, {}},
        CommandCase{"OverCurrent150", "QV7200R", "", 8, {{8, 150}}, {"P10150"}},
        CommandCase{"HighVoltage", "QV3100C", "2.00", 9, {{9, 5}}, {"P0805"}},
        CommandCase{"LowVoltage", "QV3100C", "2.00", 10, {{10, 7}}, {"P0907"}},
        CommandCase{"VoltageHarmonic", "QV3100C", "3.00", 11, {{11, 8}}, {"P1108"}},
        CommandCase{"VoltageHarmonicExtended", "QV3100C", "4.00", 11, {{11, 8}}, {"P2308"}},
        CommandCase{"CurrentHarmonicExtended", "QV3200C", "4.10", 13, {{13, 30}}, {"P11030"}},
        CommandCase{"TpExtended", "QV3100C", "4.00", 12, {{12, 40}}, {"P22040"}},
        CommandCase{"TpBeforeExtended", "QV3100C", "3.90", 12, {{12, 40}}, {}},
        CommandCase{"SwitchingTime", "QV3300C", "", 14, {{14, 45}}, {"P03045"}},
        CommandCase{"MaxSwitchingZero", "QV3100C", "2.00", 15, {{15, 0}}, {"P150000"}},
        CommandCase{"MaxSwitching12_5", "QV3100C", "2.00", 15, {{15, 25}}, {"P150125"}},
        CommandCase{"BankCount", "QV3300C", "", 16, {{16, 6}}, {"P0506"}},
        CommandCase{"ThreeBanksRestOfBank2",
                    "QV3100C",
                    "2.00",
                    18,
                    {{16, 3}, {17, 60}, {18, 90}, {19, 120}},
                    {"T01060", "T02090", "T03120"}},
        CommandCase{"BankValue12_5",
                    "QV3300C",
                    "",
                    29,
                    {{16, 2}, {29, 25}, {30, 40}},
                    {"B010125", "B020200"}},
        CommandCase{"CapacitiveShutDown", "QV3100C", "2.00", 41, {{41, 95}}, {"P1295"}},
        CommandCase{"OverVoltageShutDown", "QV3300C", "", 42, {{42, 10}}, {"P1310"}},
        CommandCase{"CurrentHarmonicShutDown", "QV3100C", "2.00", 43, {{43, 25}}, {"P1425"}},
        CommandCase{"Temperature45_5", "QV3100C", "2.00", 44, {{44, 91}}, {"P180455"}},
        CommandCase{"MinimumCurrent", "QV3100C", "4.00", 46, {{46, 12}}, {"P2012"}},
        CommandCase{
            "VoltageHarmonicShutDownExtended", "QV3100C", "4.00", 47, {{47, 20}}, {"P2420"}},
        CommandCase{
            "HarmonicVoltageTicked", "QV3100C", "4.00", kHarmonic, {{kHarmonic, 1}}, {"P2101"}},
        CommandCase{
            "HarmonicCurrentTicked", "QV3100C", "4.00", kHarmonic, {{kHarmonic, 2}}, {"P2100"}},
        CommandCase{"Sequence", "QV3300C", "", kSequence, {{kSequence, 7}}, {"P1607"}},
        CommandCase{"SequenceGroup3None", "QV7200R", "", kSequence, {{kSequence, 7}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "PG" of a group 1 instrument before "4.00": 44 items in 203 characters.
QByteArray groupOneAnswer(int items) {
    // The 44 item texts in answer order. Callers take a prefix of them, so a shorter answer drops
    // items from the end.
    QList<QByteArray> v{"1",    "220",  "500",  "60",   "0.92", "3",    "10.0", "12.5", "25.0",
                        "10.0", "10.0", "10.0", "10.0", "10.0", "10.0", "10.0", "10.0", "10.0",
                        "0.90", "1.00", "10",   "12",   "120",  "8",    "0.95", "10",   "25",
                        "0",    "4",    "60",   "90",   "120",  "180",  "180",  "180",  "180",
                        "180",  "180",  "180",  "180",  "180",  "50.0", "0",    "45.5"};
    QByteArray text;
    // Joins the first `items` texts with commas, with no leading comma before the first.
    for (int i = 0; i < items; ++i) {
        text += (i ? "," : "") + v.at(i);
    }
    // Pads to 201 characters and adds CRLF, giving 203 bytes. leftJustified does not truncate, so
    // a longer text would keep its full length.
    return text.leftJustified(201, ' ') + "\r\n";
}

// All 44 items parse, and the present temperature item clears noTemperature. The expected values
// include scaled ones, such as 92 for id 3 and 91 for id 44 from the final "45.5".
TEST(NativePGTest, GroupOneItemsBecomeParameters) {
    ParameterSet s;
    bool noTemperature = true;
    ASSERT_TRUE(native::parsePG(native("QV3100C"), groupOneAnswer(44), &s, &noTemperature));
    EXPECT_FALSE(noTemperature);
    const QList<QPair<int, int>> expected{
        {0, 220}, {1, 500},       {14, 60}, {3, 92},  {16, 3},   {29, 20},  {30, 25}, {31, 50},
        {6, 90},  {7, 100},       {9, 10},  {10, 12}, {8, 120},  {11, 8},   {41, 95}, {42, 10},
        {43, 25}, {kSequence, 4}, {17, 60}, {18, 90}, {19, 120}, {15, 100}, {44, 91}};
    for (const auto& [id, v] : expected) {
        EXPECT_EQ(s.value(id, -1), v) << "parameter " << id;
    }
}

// With 42 items the parse fails and leaves the set exactly as it was: 127 stays in id 0 and no
// other id appears. This call also omits the noTemperature argument.
TEST(NativePGTest, TooFewItemsChangeNothing) {
    ParameterSet s;
    s.set(0, 127);
    EXPECT_FALSE(native::parsePG(native("QV3100C"), groupOneAnswer(42), &s));
    EXPECT_EQ(s.value(0), 127);
    EXPECT_EQ(s.values().size(), 1);
}

// A group 4 answer has only 8 items. "0025" reads as 25 and "0.85" as 85. The group 1 answer is
// then edited so it keeps 44 items while its temperature item becomes "XXX.X". That sets
// noTemperature and leaves id 44 unset, which the group 4 parse of the same set had not set
// either.
TEST(NativePGTest, GroupFourAndNoTemperatureLimit) {
    ParameterSet s;
    ASSERT_TRUE(native::parsePG(native("QV7100R"), "1,254,0025,0,0030,0.85,0,0\r\n", &s));
    EXPECT_EQ(s.value(0), 254);
    EXPECT_EQ(s.value(1), 25);
    EXPECT_EQ(s.value(4), 30);
    EXPECT_EQ(s.value(3), 85);

    QByteArray answer = groupOneAnswer(44);
    answer.replace(",0,45.5", ",XXX.X,0");
    bool noTemperature = false;
    ASSERT_TRUE(native::parsePG(native("QV3100C"), answer, &s, &noTemperature));
    EXPECT_TRUE(noTemperature);
    EXPECT_FALSE(s.has(44));
}

} // namespace
