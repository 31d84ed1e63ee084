#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>

namespace qvsim {

class ByteEndpoint;

// Baud rate of a speed code (1200 to 115200; an unknown code is 19200).
int baudForSpeedCode(int code);

// Time of one byte on an asynchronous line: start bit, 8 data bits, stop bit.
qint64 byteTimeNs(int baud);

// Writes answers to an endpoint no faster than the line could carry them, so
// masters see the timing of a real instrument. Time is kept in nanoseconds of
// a monotonic clock; writes go out in small slices as their bytes become due.
class LinePacer : public QObject {
    Q_OBJECT
public:
    LinePacer(ByteEndpoint* endpoint, int baud, QObject* parent = nullptr);

    // Monotonic "now" shared with the line that schedules answers.
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    qint64 byteNs() const { return m_byteNs; }
    // 0 baud means unpaced (bytes go out at once).
    void setBaud(int baud);

    // Queues bytes whose first bit may not leave before notBeforeNs.
    void send(const QByteArray& bytes, qint64 notBeforeNs);
    // Time at which the queued bytes will all have left.
    qint64 idleAtNs() const { return m_idleAtNs; }
    void clear();

private:
    struct Chunk {
        QByteArray bytes;
        qint64 startNs;
        qsizetype written = 0;
    };

    void pump();

    ByteEndpoint* m_endpoint;
    qint64 m_byteNs = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Chunk> m_queue;
    qint64 m_idleAtNs = 0;
};

} // namespace qvsim
