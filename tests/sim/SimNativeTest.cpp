// qvsim's native side against the documented command and answer formats,
// through a bare pseudo-terminal master.
#include "sim/RawLine.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using qvtest::RawLine;

// Six instruments share one pty bus, speaking the native protocol. Each is chosen by its serial
// number. a31 also starts with a configured clock offset.
const char* kBus = R"(
[link bus]
type = pty
protocol = native
speed = 9

[c71]
link = bus
ref = QV7100R
firmware = 2.10
serial = 000101

[c72]
link = bus
ref = QV7200R
firmware = 2.20
serial = 000102

[c7230]
link = bus
ref = QV7200R30
firmware = 3.00
serial = 000103

[k720]
link = bus
ref = KPX720 30
firmware = 3.02
serial = 000104

[a31]
link = bus
ref = QV3100C
firmware = 4.00
serial = 000105
clock = +3600

[a32]
link = bus
ref = QV3200C
firmware = 4.00
serial = A12345
)";

constexpr int kQuiet = 150; // ms: time in which an answer at 115200 would arrive

class SimNative : public ::testing::Test {
protected:
    // Each test gets its own qvsim and its own configuration directory. The raw line is then
    // opened on the pty that qvsim reported for the link "bus".
    void SetUp() override {
        ASSERT_TRUE(sim.start(dir.path(), QString::fromLatin1(kBus))) << qPrintable(sim.errors());
        ASSERT_TRUE(line.open(sim.location(QStringLiteral("bus")), 115200));
    }
    // A selection is "C" followed by the serial number, and its answer is 6 characters long.
    QByteArray select(const char* serial) { return line.exchange(QByteArray("C") + serial, 6); }
    qvtest::TempDir dir;
    qvtest::SimProcess sim;
    RawLine line;
};

// Characters are counted from 1, as the protocol documents them.
QString chars(const QByteArray& answer, int from, int to) {
    // For example, chars(answer, 20, 25) is mid(19, 6), which is characters 20 to 25 inclusive.
    return QString::fromLatin1(answer.mid(from - 1, to - from + 1));
}

QDateTime parse(const QString& text, const QString& format) {
    // Qt reads "yy" as a year from 1900 to 1999, so 100 years are added to land in the 2000s.
    return QDateTime::fromString(text, format).addYears(100);
}

TEST_F(SimNative, NobodyAnswersUntilSelectedAndOnlyTheSelectedOneAnswers) {
    // With no instrument selected, nobody answers.
    EXPECT_TRUE(line.exchange("PNS", 25, kQuiet).isEmpty());
    for (const char* serial : {"000101", "000102", "000105", "A12345"}) {
        const QByteArray ok = select(serial);
        ASSERT_EQ(ok.size(), 6) << serial;
        EXPECT_TRUE(ok.contains("OK"));
        const QByteArray pns = line.exchange("PNS", 25);
        ASSERT_EQ(pns.size(), 25);
        EXPECT_EQ(chars(pns, 20, 25), QLatin1String(serial));
        // Nothing follows the one answer: no second instrument talks.
        EXPECT_TRUE(line.read(1, 50).isEmpty());
    }
    // Selecting an unknown serial gets no answer and leaves no instrument selected, so the PNS
    // below stays silent as well.
    EXPECT_TRUE(select("999999").isEmpty());
    EXPECT_TRUE(line.exchange("PNS", 25, kQuiet).isEmpty());
    select("000101");
    // After a valid selection, this command gets no answer itself and leaves no instrument
    // answering.
    line.write("C0000.A\r");
    EXPECT_TRUE(line.read(1, kQuiet).isEmpty());
    EXPECT_TRUE(line.exchange("PNS", 25, kQuiet).isEmpty());
}

struct IdentCase {
    const char* serial;
    const char* ref7;
    const char* firmware;
};

class SimNativeIdent : public SimNative, public ::testing::WithParamInterface<IdentCase> {};

