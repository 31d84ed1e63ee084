#include "sim/RecordSeed.h"

#include <cmath>
#include <numbers>

namespace qvsim {

namespace qc = qv::collection;

quint32 seededWord(quint32 seed, qint64 index, int field) {
    quint64 z = (static_cast<quint64>(seed) << 32) ^ (static_cast<quint64>(index) * 131ULL) ^
                static_cast<quint64>(field);
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<quint32>(z ^ (z >> 31));
}

QDateTime seededTime(const RecordPlan& plan, qint64 index) {
    return plan.start.addSecs(index * plan.intervalSeconds);
}

namespace {

std::array<quint8, 6> dateBytes(const QDateTime& t) {
    const QByteArray b = qc::recordDateBytes(t);
    std::array<quint8, 6> out{};
    for (int i = 0; i < 6; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<quint8>(b.at(i));
    }
    return out;
}

} // namespace

std::array<quint8, 6> seededDate(const RecordPlan& plan, qint64 index) {
    return dateBytes(seededTime(plan, index));
}

qc::ModbusRaw seededModbusRecord(const RecordPlan& plan, qint64 index, int code) {
    qc::ModbusRaw r;
    r.code = static_cast<quint8>(code);
    r.date = seededDate(plan, index);
    r.freq4 = static_cast<quint8>(236 + seededWord(plan.seed, index, 0) % 8);
    for (std::size_t p = 0; p < 3; ++p) {
        const int f = 1 + static_cast<int>(p) * 3;
        r.volt[p] = static_cast<quint16>(12800 + seededWord(plan.seed, index, f) % 2560);
        r.curr[p] = static_cast<quint16>(seededWord(plan.seed, index, f + 1) % 4000);
        r.pf[p] = static_cast<quint16>(seededWord(plan.seed, index, f + 2) % 1024);
    }
    r.probe = 0;
    r.modo = 0;
    r.nominal = 0;
    r.ligacao = 'Y';
    r.tp = 0;
    return r;
}

qc::ConsumptionRaw seededConsumption(const RecordPlan& plan, qint64 index) {
    qc::ConsumptionRaw r;
    r.date = seededDate(plan, index);
    r.fpt = static_cast<quint16>(seededWord(plan.seed, index, 20) % 1024);
    r.at = seededWord(plan.seed, index, 21) % 1000000;
    r.reat = seededWord(plan.seed, index, 22) % 1000000;
    r.atp = seededWord(plan.seed, index, 23) % 1000000;
    r.reatp = seededWord(plan.seed, index, 24) % 1000000;
    r.tc = static_cast<quint8>(seededWord(plan.seed, index, 25) % 200);
    r.modo = 1;
    r.nominal = 0;
    r.ligacao = 'Y';
    r.tp = 1;
    return r;
}

qc::Qv3500Raw seededQv3500(const RecordPlan& plan, qint64 index) {
    const qc::ModbusRaw m = seededModbusRecord(plan, index, 1);
    qc::Qv3500Raw r;
    r.date = m.date;
    r.freq4 = m.freq4;
    r.vr = m.volt[0];
    r.cr = m.curr[0];
    r.fpr = m.pf[0];
    r.vs = m.volt[1];
    r.vt = m.volt[2];
    r.cs = seededWord(plan.seed, index, 30) % 100000;
    r.ct = seededWord(plan.seed, index, 31) % 100000;
    r.modo = 0;
    r.nominal = 0;
    r.ligacao = 'Y';
    r.tp = 0;
    return r;
}

qc::HarmonicRaw seededHarmonic(const RecordPlan& plan, qint64 index, int samples) {
    qc::HarmonicRaw r;
    const qint64 stamp = index / 6;
    r.date = seededDate(plan, stamp);
    r.phase = "RSTrst"[index % 6];
    const double a1 = 1000 + seededWord(plan.seed, index, 40) % 1000;
    const double a3 = a1 * (seededWord(plan.seed, index, 41) % 10) / 100.0;
    const double a5 = a1 * (seededWord(plan.seed, index, 42) % 10) / 100.0;
    for (int k = 0; k < samples; ++k) {
        const double x = 2 * std::numbers::pi * k / samples;
        const double v = 2048 + a1 * std::sin(x) + a3 * std::sin(3 * x) + a5 * std::sin(5 * x);
        r.samples << static_cast<quint16>(std::lround(v));
    }
    return r;
}

qc::NativeBinaryRaw seededNativeBinary(const RecordPlan& plan, qint64 index, int code) {
    const qc::ModbusRaw m = seededModbusRecord(plan, index, code);
    qc::NativeBinaryRaw r;
    r.date = m.date;
    r.code = static_cast<quint8>(code);
    r.volt = m.volt;
    r.curr = m.curr;
    r.pf = m.pf;
    for (std::size_t p = 0; p < 3; ++p) {
        for (std::size_t h = 0; h < 4; ++h) {
            const int f = 50 + static_cast<int>(p * 4 + h);
            r.harmC[p][h] = static_cast<quint8>(seededWord(plan.seed, index, f) % 60);
            r.harmV[p][h] = static_cast<quint8>(seededWord(plan.seed, index, f + 12) % 60);
        }
    }
    r.freq = static_cast<quint16>(3776 + seededWord(plan.seed, index, 80) % 128);
    return r;
}

qc::NativeTextPhase seededTextPhase(const RecordPlan& plan, qint64 index, int phase) {
    qc::NativeTextPhase p;
    const int f = 100 + phase * 16;
    const int pf = static_cast<int>(seededWord(plan.seed, index, f) % 1999) - 999;
    p.pf = pf / 1000.0;
    p.volt = (1000 + seededWord(plan.seed, index, f + 1) % 2000) / 10.0;
    p.curr = (seededWord(plan.seed, index, f + 2) % 1000) / 10.0;
    for (std::size_t h = 0; h < 4; ++h) {
        p.harmC[h] = (seededWord(plan.seed, index, f + 3 + static_cast<int>(h)) % 600) / 10.0;
        p.harmV[h] = (seededWord(plan.seed, index, f + 7 + static_cast<int>(h)) % 600) / 10.0;
    }
    return p;
}

} // namespace qvsim
