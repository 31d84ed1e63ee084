#include "sim/SimInstrument.h"

namespace qvsim {

SimInstrument::SimInstrument(InstrumentIdentity identity) : m_identity(std::move(identity)) {}

void SimInstrument::setFaults(const FaultSet& faults) {
    m_faults = faults;
    if (const auto offset = m_faults.peek(FaultKind::ClockOffset)) {
        m_clock.setOffsetMs(offset->param.toLongLong() * 1000);
    }
}

QString SimInstrument::paddedRef() const {
    return m_identity.ref.leftJustified(7, QLatin1Char(' '), true);
}

QString SimInstrument::paddedFirmware() const {
    return m_identity.firmware.leftJustified(4, QLatin1Char(' '), true);
}

QString SimInstrument::paddedSerial() const {
    return m_identity.serial.leftJustified(6, QLatin1Char(' '), true);
}

} // namespace qvsim
