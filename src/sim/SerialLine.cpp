/*
 * Simulates one serial line: bytes from the endpoint are timed, buffered and cut into requests,
 * and each request goes to the instrument it selects or addresses. Native commands end at each
 * carriage return; ModBus RTU frames end at their expected length or after a silence. receive
 * feeds frameNative or frameRtu, which pass each complete request, with the time its last byte
 * arrived, to handleNative or handleRtu. These apply the reply's corruption and truncation faults
 * and hand the answer to reply, which schedules it on the pacer. m_buffer, m_rxDoneNs and the
 * native selection m_selected carry state from one call to the next.
 */
#include "sim/SerialLine.h"

#include "sim/ByteEndpoint.h"
#include "sim/ModbusFrames.h"
#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"

#include <algorithm>
#include <cctype>

namespace qvsim {

namespace {

// Receive buffer cap: past it only the newest 4096 bytes are kept, so a master that never sends a
// terminator cannot make the buffer grow without end.
constexpr qsizetype kMaxPending = 4096;
// The bus release that deselects every native instrument.
const QByteArray kBusRelease = QByteArrayLiteral("C0000.A");

// Keeps the first half of a reply and at least one byte: 9 bytes become 4, and 1 byte stays 1.
QByteArray cutShort(const QByteArray& bytes) {
    return bytes.left(std::max<qsizetype>(1, bytes.size() / 2));
}

} // namespace

// An explicit baud in the settings takes precedence over the speed code for the pacer's rate.
SerialLine::SerialLine(LineSettings settings, ByteEndpoint* endpoint, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_endpoint(endpoint),
      m_pacer(endpoint,
              m_settings.baud > 0 ? m_settings.baud : baudForSpeedCode(m_settings.speedCode)) {
    connect(endpoint, &ByteEndpoint::received, this, &SerialLine::receive);
    // A partial frame left alone for longer than a silent interval is noise.
    m_gapTimer.setSingleShot(true);
    // A precise timer keeps the short gap interval close to its millisecond value.
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    // The silence that ends an unknown RTU frame is 3.5 byte times with a 2 ms floor, plus 20 ms
    // of slack, in whole milliseconds. If a byte takes 1 ms, the interval is 3 + 20 = 23 ms; on a
    // fast line the floor gives 2 + 20 = 22 ms.
    const qint64 gapNs = std::max<qint64>(35 * m_pacer.byteNs() / 10, 2000000);
    m_gapTimer.setInterval(static_cast<int>(gapNs / 1000000) + 20);
    connect(&m_gapTimer, &QTimer::timeout, this, &SerialLine::flushStale);
}

void SerialLine::addInstrument(NativeInstrument* instrument) {
    m_native.append(instrument);
}

void SerialLine::addInstrument(ModbusInstrument* instrument) {
    m_modbus.append(instrument);
}

// Answers go out only when the master's baud is unknown (no callback, or a result of 0), ignored
// by the settings, or equal to the speed code's rate.
bool SerialLine::speedMatches() const {
    if (m_settings.ignoreMasterSpeed || !m_masterBaud) {
        return true;
    }
    const int baud = m_masterBaud();
    return baud == 0 || baud == baudForSpeedCode(m_settings.speedCode);
}

void SerialLine::receive(const QByteArray& bytes) {
    const qint64 now = m_pacer.nowNs();
    // Bytes are taken to arrive back to back: a burst starts when the previous one finished or
    // now, whichever is later. With the last byte done at 10 ms, now at 8 ms and 5 bytes of 1 ms
    // each, the new end is 15 ms.
    m_rxDoneNs = std::max(now, m_rxDoneNs) + bytes.size() * m_pacer.byteNs();
    if (trace) {
        trace(QStringLiteral("rx"), bytes);
    }
    m_buffer.append(bytes);
    if (m_buffer.size() > kMaxPending) {
        m_buffer = m_buffer.right(kMaxPending);
    }
    if (m_settings.protocol == LineSettings::Protocol::Native) {
        frameNative();
    } else {
        frameRtu();
    }
    // Each receive that leaves bytes pending restarts the single-shot timer, so it fires only
    // after a full silent interval.
    if (!m_buffer.isEmpty()) {
        m_gapTimer.start();
    }
}

void SerialLine::flushStale() {
    // Only ModBus leftovers are flushed; an unterminated native command waits for its carriage
    // return.
    if (m_settings.protocol == LineSettings::Protocol::Modbus && !m_buffer.isEmpty()) {
        // A frame of a function we do not know is complete after a silence.
        const QByteArray frame = m_buffer;
        // The whole pending buffer is taken as one frame and cleared first; if it is noise,
        // handleRtu drops it on the CRC.
        m_buffer.clear();
        handleRtu(frame, m_rxDoneNs);
    }
}

// Handles every complete command in the buffer in order, each stamped with the same receive time;
// bytes after the last carriage return stay for the next receive.
void SerialLine::frameNative() {
    // A command ends with its carriage return.
    for (qsizetype end = m_buffer.indexOf('\r'); end >= 0; end = m_buffer.indexOf('\r')) {
        QByteArray command = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // Line feeds between commands are line noise, not part of a command.
        command.replace('\n', QByteArray());
        handleNative(command, m_rxDoneNs);
    }
}

void SerialLine::frameRtu() {
    while (!m_buffer.isEmpty()) {
        const std::optional<int> length = modbus::rtuRequestLength(m_buffer);
        // A null or zero length means the function is not yet known or not known at all; an
        // incomplete frame also waits, and flushStale ends that wait.
        if (!length || *length == 0 || m_buffer.size() < *length) {
            return; // more bytes, or the silence that ends an unknown frame
        }
        const QByteArray frame = m_buffer.left(*length);
        m_buffer.remove(0, *length);
        handleRtu(frame, m_rxDoneNs);
    }
}

// Empty payloads are never sent, which also covers a shortened empty reply.
void SerialLine::reply(const QByteArray& bytes, qint64 doneNs, int workMs) {
    if (bytes.isEmpty()) {
        return;
    }
    if (trace) {
        trace(QStringLiteral("tx"), bytes);
    }
    // The answer starts turnaround plus work milliseconds after the request's last byte: with
    // doneNs at 15 ms, 5 ms of turnaround and 10 ms of work, it starts at 30 ms.
    const qint64 start = doneNs + (m_settings.turnaroundMs + workMs) * 1000000LL;
    m_pacer.send(bytes, start);
}

bool SerialLine::isSelection(const QByteArray& command) const {
    // "C" + serial; serials are digits as a rule, but a lettered one on this
    // bus is recognised too.
    if (!command.startsWith('C') || command.size() < 2) {
        return false;
    }
    // A digit after "C" is enough. Otherwise the rest must equal a configured serial once both are
    // trimmed, as "CAB12" does for an instrument with serial "AB12".
    if (std::isdigit(static_cast<unsigned char>(command.at(1))) != 0) {
        return true;
    }
    const QString serial = QString::fromLatin1(command.mid(1)).trimmed();
    for (const NativeInstrument* n : m_native) {
        if (n->identity().serial.trimmed() == serial) {
            return true;
        }
    }
    return false;
}

void SerialLine::handleNative(const QByteArray& command, qint64 doneNs) {
    if (!speedMatches()) {
        return;
    }
    // Any selection, answered or not, first drops the current one; the release command, or a
    // serial no instrument has, then leaves nothing selected.
    if (isSelection(command)) {
        // Bus selection: whoever has that serial answers; everyone else lets go.
        m_selected = nullptr;
        if (command == kBusRelease) {
            return;
        }
        const QString serial = QString::fromLatin1(command.mid(1)).trimmed();
        for (NativeInstrument* n : std::as_const(m_native)) {
            if (n->identity().serial.trimmed() == serial) {
                m_selected = n;
                // Selection answers honour the silent and short faults, but a bad-check fault is
                // not applied to them.
                SimReply r = n->selectionAnswer();
                if (!r.silent) {
                    if (r.shortAnswer) {
                        r.payload = cutShort(r.payload);
                    }
                    reply(r.payload, doneNs, r.workMs);
                }
                return;
            }
        }
        return;
    }
    NativeInstrument* target = m_selected;
    // With nothing selected, a lone instrument answers when the line needs no selection; with two
    // or more instruments the command gets no answer.
    if (!target && !m_settings.selectionRequired && m_native.size() == 1) {
        target = m_native.first();
    }
    if (!target) {
        return;
    }
    SimReply r = target->answer(command);
    if (r.silent) {
        return;
    }
    // The last byte is altered by XOR with 0x5A before shortening, so a short answer of two or
    // more bytes loses that byte.
    if (r.badCheck && !r.payload.isEmpty()) {
        r.payload[r.payload.size() - 1] = static_cast<char>(r.payload.back() ^ 0x5A);
    }
    if (r.shortAnswer) {
        r.payload = cutShort(r.payload);
    }
    reply(r.payload, doneNs, r.workMs);
}

void SerialLine::handleRtu(const QByteArray& frame, qint64 doneNs) {
    // A slave ignores frames that are not whole and sound, and frames for others.
    if (frame.size() < 4 || !modbus::crcMatches(frame) || !speedMatches()) {
        return;
    }
    // Strips the two CRC bytes; the PDU keeps the unit address first, the form SimReply's payload
    // uses.
    const QByteArray pdu = frame.left(frame.size() - 2);
    const int unit = static_cast<quint8>(pdu.at(0));
    // Only the first instrument with the frame's unit address answers; a unit no instrument has
    // gets silence.
    for (ModbusInstrument* m : std::as_const(m_modbus)) {
        if (m->address() != unit) {
            continue;
        }
        SimReply r = m->answer(pdu);
        if (r.silent) {
            return;
        }
        // rtuFrame wraps the answer PDU; a bad-check fault then inverts the final byte of the
        // framed answer.
        QByteArray out = modbus::rtuFrame(r.payload);
        if (r.badCheck) {
            out[out.size() - 1] = static_cast<char>(out.back() ^ 0xFF);
        }
        if (r.shortAnswer) {
            out = cutShort(out);
        }
        reply(out, doneNs, r.workMs);
        return;
    }
}

} // namespace qvsim
