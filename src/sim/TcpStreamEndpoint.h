#pragma once

#include "sim/ByteEndpoint.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qvsim {

// A serial line reached over TCP (a serial-to-network converter): the bytes of
// one accepted connection are the line's bytes. A new connection replaces the
// previous one, as such converters do.
class TcpStreamEndpoint : public ByteEndpoint {
    Q_OBJECT
public:
    explicit TcpStreamEndpoint(QObject* parent = nullptr);

    bool listen(const QHostAddress& host, quint16 port, QString* error);
    bool write(const QByteArray& bytes) override;
    QString location() const override;

private:
    void accept();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
};

} // namespace qvsim
