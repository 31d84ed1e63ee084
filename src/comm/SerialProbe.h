#pragma once

#include "comm/Identification.h"

#include <QString>
#include <QStringList>

namespace qv {

// What detection found on one device.
struct DeviceProbe {
    enum class Outcome { NotOpened, Silent, Native, Modbus };
    Outcome outcome = Outcome::NotOpened;
    DeviceIdentity identity; // when an instrument answered
};

// Opens device as the program's serial port at the configured speed and asks
// who is there: native "PNS", then ModBus function 17 to address 1 (the
// address instruments leave the factory with). The port is closed afterwards
// and the program's own device choice restored.
DeviceProbe probeSerialDevice(const QString& device);

// The devices detection tries, each once (links to the same device count as
// one, the first name kept): the devices of ports 1 to 9 from the settings,
// the serial ports the system lists, then the names the user added (setting
// "Comunicação/DetectaExtras", separated by ';').
QStringList detectionCandidates();
QStringList detectionExtras();
void setDetectionExtras(const QStringList& names);

} // namespace qv
