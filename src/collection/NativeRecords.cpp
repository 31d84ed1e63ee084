/*
 * Reads and writes the record formats of the native-protocol instruments. These are the binary
 * answers of groups 3 and 4 in three layouts, and the comma-separated text lines of groups 1 to 3
 * with their "PARADA" stop lines. The decoders turn bytes or lines into CollectedRecord rows of
 * phase values and harmonic fields, and the encoders write the same byte positions and field
 * orders that the parsers read. nativeGroup and nativeLayout pick the format from the reference
 * and firmware, and the lengths they imply also size the collector's reads.
 */
#include "collection/NativeRecords.h"

#include "comm/NativeCodec.h"
#include "comm/modRots.h"

#include <cmath>

namespace qv::collection {

namespace {

// Phase letters and harmonic orders (total, 3rd, 5th, 7th) used to build harmonic field names,
// indexed as p and h below.
const char* const kPhases[3] = {"R", "S", "T"};
const char* const kOrders[4] = {"T", "3", "5", "7"};

// Positions in this file count from 1; byteAt and putByte subtract one.
int byteAt(const QByteArray& bytes, int position) {
    return static_cast<quint8>(bytes.at(position - 1));
}

quint16 wordLe(const QByteArray& bytes, int position) {
    return static_cast<quint16>(byteAt(bytes, position) | (byteAt(bytes, position + 1) << 8));
}

void putByte(QByteArray& bytes, int position, int value) {
    bytes[position - 1] = static_cast<char>(value & 0xFF);
}

void putWordLe(QByteArray& bytes, int position, quint16 value) {
    putByte(bytes, position, value);
    putByte(bytes, position + 1, value >> 8);
}

// In Long (55-byte) answers the code byte sits just before the checksum. Short and ShortPadded
// keep it at 40, and ShortPadded has two zero bytes before its checksum at 43.
int codePosition(NativeBinaryLayout layout) {
    return layout == NativeBinaryLayout::Long ? 54 : 40;
}

// For example, voltage with order index 1 and phase index 2 gives "CHV_3T".
QString harmonicField(bool voltage, int order, int phase) {
    return (voltage ? QStringLiteral("CHV_") : QStringLiteral("CHC_")) +
           QLatin1String(kOrders[order]) + QLatin1String(kPhases[phase]);
}

// Numeric prefix of a field, as the instrument's decimal text is read: an
// optional sign, digits and a "." separator; anything else ends the number.
double numberOf(const QByteArray& field) {
    // Examples: " -12.5V" gives -12.5 and "1.2.3" gives 1.2; a field with no leading number, or a
    // lone sign, gives 0.
    const QByteArray t = field.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == '+' || t[end] == '-')) {
        ++end;
    }
    bool dot = false;
    while (end < t.size() &&
           (std::isdigit(static_cast<unsigned char>(t[end])) || (t[end] == '.' && !dot))) {
        dot = dot || t[end] == '.';
        ++end;
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

// Rounds to the given decimals, then pads with zeros on the left: 12.34, width 6, one decimal
// gives "0012.3".
QByteArray fixedField(double value, int width, int decimals) {
    return QByteArray::number(value, 'f', decimals).rightJustified(width, '0');
}

// The sign is always written: -0.5 gives "-0.500" and 0.75 gives "+0.750".
QByteArray pfField(double pf) {
    const QByteArray digits = QByteArray::number(std::fabs(pf), 'f', 3);
    return (pf < 0 ? QByteArray("-") : QByteArray("+")) + digits;
}

QByteArray phaseFields(const NativeTextPhase& p, int voltWidth, const std::array<double, 4>* h1,
                       const std::array<double, 4>* h2) {
    QByteArrayList fields{pfField(p.pf), fixedField(p.volt, voltWidth, 1),
                          fixedField(p.curr, 5, 1)};
    for (const auto* h : {h1, h2}) {
        if (h != nullptr) {
            for (const double v : *h) {
                fields << fixedField(v, 5, 1);
            }
        }
    }
    return fields.join(',');
}

// Native records carry no TN, connection or mode, so these fields get fixed values.
void addKeysDefaults(CollectedRecord& rec) {
    rec.values << std::pair{QStringLiteral("TN"), QVariant(0)}
               << std::pair{QStringLiteral("Ligacao"), QVariant(QStringLiteral(" "))}
               << std::pair{QStringLiteral("Modo"), QVariant(1)};
    rec.ligacao = QStringLiteral(" ");
}

void addPhaseValues(CollectedRecord& rec, int phase, double pf, double volt, double curr) {
    const QLatin1String p(kPhases[phase]);
    // Field names as the table spells them: Vr vS Vt, Cr CS ct, FPr FPs FPt.
    static const char* const volts[3] = {"Vr", "vS", "Vt"};
    static const char* const currs[3] = {"Cr", "CS", "ct"};
    rec.values << std::pair{QStringLiteral("FP") + p.toString().toLower(), QVariant(Trunca3(pf))}
               << std::pair{QString::fromLatin1(volts[phase]), QVariant(Trunca2(volt))}
               << std::pair{QString::fromLatin1(currs[phase]), QVariant(Trunca2(curr))};
}

} // namespace

// Only the first seven characters count, so "QV7200R30" is group 3 and "KPX720 " needs its
// trailing space. Any other reference gives 0.
int nativeGroup(const QString& ref) {
    const QString m = ref.left(7);
    if (m == u"QV3100C" || m == u"QV3200C") {
        return 1;
    }
    if (m == u"QV7100R") {
        return 2;
    }
    if (m == u"QV3300C" || m == u"QV7200R" || m == u"KPX720 ") {
        return 3;
    }
    if (m == u"QV7300R") {
        return 4;
    }
    return 0;
}

bool isNativeBinaryModel(const QString& ref) {
    return ref == u"QV7200R30" || ref == u"KPX720 30";
}

int nativeAnswerLength(NativeBinaryLayout layout) {
    switch (layout) {
    case NativeBinaryLayout::Short:
        return 41;
    case NativeBinaryLayout::ShortPadded:
        return 43;
    case NativeBinaryLayout::Long:
        return 55;
    }
    return 41;
}

int nativeRecordLength(NativeBinaryLayout layout) {
    return layout == NativeBinaryLayout::Long ? 53 : 41;
}

// Only group 4 uses the wider layouts: firmware below "3.02", compared as text, gets ShortPadded
// and the rest get Long.
NativeBinaryLayout nativeLayout(const QString& ref, const QString& firmware) {
    if (nativeGroup(ref) != 4) {
        return NativeBinaryLayout::Short;
    }
    return firmware < u"3.02" ? NativeBinaryLayout::ShortPadded : NativeBinaryLayout::Long;
}

// The word is read as signed, and a magnitude above 1019 gives 1. Examples: 0xFE00 is -512 and
// gives +0.5, 0x0200 gives -0.5, and 0x8000 has magnitude 32768 and gives 1.
double nativePowerFactor(quint16 word) {
    const int magnitude = word >= 0x8000 ? 65536 - word : word;
    if (magnitude > 1019) {
        return 1.0;
    }
    // The instrument's sign is the opposite of the word's.
    return word >= 0x8000 ? magnitude / 1024.0 : -magnitude / 1024.0;
}

// Byte 1 stays zero and the date fills bytes 2 to 7. Each phase has a 10-byte block starting at 8,
// 18 or 28: power factor, voltage and current words, then four current-harmonic bytes. Long adds
// voltage harmonics at 38 to 49 and the frequency at 50-51. The last byte is the checksum over all
// earlier bytes.
QByteArray encodeNativeBinary(const NativeBinaryRaw& raw, NativeBinaryLayout layout) {
    const int length = nativeAnswerLength(layout);
    QByteArray out(length, '\0');
    for (int i = 0; i < 6; ++i) {
        putByte(out, 2 + i, raw.date[i]);
    }
    for (int p = 0; p < 3; ++p) {
        const int base = 8 + 10 * p;
        putWordLe(out, base, raw.pf[p]);
        putWordLe(out, base + 2, raw.volt[p]);
        putWordLe(out, base + 4, raw.curr[p]);
        for (int h = 0; h < 4; ++h) {
            putByte(out, base + 6 + h, raw.harmC[p][h]);
        }
    }
    if (layout == NativeBinaryLayout::Long) {
        for (int p = 0; p < 3; ++p) {
            for (int h = 0; h < 4; ++h) {
                putByte(out, 38 + 4 * p + h, raw.harmV[p][h]);
            }
        }
        putWordLe(out, 50, raw.freq);
    }
    putByte(out, codePosition(layout), raw.code);
    putByte(out, length, SomaVerif(out.left(length - 1)));
    return out;
}

// Only the first length bytes are checked; anything after them is ignored.
NativeFrameCheck checkNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout) {
    const int length = nativeAnswerLength(layout);
    if (bytes.size() < length) {
        return NativeFrameCheck::Short;
    }
    if (bytes.at(length - 1) != SomaVerif(bytes.left(length - 1))) {
        return NativeFrameCheck::BadChecksum;
    }
    return NativeFrameCheck::Ok;
}

