// The live-quantity texts from register blocks and native answers. Every
// expected text is worked by hand from the raw values: register ÷ 64 volts,
// ÷ 8 amperes, ÷ 32 kW, ÷ 4 Hz, power factors in 1024ths, and the transformer
// factor (CT ÷ 5) ÷ 100 where the model reports relative currents.
#include "online/LiveDisplay.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::online;

// Registers 1..40 as the 80-byte block, high byte first.
QByteArray block(const std::map<int, quint16>& registers) {
    // Unlisted registers stay zero; register r takes bytes 2r-2 and 2r-1, so register 7 = 942
    // (0x03AE) puts 0x03 at byte 12 and 0xAE at byte 13.
    QByteArray b(80, '\0');
    for (const auto& [r, v] : registers) {
        b[2 * r - 2] = static_cast<char>(v >> 8);
        b[2 * r - 1] = static_cast<char>(v & 0xFF);
    }
    return b;
}

// Checks only the listed cells and tags each failure with its cell name; other cells of the
// reading go unchecked. The ASSERT on ok returns from this helper only, so the calling test goes
// on with its later checks.
void expectCells(const LiveReading& r, const std::map<QString, QString>& expected) {
    ASSERT_TRUE(r.ok);
    for (const auto& [cell, text] : expected) {
        EXPECT_EQ(r.cells.value(cell).toStdString(), text.toStdString()) << qPrintable(cell);
    }
}

