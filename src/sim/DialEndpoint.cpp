/*
 * Implements a TCP client end of a byte stream. It dials host:port, emits every chunk it reads as
 * received, and calls again through a single-shot timer after a drop or a failed attempt. start
 * makes the first call. dial acts only when the socket is unconnected, so a redial that overlaps a
 * pending attempt opens no second connection.
 */
#include "sim/DialEndpoint.h"

namespace qvsim {

DialEndpoint::DialEndpoint(QString host, quint16 port, int redialMs, QObject* parent)
    : ByteEndpoint(parent), m_host(std::move(host)), m_port(port) {
    m_redial.setSingleShot(true);
    m_redial.setInterval(redialMs);
    connect(&m_redial, &QTimer::timeout, this, &DialEndpoint::dial);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { emit received(m_socket.readAll()); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // Turns off Nagle's delay so short frames go out at once.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit connectedChanged(true);
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        emit connectedChanged(false);
        m_redial.start();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        // Errors during connecting abort the socket back to unconnected so the next dial can
        // connect; drops of a live connection are left to the disconnected handler.
        if (m_socket.state() != QAbstractSocket::ConnectedState && !m_redial.isActive()) {
            m_socket.abort();
            m_redial.start();
        }
    });
}

DialEndpoint::~DialEndpoint() {
    // The socket, destroyed after the redial timer, would report its
    // disconnection to handlers that use the timer and the simulator.
    m_socket.disconnect(this);
}

void DialEndpoint::start() {
    dial();
}

void DialEndpoint::dial() {
    if (m_socket.state() == QAbstractSocket::UnconnectedState) {
        m_socket.connectToHost(m_host, m_port);
    }
}

bool DialEndpoint::write(const QByteArray& bytes) {
    // False when not connected, or when the socket took fewer bytes than were given.
    return isConnected() && m_socket.write(bytes) == bytes.size();
}

QString DialEndpoint::location() const {
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

} // namespace qvsim
