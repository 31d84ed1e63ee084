/*
 * Holds what every simulated instrument shares: its identity, a clock whose offset a clock-offset
 * fault can set, and the injected faults with the counter behind the cut fault.
 */
#include "sim/SimInstrument.h"

namespace qvsim {

SimInstrument::SimInstrument(InstrumentIdentity identity) : m_identity(std::move(identity)) {}

void SimInstrument::setFaults(const FaultSet& faults) {
    m_faults = faults;
    m_recordAnswers = 0;
    // The fault's parameter is in seconds; a fault set without that fault leaves the clock's
    // offset as it was.
    if (const auto offset = m_faults.peek(FaultKind::ClockOffset)) {
        m_clock.setOffsetMs(offset->param.toLongLong() * 1000);
    }
}

bool SimInstrument::lineCut() {
    const auto cut = m_faults.peek(FaultKind::Cut);
    if (!cut) {
        return false;
    }
    // With cut:3 the first three calls count and return false, and from the fourth on every call
    // returns true until faults are set again; cut:0 cuts at once.
    if (m_recordAnswers >= cut->param.toInt()) {
        return true;
    }
    ++m_recordAnswers;
    return false;
}

QString SimInstrument::paddedRef() const {
    // Pads with blanks or cuts to exactly seven characters; firmware and serial do the same at
    // widths 4 and 6.
    return m_identity.ref.leftJustified(7, QLatin1Char(' '), true);
}

QString SimInstrument::paddedFirmware() const {
    return m_identity.firmware.leftJustified(4, QLatin1Char(' '), true);
}

QString SimInstrument::paddedSerial() const {
    return m_identity.serial.leftJustified(6, QLatin1Char(' '), true);
}

} // namespace qvsim
