/*
 * Opens a serial device by path, sets it to raw mode at one of five baud rates, writes whole
 * buffers and reads against a deadline, all through one nonblocking descriptor that the destructor
 * closes. open must succeed before write, read or exchange are called.
 */
#include "sim/RawLine.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace qvtest {

namespace {

// Any other rate, 115200 included, falls back to 115200.
speed_t speedOf(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

} // namespace

RawLine::~RawLine() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RawLine::open(const QString& path, int baud) {
    // Nonblocking, so read never waits longer than poll allowed; O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        return false;
    }
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speedOf(baud));
    ::cfsetospeed(&tio, speedOf(baud));
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

void RawLine::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, bytes.size() - done);
        // An error or a zero-length write ends the loop and leaves the rest unsent, with nothing
        // reported to the caller.
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

QByteArray RawLine::read(int count, int timeoutMs) {
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    while (out.size() < count && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or a poll error stops reading and returns whatever arrived, which may be fewer
        // than count bytes.
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
            break;
        }
        char buf[512];
        const ssize_t n = ::read(m_fd, buf, std::min<qsizetype>(sizeof buf, count - out.size()));
        if (n > 0) {
            out.append(buf, n);
        }
    }
    return out;
}

QByteArray RawLine::exchange(const QByteArray& command, int expected, int timeoutMs) {
    write(command + '\r');
    return read(expected, timeoutMs);
}

} // namespace qvtest
