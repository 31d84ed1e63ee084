#pragma once

#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"

#include <QDateTime>

#include <array>

namespace qvsim {

// How an instrument's stored records are made: every field of record number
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

// A record's six date bytes, day first.
std::array<quint8, 6> seededDate(const RecordPlan& plan, qint64 index);

// ModBus electrical-quantity or occurrence record: voltages 200.0-239.9 V
// (1/64 V), currents 0-3999 raw, power factors 0-1023 raw, frequency byte
// 236-243, connection "Y", settings bytes zero.
qv::collection::ModbusRaw seededModbusRecord(const RecordPlan& plan, qint64 index, int code);
// Consumption record (code 72): counters below 10^6, FPt below 1024.
qv::collection::ConsumptionRaw seededConsumption(const RecordPlan& plan, qint64 index);
// QV3500C measurement record.
qv::collection::Qv3500Raw seededQv3500(const RecordPlan& plan, qint64 index);
// Waveform record: phases "RSTrst" in turn, six records per time stamp; a
// fundamental of amplitude 1000-1999 around 2048 with a 3rd and a 5th
// harmonic of 0-9 % of it.
qv::collection::HarmonicRaw seededHarmonic(const RecordPlan& plan, qint64 index, int samples);
// Native binary record: raw words in the ranges of the ModBus record,
// harmonic bytes 0-59, frequency 3776-3903 (59-61 Hz).
qv::collection::NativeBinaryRaw seededNativeBinary(const RecordPlan& plan, qint64 index, int code);
// One phase of a native text record: power factor -0.999..0.999 (3
// decimals), voltage 100.0-299.9, current 0.0-99.9, harmonics 0.0-59.9.
qv::collection::NativeTextPhase seededTextPhase(const RecordPlan& plan, qint64 index, int phase);

} // namespace qvsim
