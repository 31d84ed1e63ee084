/*
 * Computes every stored-record value from the seed, the record index and a per-value field number
 * alone, so the same plan and index always give the same record. seededWord hashes that triple
 * into a 32-bit word, and each value maps its word onto a grid of steps that the encoders store
 * exactly. The QV3500C and waveform generators reuse the quantity generator's fields and group
 * indices by six.
 */
#include "sim/RecordSeed.h"

#include <cmath>
#include <numbers>

namespace qvsim {

quint32 seededWord(quint32 seed, qint64 index, int field) {
    // Puts the seed in the high 32 bits and folds in the index times 131 and the field by XOR. It
    // then applies the SplitMix64 increment and mixing steps and keeps the low 32 bits.
    quint64 z = (static_cast<quint64>(seed) << 32) ^ (static_cast<quint64>(index) * 131ULL) ^
                static_cast<quint64>(field);
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<quint32>(z ^ (z >> 31));
}

QDateTime seededTime(const RecordPlan& plan, qint64 index) {
    // Index 4 with an interval of 900 s falls 3600 s after start.
    return plan.start.addSecs(index * plan.intervalSeconds);
}

namespace {

// A value `low + k x step` with k below `steps`.
double stepped(quint32 word, double low, int steps, double step) {
    // word % steps picks k from 0 to steps - 1: 200 V plus up to 2559 steps of 1/64 V reaches at
    // most 239.984 V.
    return low + static_cast<int>(word % static_cast<quint32>(steps)) * step;
}

// A power factor of k/1024 with |k| up to `limit`.
double powerFactor(quint32 word, int limit) {
    // k runs from -limit to +limit: a limit of 1023 gives -1023/1024 to 1023/1024, about ±0.999.
    return (static_cast<int>(word % static_cast<quint32>(2 * limit + 1)) - limit) / 1024.0;
}

std::array<PhaseValues, 3> seededPhases(const RecordPlan& plan, qint64 index, int pfLimit) {
    std::array<PhaseValues, 3> out{};
    for (std::size_t p = 0; p < 3; ++p) {
        // Phase p draws on fields 1+3p to 3+3p (1-3, 4-6, 7-9), which leaves field 0 for the
        // frequency.
        const int f = 1 + static_cast<int>(p) * 3;
        out[p].volts = stepped(seededWord(plan.seed, index, f), 200, 2560, 1 / 64.0);
        out[p].amps = stepped(seededWord(plan.seed, index, f + 1), 0, 4000, 1 / 8.0);
        out[p].powerFactor = powerFactor(seededWord(plan.seed, index, f + 2), pfLimit);
    }
    return out;
}

} // namespace

QuantityRecord seededQuantity(const RecordPlan& plan, qint64 index, int code) {
    QuantityRecord r;
    r.code = code;
    r.time = seededTime(plan, index);
    // 59 Hz plus 0 to 7 quarter-hertz steps, which is 236 to 243 in the ModBus frequency byte.
    r.frequency = stepped(seededWord(plan.seed, index, 0), 59, 8, 0.25);
    r.phases = seededPhases(plan, index, 1023);
    // One record in eight sees phase T disconnected: a few volts of noise.
    if (seededWord(plan.seed, index, 90) % 8 == 0) {
        // 3200 steps of 1/64 V span 0 to 49.984 V.
        r.phases[2].volts = stepped(seededWord(plan.seed, index, 91), 0, 50 * 64, 1 / 64.0);
    }
    // The measuring settings the record carries, used by the collection only
    // when the instrument says its records carry them (register 44).
    static constexpr int kNominal[3] = {127, 220, 254};
    static constexpr int kRatios[4] = {1, 2, 800, 20000};
    r.nominalCode = kNominal[seededWord(plan.seed, index, 92) % 3];
    r.mode = 1 + static_cast<int>(seededWord(plan.seed, index, 93) % 3);
    r.connection = seededWord(plan.seed, index, 94) % 4 == 0 ? 'D' : 'Y';
    r.voltageRatio = kRatios[seededWord(plan.seed, index, 95) % 4];
    return r;
}

ConsumptionRecord seededConsumption(const RecordPlan& plan, qint64 index) {
    ConsumptionRecord r;
    r.time = seededTime(plan, index);
    r.powerFactorWord = static_cast<int>(seededWord(plan.seed, index, 20) % 1024);
    r.active = seededWord(plan.seed, index, 21) % 1000000;
    r.reactive = seededWord(plan.seed, index, 22) % 1000000;
    r.activeP = seededWord(plan.seed, index, 23) % 1000000;
    r.reactiveP = seededWord(plan.seed, index, 24) % 1000000;
    r.currentRatio = static_cast<int>(seededWord(plan.seed, index, 25) % 200);
    return r;
}

Qv3500Record seededQv3500(const RecordPlan& plan, qint64 index, int code) {
    // Built from the quantity record with the same plan and index, so time, frequency and phase R
    // equal that record's.
    const QuantityRecord q = seededQuantity(plan, index, code);
    Qv3500Record r;
    r.code = code;
    r.time = q.time;
    r.frequency = q.frequency;
    r.r = q.phases[0];
    // Fields 4 and 7 are the S and T volts words of seededPhases, and 12800 is 200 V in 1/64 V
    // steps. These values are therefore the quantity record's S and T volts times 64, T taken
    // before its disconnection override: k = 640 gives 13440, i.e. 210 V.
    r.voltsS = static_cast<quint16>(12800 + seededWord(plan.seed, index, 4) % 2560);
    r.voltsT = static_cast<quint16>(12800 + seededWord(plan.seed, index, 7) % 2560);
    r.ampsS = seededWord(plan.seed, index, 30) % 100000;
    r.ampsT = seededWord(plan.seed, index, 31) % 100000;
    return r;
}

WaveformRecord seededWaveform(const RecordPlan& plan, qint64 index, int samples) {
    WaveformRecord r;
    // Six consecutive indices share one time stamp, so indices 6 to 11 take stamp 1 with phases R,
    // S, T, r, s, t. The other values hash the full index, so the six records differ.
    r.time = seededTime(plan, index / 6);
    r.phase = "RSTrst"[index % 6];
    r.samples = samples;
    r.fundamental = 800 + seededWord(plan.seed, index, 40) % 600;
    r.thirdPercent = seededWord(plan.seed, index, 41) % 10;
    r.fifthPercent = seededWord(plan.seed, index, 42) % 10;
    return r;
}

QList<quint16> WaveformRecord::sampleValues() const {
    QList<quint16> out;
    // Spreads one period over the samples, and samples = 0 gives an empty list. The largest swing
    // is 1399 × 1.18 ≈ 1651, so values stay within 397 to 3699.
    for (int k = 0; k < samples; ++k) {
        const double x = 2 * std::numbers::pi * k / samples;
        const double v = 2048 + fundamental * (std::sin(x) + thirdPercent / 100 * std::sin(3 * x) +
                                               fifthPercent / 100 * std::sin(5 * x));
        out << static_cast<quint16>(std::lround(v));
    }
    return out;
}

NativeBinaryRecord seededNativeBinary(const RecordPlan& plan, qint64 index, int code) {
    NativeBinaryRecord r;
    r.code = code;
    r.time = seededTime(plan, index);
    // A limit of 1019 keeps the power factor within ±1019/1024, about ±0.995.
    r.phases = seededPhases(plan, index, 1019);
    for (std::size_t p = 0; p < 3; ++p) {
        for (std::size_t h = 0; h < 4; ++h) {
            // Current harmonics use fields 50 to 61 and voltage harmonics 62 to 73. 60
            // half-percent steps give 0 to 29.5 %, or 0 to 59 once doubled into a byte.
            const int f = 50 + static_cast<int>(p * 4 + h);
            r.currentHarmonics[p][h] = stepped(seededWord(plan.seed, index, f), 0, 60, 0.5);
            r.voltageHarmonics[p][h] = stepped(seededWord(plan.seed, index, f + 12), 0, 60, 0.5);
        }
    }
    // 128 steps of 1/64 Hz give 59 to 60.984 Hz, or 3776 to 3903 once scaled by 64.
    r.frequency = stepped(seededWord(plan.seed, index, 80), 59, 128, 1 / 64.0);
    return r;
}

TextPhase seededTextPhase(const RecordPlan& plan, qint64 index, int phase) {
    TextPhase p;
    // Each phase gets sixteen fields from 100 (100-110, 116-126, 132-142 in use), away from the
    // fields every other generator uses.
    const int f = 100 + phase * 16;
    // 1999 possible values, from -999 to 999 thousandths.
    p.powerFactor = (static_cast<int>(seededWord(plan.seed, index, f) % 1999) - 999) / 1000.0;
    p.volts = (1000 + seededWord(plan.seed, index, f + 1) % 2000) / 10.0;
    p.amps = (seededWord(plan.seed, index, f + 2) % 1000) / 10.0;
    for (std::size_t h = 0; h < 4; ++h) {
        p.currentHarmonics[h] =
            (seededWord(plan.seed, index, f + 3 + static_cast<int>(h)) % 600) / 10.0;
        p.voltageHarmonics[h] =
            (seededWord(plan.seed, index, f + 7 + static_cast<int>(h)) % 600) / 10.0;
    }
    return p;
}

} // namespace qvsim
