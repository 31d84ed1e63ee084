/*
 * Tests the native instrument formats: binary records checked by length and checksum and decoded
 * into a CollectedRecord, and the comma-separated text lines and PARADA stop lines decoded into
 * the same field and harmonic maps. Records are built by hand with worked numbers so that scaling
 * and truncation can be traced byte by byte. The encoders are checked by feeding their output back
 * to the decoders. Model names are mapped to a group and, with the firmware version, to a binary
 * layout, and those layouts set the expected lengths.
 */
#include "collection/NativeRecords.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using qv::collection::CollectedRecord;
using qv::collection::fieldValue;
using qv::collection::NativeBinaryLayout;

// Each int is cast to char, so only its low byte is kept and values above 255 wrap.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Appends the checksum: the low byte of the sum of every byte before it.
QByteArray withChecksum(QByteArray record) {
    // Summed as int so nothing wraps before the final mask; only the low byte of the total is
    // stored.
    int sum = 0;
    for (const char c : record) {
        sum += static_cast<quint8>(c);
    }
    record.append(static_cast<char>(sum & 0xFF));
    return record;
}

// A missing field gives an invalid QVariant, which is reported under the field's name and then
// reads as 0.
float f(const qv::collection::FieldValues& values, const char* name) {
    const QVariant v = fieldValue(values, QString::fromLatin1(name));
    EXPECT_TRUE(v.isValid()) << name;
    return v.toFloat();
}

// A 41-byte record worked out by hand: 15/06/26 10:30:00, phase R 220.5 V
// 10.25 A pf word 0100h, phase S 127 V pf word FF00h, phase T 1/64 V 3/8 A pf
// word 0400h, event 26.
QByteArray handRecord41() {
    // The 40 listed bytes plus the checksum make the 41-byte Short answer. Words are low byte
    // first: R volt 0x3720 = 14112, and 14112 / 64 = 220.5 V; R current 0x0052 = 82, and 82 / 8 =
    // 10.25 A; S volt 0x1FC0 = 8128 / 64 = 127 V.
    return withChecksum(bytes({
        0x00,                               // 1 not used
        15,   6,    26,   10,   30,   0,    // 2-7 date
        0x00, 0x01, 0x20, 0x37, 0x52, 0x00, // 8-13 R: pf, volt, current
        7,    4,    2,    1,                // 14-17 R harmonics
        0x00, 0xFF, 0xC0, 0x1F, 0x00, 0x00, // 18-23 S
        0,    0,    0,    0,                // 24-27
        0x00, 0x04, 0x01, 0x00, 0x03, 0x00, // 28-33 T
        255,  0,    0,    0,                // 34-37
        0,    0,                            // 38-39
        26,                                 // 40 event code
    }));
}