NativeBinaryRaw parseNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout) {
    NativeBinaryRaw raw;
    for (int i = 0; i < 6; ++i) {
        raw.date[i] = static_cast<quint8>(byteAt(bytes, 2 + i));
    }
    for (int p = 0; p < 3; ++p) {
        const int base = 8 + 10 * p;
        raw.pf[p] = wordLe(bytes, base);
        raw.volt[p] = wordLe(bytes, base + 2);
        raw.curr[p] = wordLe(bytes, base + 4);
        for (int h = 0; h < 4; ++h) {
            raw.harmC[p][h] = static_cast<quint8>(byteAt(bytes, base + 6 + h));
        }
    }
    if (layout == NativeBinaryLayout::Long) {
        for (int p = 0; p < 3; ++p) {
            for (int h = 0; h < 4; ++h) {
                raw.harmV[p][h] = static_cast<quint8>(byteAt(bytes, 38 + 4 * p + h));
            }
        }
        raw.freq = wordLe(bytes, 50);
    }
    raw.code = static_cast<quint8>(byteAt(bytes, codePosition(layout)));
    return raw;
}

CollectedRecord decodeNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout) {
    const NativeBinaryRaw raw = parseNativeBinary(bytes, layout);
    CollectedRecord rec;
    rec.kind = CollectedRecord::Kind::Measurement;
    rec.data =
        recordDate(raw.date[0], raw.date[1], raw.date[2], raw.date[3], raw.date[4], raw.date[5]);
    // Codes of "00" and below mean an ordinary record.
    rec.codigo = recordCode(raw.code == 0 ? 1 : raw.code);
    // ShortPadded answers give no phase values, only current harmonics. Voltage and frequency are
    // in 1/64 units, current in 1/8 and harmonic bytes in halves: a voltage word of 14080 gives
    // 220 V, a current word of 100 gives 12.5, and a harmonic byte of 7 gives 3.5.
    if (layout != NativeBinaryLayout::ShortPadded) {
        for (int p = 0; p < 3; ++p) {
            addPhaseValues(rec, p, nativePowerFactor(raw.pf[p]), raw.volt[p] / 64.0,
                           raw.curr[p] / 8.0);
        }
        if (layout == NativeBinaryLayout::Long) {
            rec.values << std::pair{QStringLiteral("Freq"), QVariant(Trunca2(raw.freq / 64.0))};
        }
    }
    addKeysDefaults(rec);
    for (int p = 0; p < 3; ++p) {
        for (int h = 0; h < 4; ++h) {
            rec.harmonics << std::pair{harmonicField(false, h, p),
                                       QVariant(Trunca2(raw.harmC[p][h] / 2.0))};
        }
    }
    if (layout == NativeBinaryLayout::Long) {
        for (int p = 0; p < 3; ++p) {
            for (int h = 0; h < 4; ++h) {
                rec.harmonics << std::pair{harmonicField(true, h, p),
                                           QVariant(Trunca2(raw.harmV[p][h] / 2.0))};
            }
        }
    }
    return rec;
}

