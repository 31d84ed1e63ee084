// Ranges, stepped lists, availability per model and the bank sequences, from
// the programming window's parameter table; and the stored parameter text.
#include "programming/ParameterMap.h"
#include "programming/BankSequences.h"
#include "programming/ParameterSet.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::programming;

// Same as the controller used by the file tests, plus relogio.
ModelInfo modbusController() {
    ModelInfo m;
    m.ref = QStringLiteral("QV7450R");
    m.version = QStringLiteral("2.10");
    m.protocol = 2;
    m.saidas = 12;
    m.alarmesP = true;
    m.coletaReg = true;
    m.relogio = true;
    return m;
}

// A protocol 1 meter whose firmware version decides its limits. The tests below treat 2.00 as
// group 1 and 4.00 as extended.
ModelInfo nativeMeter(const char* version) {
    ModelInfo m;
    m.ref = QStringLiteral("QV3100C");
    m.version = QString::fromLatin1(version);
    m.protocol = 1;
    m.saidas = 12;
    m.alarmesP = true;
    m.coletaReg = true;
    return m;
}

struct ValueCase {
    int id;
    int value;
    bool legal;
};

TEST(ParameterMapTest, RangesAndSteps) {
    const ModelInfo mb = modbusController();
    // Nominal and CT values are stepped lists rather than ranges: 220 and 254 pass but 221 does
    // not, and 1200 passes but 1300 does not. Bank 29 runs from 1 to 251. kStartTime rejects 1260
    // because 60 is not a minute, and rejects 2400. The kSequence limit of 22 equals the largest
    // pattern count in BankSequencesTest.
    const ValueCase cases[] = {
        {0, 220, true},
        {0, 221, false},
        {0, 254, true},
        {0, 300, false},
        {1, 1200, true},
        {1, 1300, false},
        {1, 5000, true},
        {1, 6000, false},
        {4, 900, false},
        {4, 600, true},
        {4, 3600, true},
        {3, 79, false},
        {3, 100, true},
        {6, 100, true},
        {41, 100, false},
        {29, 251, true},
        {29, 252, false},
        {29, 0, false},
        {17, 4, false},
        {17, 240, true},
        {16, 12, true},
        {16, 13, false},
        {16, 1, false},
        {2, 247, true},
        {2, 248, false},
        {kStartTime, 1230, true},
        {kStartTime, 1260, false},
        {kStartTime, 2400, false},
        {kSequence, 22, true},
        {kSequence, 23, false},
    };
    for (const ValueCase& c : cases) {
        // An empty result means the value is legal. A non-empty result is the message naming the
        // reason.
        EXPECT_EQ(checkValue(c.id, c.value, mb, 0, 12).isEmpty(), c.legal)
            << "parameter " << c.id << " value " << c.value;
    }
    // Portable ModBus instruments have their own CT list up to 6000.
    ModelInfo portable = mb;
    portable.portable = true;
    EXPECT_TRUE(checkValue(1, 6000, portable).isEmpty());
    // The portable list accepts 6000 but refuses 5000, so it is not the fixed list with a higher
    // top.
    EXPECT_FALSE(checkValue(1, 5000, portable).isEmpty());
    // Extended meters: TP 1..255, harmonic alarms up to 50.
    EXPECT_TRUE(checkValue(12, 255, nativeMeter("4.00")).isEmpty());
    EXPECT_FALSE(checkValue(12, 256, nativeMeter("4.00")).isEmpty());
    EXPECT_FALSE(checkValue(11, 60, nativeMeter("4.00")).isEmpty());
    // The same value of 60 for parameter 11 is refused on firmware 4.00 and accepted on 3.00, so
    // the limit follows the version string.
    EXPECT_TRUE(checkValue(11, 60, nativeMeter("3.00")).isEmpty());
    // "Modo IU" lifts the minimum current to 9999 A.
    EXPECT_FALSE(checkValue(kMinimumCurrent, 300, mb, 0).isEmpty());
    EXPECT_TRUE(checkValue(kMinimumCurrent, 300, mb, 1).isEmpty());
}

