/*
 * Checks that 32-byte Modbus records decode into named fields that match values worked out by
 * hand. A measurement record is built byte by byte and passed through decodeModbusRecord with a
 * ModbusRecordContext that carries the instrument's register settings, and each field is read back
 * by name. Further cases cover per-record settings, the phase-R voltage rules, probe-relative
 * currents, power-factor and frequency scaling, and empty, erased, consumption, QV3500 and
 * location records, as well as harmonic waveform records. The encoders are checked by requiring
 * that they rebuild the exact bytes the decoders read, so one layout drives both directions.
 */
#include "collection/ModbusRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::collection::CollectedRecord;
using qv::collection::fieldValue;
using qv::collection::ModbusArea;
using qv::collection::ModbusRecordContext;

// Each int is cut to one char, so values 128-255 are stored as the same byte value. Callers pass
// byte values 0-255 and character literals for the connection letter.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Fields are looked up by name in the record's values. A name the decoder did not set yields an
// invalid QVariant, which the QV3500 and harmonic tests rely on.
QVariant v(const CollectedRecord& r, const char* name) {
    return fieldValue(r.values, QString::fromLatin1(name));
}

// A record of the quantity area worked out by hand: code 01, 15/06/26
// 10:30:00, 60 Hz; R 220.5 V (3720h), word 800 (0320h), pf 2000; S 127 V
// (1FC0h), word 100, pf 64600; T 50 V (0C80h), word 16, pf 512; probe code 2,
// mode 2, nominal 220, star, ratio word 20000.
QByteArray handRecord(int connection = 'Y', int ratioHi = 0x4E, int ratioLo = 0x20) {
    // Words are big-endian: 0x37 0x20 is 3720h = 14112, and 14112 / 64 = 220.5 V. Currents are
    // word / 8 (800 -> 100 A), and byte 8 is four times the frequency (240 -> 60 Hz). The
    // connection, ratioHi and ratioLo parameters let tests change byte 30 and the word in bytes
    // 31-32 without rebuilding the rest.
    return bytes({0x01, 15,   6,    26,         10,      30,     0, 240, // 1-8
                  0x37, 0x20, 0x03, 0x20,       0x07,    0xD0,           // 9-14 R
                  0x1F, 0xC0, 0x00, 0x64,       0xFC,    0x58,           // 15-20 S
                  0x0C, 0x80, 0x00, 0x10,       0x02,    0x00,           // 21-26 T
                  2,    2,    220,  connection, ratioHi, ratioLo});      // 27-32
}

ModbusRecordContext plainContext() {
    ModbusRecordContext c;
    c.ref = QStringLiteral("QV7450R");
    c.firmware = QStringLiteral("1.00"); // before the probe-relative currents
    c.nominalCode = 127;
    c.probeWord = 100; // beyond the (empty) probe table: the range itself
    c.voltageRatio = 3;
    return c;
}

TEST(ModbusRecord, HandWorkedRecordWithRegisterSettings) {
    const CollectedRecord r =
        qv::collection::decodeModbusRecord(handRecord(), ModbusArea::Grand, plainContext());
    ASSERT_EQ(r.kind, CollectedRecord::Kind::Measurement);
    EXPECT_EQ(r.codigo, QStringLiteral("01"));
    EXPECT_EQ(r.data, QDateTime(QDate(2026, 6, 15), QTime(10, 30)));
    EXPECT_FLOAT_EQ(v(r, "Freq").toFloat(), 60.0f);
    // Register 44 not read: mode 1, nominal code of register 1, ratio of 17.
    EXPECT_EQ(v(r, "Modo").toInt(), 1);
    EXPECT_EQ(v(r, "TN").toInt(), 127);
    EXPECT_EQ(v(r, "TP").toInt(), 3);
    // Each voltage word is divided by 64 and then multiplied by ratio 3: 127 x 3 = 381 and 50 x 3
    // = 150.
    EXPECT_FLOAT_EQ(v(r, "Vr").toFloat(), 661.5f);
    EXPECT_FLOAT_EQ(v(r, "vS").toFloat(), 381.0f);
    EXPECT_FLOAT_EQ(v(r, "Vt").toFloat(), 150.0f);
    // Currents are word / 8 with no ratio: 800 -> 100, 100 -> 12.5, 16 -> 2.
    EXPECT_FLOAT_EQ(v(r, "Cr").toFloat(), 100.0f);
    EXPECT_FLOAT_EQ(v(r, "CS").toFloat(), 12.5f);
    EXPECT_FLOAT_EQ(v(r, "ct").toFloat(), 2.0f);
    EXPECT_FLOAT_EQ(v(r, "FPr").toFloat(), 1.0f);
    // 64600 is 65536 - 936, and 936 / 1024 = 0.914, so the factor is negative. 2000 and 512 are
    // positive words.
    EXPECT_FLOAT_EQ(v(r, "FPs").toFloat(), -0.914f);
    EXPECT_FLOAT_EQ(v(r, "FPt").toFloat(), 0.5f);
    // Byte 30 is a character and comes back as a one-letter string.
    EXPECT_EQ(v(r, "Ligacao").toString(), QStringLiteral("Y"));
}

