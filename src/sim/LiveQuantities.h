#pragma once

#include <QMap>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qvsim {

class ModbusInstrument;
class NativeInstrument;
class SimClock;

// What an instrument measures right now, in physical units, and the state of
// its outputs. Values either wander a little around their configured centres
// (the default, so a supervision screen looks alive) or stay pinned to them
// exactly (tests). Powers, totals and demands not given are worked out from
// volts, amperes and power factors.
class LiveQuantities {
public:
    struct Values {
        std::array<double, 3> volts{220.0, 220.0, 220.0};
        std::array<double, 3> amps{10.0, 10.0, 10.0};
        std::array<double, 3> pf{0.92, 0.92, 0.92};
        double hz = 60.0;
        double highVolts = 380.0; // single-phase meters with a high-voltage input
        // Given powers per phase (kW, kVAr, kVA); unset = from V, I and PF.
        std::array<std::optional<double>, 3> kw, kvar, kva;
        std::optional<double> pfTotal;
        double kwh = 1000.0;
        double kvarh = 400.0;
        // Active, reactive, average active, maximum active, average apparent,
        // maximum apparent, previous month's maximum active and apparent;
        // unset = from the present totals.
        std::array<std::optional<double>, 8> demand;
        double kvarMissing = 0.0;
        double kvarExcess = 0.0;
    };

    // Settings the instrument scales its registers and answers with.
    struct Setup {
        int ct = 500;            // current-transformer primary (A)
        int nominal = 220;       // nominal voltage
        double setPoint = 0.92;  // target power factor
        int tp = 1;              // potential-transformer ratio
        QChar connection = u'Y'; // "Y" or "D"
        int outputs = 12;        // capacitor-bank outputs
        bool hasAlarm = true;
    };

    // A quantity as served: the centre moved by the wobble unless pinned.
    struct Reading {
        std::array<double, 3> volts{}, amps{}, pf{}, kw{}, kvar{}, kva{};
        double hz = 0, highVolts = 0, pfTotal = 0;
        double kwTotal = 0, kvarTotal = 0, kvaTotal = 0;
        double kwh = 0, kvarh = 0;
        std::array<double, 8> demand{};
        double kvarMissing = 0, kvarExcess = 0;
    };

    // Outputs and alarm relay as the model has them.
    LiveQuantities(const SimClock& clock, const QString& ref);

    // Keys of an instrument section or of the control command "live":
    // live = moving|pinned, volts, amps, pf (R[,S,T]), pftotal, hz, hv, kw,
    // kvar, kva (R[,S,T]), kwh, kvarh, demand (up to eight values),
    // kvarmissing, kvarexcess, ct, nominal, setpoint, tp, connection,
    // outputs, states (one 0/1 per output, output 1 first), alarm. False with
    // a reason on a bad value; keys it does not know are left alone.
    bool apply(const QMap<QString, QString>& keys, QString* error);

    Values& values() { return m_values; }
    Setup& setup() { return m_setup; }
    const Setup& setup() const { return m_setup; }
    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned) { m_pinned = pinned; }

    Reading reading() const;

    bool output(int bank) const; // 1-based
    void setOutput(int bank, bool on);
    bool alarm() const { return m_alarm; }
    int phases() const { return m_phases; }
    void setAlarm(bool on) { m_alarm = on; }

    // Commands obeyed, for the status line: each reaches the instrument once.
    struct Counters {
        int alarmCommands = 0;
        int outputCommands = 0;
        int occurrenceErases = 0;
        int maintenanceErases = 0;
    };
    Counters& counters() { return m_counters; }
    // What the erase commands empty besides counting (the logs, when served).
    std::function<void()> onEraseOccurrences;
    std::function<void()> onEraseMaintenance;

    // "live=pinned states=100000000000 alarm=0 commands=a/b erases=c/d".
    QString describe() const;

private:
    const SimClock& m_clock;
    Values m_values;
    Setup m_setup;
    bool m_pinned = false;
    std::array<bool, 16> m_outputs{};
    bool m_alarm = false;
    Counters m_counters;
    int m_phases = 3;
};

// The native answers of online supervision ("PVA", "PG", "P05?", "PAC",
// "PDA", "B" + bank + "L"/"D", "PLO", "PLA") for the models that know them.
void installNativeLive(NativeInstrument& instrument, LiveQuantities& live);

// The ModBus registers of online supervision: input registers 1-40, holding
// registers 1-3, 17, 41 and 2100, coil 3 (alarm), coils 6-21 (outputs),
// coil 1010 (alarm command) and coil 9000 (maintenance log erase); coil 100
// (occurrence erase) too when the instrument keeps no stored records.
// given: the section's keys; the live keys among them set their registers.
void installModbusLive(ModbusInstrument& instrument, LiveQuantities& live, bool keepsRecords,
                       const QMap<QString, QString>& given);

// The instrument's own scaling rules for its ModBus quantities: currents,
// powers, energies and demands relative to the transformer, and KVAr in
// 1/32 steps.
bool modbusRelativeCurrent(const QString& ref, const QString& firmware);
bool modbusFinePower(const QString& ref, const QString& firmware);

} // namespace qvsim
