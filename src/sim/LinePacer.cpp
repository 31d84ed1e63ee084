/*
 * Paces bytes onto a ByteEndpoint at the speed of a serial line. send stamps each chunk with the
 * latest of its earliest start, the moment the line goes idle and now, then moves the idle time
 * past the chunk. pump writes a chunk's bytes only as whole byte times elapse, and keeps a 1 ms
 * precise timer running while anything is queued. Chunks leave strictly in order, so a later chunk
 * never starts before an earlier one has finished.
 */
#include "sim/LinePacer.h"

#include "sim/ByteEndpoint.h"

#include <algorithm>

namespace qvsim {

int baudForSpeedCode(int code) {
    switch (code) {
    case 1:
        return 2400;
    case 2:
        return 4800;
    case 3:
        return 9600;
    case 5:
        return 28800;
    case 6:
        return 38400;
    case 7:
        return 56000;
    case 8:
        return 57600;
    case 9:
        return 115200;
    case 10:
        return 1200;
    default:
        // Code 4, 0 and any code not listed above all give 19200.
        return 19200;
    }
}

qint64 byteTimeNs(int baud) {
    // Ten bits per byte: at 9600 baud one byte takes 10e9 / 9600 = 1041666 ns, and 0 or negative
    // baud gives 0, which pump treats as unpaced.
    return baud > 0 ? 10LL * 1000000000LL / baud : 0;
}

LinePacer::LinePacer(ByteEndpoint* endpoint, int baud, QObject* parent)
    : QObject(parent), m_endpoint(endpoint), m_byteNs(byteTimeNs(baud)) {
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &LinePacer::pump);
}

void LinePacer::setBaud(int baud) {
    m_byteNs = byteTimeNs(baud);
}

void LinePacer::send(const QByteArray& bytes, qint64 notBeforeNs) {
    if (bytes.isEmpty()) {
        return;
    }
    // At 9600 baud, four bytes queued while the line is busy until 5 ms start at 5 ms and move the
    // idle time to about 9.17 ms.
    const qint64 start = std::max({notBeforeNs, m_idleAtNs, nowNs()});
    m_queue.push_back({bytes, start});
    m_idleAtNs = start + bytes.size() * m_byteNs;
    pump();
}

void LinePacer::clear() {
    m_queue.clear();
    // With the queue empty the line counts as idle, so the next send starts at now or at its own
    // earliest time.
    m_idleAtNs = 0;
    m_timer.stop();
}

void LinePacer::pump() {
    const qint64 now = nowNs();
    while (!m_queue.empty()) {
        Chunk& c = m_queue.front();
        if (now < c.startNs) {
            break;
        }
        // A byte counts as due once its last bit has left: the master gets it
        // when a UART would deliver it, never earlier.
        const qsizetype due =
            m_byteNs == 0 ? c.bytes.size()
                          : std::min<qsizetype>(c.bytes.size(), (now - c.startNs) / m_byteNs);
        // Whole byte times since the chunk's start decide what is due: 2.5 byte times in, 2 bytes
        // are due. Only the part not yet written goes out, so repeated pumps never send a byte
        // twice.
        if (due > c.written) {
            m_endpoint->write(c.bytes.mid(c.written, due - c.written));
            c.written = due;
        }
        if (c.written < c.bytes.size()) {
            break;
        }
        m_queue.pop_front();
    }
    if (m_queue.empty()) {
        m_timer.stop();
    } else if (!m_timer.isActive()) {
        m_timer.start();
    }
}

} // namespace qvsim
