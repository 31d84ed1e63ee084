#pragma once

#include "comm/StatusPanels.h"

#include <QByteArray>
#include <QList>

namespace qv {

// One ModBus request over the current medium (state().MeioSel): RTU on the
// serial port ("S" or empty), ModBus TCP towards a gateway ("T"), RTU over a
// connection accepted from a gateway or modem ("G", "M"). Returns the data
// bytes (functions 1, 3, 4, 17), "OK" (5, 6), "-1" (failure, see ErroComm) or
// "-2" (busy). start < 0 and quantity < 1 leave those fields out; writes pass
// the value in values. silent = -1 keeps the unreachable-gateway report quiet.
// window may be null.
QByteArray ComandoModBus(StatusPanels* window, int address, int function, int start, int quantity,
                         const QList<int>& values = {}, int silent = 0);

// Connection number (0-19) of an accepted connection from its listening port
// (4000-4009, 3500-3509); -1 for any other port.
int acceptedConnectionNumber(int port);

} // namespace qv
