#pragma once

#include "comm/Channel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>

namespace qv {

// A connection that a gateway or GPRS modem opened to our listener. Takes
// ownership of the socket handed over by the listener.
class AcceptedChannel : public Channel {
    Q_OBJECT
public:
    explicit AcceptedChannel(QTcpSocket* socket, QObject* parent = nullptr);

    Kind kind() const override { return Kind::Accepted; }
    bool open() override { return isOpen(); }
    void close() override;
    bool isOpen() const override;
    void discardInput() override;
    bool send(const QByteArray& bytes, bool whole) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    QString description() const override;

    // Set by the listener once the peer has identified itself.
    bool isUsable() const { return m_usable; }
    void setUsable(bool usable) { m_usable = usable; }
    // Milliseconds since the last request went out; -1 before the first.
    qint64 msSinceLastSend() const { return m_lastSend.isValid() ? m_lastSend.elapsed() : -1; }

private:
    QPointer<QTcpSocket> m_socket;
    bool m_usable = true;
    QElapsedTimer m_lastSend;
};

} // namespace qv