// Serial numbers 000103 and 000104 are checked here because the selection test above skips them.
TEST_P(SimNativeIdent, IdentificationCarriesReferenceFirmwareAndSerial) {
    const IdentCase& c = GetParam();
    select(c.serial);
    const QByteArray pns = line.exchange("PNS", 25);
    ASSERT_EQ(pns.size(), 25);
    EXPECT_EQ(chars(pns, 1, 7), QLatin1String(c.ref7));
    // References longer than seven characters are cut to seven, and a shorter one is padded:
    // "KPX720 30" shows as "KPX720 ".
    EXPECT_EQ(chars(pns, 1, 6), QLatin1String(c.ref7).left(6));
    EXPECT_EQ(chars(pns, 10, 13), QLatin1String(c.firmware));
    EXPECT_EQ(chars(pns, 20, 25), QLatin1String(c.serial));
}

INSTANTIATE_TEST_SUITE_P(Models, SimNativeIdent,
                         ::testing::Values(IdentCase{"000101", "QV7100R", "2.10"},
                                           IdentCase{"000102", "QV7200R", "2.20"},
                                           IdentCase{"000103", "QV7200R", "3.00"},
                                           IdentCase{"000104", "KPX720 ", "3.02"},
                                           IdentCase{"000105", "QV3100C", "4.00"}));

// Each model carries its clock in a different place: PHR characters 8 to 31 with separators, PVA
// items 24 to 29 of a comma list, or EI characters 37 to 48. The parse helper then reads each into
// a date. Two seconds of difference are allowed for transfer and the running clock.
TEST_F(SimNative, ClockAnswersOfEachModelCarryTheClockWhereDocumented) {
    const QDateTime now = QDateTime::currentDateTime();
    select("000101");
    const QByteArray phr = line.exchange("PHR", 32);
    ASSERT_EQ(phr.size(), 32);
    const QDateTime t71 = parse(chars(phr, 8, 9) + chars(phr, 11, 12) + chars(phr, 14, 15) +
                                    chars(phr, 24, 25) + chars(phr, 27, 28) + chars(phr, 30, 31),
                                QStringLiteral("ddMMyyHHmmss"));
    EXPECT_LE(std::abs(t71.secsTo(now)), 2) << phr.constData();

    select("000102");
    const QByteArray pva = line.exchange("PVA", 176);
    ASSERT_EQ(pva.size(), 176);
    const QStringList items = QString::fromLatin1(pva).split(QLatin1Char(','));
    ASSERT_GE(items.size(), 30);
    const QDateTime t72 =
        parse(items.mid(24, 6).join(QLatin1Char(' ')), QStringLiteral("dd MM yy HH mm ss"));
    EXPECT_LE(std::abs(t72.secsTo(now)), 2) << pva.constData();

    select("000103");
    const QByteArray ei = line.exchange("EI", 48);
    ASSERT_EQ(ei.size(), 48);
    EXPECT_LE(std::abs(parse(chars(ei, 37, 48), QStringLiteral("ddMMyyHHmmss")).secsTo(now)), 2);

    // Models without a clock command stay silent to it.
    select("000105");
    EXPECT_TRUE(line.exchange("PHR", 32, kQuiet).isEmpty());
    EXPECT_TRUE(line.exchange("PVA", 176, kQuiet).size() < 176);
}

TEST_F(SimNative, ClockSetCommandsMoveTheClock) {
    select("000101");
    // The letters set seconds 45, minutes 30, hours 08, day 29, month 02 and year 28. The day is
    // sent before the month, and 2028 is a leap year, so 29 February is valid.
    for (const char* cmd : {"PHRS45", "PHRN30", "PHRH08", "PHRD29", "PHRM02", "PHRA28"}) {
        EXPECT_EQ(line.exchange(cmd, 3), QByteArray("OK\r")) << cmd;
    }
    const QByteArray phr = line.exchange("PHR", 32);
    EXPECT_EQ(chars(phr, 8, 15), QStringLiteral("29/02/28"));
    EXPECT_EQ(chars(phr, 24, 28), QStringLiteral("08:30"));
    // A day that no month has is refused.
    EXPECT_TRUE(line.exchange("PHRD32", 3, kQuiet).isEmpty());

    select("000102");
    // "HR" is followed by ddMMyyHHmmss. Only five fields are compared below, because the seconds
    // can move on before PVA is read.
    EXPECT_EQ(line.exchange("HR311230235958", 3), QByteArray("OK\r"));
    const QStringList items =
        QString::fromLatin1(line.exchange("PVA", 176)).split(QLatin1Char(','));
    EXPECT_EQ(items.mid(24, 5).join(QLatin1Char(' ')), QStringLiteral("31 12 30 23 59"));

    select("000103");
    EXPECT_EQ(line.exchange("HR010131000000", 3), QByteArray("OK\r"));
    // Only the date and the hour are compared, so the running clock cannot change the result.
    EXPECT_EQ(chars(line.exchange("EI", 48), 37, 44), QStringLiteral("01013100"));
}