TEST(ParameterMapTest, AvailabilityPerModel) {
    const ModelInfo mb = modbusController();
    const ModelInfo g1 = nativeMeter("2.00");
    const ModelInfo ext = nativeMeter("4.00");
    // Group 3 is recognised here with only a reference, protocol 1 and alarmesP, without any
    // version set.
    ModelInfo g3;
    g3.ref = QStringLiteral("QV7200R");
    g3.protocol = 1;
    g3.alarmesP = true;
    struct Case {
        int id;
        bool modbus, group1, extended, group3;
    };
    // Each row gives a parameter id, then its availability on the ModBus, group 1, extended and
    // group 3 models. kCircular, kMode, kMeasureMode and 68 are available on none of these
    // defaults.
    const Case cases[] = {
        {kNominal, true, true, true, true},      {kAddress, true, false, false, false},
        {12, true, false, true, false},          {kRecordInterval, true, false, false, false},
        {5, true, false, false, false},          {6, true, true, true, true},
        {13, true, false, true, false},          {14, false, true, true, false},
        {kBankCount, true, true, true, false},   {29, true, true, true, false},
        {68, false, false, false, false},        {kTemperature, false, true, true, false},
        {57, true, false, false, false},         {kHarmonic, true, false, true, false},
        {kCircular, false, false, false, false}, {58, true, false, false, false},
        {kMode, false, false, false, false},     {kMeasureMode, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(available(c.id, mb), c.modbus) << "ModBus, parameter " << c.id;
        EXPECT_EQ(available(c.id, g1), c.group1) << "group 1, parameter " << c.id;
        EXPECT_EQ(available(c.id, ext), c.extended) << "extended, parameter " << c.id;
        EXPECT_EQ(available(c.id, g3), c.group3) << "group 3, parameter " << c.id;
    }
    // "Modo 2" takes the peak period and harmonic collection away.
    EXPECT_FALSE(available(58, mb, 1));
    EXPECT_FALSE(available(kHarmonic, mb, 1));
    // reg44 and reg2143 at 2 unlock kMode and kMeasureMode. Parameter 81 additionally depends on
    // the fourth argument: it is off with 0 and on with 1.
    ModelInfo withRegisters = mb;
    withRegisters.reg44 = 2;
    withRegisters.reg2143 = 2;
    EXPECT_TRUE(available(kMode, withRegisters));
    EXPECT_TRUE(available(kMeasureMode, withRegisters));
    EXPECT_FALSE(available(81, withRegisters, 0, 0));
    EXPECT_TRUE(available(81, withRegisters, 0, 1));
}

TEST(BankSequencesTest, PatternsPerBankCount) {
    // Entry n-2 is the pattern count for n banks: 4, 8, 10 and 16 for two to five banks, then 22
    // for every count from 6 to 16.
    const int sizes[] = {4, 8, 10, 16, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22};
    for (int n = 2; n <= 16; ++n) {
        const QStringList p = sequencePatterns(n);
        EXPECT_EQ(p.size(), sizes[n - 2]) << n;
        for (const QString& s : p) {
            // Each pattern has one character per bank.
            EXPECT_EQ(s.size(), n);
        }
    }
    EXPECT_EQ(sequencePatterns(3).at(5), QStringLiteral("148"));
    EXPECT_EQ(sequencePatterns(8).last(), QStringLiteral("12345666"));
    EXPECT_EQ(sequencePatterns(7).at(12), QStringLiteral("1248888"));
    // The pattern's digits scale the base value: index 7 of the four-bank patterns times 10 gives
    // 10, 20, 40, 80.
    EXPECT_EQ(sequenceValues(4, 7, 10), (QList<int>{10, 20, 40, 80}));
    // The second value is four times the base of 40. The third is held at the 251 cap.
    EXPECT_EQ(sequenceValues(3, 6, 40), (QList<int>{40, 160, 251})); // at most 251
    // Index 0 yields no values.
    EXPECT_TRUE(sequenceValues(4, 0, 10).isEmpty());
}

TEST(ParameterMapTest, BoxTexts) {
    // Parameter 29 is shown halved with a decimal comma, so 25 becomes 12,5. Parameter 15 is
    // halved too, but 4 gives a whole 2 with no decimal part.
    EXPECT_EQ(boxText(29, 25), QStringLiteral("12,5"));
    EXPECT_EQ(boxText(15, 4), QStringLiteral("2"));
    EXPECT_EQ(boxText(kStartTime, 805), QStringLiteral("08:05"));
    int v = 0;
    ASSERT_TRUE(valueFromBox(29, QStringLiteral("2,3"), &v));
    // 2,3 doubled is 4,6, which rounds to the stored 5.
    EXPECT_EQ(v, 5); // 2,3 x 2 rounded
    ASSERT_TRUE(valueFromBox(kEndTime, QStringLiteral("23:59"), &v));
    EXPECT_EQ(v, 2359);
    // Hours must stay below 24, so 24:00 is refused.
    EXPECT_FALSE(valueFromBox(kEndTime, QStringLiteral("24:00"), &v));
}

TEST(ParameterSetTest, StoredTextRoundTripAndOrder) {
    ParameterSet s;
    s.version = QStringLiteral("2.10");
    s.dataProg = QStringLiteral("01/02/2026 10:11:12");
    s.clock = QStringLiteral("01/02/2026 10:11");
    s.set(kNominal, 220);
    s.set(29, 25);
    s.set(kStartTime, 830);
    s.set(kHarmonic, 3);
    s.set(kSequence, 2);
    // The text is pipe-separated key=value pairs in a fixed order. The set of named fields, with
    // MODO, TPPONT and MODMED at -1 when unset, comes before the spinner values. kHarmonic 3 sets
    // both TENSAO and CORRENTE to 1.
    const QString text = s.toPrograma();
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "VERSAO=2.10|DATAPROG=01/02/2026 10:11:12|CLOCK=01/02/2026 10:11|MODO=-1|TENSAO=1|"
        "CORRENTE=1|CIRC=0|HORAROP=0|SEQ=2|TPPONT=-1|MODMED=-1|UPD1-0=220|UPD1-29=25|")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("EDBOX-29=12,5|EDBOX-52=08:30")));
    const ParameterSet back = ParameterSet::fromPrograma(text);
    EXPECT_EQ(back.version, s.version);
    for (const int id : {int(kNominal), 29, int(kStartTime), int(kHarmonic), int(kSequence)}) {
        // The default of -1 makes an id missing from the parsed set fail the comparison instead of
        // matching a zero.
        EXPECT_EQ(back.value(id, -1), s.value(id)) << id;
    }
}

TEST(ParameterSetTest, ChangesOnlyOfAvailableParametersInWriteOrder) {
    const ModelInfo mb = modbusController();
    ParameterSet instrument;
    instrument.set(kNominal, 220);
    instrument.set(kSequence, 1);
    instrument.set(29, 20);
    ParameterSet wanted = instrument;
    // Identical sets produce no changes.
    EXPECT_TRUE(instrument.changesTo(wanted, mb).isEmpty());
    wanted.set(kSequence, 3);
    wanted.set(29, 30);
    wanted.set(kNominal, 254);
    wanted.set(kTemperature, 90); // native only: never written here
    // Changes come back in write order, not in the order they were set. kTemperature is not
    // available on the ModBus model, so it is dropped even though it differs.
    EXPECT_EQ(instrument.changesTo(wanted, mb), (QList<int>{kNominal, 29, kSequence}));
}

} // namespace
