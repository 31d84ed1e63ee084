/*
 * Turns record values into the exact bytes or text lines an instrument serves, and chooses the
 * native layout, answer length and waveform length from the model reference and firmware. Each
 * binary encoder fills a zeroed buffer by 1-based byte position through the put helpers. It rounds
 * each physical value to the instrument's integer steps, writing big-endian for ModBus and
 * little-endian with a trailing checksum for native binary. The text encoders join fixed-width
 * number fields with commas and end each line with CR LF.
 */
#include "sim/RecordEncoding.h"

#include <QByteArrayList>

#include <cmath>

namespace qvsim {

namespace {

// Positions count from 1, as the record tables number their bytes.
void putByte(QByteArray& out, int position, int value) {
    out[position - 1] = static_cast<char>(value & 0xFF);
}

// Writes the high byte first: 0x1234 at position 9 puts 0x12 in byte 9 and 0x34 in byte 10.
void putWordBe(QByteArray& out, int position, int value) {
    putByte(out, position, value >> 8);
    putByte(out, position + 1, value);
}

// Writes the upper half-word first, so all four bytes come out big-endian.
void putLongBe(QByteArray& out, int position, quint32 value) {
    putWordBe(out, position, static_cast<int>(value >> 16));
    putWordBe(out, position + 2, static_cast<int>(value & 0xFFFF));
}

// Writes the low byte first: 0x1234 at position 50 puts 0x34 in byte 50 and 0x12 in byte 51.
void putWordLe(QByteArray& out, int position, int value) {
    putByte(out, position, value);
    putByte(out, position + 1, value >> 8);
}

// Writes bytes 2 to 7 only, leaving byte 1 to the caller, and keeps just the last two digits of
// the year.
void putDate(QByteArray& out, const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    const int fields[6] = {d.day(), d.month(), d.year() % 100, h.hour(), h.minute(), h.second()};
    for (int i = 0; i < 6; ++i) {
        putByte(out, 2 + i, fields[i]);
    }
}

// Rounds to the nearest step instead of truncating: 220.004 V at 64 per volt is 14080.256 and is
// stored as 14080.
int scaled(double value, double perUnit) {
    return static_cast<int>(std::lround(value * perUnit));
}

// ModBus power factor: a signed word in 1/1024.
int modbusPowerFactorWord(double pf) {
    // Two's complement in 16 bits: -0.5 gives -512, kept as 0xFE00 (65024), and +0.5 gives 512.
    return scaled(pf, 1024) & 0xFFFF;
}

// Native power factor: the word's sign is the opposite of the value's, a
// positive value being kept as 65536 less its magnitude.
int nativePowerFactorWord(double pf) {
    // +0.5 has magnitude 512 and becomes 65024, while -0.5 becomes 512, the reverse of the ModBus
    // word. A positive value that rounds to magnitude 0 gives 65536 masked to 0.
    const int magnitude = scaled(std::fabs(pf), 1024);
    return pf > 0 ? (65536 - magnitude) & 0xFFFF : magnitude;
}

bool refLike(const QString& ref, const QString& pattern) {
    if (ref.size() < pattern.size()) {
        return false;
    }
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'?' && pattern[i] != ref[i]) {
            return false;
        }
    }
    return true;
}

// Pads with zeros on the left up to width: 12.5 with width 5 and one decimal gives "012.5". A
// result longer than width is kept whole.
QByteArray number(double value, int width, int decimals) {
    return QByteArray::number(value, 'f', decimals).rightJustified(width, '0');
}

// The sign is always written: -0.25 gives "-0.250" and 0 gives "+0.000".
QByteArray signedPowerFactor(double pf) {
    return (pf < 0 ? QByteArray("-") : QByteArray("+")) + QByteArray::number(std::fabs(pf), 'f', 3);
}

// Power factor, voltage, current and the given harmonic contents of a phase.
QByteArrayList phaseFields(const TextPhase& p, int voltsWidth,
                           std::initializer_list<const HarmonicContent*> harmonics) {
    // Three fields, then four for each harmonic set, in the order the sets are passed.
    QByteArrayList fields{signedPowerFactor(p.powerFactor), number(p.volts, voltsWidth, 1),
                          number(p.amps, 5, 1)};
    for (const HarmonicContent* h : harmonics) {
        for (const double v : *h) {
            fields << number(v, 5, 1);
        }
    }
    return fields;
}

} // namespace

int nativeGroupOf(const QString& ref) {
    // The first seven characters must match exactly, so "KPX720 " needs its trailing space. A
    // shorter reference matches no group and gives 0.
    const QString model = ref.left(7);
    if (model == u"QV3100C" || model == u"QV3200C") {
        return 1;
    }
    if (model == u"QV7100R") {
        return 2;
    }
    if (model == u"QV3300C" || model == u"QV7200R" || model == u"KPX720 ") {
        return 3;
    }
    return model == u"QV7300R" ? 4 : 0;
}

