#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <array>

// What a simulated instrument's stored records hold, as the physical values
// it measured: volts, amperes, power factors, hertz, harmonic percentages,
// counters and dates. The encoders of RecordEncoding.h turn them into the
// bytes or lines the instrument serves; a test compares what a collection
// stored with these values, not with a decode of the bytes.
namespace qvsim {

struct PhaseValues {
    double volts = 0;
    double amps = 0;
    double powerFactor = 0; // -1..1
};

// A ModBus record of the electrical-quantity or occurrence area.
struct QuantityRecord {
    int code = 1; // 1 for a periodic measurement, else the event code
    QDateTime time;
    double frequency = 60;               // Hz, in steps of 1/4 Hz
    std::array<PhaseValues, 3> phases{}; // volts in 1/64 V, amps in 1/8 A steps
    // The measuring settings the record carries (portable models); a nominal
    // code of zero means none.
    int probeCode = 0;
    int mode = 0;
    int nominalCode = 0;
    char connection = 'Y';
    int voltageRatio = 0;
};

// A consumption record (code 72) of the electrical-quantity area.
struct ConsumptionRecord {
    QDateTime time;
    int powerFactorWord = 0; // kept by the instrument as a plain number
    quint32 active = 0, reactive = 0, activeP = 0, reactiveP = 0;
    int currentRatio = 0;
    int mode = 1;
    int nominalCode = 0;
    char connection = 'Y';
    int voltageRatio = 1;
};

// A QV3500C record (its quantity and occurrence areas alike): phase R in
// physical units, the voltages and currents of S and T in the instrument's
// own units.
struct Qv3500Record {
    int code = 1;
    QDateTime time;
    double frequency = 60;
    PhaseValues r;
    quint16 voltsS = 0, voltsT = 0;
    quint32 ampsS = 0, ampsT = 0;
    int voltageRatio = 0;
};

// A waveform record: one phase's voltage ("R", "S", "T") or current ("r",
// "s", "t"), a sine of `fundamental` counts around mid-scale with a 3rd and a
// 5th harmonic of the given percentages of it.
struct WaveformRecord {
    QDateTime time;
    char phase = 'R';
    int samples = 64;
    double fundamental = 1000;
    double thirdPercent = 0;
    double fifthPercent = 0;
    // The samples as the instrument's converter gives them (0-4095).
    QList<quint16> sampleValues() const;
};

// Harmonic content of one phase: total, 3rd, 5th, 7th, in percent.
using HarmonicContent = std::array<double, 4>;

// A native-protocol binary record.
struct NativeBinaryRecord {
    int code = 1;
    QDateTime time;
    std::array<PhaseValues, 3> phases{};               // volts 1/64 V, amps 1/8 A steps
    std::array<HarmonicContent, 3> currentHarmonics{}; // 1/2 % steps
    std::array<HarmonicContent, 3> voltageHarmonics{}; // 1/2 % steps
    double frequency = 60;                             // 1/64 Hz steps
};

// One phase of a native text record (as the line prints it).
struct TextPhase {
    double powerFactor = 0;             // three decimals
    double volts = 0;                   // one decimal
    double amps = 0;                    // one decimal
    HarmonicContent currentHarmonics{}; // one decimal
    HarmonicContent voltageHarmonics{};
};

} // namespace qvsim
