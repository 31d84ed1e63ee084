/*
 * Turns the raw records read over ModBus into named field values, and builds such records back
 * from raw field values. Every position is 1-based, and byteAt reads a missing byte as 0, so a
 * short record decodes without going out of bounds. decodeModbusRecord first checks for empty or
 * erased records, then sends the record to the consumption, QV3500C or standard decoder. The
 * standard decoder scales each phase using the probe range, the voltage ratio and the settings in
 * the ModbusRecordContext. The encode functions write the same positions that the decoders read,
 * so an encoded record decodes back to its fields.
 */
#include "collection/ModbusRecords.h"

#include "comm/modRots.h"

#include <algorithm>
#include <cmath>

namespace qv::collection {

namespace {

const double kSqrt3 = std::sqrt(3.0);
// Probe ranges by record code below firmware "4.00".
const int kFixedProbes[] = {20, 200, 400, 600, 1000, 1500, 2000, 3000, 6000};

// Positions are 1-based; a position past the end gives 0 rather than failing.
int byteAt(const QByteArray& bytes, int position) {
    return position <= bytes.size() ? static_cast<quint8>(bytes.at(position - 1)) : 0;
}

quint16 wordBe(const QByteArray& bytes, int position) {
    return static_cast<quint16>((byteAt(bytes, position) << 8) | byteAt(bytes, position + 1));
}

// The four bytes starting at the 1-based position are handed to GeraValorLong; fewer remain near
// the end of the record.
quint32 longBe(const QByteArray& bytes, int position) {
    return static_cast<quint32>(GeraValorLong(bytes.mid(position - 1, 4)));
}

// Only the low 8 bits are kept. The position must lie inside the array, because nothing here grows
// it.
void putByte(QByteArray& bytes, int position, int value) {
    bytes[position - 1] = static_cast<char>(value & 0xFF);
}

void putWordBe(QByteArray& bytes, int position, quint16 value) {
    putByte(bytes, position, value >> 8);
    putByte(bytes, position + 1, value);
}

void putLongBe(QByteArray& bytes, int position, quint32 value) {
    putWordBe(bytes, position, static_cast<quint16>(value >> 16));
    putWordBe(bytes, position + 2, static_cast<quint16>(value));
}

// The six date bytes go to positions 2 to 7, the same positions dateOf reads them from.
void putDate(QByteArray& bytes, const std::array<quint8, 6>& date) {
    for (int i = 0; i < 6; ++i) {
        putByte(bytes, 2 + i, date[i]);
    }
}

// Reference against a pattern of its first characters, "?" matching any one.
bool refMatches(const QString& ref, const QString& pattern) {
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

QString connectionLetter(int byte) {
    if (byte == 'Y' || byte == 'D') {
        return QString(QChar(byte));
    }
    return QStringLiteral(" ");
}

// Frequency x 4 read back from its text with one decimal; below 45 Hz the
// record's frequency is taken as 60 Hz.
float frequencyOf(int byte) {
    // The byte holds the frequency times 4, rounded to one decimal. For example, 239 gives 59.75,
    // which rounds to 59.8, and 240 gives 60.0. Byte 0 gives 0, which is under 45 and so becomes
    // 60.
    const double hz = std::floor(byte / 4.0 * 10.0 + 0.5) / 10.0;
    return hz < 45 ? 60.0f : static_cast<float>(hz);
}

int ratioOf(quint16 word) {
    // A word above 16000 counts as ratio 1, and any other is capped at 500: 20000 gives 1, 600
    // gives 500, and 0 stays 0.
    if (word > 16000) {
        return 1;
    }
    return std::min<int>(word, 500);
}

QDateTime dateOf(const QByteArray& record) {
    return recordDate(byteAt(record, 2), byteAt(record, 3), byteAt(record, 4), byteAt(record, 5),
                      byteAt(record, 6), byteAt(record, 7));
}

// Empty (never written) or erased records; nullopt for a written one.
std::optional<CollectedRecord::Kind> blankKind(const QByteArray& record) {
    // A record shorter than seven bytes can't be Empty. Empty is tested first, so a record whose
    // first seven bytes are all 0xFF is never reported as Erased.
    bool allFF = record.size() >= 7;
    for (int i = 1; i <= 7 && allFF; ++i) {
        allFF = byteAt(record, i) == 0xFF;
    }
    if (allFF) {
        return CollectedRecord::Kind::Empty;
    }
    if (byteAt(record, 2) == 0xFF && byteAt(record, 3) == 0xFF && byteAt(record, 4) == 0xFF) {
        return CollectedRecord::Kind::Erased;
    }
    return std::nullopt;
}

QString locationText(const QByteArray& record) {
    // The text starts after the 8-byte header and ends at the first '#', ']' or NUL, whichever
    // comes first, or at the end of the record.
    QByteArray text = record.mid(8);
    const qsizetype end = std::min({text.indexOf('#') < 0 ? text.size() : text.indexOf('#'),
                                    text.indexOf(']') < 0 ? text.size() : text.indexOf(']'),
                                    text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')});
    return QString::fromLatin1(text.left(end)).trimmed();
}

void add(FieldValues& values, const char* name, const QVariant& value) {
    values << std::pair{QString::fromLatin1(name), value};
}

// The positions match those written by encodeConsumption. FPt is the only field taken from a
// single word.
void decodeConsumption(CollectedRecord& rec, const QByteArray& r) {
    rec.kind = CollectedRecord::Kind::Consumption;
    rec.ligacao = connectionLetter(byteAt(r, 30));
    add(rec.values, "FPt", static_cast<float>(wordBe(r, 9)));
    add(rec.values, "Consumo_at", static_cast<double>(longBe(r, 11)));
    add(rec.values, "Consumo_reat", static_cast<double>(longBe(r, 15)));
    add(rec.values, "Consumo_atp", static_cast<double>(longBe(r, 19)));
    add(rec.values, "Consumo_reatp", static_cast<double>(longBe(r, 23)));
    add(rec.values, "TC", byteAt(r, 27));
    add(rec.values, "Modo", byteAt(r, 28));
    add(rec.values, "TN", byteAt(r, 29));
    add(rec.values, "Ligacao", rec.ligacao);
    add(rec.values, "Tp", static_cast<int>(wordBe(r, 31)));
}

// A record carries its own mode, nominal code and ratio only when the context allows per-record
// settings and its nominal byte is not zero.
bool recordSettingsApply(const QByteArray& r, const ModbusRecordContext& c) {
    return c.perRecordSettings > 0 && byteAt(r, 29) != 0;
}

int ratioFor(const QByteArray& r, const ModbusRecordContext& c) {
    return recordSettingsApply(r, c) ? ratioOf(wordBe(r, 31)) : c.voltageRatio;
}

// The QV3500C layout puts S and T voltages in single words and their currents in four-byte values,
// and it has no per-phase power factor for S and T, so FPs and FPt are stored as 0.
void decodeQv3500(CollectedRecord& rec, const QByteArray& r, const ModbusRecordContext& c) {
    rec.ligacao = QStringLiteral(" ");
    add(rec.values, "Freq", frequencyOf(byteAt(r, 8)));
    add(rec.values, "Vr", Trunca2(wordBe(r, 9) / 64.0));
    add(rec.values, "Cr", Trunca2(wordBe(r, 11) / 8.0));
    add(rec.values, "FPr", modbusPowerFactor(wordBe(r, 13)));
    // The instrument's own units; stored as they come.
    add(rec.values, "vS", static_cast<float>(wordBe(r, 15)));
    add(rec.values, "Vt", static_cast<float>(wordBe(r, 17)));
    add(rec.values, "CS", static_cast<float>(longBe(r, 19)));
    add(rec.values, "ct", static_cast<float>(longBe(r, 23)));
    add(rec.values, "FPs", 0.0f);
    add(rec.values, "FPt", 0.0f);
    add(rec.values, "TP", ratioFor(r, c));
}

void decodeStandard(CollectedRecord& rec, const QByteArray& r, ModbusArea area,
                    const ModbusRecordContext& c) {
    const QString ligacao = connectionLetter(byteAt(r, 30));
    const bool delta = ligacao == u"D";
    // Without per-record settings, mode defaults to 1 and the nominal code comes from the context.
    // A record's own nominal code is capped at 440.
    const bool own = recordSettingsApply(r, c);
    const int modo = own ? byteAt(r, 28) : 1;
    const int tn = own ? std::min(byteAt(r, 29), 440) : c.nominalCode;
    const int tp = ratioFor(r, c);

    double range = probeRange(c);
    if (takesProbeFromRecord(c)) {
        const int code = byteAt(r, 27);
        // Firmware is compared as text. From "4.00" on, the probe code indexes the model's table,
        // and a code outside the table is used as the range itself. Earlier firmware uses
        // kFixedProbes, and a code past its end marks the record unusable.
        if (c.firmware >= u"4.00") {
            range = code < c.probeTable.size() ? c.probeTable.at(code) : code;
        } else if (code < static_cast<int>(std::size(kFixedProbes))) {
            range = kFixedProbes[code];
        } else {
            rec.unusable = true;
        }
    }
    const bool relative = isProbeRelative(c.ref, c.firmware);

    std::array<float, 3> volts{};
    for (int p = 0; p < 3; ++p) {
        double v = wordBe(r, 9 + 6 * p) / 64.0;
        // Only the R phase has model-specific handling; S and T are scaled by the ratio directly.
        if (p > 0) {
            volts[p] = Trunca2(v) * tp;
            continue;
        }
        const QString model = c.ref.left(7);
        if (model == u"QV3100C" || model == u"QV3200C") {
            // QV3100C/QV3200C up to firmware "5.61" report the R phase of a delta connection
            // scaled by √3, so it is divided back.
            if (c.firmware <= u"5.61" && delta) {
                v /= kSqrt3;
            }
            volts[p] = Trunca2(v) * tp;
        } else {
            // The unscaled reading is compared with twice nominal times ratio. For example, with
            // tn 127, tp 1 and a star connection, the limit is 254, so a word of 19200 (300 V) is
            // replaced by 127.
            const double limit = 2.0 * tn * tp * (delta ? kSqrt3 : 1.0);
            volts[p] = v > limit ? static_cast<float>(tn * tp) : Trunca2(v) * tp;
        }
    }
    std::array<float, 3> currents{};
    std::array<float, 3> pfs{};
    for (int p = 0; p < 3; ++p) {
        const quint16 word = wordBe(r, 11 + 6 * p);
        if (c.rawCurrents) {
            currents[p] = static_cast<float>(word / 8.0);
        } else {
            double value = word;
            if (relative) {
                // For a relative probe, the word is scaled to the range first. For example, with
                // range 200, word 800 becomes 320, then 40 after /8, which is below the cap of
                // 2×range = 400.
                value *= range / 5.0 / 100.0;
            }
            value /= 8.0;
            currents[p] = std::min<float>(Trunca2(value), static_cast<float>(2 * range));
        }
        pfs[p] = modbusPowerFactor(wordBe(r, 13 + 6 * p));
        // A phase at or below 50 V is treated as dead: its current is zeroed and its power factor
        // set to 1.
        if (volts[p] <= 50) {
            currents[p] = 0;
            pfs[p] = 1;
        }
    }
    int tnStored = tn;
    if (c.perRecordSettings > 0 && delta) {
        // Delta records with per-record settings store 254, 220 and 127 as 440, 380 and 220; other
        // codes are kept as they are.
        tnStored = tn == 254 ? 440 : tn == 220 ? 380 : tn == 127 ? 220 : tn;
    }
    // The "@" connection letter flags an unusable record in the Ocorre area only; elsewhere the
    // real letter is kept.
    rec.ligacao = rec.unusable && area == ModbusArea::Ocorre ? QStringLiteral("@") : ligacao;
    add(rec.values, "Freq", frequencyOf(byteAt(r, 8)));
    add(rec.values, "Vr", volts[0]);
    add(rec.values, "vS", volts[1]);
    add(rec.values, "Vt", volts[2]);
    add(rec.values, "Cr", currents[0]);
    add(rec.values, "CS", currents[1]);
    add(rec.values, "ct", currents[2]);
    add(rec.values, "FPr", pfs[0]);
    add(rec.values, "FPs", pfs[1]);
    add(rec.values, "FPt", pfs[2]);
    add(rec.values, "Modo", modo);
    add(rec.values, "TN", tnStored);
    add(rec.values, "TP", tp);
    add(rec.values, "Ligacao", rec.ligacao);
}

} // namespace

bool isFixed500Probe(int firstWord, int secondWord) {
    return firstWord > 1 && secondWord == 1;
}

bool isProbeRelative(const QString& ref, const QString& firmware) {
    const QString model = ref.left(7);
    if (refMatches(ref, QStringLiteral("QV74??R"))) {
        return firmware >= u"2.00";
    }
    if (refMatches(ref, QStringLiteral("QV20??T")) || model == u"QV7600R") {
        return firmware > u"3.00";
    }
    return model == u"QV3100C" || model == u"QV3200C" || model == u"QV3300C" ||
           model == u"QV7200R" || model == u"QV7250R";
}

double probeRange(const ModbusRecordContext& c) {
    // A fixed 500 probe overrides the probe word. A word that doesn't index the table is taken as
    // the range itself.
    if (c.fixed500Probe) {
        return 500;
    }
    if (c.probeWord >= 0 && c.probeWord < c.probeTable.size()) {
        return c.probeTable.at(c.probeWord);
    }
    return c.probeWord;
}

bool takesProbeFromRecord(const ModbusRecordContext& c) {
    return c.ref.left(7) == u"QV7600R" && c.portable && c.firmware > u"3.00" && !c.fixed500Probe;
}

int harmonicSampleCount(const QString& ref, const QString& firmware, int chTR) {
    const bool rule120 = (refMatches(ref, QStringLiteral("QV74??R")) && firmware >= u"2.20") ||
                         (refMatches(ref, QStringLiteral("QV20??T")) && firmware > u"3.00");
    // Those firmware versions use 120 samples whenever chTR exceeds 1; chTR 128 gives 120, while
    // chTR 1 stays 1.
    return rule120 && chTR > 1 ? 120 : chTR;
}

float modbusPowerFactor(quint16 word) {
    // Words from 1024 to 64512 are magnitudes of 1 or more and give exactly 1. Others are read as
    // signed sixty-fourths of a sixteenth, i.e. over 1024. For example, 512 gives 0.5 and 64513
    // gives -1023/1024, then passed through Trunca3.
    if (word >= 1024 && word <= 64512) {
        return 1.0f;
    }
    return Trunca3(static_cast<qint16>(word) / 1024.0);
}

QByteArray encodeModbusRecord(const ModbusRaw& raw) {
    // kModbusRecordBytes must be at least 32, since the last word written occupies positions 31
    // and 32. Bytes that are not written stay 0.
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, raw.code);
    putDate(out, raw.date);
    putByte(out, 8, raw.freq4);
    // The phases interleave voltage, current and power-factor words every 6 bytes, which is the
    // layout decodeStandard reads.
    for (int p = 0; p < 3; ++p) {
        putWordBe(out, 9 + 6 * p, raw.volt[p]);
        putWordBe(out, 11 + 6 * p, raw.curr[p]);
        putWordBe(out, 13 + 6 * p, raw.pf[p]);
    }
    putByte(out, 27, raw.probe);
    putByte(out, 28, raw.modo);
    putByte(out, 29, raw.nominal);
    putByte(out, 30, raw.ligacao);
    putWordBe(out, 31, raw.tp);
    return out;
}

QByteArray encodeConsumption(const ConsumptionRaw& raw) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, kConsumptionCode);
    putDate(out, raw.date);
    putWordBe(out, 9, raw.fpt);
    putLongBe(out, 11, raw.at);
    putLongBe(out, 15, raw.reat);
    putLongBe(out, 19, raw.atp);
    putLongBe(out, 23, raw.reatp);
    putByte(out, 27, raw.tc);
    putByte(out, 28, raw.modo);
    putByte(out, 29, raw.nominal);
    putByte(out, 30, raw.ligacao);
    putWordBe(out, 31, raw.tp);
    return out;
}

QByteArray encodeQv3500Record(const Qv3500Raw& raw) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, raw.code);
    putDate(out, raw.date);
    putByte(out, 8, raw.freq4);
    putWordBe(out, 9, raw.vr);
    putWordBe(out, 11, raw.cr);
    putWordBe(out, 13, raw.fpr);
    putWordBe(out, 15, raw.vs);
    putWordBe(out, 17, raw.vt);
    putLongBe(out, 19, raw.cs);
    putLongBe(out, 23, raw.ct);
    // Position 27 (the probe byte) is not written for QV3500C records and stays 0.
    putByte(out, 28, raw.modo);
    putByte(out, 29, raw.nominal);
    putByte(out, 30, raw.ligacao);
    putWordBe(out, 31, raw.tp);
    return out;
}

