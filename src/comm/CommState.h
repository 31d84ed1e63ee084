#pragma once

#include "comm/Channel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

// The program-wide communication state: the channels, the last error and the
// counters. Only one exchange runs at a time, on the GUI thread.
struct CommState {
    // Last error of an exchange: ModBus exception code, 100..103, or 0.
    int ErroComm = 0;
    QString DescErroComm;
    // Answer time-out of the current speed code.
    int TempoResposta = 2600;
    // ModBus-TCP transaction identifier of the last request.
    quint32 transactionCounter = 0;
    // Last instrument clock read, "d/m/y h:n:s".
    QString RelogioEquip;

    // The serial port (`Serial`) and the outgoing TCP connection (`Wsk`).
    std::unique_ptr<Channel> serial;
    std::unique_ptr<Channel> tcp;
    // Device path of the serial port when given explicitly (a pseudo-terminal,
    // a USB adapter); empty means the port-number setting decides.
    QString serialDevice;
    // Monotonic time of the last successful network exchange; invalid = never.
    QElapsedTimer lastActivity;
    // The same moment on the wall clock, for the log.
    QDateTime lastActivityAt;

    // Accepted connections by connection number, owned by the listener.
    QHash<int, QPointer<Channel>> accepted;
    // Asks the listener to listen again on a connection number.
    std::function<void(int)> relisten;

    // Communication-log lines written since the last size check.
    int logLines = 0;
};

CommState& commState();

// Records the error of the exchange in progress.
void setErroComm(int number, const QString& description = {});

// Closes the serial port and the TCP connection (instrument change, window
// closing).
void closeChannels();

// Marks now as the last successful network exchange.
void markActivity();

} // namespace qv