TEST(NativeBinary, HandWorkedShortRecordDecodes) {
    const QByteArray rec = handRecord41();
    ASSERT_EQ(rec.size(), 41);
    ASSERT_EQ(qv::collection::checkNativeBinary(rec, NativeBinaryLayout::Short),
              qv::collection::NativeFrameCheck::Ok);
    const CollectedRecord r = qv::collection::decodeNativeBinary(rec, NativeBinaryLayout::Short);
    // Date bytes are day, month, two-digit year, hour, minute, second, so 15, 6, 26 becomes
    // 2026-06-15.
    EXPECT_EQ(r.data, QDateTime(QDate(2026, 6, 15), QTime(10, 30, 0)));
    EXPECT_EQ(r.codigo, QStringLiteral("26"));
    // The pf word 0x0100 = 256 gives -256/1024 = -0.25, and 0xFF00 gives +0.25 on the next check.
    EXPECT_FLOAT_EQ(f(r.values, "FPr"), -0.25f);
    EXPECT_FLOAT_EQ(f(r.values, "Vr"), 220.5f);
    EXPECT_FLOAT_EQ(f(r.values, "Cr"), 10.25f);
    EXPECT_FLOAT_EQ(f(r.values, "FPs"), 0.25f);
    EXPECT_FLOAT_EQ(f(r.values, "vS"), 127.0f);
    EXPECT_FLOAT_EQ(f(r.values, "CS"), 0.0f);
    EXPECT_FLOAT_EQ(f(r.values, "FPt"), 1.0f);
    // 1/64 V and 3/8 A are cut, not rounded.
    EXPECT_FLOAT_EQ(f(r.values, "Vt"), 0.01f);
    EXPECT_FLOAT_EQ(f(r.values, "ct"), 0.37f);
    // These three keys come out fixed for a Short record, and Freq is absent because this layout
    // has no frequency bytes.
    EXPECT_EQ(fieldValue(r.values, QStringLiteral("TN")).toInt(), 0);
    EXPECT_EQ(fieldValue(r.values, QStringLiteral("Ligacao")).toString(), QStringLiteral(" "));
    EXPECT_EQ(fieldValue(r.values, QStringLiteral("Modo")).toInt(), 1);
    EXPECT_FALSE(fieldValue(r.values, QStringLiteral("Freq")).isValid());
    // Harmonic bytes count half percent: R bytes 7, 4, 2, 1 give 3.5, 2.0, 1.0 and 0.5, and T's
    // 255 gives 127.5.
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_TR"), 3.5f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_3R"), 2.0f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_5R"), 1.0f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_7R"), 0.5f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_TT"), 127.5f);
    // Short records carry only current harmonics, so no CHV_ key exists.
    EXPECT_FALSE(fieldValue(r.harmonics, QStringLiteral("CHV_TR")).isValid());
}

// Byte numbers in the comments count from 1, so byte n is body[n - 1]; 54 body bytes plus the
// checksum make 55.
TEST(NativeBinary, LongRecordCarriesVoltageHarmonicsFrequencyAndCodeAt54) {
    QByteArray body(54, '\0');
    const int date[6] = {1, 2, 25, 23, 59, 58};
    for (int i = 0; i < 6; ++i) {
        body[1 + i] = static_cast<char>(date[i]);
    }
    body[37] = 10;   // byte 38: voltage THD of R, 5 %
    body[41] = 6;    // byte 42: voltage THD of S, 3 %
    body[48] = 1;    // byte 49: 7th of T, 0.5 %
    // The frequency word is low byte first: 0x0F00 = 3840.
    body[49] = 0x00; // bytes 50-51: 3840 / 64 = 60 Hz
    body[50] = 0x0F;
    body[53] = 0; // byte 54: code 00 is an ordinary record
    const QByteArray rec = withChecksum(body);
    ASSERT_EQ(rec.size(), 55);
    ASSERT_EQ(qv::collection::checkNativeBinary(rec, NativeBinaryLayout::Long),
              qv::collection::NativeFrameCheck::Ok);
    const CollectedRecord r = qv::collection::decodeNativeBinary(rec, NativeBinaryLayout::Long);
    EXPECT_EQ(r.data, QDateTime(QDate(2025, 2, 1), QTime(23, 59, 58)));
    // A raw code of 0 in this layout comes out as the string "01".
    EXPECT_EQ(r.codigo, QStringLiteral("01"));
    EXPECT_FLOAT_EQ(f(r.values, "Freq"), 60.0f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHV_TR"), 5.0f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHV_TS"), 3.0f);
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHV_7T"), 0.5f);
}

// Two zero bytes go between the 40 data bytes and the checksum, giving 43 bytes; this layout
// yields only the code key and the harmonics, with no electrical values.
TEST(NativeBinary, PaddedShortRecordGivesOnlyKeysAndHarmonics) {
    QByteArray body = handRecord41().left(40);
    body.append(2, '\0'); // the two bytes before the checksum
    const QByteArray rec = withChecksum(body);
    ASSERT_EQ(rec.size(), 43);
    const CollectedRecord r =
        qv::collection::decodeNativeBinary(rec, NativeBinaryLayout::ShortPadded);
    EXPECT_EQ(r.codigo, QStringLiteral("26"));
    EXPECT_FALSE(fieldValue(r.values, QStringLiteral("Vr")).isValid());
    EXPECT_FALSE(fieldValue(r.values, QStringLiteral("FPr")).isValid());
    EXPECT_FLOAT_EQ(f(r.harmonics, "CHC_TR"), 3.5f);
}