bool isNativeBinaryModel(const QString& ref) {
    return ref.left(9) == u"QV7200R30" || ref.left(9) == u"KPX720 30";
}

NativeLayout nativeLayoutOf(const QString& ref, const QString& firmware) {
    if (nativeGroupOf(ref) != 4) {
        return NativeLayout::Short;
    }
    // Firmware is compared as text, character by character: "3.01" gives ShortPadded, while "3.02"
    // and "3.10" give Long.
    return firmware < u"3.02" ? NativeLayout::ShortPadded : NativeLayout::Long;
}

int nativeAnswerBytes(NativeLayout layout) {
    switch (layout) {
    case NativeLayout::Short:
        return 41;
    case NativeLayout::ShortPadded:
        return 43;
    case NativeLayout::Long:
        return 55;
    }
    return 41;
}

int nativeRecordBytes(NativeLayout layout) {
    return layout == NativeLayout::Long ? 53 : 41;
}

int waveformSamplesOf(const QString& ref, const QString& firmware, int modelSamples) {
    // Firmware is compared as text here too. A model row with 0 or 1 sample keeps that count even
    // on 120-point firmware.
    const bool points120 = (refLike(ref, QStringLiteral("QV74??R")) && firmware >= u"2.20") ||
                           (refLike(ref, QStringLiteral("QV20??T")) && firmware > u"3.00");
    return points120 && modelSamples > 1 ? 120 : modelSamples;
}

QByteArray modbusQuantityBytes(const QuantityRecord& r) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, r.code);
    putDate(out, r.time);
    // Frequency is stored in quarter hertz in one byte: 60.75 Hz gives 243.
    putByte(out, 8, scaled(r.frequency, 4));
    // Phase p takes bytes 9+6p to 14+6p (R 9-14, S 15-20, T 21-26) as volts, amps and power-factor
    // words. For example, 220 V gives 14080 (0x3700) and 12.5 A gives 100.
    for (int p = 0; p < 3; ++p) {
        const PhaseValues& ph = r.phases[static_cast<std::size_t>(p)];
        putWordBe(out, 9 + 6 * p, scaled(ph.volts, 64));
        putWordBe(out, 11 + 6 * p, scaled(ph.amps, 8));
        putWordBe(out, 13 + 6 * p, modbusPowerFactorWord(ph.powerFactor));
    }
    putByte(out, 27, r.probeCode);
    putByte(out, 28, r.mode);
    putByte(out, 29, r.nominalCode);
    putByte(out, 30, r.connection);
    putWordBe(out, 31, r.voltageRatio);
    return out;
}

QByteArray modbusConsumptionBytes(const ConsumptionRecord& r) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, kConsumptionCode);
    putDate(out, r.time);
    putWordBe(out, 9, r.powerFactorWord);
    putLongBe(out, 11, r.active);
    putLongBe(out, 15, r.reactive);
    putLongBe(out, 19, r.activeP);
    putLongBe(out, 23, r.reactiveP);
    putByte(out, 27, r.currentRatio);
    putByte(out, 28, r.mode);
    putByte(out, 29, r.nominalCode);
    putByte(out, 30, r.connection);
    putWordBe(out, 31, r.voltageRatio);
    return out;
}

QByteArray modbusQv3500Bytes(const Qv3500Record& r) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, r.code);
    putDate(out, r.time);
    putByte(out, 8, scaled(r.frequency, 4));
    putWordBe(out, 9, scaled(r.r.volts, 64));
    putWordBe(out, 11, scaled(r.r.amps, 8));
    putWordBe(out, 13, modbusPowerFactorWord(r.r.powerFactor));
    // S and T are already in the instrument's units and go out unscaled, with each current taking
    // four bytes. Bytes 27 to 30 stay zero.
    putWordBe(out, 15, r.voltsS);
    putWordBe(out, 17, r.voltsT);
    putLongBe(out, 19, r.ampsS);
    putLongBe(out, 23, r.ampsT);
    putWordBe(out, 31, r.voltageRatio);
    return out;
}

QByteArray modbusWaveformBytes(const WaveformRecord& r) {
    const QList<quint16> samples = r.sampleValues();
    // Eight header bytes plus two per sample: 64 samples make 136 bytes, and sample 64 fills bytes
    // 135 and 136.
    QByteArray out(8 + 2 * samples.size(), '\0');
    putByte(out, 1, 1);
    putDate(out, r.time);
    putByte(out, 8, r.phase);
    // Sample k (from 1) in bytes 2k + 7 and 2k + 8.
    for (int k = 1; k <= samples.size(); ++k) {
        putWordBe(out, 2 * k + 7, samples[k - 1]);
    }
    return out;
}

