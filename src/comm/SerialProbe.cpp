/*
 * probeSerialDevice points the program's serial state at one device and at medium "S", asks with
 * native "PNS" and then ModBus function 17, and restores both settings afterwards.
 * detectionCandidates merges the configured port devices, the system's serial ports and the user's
 * extra names, and keeps one name per real device.
 */
#include "comm/SerialProbe.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "core/Settings.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

namespace qv {

namespace {
const QString kSection = QStringLiteral("Comunicação");
const QString kExtrasKey = QStringLiteral("DetectaExtras");
constexpr int kPorts = 9;
} // namespace

DeviceProbe probeSerialDevice(const QString& device) {
    CommState& s = commState();
    ProgramState& st = state();
    const QString savedDevice = s.serialDevice;
    const QString savedMedium = st.MeioSel;
    s.serialDevice = device;
    // Detection is about the serial port, whatever medium is configured.
    st.MeioSel = QStringLiteral("S");
    DeviceProbe out;
    if (AbreSerial()) {
        AjustaVelocidade();
        s.serial->discardInput();
        out.outcome = DeviceProbe::Outcome::Silent;
        // retry 0 means a single attempt, so a silent device fails quickly.
        const QByteArray pns = ComandoNativo("PNS", 25, false, 0);
        if (pns != kFalha && !commCancelled()) {
            out.outcome = DeviceProbe::Outcome::Native;
            out.identity = parsePNS(pns);
        } else if (!commCancelled()) {
            // Busy and failure both leave the outcome Silent.
            const QByteArray id = ComandoModBus(nullptr, 1, modbus::ReportSlaveId, -1, 0);
            if (id != kFalha && id != kOcupado) {
                out.outcome = DeviceProbe::Outcome::Modbus;
                out.identity = parseSlaveId(id);
            }
        }
        FechaSerial();
    }
    // Restored whether or not the port opened; a port that never opened leaves the outcome
    // NotOpened.
    s.serialDevice = savedDevice;
    st.MeioSel = savedMedium;
    return out;
}

QStringList detectionExtras() {
    QStringList out;
    for (const QString& name :
         readSetting(kSection, kExtrasKey, QString()).split(u';', Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty()) {
            out << name.trimmed();
        }
    }
    return out;
}

void setDetectionExtras(const QStringList& names) {
    writeSetting(kSection, kExtrasKey, names.join(u';'));
}

QStringList detectionCandidates() {
    QStringList names;
    for (int port = 1; port <= kPorts; ++port) {
        names << serialDevicePath(port);
    }
    QStringList system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        system << info.systemLocation();
    }
    system.sort();
    names << system << detectionExtras();

    QStringList out;
    QSet<QString> seen;
    for (const QString& name : names) {
        // A path that cannot be resolved gives an empty canonical path, so the name itself becomes
        // the key and is still kept.
        const QString real = QFileInfo(name).canonicalFilePath();
        const QString key = real.isEmpty() ? name : real;
        if (!seen.contains(key)) {
            seen.insert(key);
            out << name;
        }
    }
    return out;
}

} // namespace qv
