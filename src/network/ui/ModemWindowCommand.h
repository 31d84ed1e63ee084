#pragma once

namespace qv {
class Principal;
}

namespace qv::network {

// "Programação Modem GPRS" of the main window: opens `frmprggprs` inside the
// main window (not modal) on the serial port of the setting `Serial`, or
// brings the open one forward.
void installModemCommand(Principal& principal);

} // namespace qv::network