// Power factors are 16-bit words in 1024ths read as signed, so 65536 - 512 is -512 / 1024 =
// -0.500. The text keeps three decimals by cutting, not rounding: 942 / 1024 = 0.91992 gives
// +0.919 rather than +0.920. Values shown as one carry a blank where the sign would be.
TEST(PowerFactorRegister, DecodesAndShowsAsTheTextForm) {
    struct Case {
        quint16 raw;
        const char* text;
    };
    const Case cases[] = {
        {1024, " 1.000"},                       // exactly one
        {64512, " 1.000"},                      // anything between 1023 and 64513 reads as one
        {64513, "-0.999"},                      // -1023 / 1024, cut to three decimals
        {942, "+0.919"},                        // 0.91992...
        {1023, "+0.999"},        {0, " 1.000"}, // +0.000 shows as one
        {65536 - 512, "-0.500"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh context. Registers 7 and 10 get the same raw word because
        // register 7 feeds phase R's cell and register 10 the total's, so both texts must match
        // the one expectation.
        ScaleContext ctx;
        ctx.modbus = true;
        ctx.ref = QStringLiteral("QV3500C");
        const LiveReading r = MostraGrand(block({{7, c.raw}, {10, c.raw}}), ctx, ModelFlags{});
        EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(0)")).toStdString(), c.text) << c.raw;
        EXPECT_EQ(r.cells.value(QStringLiteral("CpME_TOT(0)")).toStdString(), c.text) << c.raw;
    }
}

// relativeCurrent and finePower depend on reference, version and protocol. QV2050T turns both on
// from 3.10 and QV7450R from 2.00. The portable QV7600R gains only relative currents from 3.10.
// QV3100C has both over ModBus but neither natively, and QV3500C has neither even at 9.99.
TEST(ScalingRules, ByModelVersionAndProtocol) {
    struct Case {
        const char* ref;
        const char* version;
        bool modbus;
        bool portable;
        bool relative;
        bool fine;
    };
    const Case cases[] = {
        {"QV2050T", "3.10", true, false, true, true},
        {"QV2050T", "3.00", true, false, false, false},
        {"QV7450R", "2.00", true, false, true, true},
        {"QV7450R", "1.99", true, false, false, false},
        {"QV7600R", "3.10", true, true, true, false},
        {"QV7600R", "3.00", true, true, false, false},
        {"QV3100C", "1.00", true, false, true, true},
        {"QV3100C", "4.00", false, false, false, false},
        {"QV7250R", "1.00", true, false, true, true},
        {"QV7200R", "1.00", true, false, true, true},
        {"QV3500C", "9.99", true, false, false, false},
    };
    for (const Case& c : cases) {
        ScaleContext ctx;
        ctx.ref = QLatin1String(c.ref);
        ctx.version = QLatin1String(c.version);
        ctx.modbus = c.modbus;
        // The portable flag goes to relativeCurrent only; finePower takes the context alone.
        EXPECT_EQ(relativeCurrent(ctx, c.portable), c.relative) << c.ref << ' ' << c.version;
        EXPECT_EQ(finePower(ctx), c.fine) << c.ref << ' ' << c.version;
    }
}

// A three-phase meter with relative currents: CT 1000 gives the factor
// (1000 / 5) / 100 = 2, and a potential transformer of 2.
TEST(MostraGrand, ThreePhaseMeterWithTransformers) {
    ScaleContext ctx;
    ctx.ref = QStringLiteral("QV7450R");
    ctx.version = QStringLiteral("2.10");
    ctx.modbus = true;
    ctx.ctPrimary = 1000;
    ctx.tpRatio = 2;
    ModelFlags flags;
    flags.threePhase = true;
    // These flags make the energy, demand and kVAr cells appear. The single-phase test below uses
    // default flags and finds CpME_R(7) and CpME_R(9) absent.
    flags.consumos = flags.demanda = flags.faltaKvar = flags.excKvar = true;
    // Register 13 is left at zero, so phase T's power reads 0.0. Registers 19-20 and 27-28 hold 1
    // and 0 as high and low words worth 65536; doubled, this gives 131072 for CpME_R(7).
    const LiveReading r = MostraGrand(
        block({{1, 14112}, {2, 14144}, {3, 14048},  {4, 50},    {5, 52},   {6, 48},    {7, 942},
               {8, 1024},  {9, 64513}, {10, 64512}, {11, 40},   {12, 41},  {15, 7400}, {16, 16},
               {19, 1},    {20, 0},    {21, 44},    {25, 8200}, {26, 241}, {27, 1},    {28, 0},
               {29, 7},    {31, 400},  {32, 4},     {33, 6},    {34, 9},   {35, 8},    {36, 10},
               {37, 64},   {38, 16},   {39, 9},     {40, 11}}),
        ctx, flags);
    // Frequency 241 / 4 = 60.25 shows as 60.3, rounded, unlike the power factors, which are cut.
    // The plain numbers CpME_R(8) to CpME_R(18) are their registers doubled, such as 400 x 2 = 800
    // and 11 x 2 = 22. CpME_TOT(5) is 8200 x 2 = 16400, shown in thousands as 16.4.
    expectCells(r, {
                       {QStringLiteral("CpME_R(1)"), QStringLiteral("441.0 ")}, // 220.5 x 2
                       {QStringLiteral("CpME_S(1)"), QStringLiteral("442.0 ")}, // 221 x 2
                       {QStringLiteral("CpME_T(1)"), QStringLiteral("439.0 ")}, // 219.5 x 2
                       {QStringLiteral("CpME_R(2)"), QStringLiteral("12.50 ")}, // 50 x 2 / 8
                       {QStringLiteral("CpME_S(2)"), QStringLiteral("13.00 ")},
                       {QStringLiteral("CpME_T(2)"), QStringLiteral("12.00 ")},
                       {QStringLiteral("CpME_R(0)"), QStringLiteral("+0.919")},
                       {QStringLiteral("CpME_S(0)"), QStringLiteral(" 1.000")},
                       {QStringLiteral("CpME_T(0)"), QStringLiteral("-0.999")},
                       {QStringLiteral("CpME_TOT(0)"), QStringLiteral(" 1.000")},
                       {QStringLiteral("CpME_R(4)"), QStringLiteral("2.5 ")}, // 40 x 2 / 32
                       {QStringLiteral("CpME_S(4)"), QStringLiteral("2.6 ")}, // 2.5625
                       {QStringLiteral("CpME_T(4)"), QStringLiteral("0.0 ")},
                       {QStringLiteral("CpME_TOT(4)"), QStringLiteral("14.8 ")},  // 7400 W x 2
                       {QStringLiteral("CpME_R(6)"), QStringLiteral("1.0 ")},     // 16 x 2 / 32
                       {QStringLiteral("CpME_TOT(6)"), QStringLiteral("131.1 ")}, // 65536 var x 2
                       {QStringLiteral("CpME_R(5)"), QStringLiteral("2.8 ")},     // 2.75
                       {QStringLiteral("CpME_TOT(5)"), QStringLiteral("16.4 ")},
                       {QStringLiteral("CpME_R(3)"), QStringLiteral("60.3 ")},   // 60.25
                       {QStringLiteral("CpME_R(7)"), QStringLiteral("131072 ")}, // 65536 x 2
                       {QStringLiteral("CpME_R(8)"), QStringLiteral("800 ")},
                       {QStringLiteral("CpME_R(9)"), QStringLiteral("14 ")},
                       {QStringLiteral("CpME_R(10)"), QStringLiteral("8 ")},
                       {QStringLiteral("CpME_R(11)"), QStringLiteral("12 ")},
                       {QStringLiteral("CpME_R(12)"), QStringLiteral("18 ")},
                       {QStringLiteral("CpME_R(13)"), QStringLiteral("16 ")},
                       {QStringLiteral("CpME_R(14)"), QStringLiteral("20 ")},
                       {QStringLiteral("CpME_R(15)"), QStringLiteral("4.00 ")}, // 64 x 2 / 32
                       {QStringLiteral("CpME_R(16)"), QStringLiteral("1.00 ")},
                       {QStringLiteral("CpME_R(17)"), QStringLiteral("18 ")},
                       {QStringLiteral("CpME_R(18)"), QStringLiteral("22 ")},
                   });
    // P holds the numbers behind the texts. P[0] is phase R in the shown units (2.5), while P[3]
    // is the total before division by 1000 (7400 x 2 = 14800). activeDemand 14 matches CpME_R(9).
    EXPECT_DOUBLE_EQ(r.P[0], 2.5);
    EXPECT_DOUBLE_EQ(r.P[3], 14800.0);
    EXPECT_DOUBLE_EQ(r.activeDemand, 14.0);
}

// A single-phase analyzer with absolute values and "Medidas X 3": phase R and
// the totals are tripled, phases S and T stay empty and out of the sums.
TEST(MostraGrand, SinglePhaseTimesThreeAndTheComputedMissingKvar) {
    // Multiplier 3 triples current and powers but not the voltage, which stays 7040 / 64 = 110.0.
    // setPoint 0.8 is the divisor in the missing-kVAr formula below.
    ScaleContext ctx;
    ctx.ref = QStringLiteral("QV3500C");
    ctx.version = QStringLiteral("1.00");
    ctx.modbus = true;
    ctx.ctPrimary = 500;
    ctx.multiplier = 3;
    ctx.setPoint = 0.8;
    // The chosen separator replaces the point in every text, giving 110,0 instead of 110.0.
    ctx.decimal = u',';
    const LiveReading r = MostraGrand(block({{1, 7040},
                                             {2, 7040},
                                             {4, 100},
                                             {5, 100},
                                             {10, 64513},
                                             {11, 64},
                                             {12, 64},
                                             {15, 2000},
                                             {20, 3000},
                                             {26, 240}}),
                                      ctx, ModelFlags{});
    expectCells(r, {
                       {QStringLiteral("CpME_R(1)"), QStringLiteral("110,0 ")},
                       {QStringLiteral("CpME_R(2)"), QStringLiteral("37,50 ")}, // 100 / 8 x 3
                       {QStringLiteral("CpME_R(4)"), QStringLiteral("6,0 ")},   // 64 / 32 x 3
                       {QStringLiteral("CpME_TOT(4)"), QStringLiteral("6,0 ")}, // 2000 W x 3
                       {QStringLiteral("CpME_TOT(6)"), QStringLiteral("9,0 ")},
                       {QStringLiteral("CpME_R(3)"), QStringLiteral("60,0 ")},
                       // (9000 - sqrt(|(6000 / 0.8)^2 - 6000^2|)) / 1000 = (9000 - 4500) / 1000
                       {QStringLiteral("CpME_R(15)"), QStringLiteral("4,50 ")},
                       {QStringLiteral("CpME_R(16)"), QStringLiteral("0,00 ")},
                   });
    // Register 2 holds 7040 like register 1, yet no phase S cell appears, so the single-phase
    // reading ignores it.
    EXPECT_FALSE(r.cells.contains(QStringLiteral("CpME_S(1)")));
    EXPECT_FALSE(r.cells.contains(QStringLiteral("CpME_R(7)"))) << "energy not measured";
    EXPECT_FALSE(r.cells.contains(QStringLiteral("CpME_R(9)"))) << "demand not measured";
    // P[1] and P[2] stay zero, and P[0] is 64 / 32 x 3 = 6.0, the tripled phase R power.
    EXPECT_DOUBLE_EQ(r.P[1], 0.0);
    EXPECT_DOUBLE_EQ(r.P[2], 0.0);
    EXPECT_DOUBLE_EQ(r.P[0], 6.0);
}

// 78 bytes hold 39 registers, one short of the 40 the decoder needs.
TEST(MostraGrand, ABlockShorterThanFortyRegistersIsNoReading) {
    EXPECT_FALSE(MostraGrand(QByteArray(78, '\0'), ScaleContext{}, ModelFlags{}).ok);
}

// Builds the context for the native-answer tests. Only reference, version, multiplier and
// set-point are set; the ModBus flag and transformer fields keep their defaults.
ScaleContext native(const char* ref, const char* version, int x = 1, double setPoint = 1.0) {
    ScaleContext c;
    c.ref = QLatin1String(ref);
    c.version = QLatin1String(version);
    c.multiplier = x;
    c.setPoint = setPoint;
    return c;
}

TEST(MostraGrandS, SinglePhaseControllerShowsSentTextsAndFormatsTheProducts) {
    // P = 3, set-point 0.6: sqrt(|5^2 - 3^2|) = 4, missing = 5 - 4 = 1.
    const QStringList items = {QStringLiteral("220.5"),       QStringLiteral("12.5"),
                               QStringLiteral("60.0"),        QStringLiteral("3.00"),
                               QStringLiteral("5.83"),        QStringLiteral("5.00"),
                               QStringLiteral("-0.60   \r\n")};
    LiveReading r = MostraGrandS(items, native("QV7100R", "2.00", 1, 0.6), ModelFlags{});
    expectCells(r, {{QStringLiteral("CpME_R(1)"), QStringLiteral(" 220.5")},
                    {QStringLiteral("CpME_R(2)"), QStringLiteral("12.5 ")},
                    {QStringLiteral("CpME_R(3)"), QStringLiteral(" 60.0")},
                    {QStringLiteral("CpME_R(4)"), QStringLiteral("3.0 ")},
                    {QStringLiteral("CpME_R(5)"), QStringLiteral("5.8 ")},
                    {QStringLiteral("CpME_R(6)"), QStringLiteral("5.0 ")},
                    {QStringLiteral("CpME_R(0)"), QStringLiteral(" -0.60")},
                    {QStringLiteral("CpME_R(15)"), QStringLiteral("1.00 ")}});

    // Times three: current and powers tripled; a positive power factor
    // leaves nothing missing.
    QStringList tripled = items;
    // With the factor turned positive, CpME_R(15) is 0.00. Current and powers come out times
    // three: 12.5 x 3 = 37.5, 3 x 3 = 9.0 and 5 x 3 = 15.0. P[3] carries the tripled active power.
    tripled[6] = QStringLiteral("0.92");
    r = MostraGrandS(tripled, native("QV7100R", "2.00", 3, 0.6), ModelFlags{});
    expectCells(r, {{QStringLiteral("CpME_R(2)"), QStringLiteral("37.5 ")},
                    {QStringLiteral("CpME_R(4)"), QStringLiteral("9.0 ")},
                    {QStringLiteral("CpME_R(6)"), QStringLiteral("15.0 ")},
                    {QStringLiteral("CpME_R(15)"), QStringLiteral("0.00 ")}});
    EXPECT_DOUBLE_EQ(r.P[3], 9.0);

    // Six items are one short of the seven the single-phase layout needs, so the reading fails.
    EXPECT_FALSE(MostraGrandS(items.mid(0, 6), native("QV7100R", "2.00"), ModelFlags{}).ok);
}

TEST(MostraGrandS, GroupOneFromVersionFourSendsTheHighVoltage) {
    QStringList items = {QStringLiteral("127.1"), QStringLiteral("5.0"),  QStringLiteral("60.0"),
                         QStringLiteral("0.60"),  QStringLiteral("0.64"), QStringLiteral("0.22"),
                         QStringLiteral("0.94"),  QStringLiteral("0"),    QStringLiteral("0"),
                         QStringLiteral("380.25")};
    // The tenth item, 380.25, goes to CpME_T(1) with one decimal, as 380.3.
    LiveReading r = MostraGrandS(items, native("QV3100C", "4.00"), ModelFlags{});
    expectCells(r, {{QStringLiteral("CpME_R(1)"), QStringLiteral(" 127.1")},
                    {QStringLiteral("CpME_T(1)"), QStringLiteral("380.3 ")}});
    // Below "4.00" the same answer is the short layout: no high voltage.
    r = MostraGrandS(items, native("QV3100C", "3.90"), ModelFlags{});
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.cells.contains(QStringLiteral("CpME_T(1)")));
    // From "4.00" ten items are needed.
    EXPECT_FALSE(MostraGrandS(items.mid(0, 9), native("QV3100C", "4.00"), ModelFlags{}).ok);
}