// Group 1 writes voltage six wide with one harmonic set, chosen by the flag. Group 2 writes
// current harmonics then voltage harmonics, with a trailing comma. Group 3 joins three seven-field
// phase blocks into 21 fields.
QByteArray encodeGroup1Line(const NativeTextPhase& r, bool voltageHarmonics) {
    return phaseFields(r, 6, voltageHarmonics ? &r.harmV : &r.harmC, nullptr) + "\r\n";
}

QByteArray encodeGroup2Line(const NativeTextPhase& r) {
    return phaseFields(r, 5, &r.harmC, &r.harmV) + ",\r\n";
}

QByteArray encodeGroup3Line(const std::array<NativeTextPhase, 3>& phases) {
    QByteArrayList parts;
    for (const auto& p : phases) {
        parts << phaseFields(p, 5, &p.harmC, nullptr);
    }
    return parts.join(',') + "\r\n";
}

// Writes "PARADA", the interval, then day, month, two-digit year, hour, minute and second as
// two-digit fields, ending with a comma.
QByteArray encodeParadaLine(int intervalSeconds, const QDateTime& stop) {
    const QDate d = stop.date();
    const QTime t = stop.time();
    QByteArrayList fields{"PARADA", QByteArray::number(intervalSeconds)};
    for (const int v : {d.day(), d.month(), d.year() % 100, t.hour(), t.minute(), t.second()}) {
        fields << QByteArray::number(v).rightJustified(2, '0');
    }
    return fields.join(',') + ",\r\n";
}

