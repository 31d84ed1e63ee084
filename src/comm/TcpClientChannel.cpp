/*
 * Wraps one QTcpSocket as a Channel to a fixed host and port. The socket's readyRead and
 * stateChanged signals are forwarded as the channel's own signals. open() only starts an
 * asynchronous connect and returns at once. The m_connecting flag lets connectFailed() tell a
 * connect attempt that fell back to unconnected apart from a channel that was never opened.
 */
#include "comm/TcpClientChannel.h"

namespace qv {

TcpClientChannel::TcpClientChannel(const QString& host, quint16 port, QObject* parent)
    : Channel(parent), m_host(host), m_port(port) {
    connect(&m_socket, &QTcpSocket::readyRead, this, &Channel::readyRead);
    connect(&m_socket, &QTcpSocket::stateChanged, this, &Channel::connectionChanged);
}

bool TcpClientChannel::open() {
    // Aborting any earlier connection first means each open() starts from UnconnectedState.
    close();
    m_connecting = true;
    m_socket.connectToHost(m_host, m_port);
    return true;
}

bool TcpClientChannel::connectFailed() const {
    // True only between open() and close() while the socket is unconnected, as after a refused or
    // failed connect.
    return m_connecting && m_socket.state() == QAbstractSocket::UnconnectedState;
}

void TcpClientChannel::close() {
    m_connecting = false;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.abort();
    }
}

bool TcpClientChannel::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void TcpClientChannel::discardInput() {
    m_socket.readAll();
}

bool TcpClientChannel::send(const QByteArray& bytes, bool whole) {
    if (!isOpen()) {
        return false;
    }
    if (whole) {
        return m_socket.write(bytes) == bytes.size();
    }
    // In byte-wise mode there is one write call per byte, and sending stops at the first write
    // that does not take its byte.
    for (const char c : bytes) {
        if (m_socket.write(&c, 1) != 1) {
            return false;
        }
    }
    return true;
}

qint64 TcpClientChannel::bytesAvailable() const {
    return m_socket.bytesAvailable();
}

QByteArray TcpClientChannel::readAll() {
    return m_socket.readAll();
}

QString TcpClientChannel::description() const {
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

} // namespace qv