QByteArray modbusLocationBytes(const QDateTime& time, const QByteArray& text) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, kLocationCode);
    putDate(out, time);
    // The '#' is appended before the text is cut to the 24 bytes after the date, so a text of 24
    // bytes or more fills them all and keeps no '#'. Index 8 is byte 9.
    const QByteArray body = (text + '#').left(kModbusRecordBytes - 8);
    out.replace(8, body.size(), body);
    return out;
}

QByteArray modbusEmptyRecord(int bytes) {
    return QByteArray(bytes, static_cast<char>(0xFF));
}

QByteArray modbusErasedRecord(int bytes) {
    QByteArray out(bytes, '\0');
    // Byte 1 is 1 and bytes 2 to 4, the day, month and year in putDate's layout, are 0xFF. The
    // time bytes and the rest stay zero.
    putByte(out, 1, 1);
    for (int i = 2; i <= 4; ++i) {
        putByte(out, i, 0xFF);
    }
    return out;
}

QByteArray nativeBinaryBytes(const NativeBinaryRecord& r, NativeLayout layout) {
    const int length = nativeAnswerBytes(layout);
    QByteArray out(length, '\0');
    putDate(out, r.time);
    for (int p = 0; p < 3; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        const PhaseValues& ph = r.phases[i];
        const int base = 8 + 10 * p; // 8, 18, 28
        // Each phase takes ten bytes: power-factor, volts and amps words, then four harmonic bytes
        // in half-percent steps (12.5 % gives 25). Phase T ends at byte 37.
        putWordLe(out, base, nativePowerFactorWord(ph.powerFactor));
        putWordLe(out, base + 2, scaled(ph.volts, 64));
        putWordLe(out, base + 4, scaled(ph.amps, 8));
        for (int h = 0; h < 4; ++h) {
            putByte(out, base + 6 + h,
                    scaled(r.currentHarmonics[i][static_cast<std::size_t>(h)], 2));
        }
    }
    // Voltage harmonics go in bytes 38 to 49 and the frequency in 1/64 Hz in bytes 50 and 51 (60
    // Hz gives 3840). Bytes 52 and 53 stay zero.
    if (layout == NativeLayout::Long) {
        for (int p = 0; p < 3; ++p) {
            for (int h = 0; h < 4; ++h) {
                putByte(out, 38 + 4 * p + h,
                        scaled(r.voltageHarmonics[static_cast<std::size_t>(p)]
                                                 [static_cast<std::size_t>(h)],
                               2));
            }
        }
        putWordLe(out, 50, scaled(r.frequency, 64));
        putByte(out, 54, r.code);
    } else {
        putByte(out, 40, r.code);
    }
    // The checksum is the low byte of the sum of every byte before the last. Byte 1 is counted and
    // is always zero here, because putDate starts at byte 2.
    int sum = 0;
    for (int i = 0; i < length - 1; ++i) {
        sum += static_cast<quint8>(out.at(i));
    }
    putByte(out, length, sum);
    return out;
}

// Volts have width 6 here (e.g. "0220.0"), so 6 + 6 + 5 + 4×5 characters plus six commas make 43
// before CR LF.
QByteArray group1Line(const TextPhase& r, bool voltageHarmonics) {
    // 45 characters: seven fields, six commas, CR LF.
    return phaseFields(r, 6, {voltageHarmonics ? &r.voltageHarmonics : &r.currentHarmonics})
               .join(',') +
           "\r\n";
}

// Volts have width 5 here, current harmonics come before voltage ones, and the extra comma before
// CR LF makes the empty twelfth field.
QByteArray group2Line(const TextPhase& r) {
    // Eleven values and an empty twelfth field.
    return phaseFields(r, 5, {&r.currentHarmonics, &r.voltageHarmonics}).join(',') + ",\r\n";
}

QByteArray group3Line(const std::array<TextPhase, 3>& phases) {
    // 130 characters: 21 fields, 20 commas, CR LF.
    QByteArrayList fields;
    // Phases go in array order, 6 + 5 + 5 + 4×5 = 36 characters each, so 108 characters, 20 commas
    // and CR LF make 130.
    for (const TextPhase& p : phases) {
        fields << phaseFields(p, 5, {&p.currentHarmonics});
    }
    return fields.join(',') + "\r\n";
}

// The interval is printed as a plain number, then six two-digit fields: day 5 prints as "05" and
// the year as its last two digits.
QByteArray paradaLine(int intervalSeconds, const QDateTime& stop) {
    const QDate d = stop.date();
    const QTime t = stop.time();
    QByteArrayList fields{"PARADA", QByteArray::number(intervalSeconds)};
    for (const int v : {d.day(), d.month(), d.year() % 100, t.hour(), t.minute(), t.second()}) {
        fields << QByteArray::number(v).rightJustified(2, '0');
    }
    // Eight values and an empty ninth field.
    return fields.join(',') + ",\r\n";
}

} // namespace qvsim