QByteArray encodeHarmonic(const HarmonicRaw& raw) {
    // The length follows the sample count: an 8-byte header, then one big-endian word per sample
    // from position 9.
    QByteArray out(8 + 2 * raw.samples.size(), '\0');
    putByte(out, 1, raw.code);
    putDate(out, raw.date);
    putByte(out, 8, raw.phase);
    for (qsizetype k = 0; k < raw.samples.size(); ++k) {
        putWordBe(out, 9 + 2 * static_cast<int>(k), raw.samples[k]);
    }
    return out;
}

QByteArray encodeLocation(const std::array<quint8, 6>& date, const QByteArray& text) {
    QByteArray out(kModbusRecordBytes, '\0');
    putByte(out, 1, kLocationCode);
    putDate(out, date);
    // The terminating '#' is dropped when the text fills the body. locationText then reads up to
    // the end of the record.
    const QByteArray body = (text + '#').left(kModbusRecordBytes - 8);
    out.replace(8, body.size(), body);
    return out;
}

QByteArray emptyModbusRecord(int bytes) {
    return QByteArray(bytes, static_cast<char>(0xFF));
}

// Code 1 with bytes 2 to 4 set to 0xFF and bytes 5 to 7 zero is what blankKind reports as Erased,
// not Empty.
QByteArray erasedModbusRecord(int bytes) {
    QByteArray out(bytes, '\0');
    out[0] = 1;
    out[1] = out[2] = out[3] = static_cast<char>(0xFF);
    return out;
}

