/*
 * Works out the rows a collection should store for simulated records. modbusRows and
 * nativeBinaryRows walk a record memory's areas and pass each record to a row builder chosen by
 * its kind. They collect the results into measurement, consumption and CH lists. Each builder
 * fills an ExpectedRow with named fields through exact and near. matches then compares one such
 * field against a stored value. truncated mirrors how the collection cuts numbers, so expected
 * values agree with stored ones digit for digit.
 */
#include "sim/ExpectedRows.h"

#include "sim/ModbusRecordMemory.h"
#include "sim/NativeRecordMemory.h"

#include <QMap>
#include <QSet>

#include <cmath>

namespace qvtest {

namespace {

using qvsim::NativeLayout;
using qvsim::RecordMemory;

// Field names indexed by phase 0, 1, 2, in the same order as kPhases; they are used as they stand.
const char* const kVolts[3] = {"Vr", "vS", "Vt"};
const char* const kAmps[3] = {"Cr", "CS", "ct"};
const char* const kPowerFactors[3] = {"FPr", "FPs", "FPt"};
const char kPhases[3] = {'R', 'S', 'T'};
// Orders paired by index with the four entries of a HarmonicContent; "T" is the total distortion,
// as waveformRow shows by giving it the hypot of the 3rd and 5th.
const char* const kOrders[4] = {"T", "3", "5", "7"};

// Values that come as they are (codes, counters) or as cut text.
void exact(ExpectedRow& row, const char* name, const QVariant& value) {
    row.fields << ExpectedField{QString::fromLatin1(name), value, 0};
}

// The tolerance given here is added to the single-precision slack that matches always allows.
void near(ExpectedRow& row, const QString& name, double value, double tolerance) {
    row.fields << ExpectedField{name, value, tolerance};
}

// With the default tolerance of 0, only the slack built into matches applies.
void near(ExpectedRow& row, const char* name, double value, double tolerance = 0) {
    near(row, QString::fromLatin1(name), value, tolerance);
}

// For example, (true, "5", 'S') gives "CHV_5S" and (false, "T", 'R') gives "CHC_TR".
QString harmonicName(bool voltage, const QString& order, char phase) {
    return (voltage ? QStringLiteral("CHV_") : QStringLiteral("CHC_")) + order + QChar(phase);
}

// A letter other than Y or D is kept as a blank.
QString connectionText(char c) {
    return c == 'Y' || c == 'D' ? QString(QChar(c)) : QStringLiteral(" ");
}

// Frequency x 4 read back as text with one decimal: the quarter-hertz value
// within half a tenth; below 45 Hz the record counts as 60 Hz.
void frequencyField(ExpectedRow& row, double hz) {
    // For example, 30 Hz is expected as 60 and 50.25 Hz as 50.25, each within 0.05.
    near(row, "Freq", hz < 45 ? 60 : hz, 0.05);
}

// A ModBus power factor: a word from 1024 to 64512 means 1; the values the
// simulator makes (|pf| < 1) are cut to three decimals.
double modbusPowerFactor(double pf) {
    // For example, -1.2 gives 1.0, 0.98765 gives 0.987 and -0.98765 gives -0.987.
    return std::fabs(pf) >= 1 ? 1.0 : truncated(pf, 3);
}

void nativeDefaults(ExpectedRow& row) {
    exact(row, "TN", 0);
    exact(row, "Ligacao", QStringLiteral(" "));
    exact(row, "Modo", 1);
}

// No extra tolerance is needed because the expected values are already cut to two decimals.
void harmonicFields(ExpectedRow& row, bool voltage, char phase, const qvsim::HarmonicContent& h) {
    for (int o = 0; o < 4; ++o) {
        near(row, harmonicName(voltage, QLatin1String(kOrders[o]), phase),
             truncated(h[static_cast<std::size_t>(o)], 2), 0);
    }
}

} // namespace

// A null or invalid stored value never matches. A string field compares as text; integer fields
// must be equal after conversion to double. Any other field passes within tolerance + 1e-4 +
// 1e-6·|want|; for example, want 230.5 with tolerance 0 allows about 0.00033.
bool matches(const ExpectedField& field, const QVariant& stored) {
    if (!stored.isValid() || stored.isNull()) {
        return false;
    }
    if (field.value.typeId() == QMetaType::QString) {
        return stored.toString() == field.value.toString();
    }
    bool ok = false;
    const double got = stored.toDouble(&ok);
    const double want = field.value.toDouble();
    switch (field.value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Codes, ratios and counters are kept whole.
        return ok && got == want;
    default:
        // Single-precision columns keep about seven digits.
        return ok && std::fabs(got - want) <= field.tolerance + 1e-4 + std::fabs(want) * 1e-6;
    }
}

double truncated(double value, int decimals) {
    const double five = std::round(value * 1e5) / 1e5;
    const double scale = std::pow(10.0, decimals);
    // The 1e-9 nudge keeps binary error from dropping a digit: 0.29·100 is 28.999999999999996,
    // which the nudge lifts so trunc gives 29. Negative values are nudged down because trunc moves
    // toward zero.
    return std::trunc(five * scale + (five < 0 ? -1e-9 : 1e-9)) / scale;
}

// For example, 7 gives "07"; longer numbers such as 123 are not cut.
QString code(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

ExpectedRow quantityRow(const qvsim::QuantityRecord& r, const ModbusScaling& s) {
    ExpectedRow row;
    row.data = r.time;
    row.codigo = code(r.code);
    frequencyField(row, r.frequency);
    // The record's own settings apply only if the instrument enables them and the record's nominal
    // code is nonzero; otherwise mode is 1 and the instrument's registers are used.
    const bool own = s.perRecordSettings && r.nominalCode != 0;
    const int mode = own ? r.mode : 1;
    const int tn = own ? std::min(r.nominalCode, 440) : s.nominalCode;
    // A ratio above 16000 means 1; at most 500.
    const int tp =
        own ? (r.voltageRatio > 16000 ? 1 : std::min(r.voltageRatio, 500)) : s.voltageRatio;
    // Twice the scaled nominal, times √3 for delta. For example, tn 220 and tp 1 give 440 in star
    // and about 762.1 in delta.
    const double limit = 2.0 * tn * tp * (r.connection == 'D' ? std::sqrt(3.0) : 1.0);
    for (int p = 0; p < 3; ++p) {
        const qvsim::PhaseValues& ph = r.phases[static_cast<std::size_t>(p)];
        // Phase R above twice the nominal voltage is taken as the nominal.
        const double volts = p == 0 && ph.volts > limit ? tn * tp : truncated(ph.volts, 2) * tp;
        double amps = ph.amps * (s.probeRelative ? s.probeRange / 500.0 : 1.0);
        // In relative mode, a probe range of 1000 doubles the amps. The result is then capped at
        // twice the range.
        amps = std::min(truncated(amps, 2), 2 * s.probeRange);
        double pf = modbusPowerFactor(ph.powerFactor);
        // This test uses the voltage after scaling by tp, so a low reading with a large ratio can
        // still carry current.
        if (volts <= 50) {
            amps = 0;
            pf = 1;
        }
        near(row, kVolts[p], volts);
        near(row, kAmps[p], amps);
        near(row, kPowerFactors[p], pf);
    }
    // Instruments with settings per record give a delta connection's nominal
    // voltage as the line voltage.
    int tnStored = tn;
    if (s.perRecordSettings && r.connection == 'D') {
        // For example, a delta record with tn 220 stores 380; codes not listed here are stored
        // unchanged.
        tnStored = tn == 254 ? 440 : tn == 220 ? 380 : tn == 127 ? 220 : tn;
    }
    exact(row, "Modo", mode);
    exact(row, "TN", tnStored);
    exact(row, "TP", tp);
    exact(row, "Ligacao", connectionText(r.connection));
    return row;
}

// Consumption fields are taken unscaled and compared exactly.
ExpectedRow consumptionRow(const qvsim::ConsumptionRecord& r) {
    ExpectedRow row;
    row.data = r.time;
    row.codigo = code(qvsim::kConsumptionCode);
    exact(row, "FPt", r.powerFactorWord);
    exact(row, "Consumo_at", r.active);
    exact(row, "Consumo_reat", r.reactive);
    exact(row, "Consumo_atp", r.activeP);
    exact(row, "Consumo_reatp", r.reactiveP);
    exact(row, "TC", r.currentRatio);
    exact(row, "Modo", r.mode);
    exact(row, "TN", r.nominalCode);
    exact(row, "Ligacao", connectionText(r.connection));
    exact(row, "Tp", r.voltageRatio);
    return row;
}

// Only phase R is truncated and checked within tolerance. The S and T values are compared exactly,
// and their power factors are expected as 0.
ExpectedRow qv3500Row(const qvsim::Qv3500Record& r, const ModbusScaling& s) {
    ExpectedRow row;
    row.data = r.time;
    row.codigo = code(r.code);
    frequencyField(row, r.frequency);
    near(row, "Vr", truncated(r.r.volts, 2));
    near(row, "Cr", truncated(r.r.amps, 2));
    near(row, "FPr", modbusPowerFactor(r.r.powerFactor));
    exact(row, "vS", r.voltsS);
    exact(row, "Vt", r.voltsT);
    exact(row, "CS", r.ampsS);
    exact(row, "ct", r.ampsT);
    exact(row, "FPs", 0);
    exact(row, "FPt", 0);
    exact(row, "TP", s.voltageRatio);
    return row;
}

ExpectedRow waveformRow(const QList<qvsim::WaveformRecord>& records) {
    ExpectedRow row;
    // Every record is expected to share one time stamp, so the last one sets the date; codigo
    // stays empty. An upper-case phase letter marks a voltage record and a lower-case one a
    // current record.
    for (const qvsim::WaveformRecord& w : records) {
        row.data = w.time;
        const bool voltage = QChar(w.phase).isUpper();
        const char phase = QChar(w.phase).toUpper().toLatin1();
        const auto content = [&](int order, double percent, double tolerance) {
            near(row, harmonicName(voltage, QString::number(order), phase), percent, tolerance);
        };
        const auto within = [](double percent) { return 0.02 * percent + 0.05; };
        // For example, 3 % and 4 % give 5 %, accepted within 0.15.
        const double thd = std::hypot(w.thirdPercent, w.fifthPercent);
        near(row, harmonicName(voltage, QStringLiteral("T"), phase), thd, within(thd));
        for (int order = 1; order <= 49; order += 2) {
            const double percent = order == 1   ? 100
                                   : order == 3 ? w.thirdPercent
                                   : order == 5 ? w.fifthPercent
                                                : 0;
            content(order, percent, order == 1 ? 0 : within(percent));
        }
    }
    return row;
}

ModbusRows modbusRows(const qvsim::ModbusRecordMemory& memory, const ModbusScaling& scaling,
                      bool everWritten) {
    // When everWritten is false, only the held indexes are used. Otherwise every index from 0 to
    // written − 1 is used, in that order.
    const auto indexes = [&](RecordMemory::Area area) {
        if (!everWritten) {
            return memory.heldIndexes(area);
        }
        QList<qint64> all;
        for (qint64 i = 0; i < memory.count(area).written; ++i) {
            all << i;
        }
        return all;
    };
    ModbusRows out;
    for (const qint64 i : indexes(RecordMemory::Area::Records)) {
        // A consumption record goes to consumos whatever the model.
        if (memory.isConsumption(i)) {
            out.consumos << consumptionRow(memory.consumption(i));
        } else if (memory.qv3500()) {
            out.medidas << qv3500Row(memory.qv3500Record(RecordMemory::Area::Records, i), scaling);
        } else {
            out.medidas << quantityRow(memory.quantity(RecordMemory::Area::Records, i), scaling);
        }
    }
    for (const qint64 i : indexes(RecordMemory::Area::Occurrences)) {
        out.medidas << (memory.qv3500()
                            ? qv3500Row(memory.qv3500Record(RecordMemory::Area::Occurrences, i),
                                        scaling)
                            : quantityRow(memory.quantity(RecordMemory::Area::Occurrences, i),
                                          scaling));
    }
    // QMap keeps the stamps sorted, so the CH rows come out in ascending time.
    QMap<QDateTime, QList<qvsim::WaveformRecord>> stamps;
    for (const qint64 i : indexes(RecordMemory::Area::Harmonics)) {
        const qvsim::WaveformRecord w = memory.waveform(i);
        stamps[w.time] << w;
    }
    for (const QList<qvsim::WaveformRecord>& records : std::as_const(stamps)) {
        out.ch << waveformRow(records);
    }
    return out;
}

ExpectedRow nativeBinaryRow(const qvsim::NativeBinaryRecord& r, NativeLayout layout) {
    ExpectedRow row;
    row.data = r.time;
    // For example, a code of 0 or below is expected as "01".
    row.codigo = code(r.code <= 0 ? 1 : r.code);
    // The 41-byte records of group 4 give the row keys and harmonic contents only.
    if (layout == NativeLayout::ShortPadded) {
        return row;
    }
    for (int p = 0; p < 3; ++p) {
        const qvsim::PhaseValues& ph = r.phases[static_cast<std::size_t>(p)];
        near(row, kPowerFactors[p], truncated(ph.powerFactor, 3));
        near(row, kVolts[p], truncated(ph.volts, 2));
        near(row, kAmps[p], truncated(ph.amps, 2));
    }
    // Only the Long layout carries a frequency.
    if (layout == NativeLayout::Long) {
        near(row, "Freq", truncated(r.frequency, 2));
    }
    nativeDefaults(row);
    return row;
}

// Current harmonics are expected in every layout; voltage harmonics only in Long.
ExpectedRow nativeBinaryChRow(const qvsim::NativeBinaryRecord& r, NativeLayout layout) {
    ExpectedRow row;
    row.data = r.time;
    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<std::size_t>(p);
        harmonicFields(row, false, kPhases[p], r.currentHarmonics[i]);
        if (layout == NativeLayout::Long) {
            harmonicFields(row, true, kPhases[p], r.voltageHarmonics[i]);
        }
    }
    return row;
}

NativeRows nativeBinaryRows(const qvsim::NativeRecordMemory& memory, bool everWritten) {
    NativeRows out;
    QSet<QDateTime> chDates;
    for (const auto area : {RecordMemory::Area::Records, RecordMemory::Area::Occurrences}) {
        const RecordMemory::Count c = memory.count(area);
        // Newest first, as the transfer sends them.
        for (qint64 i = c.written - 1; i >= (everWritten ? 0 : c.written - c.held); --i) {
            const qvsim::NativeBinaryRecord r = memory.binaryValues(area, i);
            out.medidas << nativeBinaryRow(r, memory.layout());
            // chDates is shared across both areas, so an occurrence whose date was already seen in
            // Records adds no second CH row.
            if (!chDates.contains(r.time)) {
                chDates.insert(r.time);
                out.ch << nativeBinaryChRow(r, memory.layout());
            }
        }
    }
    return out;
}

ExpectedRow textRow(int group, const std::array<qvsim::TextPhase, 3>& phases, double ratio) {
    ExpectedRow row;
    row.codigo = code(1);
    // Group 3 fills all three phases; any other group fills phase R only. The date is left null.
    const int count = group == 3 ? 3 : 1;
    for (int p = 0; p < count; ++p) {
        const qvsim::TextPhase& ph = phases[static_cast<std::size_t>(p)];
        near(row, kPowerFactors[p], truncated(ph.powerFactor, 3));
        near(row, kVolts[p], truncated(ph.volts * (group == 1 ? ratio : 1.0), 2));
        near(row, kAmps[p], truncated(ph.amps, 2));
    }
    nativeDefaults(row);
    return row;
}

ExpectedRow textChRow(int group, const std::array<qvsim::TextPhase, 3>& phases, int harmonicMode) {
    ExpectedRow row;
    const qvsim::TextPhase& r = phases[0];
    switch (group) {
    case 1:
        // A nonzero harmonic mode makes group 1's harmonics voltage ones; otherwise they are
        // current ones.
        harmonicFields(row, harmonicMode != 0, 'R',
                       harmonicMode != 0 ? r.voltageHarmonics : r.currentHarmonics);
        break;
    case 2:
        harmonicFields(row, false, 'R', r.currentHarmonics);
        harmonicFields(row, true, 'R', r.voltageHarmonics);
        break;
    // Any group other than 1 or 2 gets current harmonics for all three phases.
    default:
        for (int p = 0; p < 3; ++p) {
            harmonicFields(row, false, kPhases[p],
                           phases[static_cast<std::size_t>(p)].currentHarmonics);
        }
    }
    return row;
}

} // namespace qvtest
