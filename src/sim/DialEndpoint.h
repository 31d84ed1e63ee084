#pragma once

#include "sim/ByteEndpoint.h"

#include <QTcpSocket>
#include <QTimer>

namespace qvsim {

// A gateway in client mode or a GPRS modem: it calls the program's listening
// port and then carries the bytes of its instruments' line over that
// connection. When the connection drops or cannot be made it calls again.
class DialEndpoint : public ByteEndpoint {
    Q_OBJECT
public:
    DialEndpoint(QString host, quint16 port, int redialMs, QObject* parent = nullptr);
    ~DialEndpoint() override;

    void start();
    bool write(const QByteArray& bytes) override;
    QString location() const override;
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

signals:
    void connectedChanged(bool connected);

private:
    void dial();

    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    QTimer m_redial;
};

} // namespace qvsim