CollectedRecord decodeModbusRecord(const QByteArray& record, ModbusArea area,
                                   const ModbusRecordContext& context) {
    CollectedRecord rec;
    // Blank records come back carrying only their kind, with no code, date or values.
    if (const auto blank = blankKind(record)) {
        rec.kind = *blank;
        return rec;
    }
    const int code = byteAt(record, 1);
    rec.codigo = recordCode(code);
    rec.data = dateOf(record);
    // Location records keep their text here and still pass through one of the decoders below.
    if (code == kLocationCode) {
        rec.location = locationText(record);
    }
    // The consumption layout is used only in the Grand area. A record with the consumption code in
    // any other area goes to the model's decoder.
    if (area == ModbusArea::Grand && code == kConsumptionCode) {
        decodeConsumption(rec, record);
    } else if (context.ref.left(7) == u"QV3500C") {
        decodeQv3500(rec, record, context);
    } else {
        decodeStandard(rec, record, area, context);
    }
    return rec;
}

CollectedRecord decodeHarmonicRecord(const QByteArray& record, int samples,
                                     const QString& diagnosticFile) {
    CollectedRecord rec;
    if (const auto blank = blankKind(record)) {
        rec.kind = *blank;
        return rec;
    }
    rec.kind = CollectedRecord::Kind::Harmonic;
    rec.codigo = recordCode(byteAt(record, 1));
    rec.data = dateOf(record);
    // The case of the phase letter selects the prefix: upper case gives "CHV_", lower case "CHC_".
    // A letter other than R, S or T leaves the record with no harmonic values.
    const QChar letter = QChar(byteAt(record, 8));
    const QChar phase = letter.toUpper();
    if (phase != u'R' && phase != u'S' && phase != u'T') {
        return rec;
    }
    // The sample count is capped both by the requested count and by the words the record actually
    // holds.
    const int n = std::clamp((static_cast<int>(record.size()) - 8) / 2, 0, samples);
    QList<int> wave(n);
    for (int k = 0; k < n; ++k) {
        wave[k] = wordBe(record, 9 + 2 * k);
    }
    QList<float> orders;
    const float thd = GeraCH(wave, orders, diagnosticFile);
    const QString prefix = letter.isUpper() ? QStringLiteral("CHV_") : QStringLiteral("CHC_");
    rec.harmonics << std::pair{prefix + u'T' + phase, QVariant(Trunca2(thd))};
    // Each record yields a total plus the 25 odd orders from 1 to 49, named for example "CHV_TR",
    // "CHV_1R" and "CHV_3R". GeraCH must therefore fill at least 49 orders.
    for (int order = 1; order <= 49; order += 2) {
        rec.harmonics << std::pair{prefix + QString::number(order) + phase,
                                   QVariant(Trunca2(orders.at(order - 1)))};
    }
    return rec;
}

} // namespace qv::collection
