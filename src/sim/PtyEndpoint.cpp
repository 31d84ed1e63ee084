/*
 * Connects a simulated instrument to the program under test through a pseudo-terminal pair the
 * simulator opens itself. The program opens the slave device as a serial port. The simulator reads
 * and writes the master side. A socket notifier on the non-blocking master drains incoming bytes
 * and emits them as one received() chunk per wake-up, and write() sends replies back through the
 * same descriptor. open() must succeed before any other call.
 */
#include "sim/PtyEndpoint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qvsim {

PtyEndpoint::PtyEndpoint(QObject* parent) : ByteEndpoint(parent) {}

PtyEndpoint::~PtyEndpoint() {
    // The notifier goes first, so it has stopped watching the master descriptor by the time that
    // descriptor is closed.
    m_notifier.reset();
    if (m_master >= 0) {
        ::close(m_master);
    }
    if (m_slave >= 0) {
        ::close(m_slave);
    }
}

bool PtyEndpoint::open(QString* error) {
    char name[256] = {};
    // openpty writes the slave device's path into name, and that path is what location() later
    // reports.
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        if (error) {
            *error =
                QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    // Raw on both sides: no echo, no line editing, no CR/LF translation, so
    // binary frames pass untouched until the master sets its own mode.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
    // The master is non-blocking, so readAvailable can read until read() fails rather than
    // blocking once the master is empty.
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyEndpoint::readAvailable);
    return true;
}

void PtyEndpoint::readAvailable() {
    QByteArray bytes;
    char buf[4096];
    // Drains everything available in one activation, so a frame split across several reads still
    // arrives as one received() chunk.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        bytes.append(buf, n);
    }
    if (!bytes.isEmpty()) {
        emit received(bytes);
    }
}

bool PtyEndpoint::write(const QByteArray& bytes) {
    qsizetype done = 0;
    // Partial writes only advance done. On a timeout or any other error the call returns false,
    // possibly after part of the bytes went out.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // The master is not reading: wait briefly rather than drop bytes.
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

int PtyEndpoint::masterBaud() const {
    termios tio{};
    // The speed is read from the slave's settings, where the program that opened it sets them.
    // Speeds missing from the list below give 0.
    if (::tcgetattr(m_slave, &tio) != 0) {
        return 0;
    }
    switch (::cfgetospeed(&tio)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

} // namespace qvsim