TEST(NativeBinary, PowerFactorWords) {
    struct Case {
        quint16 word;
        double pf;
    };
    // Traced cases: words 1 to 1019 give -word/1024, 65536 - w gives +w/1024, and 1020 and 1024 in
    // either sign form saturate at 1.0; zero gives 0.
    const Case cases[] = {
        {0x0100, -0.25},     {0xFF00, 0.25},         {0x0400, 1.0}, {1020, 1.0},
        {65536 - 1020, 1.0}, {1019, -1019 / 1024.0}, {0, 0.0},      {65536 - 1019, 1019 / 1024.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(qv::collection::nativePowerFactor(c.word), c.pf) << c.word;
    }
}

TEST(NativeBinary, FrameChecks) {
    const QByteArray good = handRecord41();
    using qv::collection::NativeFrameCheck;
    // A 40-byte answer is reported as too short before any checksum is looked at.
    EXPECT_EQ(qv::collection::checkNativeBinary(good.left(40), NativeBinaryLayout::Short),
              NativeFrameCheck::Short);
    QByteArray bad = good;
    // Changing one data byte while keeping the old checksum must be caught as a bad sum.
    bad[12] = static_cast<char>(bad[12] + 1);
    EXPECT_EQ(qv::collection::checkNativeBinary(bad, NativeBinaryLayout::Short),
              NativeFrameCheck::BadChecksum);
    // Group 4 waits for two more bytes.
    EXPECT_EQ(qv::collection::checkNativeBinary(good, NativeBinaryLayout::ShortPadded),
              NativeFrameCheck::Short);
}

TEST(NativeBinary, EncodeParseRoundTripsEveryLayout) {
    // A fixed seed makes the 600 random records the same on every run, so a failure can be
    // repeated.
    QRandomGenerator rng(1234);
    for (const auto layout :
         {NativeBinaryLayout::Short, NativeBinaryLayout::ShortPadded, NativeBinaryLayout::Long}) {
        for (int i = 0; i < 200; ++i) {
            qv::collection::NativeBinaryRaw raw;
            for (auto& b : raw.date) {
                b = static_cast<quint8>(rng.bounded(256));
            }
            raw.code = static_cast<quint8>(rng.bounded(256));
            for (int p = 0; p < 3; ++p) {
                raw.pf[p] = static_cast<quint16>(rng.bounded(65536));
                raw.volt[p] = static_cast<quint16>(rng.bounded(65536));
                raw.curr[p] = static_cast<quint16>(rng.bounded(65536));
                for (int h = 0; h < 4; ++h) {
                    raw.harmC[p][h] = static_cast<quint8>(rng.bounded(256));
                    // Voltage harmonics and frequency are filled only for Long, the layout that
                    // carries them; for the other layouts the round trip must still return what
                    // raw held.
                    if (layout == NativeBinaryLayout::Long) {
                        raw.harmV[p][h] = static_cast<quint8>(rng.bounded(256));
                    }
                }
            }
            if (layout == NativeBinaryLayout::Long) {
                raw.freq = static_cast<quint16>(rng.bounded(65536));
            }
            const QByteArray rec = qv::collection::encodeNativeBinary(raw, layout);
            // The encoded size is the full answer length, checksum included: 41, 43 or 55.
            ASSERT_EQ(rec.size(), qv::collection::nativeAnswerLength(layout));
            ASSERT_EQ(qv::collection::checkNativeBinary(rec, layout),
                      qv::collection::NativeFrameCheck::Ok);
            const auto back = qv::collection::parseNativeBinary(rec, layout);
            EXPECT_EQ(back.date, raw.date);
            EXPECT_EQ(back.code, raw.code);
            EXPECT_EQ(back.pf, raw.pf);
            EXPECT_EQ(back.volt, raw.volt);
            EXPECT_EQ(back.curr, raw.curr);
            EXPECT_EQ(back.harmC, raw.harmC);
            EXPECT_EQ(back.harmV, raw.harmV);
            EXPECT_EQ(back.freq, raw.freq);
        }
    }
}

TEST(NativeBinary, ImpossibleDateGivesInvalidTimeStamp) {
    // The record is cut to 40 bytes and the checksum recomputed, so the frame is valid and only
    // the date is wrong.
    QByteArray body = handRecord41().left(40);
    body[1] = 32; // day 32
    const CollectedRecord r =
        qv::collection::decodeNativeBinary(withChecksum(body), NativeBinaryLayout::Short);
    // An impossible date still decodes, but with an invalid timestamp instead of being rejected.
    EXPECT_FALSE(r.data.isValid());
}

TEST(NativeModels, GroupsAndLayouts) {
    using qv::collection::nativeGroup;
    using qv::collection::nativeLayout;
    // Unknown names such as QV3500C map to group 0, and the two KPX720 variants differ in whether
    // they speak binary.
    EXPECT_EQ(nativeGroup(QStringLiteral("QV3100C")), 1);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV3200C")), 1);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV7100R")), 2);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV7200R30")), 3);
    EXPECT_EQ(nativeGroup(QStringLiteral("KPX720 24")), 3);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV3300C")), 3);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV7300R")), 4);
    EXPECT_EQ(nativeGroup(QStringLiteral("QV3500C")), 0);
    EXPECT_TRUE(qv::collection::isNativeBinaryModel(QStringLiteral("KPX720 30")));
    EXPECT_FALSE(qv::collection::isNativeBinaryModel(QStringLiteral("KPX720 24")));
    // For QV7300R the firmware string picks the layout: 3.01 is ShortPadded and 3.02 is Long;
    // QV7200R30 is Short whatever the version.
    EXPECT_EQ(nativeLayout(QStringLiteral("QV7300R"), QStringLiteral("3.01")),
              NativeBinaryLayout::ShortPadded);
    EXPECT_EQ(nativeLayout(QStringLiteral("QV7300R"), QStringLiteral("3.02")),
              NativeBinaryLayout::Long);
    EXPECT_EQ(nativeLayout(QStringLiteral("QV7200R30"), QStringLiteral("9.99")),
              NativeBinaryLayout::Short);
    // Record lengths are smaller than the answer lengths of 43 and 55.
    EXPECT_EQ(qv::collection::nativeRecordLength(NativeBinaryLayout::ShortPadded), 41);
    EXPECT_EQ(qv::collection::nativeRecordLength(NativeBinaryLayout::Long), 53);
}

