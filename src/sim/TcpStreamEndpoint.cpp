/*
 * Serves a line's bytes over one TCP connection at a time. accept() makes each new connection the
 * current socket and drops the one before, and data read from the current socket is emitted as
 * received(). write() sends only to the current socket and returns false when none is connected or
 * when fewer bytes were queued than given.
 */
#include "sim/TcpStreamEndpoint.h"

namespace qvsim {

TcpStreamEndpoint::TcpStreamEndpoint(QObject* parent) : ByteEndpoint(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &TcpStreamEndpoint::accept);
}

bool TcpStreamEndpoint::listen(const QHostAddress& host, quint16 port, QString* error) {
    if (!m_server.listen(host, port)) {
        if (error) {
            *error = m_server.errorString();
        }
        return false;
    }
    return true;
}

QString TcpStreamEndpoint::location() const {
    return QStringLiteral("%1:%2")
        .arg(m_server.serverAddress().toString())
        .arg(m_server.serverPort());
}

void TcpStreamEndpoint::accept() {
    // All waiting connections are drained in one signal; when several are pending, only the last
    // stays current.
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        if (m_socket) {
            m_socket->disconnectFromHost();
            m_socket->deleteLater();
        }
        m_socket = next;
        next->setParent(this);
        next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this,
                [this, next] { emit received(next->readAll()); });
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
    }
}

bool TcpStreamEndpoint::write(const QByteArray& bytes) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    return m_socket->write(bytes) == bytes.size();
}

} // namespace qvsim
