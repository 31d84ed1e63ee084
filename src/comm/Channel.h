#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qv {

// One line to instruments: the serial port, an outgoing TCP connection or a
// connection accepted from a gateway or modem. Protocol code only talks to
// this interface; the factory decides what stands behind it.
class Channel : public QObject {
    Q_OBJECT
public:
    enum class Kind { Serial, TcpClient, Accepted };

    using QObject::QObject;
    ~Channel() override = default;

    virtual Kind kind() const = 0;
    // Serial: opens the port. TCP client: starts connecting (see isOpen()).
    // Accepted: true while the peer is connected.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Serial: port open. Sockets: connected.
    virtual bool isOpen() const = 0;
    // Line speed and RTS flow control; other channels ignore it.
    virtual bool configure(int baud, bool rtsFlowControl) {
        Q_UNUSED(baud);
        Q_UNUSED(rtsFlowControl);
        return true;
    }
    // Drops whatever was received and not yet read.
    virtual void discardInput() = 0;
    // Writes bytes in one write, or one byte per write when whole is false.
    virtual bool send(const QByteArray& bytes, bool whole) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    // Device path or host:port, for logs and messages.
    virtual QString description() const = 0;
    virtual QString errorText() const { return {}; }
    // True once a connection attempt started by open() has failed.
    virtual bool connectFailed() const { return false; }

signals:
    void readyRead();
    void connectionChanged();
};

} // namespace qv