// Text lines.

TEST(NativeText, Group1LineWithRatioAndHarmonicMode) {
    // Seven fields for phase R only, 45 bytes with CR LF.
    const QByteArray line = "+0.923,0127.0,010.5,003.5,002.0,001.0,000.5\r\n";
    ASSERT_EQ(line.size(), 45);
    qv::collection::NativeTextSettings settings;
    // The voltage ratio multiplies the voltage only: 127.0 × 2 = 254.0, while current and
    // harmonics are unchanged.
    settings.voltageRatio = 2;
    auto r = qv::collection::decodeNativeTextLine(1, line, settings);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(f(r->values, "FPr"), 0.923f);
    EXPECT_FLOAT_EQ(f(r->values, "Vr"), 254.0f);
    EXPECT_FLOAT_EQ(f(r->values, "Cr"), 10.5f);
    EXPECT_FLOAT_EQ(f(r->harmonics, "CHC_TR"), 3.5f);
    EXPECT_FLOAT_EQ(f(r->harmonics, "CHC_7R"), 0.5f);
    EXPECT_FALSE(fieldValue(r->values, QStringLiteral("vS")).isValid());

    // Harmonic mode 1 stores the same four numbers under the voltage-harmonic keys instead of the
    // current ones.
    settings.harmonicMode = 1;
    r = qv::collection::decodeNativeTextLine(1, line, settings);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(f(r->harmonics, "CHV_TR"), 3.5f);
    EXPECT_FALSE(fieldValue(r->harmonics, QStringLiteral("CHC_TR")).isValid());
}