TEST(ModbusRecord, RecordSettingsWhenRegister44IsSet) {
    ModbusRecordContext c = plainContext();
    // A non-zero perRecordSettings makes the decoder take mode, nominal and ratio from bytes 28,
    // 29 and 31-32 of the record.
    c.perRecordSettings = 1;
    const CollectedRecord r =
        qv::collection::decodeModbusRecord(handRecord(), ModbusArea::Grand, c);
    EXPECT_EQ(v(r, "Modo").toInt(), 2);
    EXPECT_EQ(v(r, "TN").toInt(), 220);
    EXPECT_EQ(v(r, "TP").toInt(), 1); // 20000 is above 16000
    // With the record's ratio at 1, the voltage is the bare 14112 / 64.
    EXPECT_FLOAT_EQ(v(r, "Vr").toFloat(), 220.5f);
    // Phase T at 50 V: no current, power factor 1.
    EXPECT_FLOAT_EQ(v(r, "Vt").toFloat(), 50.0f);
    EXPECT_FLOAT_EQ(v(r, "ct").toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(v(r, "FPt").toFloat(), 1.0f);

    // Ratio 800 is capped at 500; a delta connection converts the nominal code.
    const CollectedRecord d =
        qv::collection::decodeModbusRecord(handRecord('D', 0x03, 0x20), ModbusArea::Grand, c);
    EXPECT_EQ(v(d, "TP").toInt(), 500);
    EXPECT_EQ(v(d, "TN").toInt(), 380);
    EXPECT_EQ(v(d, "Ligacao").toString(), QStringLiteral("D"));

    // Byte 29 at zero: the registers' settings again.
    QByteArray noOwn = handRecord();
    // Only the nominal byte is cleared, yet mode and ratio also fall back to the context, so a
    // zero there turns off all three record settings.
    noOwn[28] = 0;
    const CollectedRecord n = qv::collection::decodeModbusRecord(noOwn, ModbusArea::Grand, c);
    EXPECT_EQ(v(n, "Modo").toInt(), 1);
    EXPECT_EQ(v(n, "TP").toInt(), 3);
}

TEST(ModbusRecord, PhaseRVoltageRules) {
    struct Case {
        const char* ref;
        const char* firmware;
        int connection;
        float vr;
        float vs;
    };
    const float overR = 127.0f; // nominal 127 x ratio 1 replaces an impossible value
    const float div3 = 127.3f;  // 220.5 / sqrt(3) = 127.3057, cut to 127.30
    // Only QV3100C at 5.61 in delta divides phase R by sqrt(3). QV3200C, firmware 5.62 and QV7450R
    // keep 220.5, and phase S stays 127 in every case.
    const Case cases[] = {
        {"QV3100C", "5.61", 'D', div3, 127.0f},   {"QV3200C", "5.61", 'Y', 220.5f, 127.0f},
        {"QV3100C", "5.62", 'D', 220.5f, 127.0f}, {"QV7450R", "1.00", 'Y', 220.5f, 127.0f},
        {"QV7450R", "1.00", 'D', 220.5f, 127.0f},
    };
    for (const auto& c : cases) {
        ModbusRecordContext ctx = plainContext();
        ctx.ref = QString::fromLatin1(c.ref);
        ctx.firmware = QString::fromLatin1(c.firmware);
        // Ratio 1 keeps voltages at their word values, so the limit below is 2 x 127 = 254 V.
        ctx.voltageRatio = 1;
        const CollectedRecord r =
            qv::collection::decodeModbusRecord(handRecord(c.connection), ModbusArea::Grand, ctx);
        EXPECT_FLOAT_EQ(v(r, "Vr").toFloat(), c.vr) << c.ref << " " << c.firmware;
        EXPECT_FLOAT_EQ(v(r, "vS").toFloat(), c.vs) << c.ref << " " << c.firmware;
    }
    // 300 V on a 127 V star system (limit 2 x 127 x 1) stores the nominal.
    ModbusRecordContext ctx = plainContext();
    ctx.voltageRatio = 1;
    QByteArray high = handRecord();
    high[8] = 0x4B; // 4B00h / 64 = 300 V
    high[9] = 0x00;
    EXPECT_FLOAT_EQ(
        v(qv::collection::decodeModbusRecord(high, ModbusArea::Grand, ctx), "Vr").toFloat(), overR);
    // In delta the limit is sqrt(3) times higher: 300 V stays.
    high[29] = 'D';
    EXPECT_FLOAT_EQ(
        v(qv::collection::decodeModbusRecord(high, ModbusArea::Grand, ctx), "Vr").toFloat(),
        300.0f);
}

TEST(ModbusRecord, ProbeRelativeCurrentsAndTheCap) {
    ModbusRecordContext c = plainContext();
    c.ref = QStringLiteral("QV7200R");
    c.firmware = QStringLiteral("1.00");
    // probeWord picks an index into probeTable. For QV7200R at 1.00 the current is word x range /
    // 500 / 8.
    c.probeTable = {20, 200, 400};
    c.probeWord = 1; // 200 A
    const CollectedRecord r =
        qv::collection::decodeModbusRecord(handRecord(), ModbusArea::Grand, c);
    // 800 x 200 / 5 / 100 / 8 = 40 A; 100 -> 5 A.
    EXPECT_FLOAT_EQ(v(r, "Cr").toFloat(), 40.0f);
    EXPECT_FLOAT_EQ(v(r, "CS").toFloat(), 5.0f);

    // The cap is twice the probe range.
    c.probeWord = 0; // 20 A
    QByteArray big = handRecord();
    // 0xFFFF gives 65535 x 20 / 500 / 8 = 327.7 A, which is above the cap of 2 x 20 = 40 A.
    big[10] = static_cast<char>(0xFF);
    big[11] = static_cast<char>(0xFF);
    const CollectedRecord capped = qv::collection::decodeModbusRecord(big, ModbusArea::Grand, c);
    EXPECT_FLOAT_EQ(v(capped, "Cr").toFloat(), 40.0f);

    // Test mode with register 2144 at 1: the word / 8, neither cut nor capped.
    c.rawCurrents = true;
    const CollectedRecord raw = qv::collection::decodeModbusRecord(big, ModbusArea::Grand, c);
    // 65535 / 8 = 8191.875, far past the 40 A cap that applied just above.
    EXPECT_FLOAT_EQ(v(raw, "Cr").toFloat(), 65535 / 8.0f);
}

TEST(ModbusRecord, ProbeRangeFromEachRecordOfAPortableQv7600R) {
    ModbusRecordContext c = plainContext();
    c.ref = QStringLiteral("QV7600R");
    c.portable = true;
    c.firmware = QStringLiteral("3.50");
    // A portable QV7600R at firmware 3.50 reads the probe code from byte 27 of each record instead
    // of using probeWord.
    ASSERT_TRUE(qv::collection::takesProbeFromRecord(c));
    // Byte 27 = 2: 400 A from the fixed list; 800 x 400 / 500 / 8 = 80 A.
    const CollectedRecord r =
        qv::collection::decodeModbusRecord(handRecord(), ModbusArea::Grand, c);
    EXPECT_FALSE(r.unusable);
    EXPECT_FLOAT_EQ(v(r, "Cr").toFloat(), 80.0f);

    QByteArray unknown = handRecord();
    // Code 9 is outside the fixed list, so the record comes back flagged unusable. In the
    // occurrence area its connection is also shown as @.
    unknown[26] = 9;
    EXPECT_TRUE(qv::collection::decodeModbusRecord(unknown, ModbusArea::Grand, c).unusable);
    const CollectedRecord occ = qv::collection::decodeModbusRecord(unknown, ModbusArea::Ocorre, c);
    EXPECT_TRUE(occ.unusable);
    EXPECT_EQ(v(occ, "Ligacao").toString(), QStringLiteral("@"));

    // From "4.00" the probe table: code 2 -> 1000 A.
    c.firmware = QStringLiteral("4.00");
    c.probeTable = {10, 100, 1000};
    // 800 x 1000 / 500 / 8 = 200 A.
    EXPECT_FLOAT_EQ(
        v(qv::collection::decodeModbusRecord(handRecord(), ModbusArea::Grand, c), "Cr").toFloat(),
        200.0f);
    // The fixed 500 A probe overrides the record.
    c.fixed500Probe = true;
    EXPECT_FALSE(qv::collection::takesProbeFromRecord(c));
    // probeRange gives 500 for this context even though its firmware and probe table would
    // otherwise choose from the record.
    EXPECT_DOUBLE_EQ(qv::collection::probeRange(c), 500);
}

TEST(ModbusRecord, PowerFactorWords) {
    struct Case {
        quint16 word;
        float pf;
    };
    // 1024, 2000 and 64512 all give 1. Other words above 32767 are negative, with magnitude (65536
    // - word) / 1024: 64513 -> 1023 / 1024 = -0.999. 65535 is only 1 / 1024, which the
    // three-decimal result shows as 0.
    const Case cases[] = {{2000, 1.0f},  {64600, -0.914f}, {1024, 1.0f},
                          {64512, 1.0f}, {1023, 0.999f},   {64513, -0.999f},
                          {512, 0.5f},   {0, 0.0f},        {65535, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(qv::collection::modbusPowerFactor(c.word), c.pf) << c.word;
    }
}

TEST(ModbusRecord, FrequencyByte) {
    struct Case {
        int byte;
        float hz;
    };
    // The byte is four times the frequency, shown to one decimal: 241 / 4 = 60.25 -> 60.3, 200 ->
    // 50, 180 -> 45. 179, just below 180, reads as 60.
    const Case cases[] = {{240, 60.0f}, {241, 60.3f}, {200, 50.0f}, {179, 60.0f}, {180, 45.0f}};
    for (const auto& c : cases) {
        QByteArray r = handRecord();
        r[7] = static_cast<char>(c.byte);
        EXPECT_FLOAT_EQ(
            v(qv::collection::decodeModbusRecord(r, ModbusArea::Grand, plainContext()), "Freq")
                .toFloat(),
            c.hz)
            << c.byte;
    }
}

TEST(ModbusRecord, EmptyAndErasedRecords) {
    EXPECT_EQ(qv::collection::decodeModbusRecord(qv::collection::emptyModbusRecord(),
                                                 ModbusArea::Grand, plainContext())
                  .kind,
              CollectedRecord::Kind::Empty);
    EXPECT_EQ(qv::collection::decodeModbusRecord(qv::collection::erasedModbusRecord(),
                                                 ModbusArea::Ocorre, plainContext())
                  .kind,
              CollectedRecord::Kind::Erased);
    QByteArray r = handRecord();
    // Day, month and year at 0xFF mark a blank slot, which isBlank reports instead of a date.
    r[1] = r[2] = r[3] = static_cast<char>(0xFF);
    EXPECT_TRUE(qv::collection::decodeModbusRecord(r, ModbusArea::Grand, plainContext()).isBlank());
}

TEST(ModbusRecord, ConsumptionRecord) {
    // Code 72 is followed by the date from byte 2 as day 1, month 7, year 26. Byte 8 is zero here.
    // The four 32-bit energy counters are big-endian in bytes 11-26.
    const QByteArray rec = bytes({72,   1,    7,    26,   0,    15,  0, 0, // 1-8
                                  0x03, 0x84,                              // 9-10 FPt 900
                                  0x00, 0x01, 0x23, 0x45,                  // 11-14 74565
                                  0x80, 0x00, 0x00, 0x01,                  // 15-18
                                  0x00, 0x00, 0x00, 0x01,                  // 19-22
                                  0x00, 0x00, 0x00, 0x00,                  // 23-26
                                  50,   1,    220,  'D',  0x00, 0x02});    // 27-32
    const CollectedRecord r =
        qv::collection::decodeModbusRecord(rec, ModbusArea::Grand, plainContext());
    ASSERT_EQ(r.kind, CollectedRecord::Kind::Consumption);
    EXPECT_EQ(r.codigo, QStringLiteral("72"));
    EXPECT_EQ(r.data, QDateTime(QDate(2026, 7, 1), QTime(0, 15)));
    // In a consumption record, bytes 9-10 are stored raw rather than as a power factor: 0x0384 =
    // 900.
    EXPECT_FLOAT_EQ(v(r, "FPt").toFloat(), 900.0f);
    EXPECT_DOUBLE_EQ(v(r, "Consumo_at").toDouble(), 74565.0);
    // 0x80000001 is read unsigned, so it becomes 2^31 + 1 = 2147483649, not a negative number.
    EXPECT_DOUBLE_EQ(v(r, "Consumo_reat").toDouble(), 2147483649.0);
    EXPECT_DOUBLE_EQ(v(r, "Consumo_atp").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(v(r, "Consumo_reatp").toDouble(), 0.0);
    EXPECT_EQ(v(r, "TC").toInt(), 50);
    EXPECT_EQ(v(r, "TN").toInt(), 220);
    EXPECT_EQ(v(r, "Ligacao").toString(), QStringLiteral("D"));
    // TC comes from byte 27 and Tp from the word in bytes 31-32.
    EXPECT_EQ(v(r, "Tp").toInt(), 2);

    // Code 72 in the occurrence area is an ordinary record.
    EXPECT_EQ(qv::collection::decodeModbusRecord(rec, ModbusArea::Ocorre, plainContext()).kind,
              CollectedRecord::Kind::Measurement);

    qv::collection::ConsumptionRaw raw;
    raw.date = {1, 7, 26, 0, 15, 0};
    raw.fpt = 900;
    raw.at = 74565;
    raw.reat = 0x80000001u;
    raw.atp = 1;
    raw.tc = 50;
    raw.nominal = 220;
    raw.ligacao = 'D';
    raw.tp = 2;
    // The encoder must rebuild every byte, including the zero ones at 8 and 23-26 that no field
    // carries.
    EXPECT_EQ(qv::collection::encodeConsumption(raw), rec);
}

TEST(ModbusRecord, Qv3500RecordIsStoredUnscaled) {
    // QV3500C lays its record out differently. After R, bytes 15-18 hold the S and T voltage words
    // and bytes 19-26 hold two 32-bit currents, and all of these are stored as read.
    const QByteArray rec = bytes({0x01, 15,   6,    26,   10,   30,   0,
                                  240,  0x37, 0x20, 0x03, 0x20, 0xFC, 0x58, // Vr Cr FPr
                                  0x01, 0x02, 0x03, 0x04,                   // vS vt
                                  0x00, 0x01, 0x00, 0x00,                   // CS 65536
                                  0x00, 0x00, 0x00, 0x07,                   // ct 7
                                  0,    0,    0,    'Y',  0x00, 0x01});
    ModbusRecordContext c = plainContext();
    c.ref = QStringLiteral("QV3500C");
    const CollectedRecord r = qv::collection::decodeModbusRecord(rec, ModbusArea::Grand, c);
    EXPECT_FLOAT_EQ(v(r, "Vr").toFloat(), 220.5f);
    EXPECT_FLOAT_EQ(v(r, "Cr").toFloat(), 100.0f);
    EXPECT_FLOAT_EQ(v(r, "FPr").toFloat(), -0.914f);
    // These are raw words, neither divided by 64 nor multiplied by the ratio.
    EXPECT_FLOAT_EQ(v(r, "vS").toFloat(), 0x0102);
    EXPECT_FLOAT_EQ(v(r, "Vt").toFloat(), 0x0304);
    EXPECT_FLOAT_EQ(v(r, "CS").toFloat(), 65536.0f);
    EXPECT_FLOAT_EQ(v(r, "ct").toFloat(), 7.0f);
    EXPECT_FLOAT_EQ(v(r, "FPs").toFloat(), 0.0f);
    // TP still comes from the context's voltageRatio. TN, Modo and Ligacao are left unset even
    // though byte 30 holds Y.
    EXPECT_EQ(v(r, "TP").toInt(), 3);
    EXPECT_FALSE(v(r, "TN").isValid());
    EXPECT_FALSE(v(r, "Modo").isValid());
    EXPECT_FALSE(v(r, "Ligacao").isValid());

    qv::collection::Qv3500Raw raw;
    raw.date = {15, 6, 26, 10, 30, 0};
    raw.vr = 0x3720;
    raw.cr = 0x0320;
    raw.fpr = 0xFC58;
    raw.vs = 0x0102;
    raw.vt = 0x0304;
    raw.cs = 65536;
    raw.ct = 7;
    raw.modo = 0;
    raw.nominal = 0;
    // tp 1 only fills bytes 31-32; the decoded TP above does not use it.
    raw.tp = 1;
    EXPECT_EQ(qv::collection::encodeQv3500Record(raw), rec);
}

TEST(ModbusRecord, EncoderMatchesTheHandWorkedRecord) {
    qv::collection::ModbusRaw raw;
    raw.code = 1;
    raw.date = {15, 6, 26, 10, 30, 0};
    raw.freq4 = 240;
    raw.volt = {0x3720, 0x1FC0, 0x0C80};
    raw.curr = {800, 100, 16};
    raw.pf = {2000, 64600, 512};
    raw.probe = 2;
    raw.modo = 2;
    raw.nominal = 220;
    raw.ligacao = 'Y';
    raw.tp = 20000;
    // These are field by field the same values as handRecord, so any byte the encoder misplaces
    // shows up as unequal arrays.
    EXPECT_EQ(qv::collection::encodeModbusRecord(raw), handRecord());
}

TEST(ModbusRecord, LocationRecord) {
    // The text is written from byte 9 and the result is padded to 32 bytes. Decoding trims the
    // spaces around the text.
    QByteArray rec = qv::collection::encodeLocation({15, 6, 26, 9, 0, 0}, "  Sala 12 ");
    EXPECT_EQ(rec.size(), 32);
    CollectedRecord r = qv::collection::decodeModbusRecord(rec, ModbusArea::Ocorre, plainContext());
    EXPECT_EQ(r.codigo, QStringLiteral("54"));
    EXPECT_EQ(r.location, QStringLiteral("Sala 12"));
    // "]" and NUL end the text too.
    rec.replace(8, 8, "Loja]xyz");
    r = qv::collection::decodeModbusRecord(rec, ModbusArea::Ocorre, plainContext());
    EXPECT_EQ(r.location, QStringLiteral("Loja"));
}

// Returns n samples of one period around 2048: a fundamental of amplitude 1000 plus a third
// harmonic of amplitude third x 1000, rounded to the nearest integer. So third 0.2 puts the third
// harmonic at 20% of the fundamental.
QList<quint16> wave(int n, double third) {
    QList<quint16> s;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        s << static_cast<quint16>(
            std::lround(2048 + 1000 * std::sin(a) + 1000 * third * std::sin(3 * a)));
    }
    return s;
}

TEST(HarmonicRecord, VoltageAndCurrentWaveforms) {
    qv::collection::HarmonicRaw raw;
    raw.date = {15, 6, 26, 10, 30, 0};
    raw.phase = 'S';
    raw.samples = wave(64, 0.2);
    const QByteArray rec = qv::collection::encodeHarmonic(raw);
    ASSERT_EQ(rec.size(), 2 * (64 + 4));                         // CH_T_R + 4 registers
    EXPECT_EQ(static_cast<quint8>(rec[8]), raw.samples[0] >> 8); // sample 1 in bytes 9-10
    // The sample count given here must match the one the record was built with.
    const CollectedRecord r = qv::collection::decodeHarmonicRecord(rec, 64);
    ASSERT_EQ(r.kind, CollectedRecord::Kind::Harmonic);
    EXPECT_EQ(r.data, QDateTime(QDate(2026, 6, 15), QTime(10, 30)));
    EXPECT_EQ(r.harmonics.size(), 26); // total and the 25 odd orders
    // Harmonics are percentages of the fundamental, so order 1 is 100 and order 3 about 20. With
    // only the third present, the total is also about 20, and even orders get no field.
    EXPECT_FLOAT_EQ(fieldValue(r.harmonics, QStringLiteral("CHV_1S")).toFloat(), 100.0f);
    EXPECT_NEAR(fieldValue(r.harmonics, QStringLiteral("CHV_3S")).toFloat(), 20.0f, 0.5f);
    EXPECT_NEAR(fieldValue(r.harmonics, QStringLiteral("CHV_5S")).toFloat(), 0.0f, 0.5f);
    EXPECT_NEAR(fieldValue(r.harmonics, QStringLiteral("CHV_TS")).toFloat(), 20.0f, 0.5f);
    EXPECT_FALSE(fieldValue(r.harmonics, QStringLiteral("CHV_2S")).isValid());

    // A lower-case phase letter selects current fields (CHC_) instead of voltage fields (CHV_),
    // still for the upper-case phase.
    raw.phase = 't';
    raw.samples = wave(64, 0.0);
    const CollectedRecord c =
        qv::collection::decodeHarmonicRecord(qv::collection::encodeHarmonic(raw), 64);
    EXPECT_FLOAT_EQ(fieldValue(c.harmonics, QStringLiteral("CHC_1T")).toFloat(), 100.0f);
    EXPECT_NEAR(fieldValue(c.harmonics, QStringLiteral("CHC_TT")).toFloat(), 0.0f, 0.5f);
    EXPECT_FALSE(fieldValue(c.harmonics, QStringLiteral("CHV_1T")).isValid());

    // An unknown phase letter decodes no harmonic fields at all.
    raw.phase = 'X';
    EXPECT_TRUE(qv::collection::decodeHarmonicRecord(qv::collection::encodeHarmonic(raw), 64)
                    .harmonics.isEmpty());
    // 136 bytes is the same size as the 64-sample record.
    EXPECT_EQ(qv::collection::decodeHarmonicRecord(qv::collection::emptyModbusRecord(136), 64).kind,
              CollectedRecord::Kind::Empty);
}

TEST(HarmonicRecord, SampleCountRule) {
    using qv::collection::harmonicSampleCount;
    // QV7450R from 2.20 and QV2050T above 3.00 use 120 samples in place of the given 64. A given 1
    // stays 1, and QV7200R keeps the given count.
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV7450R"), QStringLiteral("2.20"), 64), 120);
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV7450R"), QStringLiteral("2.19"), 64), 64);
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV2050T"), QStringLiteral("3.01"), 64), 120);
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV2050T"), QStringLiteral("3.00"), 64), 64);
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV7450R"), QStringLiteral("2.20"), 1), 1);
    EXPECT_EQ(harmonicSampleCount(QStringLiteral("QV7200R"), QStringLiteral("9.99"), 64), 64);
}

TEST(ModbusModels, ProbeRelativeModels) {
    struct Case {
        const char* ref;
        const char* fw;
        bool relative;
    };
    // QV7450R and QV7400R at 2.00, and QV2050T and QV7600R above 3.00, are relative. QV3100C and
    // QV7250R are relative at 1.00. QV3500C is not relative even at 9.00.
    const Case cases[] = {
        {"QV7450R", "2.00", true},  {"QV7450R", "1.99", false}, {"QV7400R", "2.00", true},
        {"QV2050T", "3.01", true},  {"QV2050T", "3.00", false}, {"QV7600R", "3.01", true},
        {"QV7600R", "3.00", false}, {"QV3100C", "1.00", true},  {"QV7250R", "1.00", true},
        {"QV3500C", "9.00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            qv::collection::isProbeRelative(QString::fromLatin1(c.ref), QString::fromLatin1(c.fw)),
            c.relative)
            << c.ref << " " << c.fw;
    }
    // Of these pairs, only (2, 1) gives the fixed 500 A probe.
    EXPECT_TRUE(qv::collection::isFixed500Probe(2, 1));
    EXPECT_FALSE(qv::collection::isFixed500Probe(1, 1));
    EXPECT_FALSE(qv::collection::isFixed500Probe(2, 0));
}

} // namespace
