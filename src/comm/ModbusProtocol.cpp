/*
 * Runs one ModBus exchange over the selected medium. ComandoModBus builds a Request and passes it
 * to one of three paths: RTU on the serial port with retries, ModBus TCP matched by transaction
 * identifier, or RTU frames over a connection accepted from a gateway or modem. Each path builds
 * its frame with the codec, gathers bytes with waitUntil until the codec's length rule says the
 * answer is complete, and validates it. resultOf then turns the Answer into the result text and
 * sets the communication error. The paths share commState (channels, transaction counter, last
 * activity) and commTiming, and they check for cancellation after each wait.
 */
#include "comm/ModbusProtocol.h"

#include "comm/AcceptedChannel.h"
#include "comm/ChannelFactory.h"
#include "comm/CommLog.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/ModbusCodec.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

namespace qv {

namespace {

using modbus::Answer;
using modbus::AnswerStatus;

void logFrame(const char* prefix, const QByteArray& bytes) {
    EscreveLog(QString::fromLatin1(prefix) + ConvHLinha(bytes));
}

// errorTextId returns 0 for numbers with no text (exception codes), so those errors are set with
// an empty text.
void setError(int number) {
    const int textId = modbus::errorTextId(number);
    setErroComm(number, textId != 0 ? Texto(textId) : QString());
}

// Error 103 marks an exchange that ended with no usable answer; the log also gets text 6920.
void noAnswer() {
    setError(103);
    EscreveLog(Texto(6920));
}

// Result text of a validated answer; leaves the error of a rejected one.
QByteArray resultOf(const Answer& a) {
    // Exception and Busy are real answers from the instrument, so they set their own error (the
    // exception code, or none) and are not treated like malformed frames.
    switch (a.status) {
    case AnswerStatus::Data:
        setErroComm(0);
        return a.data;
    case AnswerStatus::Written:
        setErroComm(0);
        return QByteArrayLiteral("OK");
    case AnswerStatus::Exception:
        setErroComm(a.exceptionCode);
        return kFalha;
    case AnswerStatus::Busy:
        setErroComm(0);
        return kOcupado;
    // BadHeader, BadLength and BadCrc leave 100, 101 or 102, plus the reason line from the codec
    // when there is one.
    default:
        setError(modbus::errorNumber(a));
        if (!a.logLine.isEmpty()) {
            EscreveLog(a.logLine);
        }
        return kFalha;
    }
}

// Reads from channel into buffer until it holds total bytes or ms pass.
void readUpTo(Channel* channel, QByteArray& buffer, int total, int ms) {
    // The buffer can end short of total on a time-out, or longer than total if more bytes were
    // already waiting.
    waitUntil(
        [&] {
            buffer += channel->readAll();
            return buffer.size() >= total;
        },
        ms, channel);
}

QByteArray serialPath(const modbus::Request& request) {
    ProgramState& st = state();
    CommState& s = commState();
    const CommTiming& timing = commTiming();
    // Applied before every request; SerialChannel::configure returns at once when speed and flow
    // control are unchanged.
    if (st.VelocSel >= 1 && st.VelocSel <= 10) {
        AjustaVelocidade(2);
    }
    Channel* port = s.serial.get();
    const int t = s.TempoResposta;
    // Built once and resent unchanged on every attempt.
    const QByteArray frame = modbus::rtuFrame(modbus::buildPdu(request));
    for (int attempt = 1; attempt <= timing.attempts; ++attempt) {
        Espera(st.Delay485);
        if (commCancelled()) {
            return kFalha;
        }
        // Events are processed only before the second attempt.
        if (attempt == 2) {
            processMessages();
        }
        if (port == nullptr || !port->isOpen()) {
            noAnswer();
            return kFalha;
        }
        EnviaSerial(frame, true);
        logFrame("Snd: ", frame);
        QByteArray answer;
        // First waits for the address and function code, within half the response time.
        readUpTo(port, answer, 2, t / 2);
        setErroComm(0);
        if (commCancelled()) {
            return kFalha;
        }
        bool failed = false;
        if (answer.isEmpty()) {
            noAnswer();
            failed = true;
        } else {
            // A single received byte gives -1, which matches no branch, so total stays unset and
            // that byte is validated as it is.
            const int code = answer.size() >= 2 ? static_cast<quint8>(answer.at(1)) : -1;
            std::optional<int> total;
            // Exception answer: function | 0x80 (3 gives 0x83), then the code and a 2-byte CRC, 5
            // bytes in all.
            if (code == (request.function | modbus::kExceptionFlag)) {
                readUpTo(port, answer, 5, t / 3);
                total = 5;
            } else if (code == request.function) {
                // A write answer echoes the address and value: 1 + 1 + 2 + 2 + 2 CRC = 8 bytes.
                if (request.function == modbus::WriteSingleCoil ||
                    request.function == modbus::WriteSingleRegister) {
                    readUpTo(port, answer, 8, t / 3);
                    total = 8;
                } else {
                    // Reads need the third byte, the byte count: for function 3, a count of 4
                    // gives 3 + 4 + 2 = 9 bytes.
                    readUpTo(port, answer, 3, t / 4);
                    total = modbus::rtuAnswerLength(request.function, answer);
                    if (total) {
                        readUpTo(port, answer, *total, t);
                        if (answer.size() < *total) {
                            // If the full response time was not enough, one more half period is
                            // allowed before validating.
                            readUpTo(port, answer, *total, t / 2);
                        }
                    }
                }
            }
            // A busy or unexpected function code reaches this point with total unset, so whatever
            // arrived is validated; a busy answer is complete with its two header bytes.
            if (commCancelled()) {
                return kFalha;
            }
            logFrame("Rcv: ", answer);
            // Surplus bytes are cut off so that trailing noise does not spoil the CRC check of a
            // complete frame.
            const Answer a = modbus::checkRtuAnswer(
                request, total && answer.size() > *total ? answer.left(*total) : answer);
            const QByteArray result = resultOf(a);
            // Only malformed answers are retried; data, write, exception and busy answers end the
            // exchange.
            if (a.status != AnswerStatus::BadHeader && a.status != AnswerStatus::BadLength &&
                a.status != AnswerStatus::BadCrc) {
                return result;
            }
            failed = true;
        }
        if (failed && attempt < timing.attempts) {
            Espera(st.Delay485);
            if (attempt == 2) {
                processMessages();
            }
            // Drains the port twice, t/10 apart, so late bytes of the rejected answer are not read
            // as the start of the next one.
            port->readAll();
            Espera(t / 10);
            port->readAll();
        }
    }
    // All attempts failed; ErroComm keeps what the last attempt left.
    return kFalha;
}

// Returns true with an open connection to the selected IP and port. A connection idle longer than
// tcpIdleCloseMs is closed first, and a change of IP or port forces a new one. Unless silent is
// -1, a failure beeps, shows the unreachable text and pauses. A cancelled wait returns false with
// no report.
bool ensureTcpConnection(StatusPanels* window, int silent) {
    CommState& s = commState();
    const CommTiming& timing = commTiming();
    const ProgramState& st = state();
    if (s.tcp && s.lastActivity.isValid() && s.lastActivity.elapsed() > timing.tcpIdleCloseMs) {
        s.tcp->close();
        processMessages();
    }
    const QString target = QStringLiteral("%1:%2").arg(st.IPSel).arg(st.PortaSel);
    if (s.tcp && s.tcp->isOpen() && s.tcp->description() == target) {
        return true;
    }
    QString savedStatus;
    if (window != nullptr) {
        window->setPanel(kPanelProtocol, Texto(1430) + QStringLiteral("ModBus TCP/IP"));
        // The status panel is saved so the connecting message can be replaced by the previous text
        // afterwards.
        savedStatus = window->panel(kPanelStatus);
        window->setPanel(kPanelStatus, Texto(9888) + st.IPSel + QStringLiteral("..."));
    }
    // Replaces any earlier channel, including one still open to another target.
    s.tcp = channelFactory().tcpClient(st.IPSel, static_cast<quint16>(st.PortaSel));
    s.tcp->open();
    processMessages();
    Channel* tcp = s.tcp.get();
    waitUntil([tcp] { return tcp->isOpen() || tcp->connectFailed(); }, timing.tcpConnectTimeoutMs,
              tcp);
    const bool connected = tcp->isOpen();
    if (window != nullptr) {
        window->setPanel(kPanelStatus, savedStatus);
    }
    if (connected) {
        markActivity();
        return true;
    }
    // A cancelled wait leaves the new channel as it is and skips the report and the pause.
    if (commCancelled()) {
        return false;
    }
    s.tcp->close();
    if (silent != -1) {
        if (window != nullptr) {
            window->beep();
            window->setPanel(kPanelStatus, Texto(9889) + st.IPSel);
        }
        processMessages();
        Espera(timing.tcpUnreachablePauseMs);
    }
    return false;
}

QByteArray tcpPath(StatusPanels* window, const modbus::Request& request, int silent) {
    CommState& s = commState();
    const CommTiming& timing = commTiming();
    // The identifier is taken before connecting, so a failed connection still uses one up.
    const quint16 transaction = modbus::nextTransaction(s.transactionCounter);
    if (!ensureTcpConnection(window, silent)) {
        return kFalha;
    }
    Channel* tcp = s.tcp.get();
    const QByteArray frame = modbus::tcpFrame(transaction, modbus::buildPdu(request));
    QByteArray buffer;
    QByteArray answerFrame;
    // Stops at the first attempt that yields a frame with our transaction identifier.
    for (int attempt = 1; attempt <= timing.attempts && answerFrame.isEmpty(); ++attempt) {
        buffer.clear();
        // Input left from earlier exchanges is dropped before each send.
        tcp->discardInput();
        tcp->send(frame, true);
        logFrame("Snd: ", frame);
        Espera(1);
        processMessages();
        waitUntil(
            [&] {
                buffer += tcp->readAll();
                // Handles every complete frame in the buffer: with a late frame for transaction 7
                // followed by ours (8), the first is removed and the second taken.
                while (const auto needed = modbus::tcpAnswerLength(buffer)) {
                    if (buffer.size() < *needed) {
                        return false;
                    }
                    const quint16 received = modbus::tcpTransaction(buffer);
                    if (received == transaction) {
                        answerFrame = buffer.left(*needed);
                        return true;
                    }
                    // An answer to an earlier request that arrived late: drop it
                    // and look at what follows.
                    EscreveLog(QStringLiteral("TI Diferente (%1<-%2)")
                                   .arg(Hexa(transaction, 4), Hexa(received, 4)));
                    buffer.remove(0, *needed);
                }
                return false;
            },
            timing.tcpAnswerTimeoutMs, tcp);
        if (commCancelled()) {
            return kFalha;
        }
    }
    logFrame("Rcv: ", answerFrame.isEmpty() ? buffer : answerFrame);
    if (answerFrame.isEmpty()) {
        // Closing when nothing arrived makes the next request reconnect.
        if (buffer.isEmpty()) {
            tcp->close();
        }
        noAnswer();
        return kFalha;
    }
    const Answer a = modbus::checkPdu(request, modbus::tcpPdu(answerFrame));
    // An answer from the wrong unit or function does not count as activity for the idle close.
    if (a.status != AnswerStatus::BadHeader) {
        markActivity();
    }
    return resultOf(a);
}

QByteArray acceptedPath(const modbus::Request& request) {
    CommState& s = commState();
    const CommTiming& timing = commTiming();
    // The connection slot comes from the selected port; for example 4002 gives 2.
    const int number = acceptedConnectionNumber(state().PortaSel);
    // Past acceptedIdleMs this only logs the last activity time and the current time; the
    // connection is used as it is.
    if (s.lastActivity.isValid() && s.lastActivity.elapsed() > timing.acceptedIdleMs) {
        processMessages();
        EscreveLog(QStringLiteral("Fechou:") +
                   s.lastActivityAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + u'/' +
                   QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    }
    if (number < 0) {
        // No listening socket has that port: nothing to ask for again.
        noAnswer();
        return kFalha;
    }
    Channel* channel = s.accepted.value(number);
    // A dropped connection asks the owner to listen again on that slot if a callback is set; the
    // request itself fails.
    if (channel == nullptr || !channel->isOpen()) {
        if (s.relisten) {
            s.relisten(number);
        }
        noAnswer();
        return kFalha;
    }
    if (const auto* accepted = qobject_cast<AcceptedChannel*>(channel);
        accepted != nullptr && !accepted->isUsable()) {
        noAnswer();
        return kFalha;
    }
    markActivity();
    // RTU frames, CRC included, even though the link is a socket.
    const QByteArray frame = modbus::rtuFrame(modbus::buildPdu(request));
    channel->discardInput();
    channel->send(frame, true);
    logFrame("Snd: ", frame);
    Espera(1);
    processMessages();
    Espera(1);
    QByteArray buffer;
    std::optional<int> total;
    // A single wait with no retries; the needed length is recomputed as bytes arrive, because it
    // depends on the function code and byte count.
    waitUntil(
        [&] {
            buffer += channel->readAll();
            total = modbus::rtuAnswerLength(request.function, buffer);
            return total && buffer.size() >= *total;
        },
        timing.acceptedAnswerTimeoutMs, channel);
    if (commCancelled()) {
        return kFalha;
    }
    logFrame("Rcv: ", buffer);
    if (!total || buffer.size() < *total) {
        noAnswer();
        return kFalha;
    }
    // Bytes beyond the computed length are cut off before the CRC check.
    return resultOf(modbus::checkRtuAnswer(request, buffer.left(*total)));
}

} // namespace

// 3500 to 3509 map to 10 to 19 and 4000 to 4009 to 0 to 9; for example 3503 gives 13.
int acceptedConnectionNumber(int port) {
    if (port >= 3500 && port <= 3509) {
        return port - 3490;
    }
    if (port >= 4000 && port <= 4009) {
        return port - 4000;
    }
    return -1;
}

QByteArray ComandoModBus(StatusPanels* window, int address, int function, int start, int quantity,
                         const QList<int>& values, int silent) {
    // The field order follows Request: address, function, start, quantity, values.
    const modbus::Request request{address, function, start, quantity, values};
    if (commCancelled()) {
        return kFalha;
    }
    const QString medium = state().MeioSel;
    if (medium == QLatin1String("T")) {
        return tcpPath(window, request, silent);
    }
    if (medium == QLatin1String("G") || medium == QLatin1String("M")) {
        return acceptedPath(request);
    }
    // Any medium other than "T", "G" or "M", including an empty one, uses the serial port.
    return serialPath(request);
}

} // namespace qv
