#pragma once

#include <QMap>
#include <QString>

#include <array>
#include <map>

namespace qvsim {

class ModbusInstrument;
class NativeInstrument;

// The waveforms an instrument samples over one cycle of the mains, voltage
// R, S, T and current R, S, T, synthesised from a fundamental and the
// harmonic content configured (percent of the fundamental per order).
class LiveWaves {
public:
    // The instrument's own sampling: 64 points per cycle on ModBus, 120 on the
    // firmware that samples finer, 168 on the native protocol.
    LiveWaves(const QString& ref, const QString& firmware, bool native);

    // Keys: wave.v and wave.i ("ORDER:PERCENT,...", e.g. "3:10,5:5"; "none"
    // for a pure sine), wavepoints (ModBus samples per cycle). False with a
    // reason on a bad value.
    bool apply(const QMap<QString, QString>& keys, QString* error);

    int points() const { return m_points; }
    // Sample i (0-based) of channel c (0-2 voltage R, S, T; 3-5 current):
    // signed counts on the native protocol (peak 500 V, 400 A), unsigned
    // around 2048 on ModBus (peak 1000 V, 800 A). Phases S and T lag by a
    // third of the cycle on ModBus; the native records start at their own
    // phase's zero crossing.
    int sample(int channel, int i, int count) const;

private:
    bool m_native;
    int m_points;
    std::map<int, double> m_voltage;
    std::map<int, double> m_current;
};

// "PBT", "PBC" (single-phase) and "PBUR", "PBUS", "PBUT" (three-phase).
void installNativeWaves(NativeInstrument& instrument, LiveWaves& waves);
// Input registers 100 (voltage R), 225, 350, 475 (current R), 600, 725;
// registers preset in the section (`ir.N` among given) keep their values.
void installModbusWaves(ModbusInstrument& instrument, LiveWaves& waves, bool threePhase,
                        const QMap<QString, QString>& given = {});

} // namespace qvsim