TEST(NativeText, ValuesAreCutNotRounded) {
    const auto r =
        qv::collection::decodeNativeTextLine(1, "-0.99999,219.999,10.456,1,2,3,4\r\n", {});
    ASSERT_TRUE(r);
    // -0.99999 keeps 3 decimals after the 5th-decimal rounding: -0.999.
    EXPECT_FLOAT_EQ(f(r->values, "FPr"), -0.999f);
    // Voltage and current keep two decimals by truncation: 219.999 becomes 219.99 and 10.456
    // becomes 10.45.
    EXPECT_FLOAT_EQ(f(r->values, "Vr"), 219.99f);
    EXPECT_FLOAT_EQ(f(r->values, "Cr"), 10.45f);
}

TEST(NativeText, Group2And3Fields) {
    // Twelve fields with a trailing comma: pf, volt, current, four current harmonics, then four
    // voltage harmonics.
    const QByteArray g2 = "-0.500,220.0,012.3,004.0,003.0,002.0,001.0,002.5,001.5,001.0,000.5,\r\n";
    const auto r2 = qv::collection::decodeNativeTextLine(2, g2, {});
    ASSERT_TRUE(r2);
    EXPECT_FLOAT_EQ(f(r2->values, "FPr"), -0.5f);
    EXPECT_FLOAT_EQ(f(r2->values, "Vr"), 220.0f);
    EXPECT_FLOAT_EQ(f(r2->harmonics, "CHC_TR"), 4.0f);
    EXPECT_FLOAT_EQ(f(r2->harmonics, "CHC_7R"), 1.0f);
    EXPECT_FLOAT_EQ(f(r2->harmonics, "CHV_TR"), 2.5f);
    EXPECT_FLOAT_EQ(f(r2->harmonics, "CHV_7R"), 0.5f);

    QByteArrayList fields;
    for (int i = 0; i < 21; ++i) {
        fields << QByteArray::number(i);
    }
    // Fields 0 to 20, seven per phase in R, S, T order, so each value equals its index: FPs is
    // field 7, ct is field 16 (14 + 2), and CHC_TS is field 10.
    const auto r3 = qv::collection::decodeNativeTextLine(3, fields.join(','), {});
    ASSERT_TRUE(r3);
    EXPECT_FLOAT_EQ(f(r3->values, "FPs"), 7.0f);
    EXPECT_FLOAT_EQ(f(r3->values, "vS"), 8.0f);
    EXPECT_FLOAT_EQ(f(r3->values, "ct"), 16.0f);
    EXPECT_FLOAT_EQ(f(r3->harmonics, "CHC_TS"), 10.0f);
    EXPECT_FLOAT_EQ(f(r3->harmonics, "CHC_7T"), 20.0f);
}

TEST(NativeText, TooFewFieldsIsMalformed) {
    struct Case {
        int group;
        int fields;
        bool ok;
    };
    // The minimum field counts are 7, 12 and 21 for groups 1, 2 and 3; one fewer gives no record.
    const Case cases[] = {{1, 6, false}, {1, 7, true},   {2, 11, false},
                          {2, 12, true}, {3, 20, false}, {3, 21, true}};
    for (const auto& c : cases) {
        QByteArrayList fields(c.fields, "1");
        EXPECT_EQ(qv::collection::decodeNativeTextLine(c.group, fields.join(','), {}).has_value(),
                  c.ok)
            << c.group << " " << c.fields;
    }
}

