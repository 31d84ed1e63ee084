/*
 * Serial-port routines over the shared commState(). A port number maps to a device path through
 * the settings. AbreSerial reuses or replaces the shared channel and opens it, and
 * AjustaVelocidade applies the selected speed to it. Sending, waiting and reading each act only
 * while that channel is open. FalhaLeitura reports a failed read on a status panel and pauses, and
 * MostraTerminal appends received text to a terminal box.
 */
#include "comm/modComm.h"

#include "comm/ChannelFactory.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "core/Texts.h"

namespace qv {

QString serialDevicePath(int portNumber) {
    const QString configured =
        readSetting(QStringLiteral("Comunicação"), QStringLiteral("SerialDevice%1").arg(portNumber),
                    QString())
            .trimmed();
    if (!configured.isEmpty()) {
        return configured;
    }
    // Port numbers are 1-based, so port 1 gives /dev/ttyS0; port 0 or a negative number also gives
    // /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(std::max(portNumber - 1, 0));
}

bool AbreSerial() {
    CommState& s = commState();
    const QString device =
        s.serialDevice.isEmpty() ? serialDevicePath(state().Serial) : s.serialDevice;
    if (s.serial) {
        s.serial->close();
    }
    // A new channel is made only when none exists or the existing one serves another device;
    // otherwise the channel just closed is opened again.
    if (!s.serial || s.serial->description() != device) {
        s.serial = channelFactory().serial(device);
    }
    if (!s.serial->open()) {
        s.serial->close();
        return false;
    }
    return true;
}

void AjustaVelocidade(int protocol) {
    Q_UNUSED(protocol);
    const QString medium = state().MeioSel;
    // An empty medium counts as serial; any other medium returns without touching the timing or
    // the port.
    if (!medium.isEmpty() && medium != QLatin1String("S")) {
        return;
    }
    CommState& s = commState();
    const SpeedSetting speed = speedSetting(state().VelocSel, commTiming());
    s.TempoResposta = speed.answerTimeoutMs;
    if (s.serial) {
        s.serial->configure(speed.baud, state().Fluxo);
    }
}

void FechaSerial() {
    if (commState().serial) {
        commState().serial->close();
    }
}

void EnviaSerial(const QByteArray& bytes, bool whole) {
    Channel* port = commState().serial.get();
    if (port == nullptr || !port->isOpen()) {
        return;
    }
    // Stale input is dropped before sending, so that what is read next can only have arrived after
    // these bytes went out.
    port->discardInput();
    port->send(bytes, whole);
}

bool EsperaBytes(int n, int ms) {
    Channel* port = commState().serial.get();
    if (port == nullptr || !port->isOpen()) {
        return false;
    }
    return waitUntil([port, n] { return port->bytesAvailable() >= n; }, ms, port);
}

QByteArray LeSerial() {
    Channel* port = commState().serial.get();
    if (port == nullptr || !port->isOpen()) {
        return {};
    }
    return port->readAll();
}

void FalhaLeitura(StatusPanels* window) {
    const CommState& s = commState();
    QString text = Texto(1590) + u' ';
    if (s.ErroComm != 0) {
        text += QString::number(s.ErroComm) + u'-' + s.DescErroComm;
    }
    if (window != nullptr) {
        window->setPanel(kPanelStatus, text);
        window->beep();
    }
    processMessages();
    Espera(commTiming().failureReportPauseMs);
}

QString MostraTerminal(const QString& box, const QByteArray& received) {
    // At 16000 characters or more the box is emptied and this received text is not added.
    if (box.size() >= 16000) {
        return QString();
    }
    QString text = QString::fromLatin1(received);
    text.remove(u'\n');
    // The \n are removed first, so "A\r\nB\r" becomes "A\rB\r" and then "A\r\nB\r\n", with no
    // doubled line ends.
    text.replace(QStringLiteral("\r"), QStringLiteral("\r\n"));
    return box + text;
}

} // namespace qv
