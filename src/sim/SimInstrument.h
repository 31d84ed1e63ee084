#pragma once

#include "sim/FaultSet.h"
#include "sim/SimClock.h"
#include "sim/SimReply.h"

#include <QString>

namespace qvsim {

struct InstrumentIdentity {
    QString name;     // the section name in the configuration
    QString ref;      // model reference, e.g. "QV7200R" or "KPX720 30"
    QString firmware; // four characters, e.g. "2.20"
    QString serial;   // six characters
    int address = 1;  // ModBus unit address (native instruments ignore it)
};

// What every simulated instrument has: identity, clock and injected faults.
// The protocol subclasses build the answers.
class SimInstrument {
public:
    explicit SimInstrument(InstrumentIdentity identity);
    virtual ~SimInstrument() = default;
    SimInstrument(const SimInstrument&) = delete;
    SimInstrument& operator=(const SimInstrument&) = delete;

    const InstrumentIdentity& identity() const { return m_identity; }
    const QString& name() const { return m_identity.name; }
    int address() const { return m_identity.address; }
    // A ModBus unit that took a new address answers there from then on.
    void setAddress(int address) { m_identity.address = address; }
    // The first seven characters of the reference: what model tests compare.
    QString modelCode() const { return m_identity.ref.left(7); }

    SimClock& clock() { return m_clock; }
    const SimClock& clock() const { return m_clock; }

    FaultSet& faults() { return m_faults; }
    // Replaces the faults; a clock offset among them moves the clock at once.
    void setFaults(const FaultSet& faults);

    // A "cut:N" fault: true once N answers carrying stored records were given
    // since the faults were set; each call that returns false counts one.
    bool lineCut();

    // Fixed-width identity fields as the instrument reports them.
    QString paddedRef() const;
    QString paddedFirmware() const;
    QString paddedSerial() const;

private:
    InstrumentIdentity m_identity;
    SimClock m_clock;
    FaultSet m_faults;
    int m_recordAnswers = 0;
};

} // namespace qvsim
