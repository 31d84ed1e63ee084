#pragma once

#include "comm/Channel.h"

#include <QTcpSocket>

namespace qv {

// Outgoing TCP connection to a ModBus-TCP gateway. open() only starts the
// connection; the ModBus layer waits for it with its own time-out and abort.
class TcpClientChannel : public Channel {
    Q_OBJECT
public:
    TcpClientChannel(const QString& host, quint16 port, QObject* parent = nullptr);

    Kind kind() const override { return Kind::TcpClient; }
    bool open() override;
    void close() override;
    bool isOpen() const override;
    void discardInput() override;
    bool send(const QByteArray& bytes, bool whole) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    QString description() const override;
    QString errorText() const override { return m_socket.errorString(); }
    bool connectFailed() const override;

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

private:
    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    bool m_connecting = false;
};

} // namespace qv
