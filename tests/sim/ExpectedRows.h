#pragma once

#include "sim/RecordEncoding.h"
#include "sim/RecordValues.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

namespace qvsim {
class ModbusRecordMemory;
class NativeRecordMemory;
} // namespace qvsim

// The rows a collection must store for a simulated instrument's records,
// worked out from the values the simulator generated and the storing rules of
// the record tables (truncation to 3 or 2 decimals, scaling by the ratios read
// from the instrument, caps), never from a decode of the bytes it served.
namespace qvtest {

// A stored field: text compares exactly, a number within `tolerance` (plus
// the precision of a single-precision column).
struct ExpectedField {
    QString name;
    QVariant value;
    double tolerance = 0;
};

struct ExpectedRow {
    QDateTime data;
    QString codigo; // empty for `CH` rows, which are found by date alone
    QList<ExpectedField> fields;
};

bool matches(const ExpectedField& field, const QVariant& stored);

// The number formatted with five decimals and then cut to `decimals`: what
// the collection keeps of a value (power factors 3 decimals, the rest 2).
double truncated(double value, int decimals);
// Two-digit record code.
QString code(int value);

// What a ModBus collection reads from the instrument to scale its records.
struct ModbusScaling {
    int nominalCode = 220; // register 1
    int voltageRatio = 1;  // register 17
    double probeRange = 0; // amperes, from the probe word of register 2
    // Models whose currents are relative to the probe range.
    bool probeRelative = false;
    // Register 44 above 0: records carry their own mode, nominal voltage and
    // voltage ratio (used when the record's nominal code is not zero).
    bool perRecordSettings = false;
};

// `Medidas` row of a quantity or occurrence record (not QV3500C, nor the
// QV3100C/QV3200C rule for phase R in delta).
ExpectedRow quantityRow(const qvsim::QuantityRecord& record, const ModbusScaling& scaling);
// `med_consumos` row of a consumption record.
ExpectedRow consumptionRow(const qvsim::ConsumptionRecord& record);
// `Medidas` row of a QV3500C measurement record.
ExpectedRow qv3500Row(const qvsim::Qv3500Record& record, const ModbusScaling& scaling);
// `CH` row of the waveform records of one time stamp: the 3rd and 5th
// harmonic contents and the total distortion within 2 % + 0.05, orders 1 (100)
// and the other odd orders to 49 (0 within 0.05). The harmonic analysis takes
// the differences of successive samples, which weighs an order h by about
// sin(pi h / N) / (pi h / N) against the fundamental: 1 % for the 5th at 64
// samples; rounding the samples to whole counts adds far less.
ExpectedRow waveformRow(const QList<qvsim::WaveformRecord>& records);

struct ModbusRows {
    QList<ExpectedRow> medidas; // quantity and occurrence records
    QList<ExpectedRow> consumos;
    QList<ExpectedRow> ch;
};
// What a ModBus instrument holds now, or every record it ever wrote.
ModbusRows modbusRows(const qvsim::ModbusRecordMemory& memory, const ModbusScaling& scaling,
                      bool everWritten = false);

// `Medidas` and `CH` rows of a native binary record.
ExpectedRow nativeBinaryRow(const qvsim::NativeBinaryRecord& record, qvsim::NativeLayout layout);
ExpectedRow nativeBinaryChRow(const qvsim::NativeBinaryRecord& record, qvsim::NativeLayout layout);

struct NativeRows {
    QList<ExpectedRow> medidas;
    QList<ExpectedRow> ch;
};
// The binary records a native instrument holds now, or every record it ever
// wrote; measurements first, as they are read, so a `CH` row belongs to the
// first record of its date.
NativeRows nativeBinaryRows(const qvsim::NativeRecordMemory& memory, bool everWritten = false);

// `Medidas` and `CH` values of a native text record (date and code are the
// dump's): group 1 phase R with its harmonics as voltage or current ones by
// the harmonic mode and its voltage times the ratio, group 2 phase R with
// both, group 3 the three phases with current harmonics.
ExpectedRow textRow(int group, const std::array<qvsim::TextPhase, 3>& phases,
                    double voltageRatio = 1);
ExpectedRow textChRow(int group, const std::array<qvsim::TextPhase, 3>& phases,
                      int harmonicMode = 0);

} // namespace qvtest