TEST(NativeText, EncodedLinesHaveTheInstrumentWidthsAndDecodeBack) {
    qv::collection::NativeTextPhase r{
        -0.812, 219.9, 45.6, {7.5, 6.5, 2.0, 1.0}, {2.5, 2.0, 1.5, 0.5}};
    qv::collection::NativeTextPhase s{0.95, 127.1, 3.2, {1, 2, 3, 4}, {}};
    qv::collection::NativeTextPhase t{1.0, 0.0, 0.0, {}, {}};
    EXPECT_EQ(qv::collection::encodeGroup1Line(r, false).size(), 45);
    // 130 bytes is the group 3 line width for three phases of seven fields.
    EXPECT_EQ(qv::collection::encodeGroup3Line({r, s, t}).size(), 130);

    const auto d2 =
        qv::collection::decodeNativeTextLine(2, qv::collection::encodeGroup2Line(r), {});
    ASSERT_TRUE(d2);
    EXPECT_FLOAT_EQ(f(d2->values, "FPr"), -0.812f);
    EXPECT_FLOAT_EQ(f(d2->values, "Vr"), 219.9f);
    EXPECT_FLOAT_EQ(f(d2->values, "Cr"), 45.6f);
    EXPECT_FLOAT_EQ(f(d2->harmonics, "CHC_TR"), 7.5f);
    EXPECT_FLOAT_EQ(f(d2->harmonics, "CHV_7R"), 0.5f);

    const auto d3 =
        qv::collection::decodeNativeTextLine(3, qv::collection::encodeGroup3Line({r, s, t}), {});
    ASSERT_TRUE(d3);
    EXPECT_FLOAT_EQ(f(d3->values, "FPs"), 0.95f);
    EXPECT_FLOAT_EQ(f(d3->values, "vS"), 127.1f);
    EXPECT_FLOAT_EQ(f(d3->harmonics, "CHC_7S"), 4.0f);
    EXPECT_FLOAT_EQ(f(d3->values, "FPt"), 1.0f);
}

TEST(NativeText, ParadaLine) {
    // The fields are interval in seconds, then day, month, two-digit year, hour, minute and
    // second.
    const auto p = qv::collection::parseParada("PARADA,900,15,06,26,10,30,00,\r\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->intervalSeconds, 900);
    EXPECT_EQ(p->stop, QDateTime(QDate(2026, 6, 15), QTime(10, 30, 0)));
    // Encoding rebuilds the line byte for byte, with zero-padded fields, a trailing comma and CR
    // LF.
    EXPECT_EQ(qv::collection::encodeParadaLine(900, p->stop),
              QByteArray("PARADA,900,15,06,26,10,30,00,\r\n"));
    // An impossible day still parses, but with an invalid stop time.
    const auto bad = qv::collection::parseParada("PARADA,900,32,06,26,10,30,00,");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->stop.isValid());
    // A line missing the seconds field, or a data line, is not a stop line.
    EXPECT_FALSE(qv::collection::parseParada("PARADA,900,15,06,26,10,30"));
    EXPECT_FALSE(qv::collection::parseParada("+0.923,0127.0,010.5,003.5,002.0,001.0,000.5,1,2"));
}

TEST(NativeText, FirstRecordTime) {
    struct Case {
        QTime now;
        QDateTime first;
    };
    const QDate d(2026, 6, 15);
    // Every case matches rounding down to the last whole ten minutes: 10:19:59 goes back to 10:10,
    // while exactly 10:20:00 stays.
    const Case cases[] = {
        {QTime(10, 23, 45), QDateTime(d, QTime(10, 20))},
        {QTime(10, 20, 0), QDateTime(d, QTime(10, 20))},
        {QTime(10, 19, 59), QDateTime(d, QTime(10, 10))},
        {QTime(23, 55, 0), QDateTime(d, QTime(23, 50))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::collection::firstTextRecordTime(QDateTime(d, c.now)), c.first)
            << c.now.toString().toStdString();
    }
}

} // namespace