// The 23 items come in this order: three voltages, three currents, then the frequency. Next come
// three each for the powers (4), (5) and (6), then the total power factor before the three phase
// factors. The last three values sum to the missing kVAr, 0.50 + 0.25 + 0.75 = 1.50.
TEST(MostraGrandS, ThreePhaseControllerSumsPowersAndMissingKvar) {
    QStringList items;
    for (const char* v : {"220.5", "221.0", "219.5", "12.5",  "13.0", "12.0", "60.0", "2.50",
                          "2.60",  "2.30",  "2.80",  "2.90",  "2.60", "1.10", "1.30", "1.40",
                          "0.89",  "0.92",  "0.90",  "-0.85", "0.50", "0.25", "0.75"}) {
        items << QLatin1String(v);
    }
    // Phase texts keep a leading blank as sent. The totals are computed and shown with one decimal
    // and a trailing blank, so 8.32 shows as 8.3.
    const LiveReading r = MostraGrandS(items, native("KPX720 30", "3.00"), ModelFlags{});
    expectCells(r, {{QStringLiteral("CpME_R(1)"), QStringLiteral(" 220.5")},
                    {QStringLiteral("CpME_T(2)"), QStringLiteral(" 12.0")},
                    {QStringLiteral("CpME_S(4)"), QStringLiteral(" 2.60")},
                    {QStringLiteral("CpME_T(5)"), QStringLiteral(" 2.60")},
                    {QStringLiteral("CpME_R(6)"), QStringLiteral(" 1.10")},
                    {QStringLiteral("CpME_T(0)"), QStringLiteral(" -0.85")},
                    {QStringLiteral("CpME_TOT(0)"), QStringLiteral(" 0.89")},
                    {QStringLiteral("CpME_TOT(4)"), QStringLiteral("7.4 ")}, // 2.5+2.6+2.3
                    {QStringLiteral("CpME_TOT(6)"), QStringLiteral("3.8 ")}, // 1.1+1.3+1.4
                    {QStringLiteral("CpME_TOT(5)"), QStringLiteral("8.3 ")}, // hypot(7.4, 3.8)
                    {QStringLiteral("CpME_R(15)"), QStringLiteral("1.50 ")}});
    // Twenty items: no missing KVAr; fewer: no reading.
    EXPECT_FALSE(MostraGrandS(items.mid(0, 20), native("QV7200R", "3.00"), ModelFlags{})
                     .cells.contains(QStringLiteral("CpME_R(15)")));
    // Nineteen items fall short of the twenty the three-phase layout needs at the least.
    EXPECT_FALSE(MostraGrandS(items.mid(0, 19), native("QV7200R", "3.00"), ModelFlags{}).ok);
}

} // namespace
