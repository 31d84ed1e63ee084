#pragma once

namespace qv {

// Closes the program's serial port and opens port number `port` (its device
// from the settings) at 2400 baud with no handshaking, dropping whatever it
// received. True when it opened; the port is then left open, and the next
// use of the serial port sets it up with its own settings.
bool probeSerialPort(int port);

} // namespace qv