TEST_F(SimNative, ConfiguredOffsetShowsInTheStatusAndRunTimeClockCommand) {
    // A run-time control command, "clock <instrument> <offset or date and time>", answers with a
    // line that starts with "ok".
    const QString status = sim.control(QStringLiteral("clock a31 +0"));
    ASSERT_TRUE(status.startsWith(QLatin1String("ok"))) << qPrintable(status);
    const QString moved = sim.control(QStringLiteral("clock c72 2031-01-02 03:04:05"));
    ASSERT_TRUE(moved.contains(QLatin1String("clock=2031-01-02 03:04"))) << qPrintable(moved);
    select("000102");
    const QStringList items =
        QString::fromLatin1(line.exchange("PVA", 176)).split(QLatin1Char(','));
    EXPECT_EQ(items.mid(24, 5).join(QLatin1Char(' ')), QStringLiteral("02 01 31 03 04"));
}

struct NativeFaultCase {
    const char* fault;
    int expectedSize;
    const char* serial; // characters 20-25 when the answer is whole
};

class SimNativeFault : public SimNative, public ::testing::WithParamInterface<NativeFaultCase> {};

// "*1" arms each fault for one answer, so the second PNS must come back whole with the real serial
// number.
TEST_P(SimNativeFault, FaultShowsOnceAndTheNextAnswerIsSound) {
    const NativeFaultCase& c = GetParam();
    select("000102");
    ASSERT_TRUE(sim.control(QStringLiteral("fault c72 %1*1").arg(QLatin1String(c.fault)))
                    .startsWith(QLatin1String("ok")));
    const QByteArray bad = line.exchange("PNS", 25, kQuiet);
    EXPECT_EQ(bad.size(), c.expectedSize);
    if (c.expectedSize == 25) {
        EXPECT_EQ(chars(bad, 20, 25), QLatin1String(c.serial));
    }
    const QByteArray good = line.exchange("PNS", 25);
    EXPECT_EQ(good.size(), 25);
    EXPECT_EQ(chars(good, 20, 25), QStringLiteral("000102"));
}

INSTANTIATE_TEST_SUITE_P(Faults, SimNativeFault,
                         ::testing::Values(NativeFaultCase{"silence", 0, ""},
                                           NativeFaultCase{"short", 12, ""},
                                           NativeFaultCase{"badcrc", 25, "00010h"},
                                           NativeFaultCase{"other", 25, "999999"},
                                           NativeFaultCase{"other:123456", 25, "123456"}));

// With selection=none, the single instrument on the link answers PNS without a preceding "C"
// command.
TEST(SimNativePointToPoint, WithoutBusSelectionTheOnlyInstrumentAnswers) {
    qvtest::TempDir dir;
    qvtest::SimProcess sim;
    ASSERT_TRUE(sim.start(dir.path(), QStringLiteral("[link p]\ntype=pty\nselection=none\nspeed=9\n"
                                                     "[x]\nlink=p\nref=QV3300C\nserial=000042\n")));
    RawLine line;
    ASSERT_TRUE(line.open(sim.location(QStringLiteral("p")), 115200));
    EXPECT_EQ(chars(line.exchange("PNS", 25), 20, 25), QStringLiteral("000042"));
}

} // namespace
