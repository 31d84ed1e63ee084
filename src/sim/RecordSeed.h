#pragma once

#include "sim/RecordValues.h"

#include <QDateTime>

namespace qvsim {

// How an instrument's stored records are made: every value of record number
// `index` (0 the oldest ever written) is a function of the seed and the index
// alone, so a test can compute what any record holds without asking the
// simulator. Record `index` is dated start + index x interval (waveform
// records: six per time stamp).
struct RecordPlan {
    quint32 seed = 1;
    QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0));
    int intervalSeconds = 900;
};

// The seed's pseudo-random word for field `field` of record `index`: a
// SplitMix64 step over (seed, index, field), low 32 bits.
quint32 seededWord(quint32 seed, qint64 index, int field);

QDateTime seededTime(const RecordPlan& plan, qint64 index);

// ModBus electrical-quantity or occurrence record: 59-60.75 Hz, 200-240 V
// (phase T below 50 V in one record of eight), 0-500 A, power factors
// -0.999..0.999; its own settings: nominal code 127, 220 or 254, mode 1-3,
// connection "D" one time in four (else "Y"), voltage ratio 1, 2, 800 or 20000.
QuantityRecord seededQuantity(const RecordPlan& plan, qint64 index, int code);
// Consumption record (code 72): counters below 10^6, power-factor word below
// 1024, current ratio below 200.
ConsumptionRecord seededConsumption(const RecordPlan& plan, qint64 index);
// QV3500C record of either area: phase R as the quantity record's.
Qv3500Record seededQv3500(const RecordPlan& plan, qint64 index, int code);
// Waveform record: phases "RSTrst" in turn, six records per time stamp; a
// fundamental of 800-1399 counts with a 3rd and a 5th harmonic of 0-9 %.
WaveformRecord seededWaveform(const RecordPlan& plan, qint64 index, int samples);
// Native binary record: phases as the ModBus record's (power factors within
// +-0.995), harmonic contents 0-29.5 %, 59-61 Hz.
NativeBinaryRecord seededNativeBinary(const RecordPlan& plan, qint64 index, int code);
// One phase of a native text record: power factor -0.999..0.999, 100.0-299.9
// V, 0.0-99.9 A, harmonic contents 0.0-59.9 %.
TextPhase seededTextPhase(const RecordPlan& plan, qint64 index, int phase);

} // namespace qvsim