std::optional<CollectedRecord> decodeNativeTextLine(int group, const QByteArray& line,
                                                    const NativeTextSettings& settings) {
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    const QByteArrayList f = text.split(',');
    // Each phase takes seven fields starting at 7 x p: power factor, voltage, current and four
    // harmonics. Group 2 needs 12 fields for its voltage harmonics at 7 to 10, and group 3 needs
    // 21 for three phases. A shorter line or another group gives nullopt, while unreadable numbers
    // read as 0.
    const int needed = group == 1 ? 7 : group == 2 ? 12 : 21;
    if (group < 1 || group > 3 || f.size() < needed) {
        return std::nullopt;
    }
    CollectedRecord rec;
    rec.kind = CollectedRecord::Kind::Measurement;
    rec.codigo = QStringLiteral("01");
    const int phases = group == 3 ? 3 : 1;
    for (int p = 0; p < phases; ++p) {
        const int base = 7 * p;
        // Only group 1 voltages are multiplied by the voltage ratio read from the instrument.
        const double ratio = group == 1 ? settings.voltageRatio : 1.0;
        addPhaseValues(rec, p, numberOf(f[base]), numberOf(f[base + 1]) * ratio,
                       numberOf(f[base + 2]));
    }
    addKeysDefaults(rec);
    for (int p = 0; p < phases; ++p) {
        // Group 1 harmonics are stored as voltage harmonics when the harmonic mode is nonzero,
        // otherwise as current harmonics.
        const bool voltage = group == 1 && settings.harmonicMode != 0;
        for (int h = 0; h < 4; ++h) {
            rec.harmonics << std::pair{harmonicField(voltage, h, p),
                                       QVariant(Trunca2(numberOf(f[7 * p + 3 + h])))};
        }
    }
    if (group == 2) {
        for (int h = 0; h < 4; ++h) {
            rec.harmonics << std::pair{harmonicField(true, h, 0),
                                       QVariant(Trunca2(numberOf(f[7 + h])))};
        }
    }
    return rec;
}

// Needs "PARADA" first and at least nine fields: the interval, then the six date and time fields
// in the order encodeParadaLine writes them.
std::optional<Parada> parseParada(const QByteArray& line) {
    const QByteArrayList f = line.trimmed().split(',');
    if (f.isEmpty() || f[0].trimmed() != "PARADA" || f.size() < 9) {
        return std::nullopt;
    }
    Parada p;
    p.intervalSeconds = static_cast<int>(numberOf(f[1]));
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = static_cast<int>(numberOf(f[2 + i]));
    }
    p.stop = recordDate(v[0], v[1], v[2], v[3], v[4], v[5]);
    return p;
}

// Rounds now down to a ten-minute mark: 14:37:25 becomes 14:47:25, is cut to 14:40:00 and gives
// 14:30:00. Because the steps use addSecs, the date follows across midnight.
QDateTime firstTextRecordTime(const QDateTime& now) {
    const QDateTime ahead = now.addSecs(600);
    const QTime t = ahead.time();
    const QDateTime cut(ahead.date(), QTime(t.hour(), t.minute() - t.minute() % 10, 0));
    return cut.addSecs(-600);
}

} // namespace qv::collection
