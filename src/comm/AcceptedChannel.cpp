/*
 * Wraps a socket accepted by the listener as a Channel. The channel becomes the socket's parent
 * and re-emits its readyRead and state changes as its own signals. Once the guarded socket pointer
 * is null, every method answers as closed, empty or zero.
 */
#include "comm/AcceptedChannel.h"

namespace qv {

AcceptedChannel::AcceptedChannel(QTcpSocket* socket, QObject* parent)
    : Channel(parent), m_socket(socket) {
    if (m_socket) {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Channel::readyRead);
        connect(m_socket, &QTcpSocket::stateChanged, this, &Channel::connectionChanged);
    }
}

void AcceptedChannel::close() {
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->abort();
    }
}

bool AcceptedChannel::isOpen() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void AcceptedChannel::discardInput() {
    if (m_socket) {
        m_socket->readAll();
    }
}

// The send time restarts before writing, so msSinceLastSend() counts from the attempt even when a
// write falls short. A byte-by-byte send stops at the first byte not written.
bool AcceptedChannel::send(const QByteArray& bytes, bool whole) {
    if (!isOpen()) {
        return false;
    }
    m_lastSend.start();
    if (whole) {
        return m_socket->write(bytes) == bytes.size();
    }
    for (const char c : bytes) {
        if (m_socket->write(&c, 1) != 1) {
            return false;
        }
    }
    return true;
}

qint64 AcceptedChannel::bytesAvailable() const {
    return m_socket ? m_socket->bytesAvailable() : 0;
}

QByteArray AcceptedChannel::readAll() {
    return m_socket ? m_socket->readAll() : QByteArray();
}

QString AcceptedChannel::description() const {
    if (!m_socket) {
        return {};
    }
    return QStringLiteral("%1:%2")
        .arg(m_socket->peerAddress().toString())
        .arg(m_socket->peerPort());
}

} // namespace qv
