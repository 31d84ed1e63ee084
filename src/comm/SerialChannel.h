/*
 * Channel over a named serial device: description() reports the device name given at construction,
 * and errorText() reports the port's last error string.
 */
#pragma once

#include "comm/Channel.h"

#include <QSerialPort>

namespace qv {

// The serial port (RS-232, or RS-485 through a converter).
class SerialChannel : public Channel {
    Q_OBJECT
public:
    explicit SerialChannel(const QString& device, QObject* parent = nullptr);

    Kind kind() const override { return Kind::Serial; }
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool configure(int baud, bool rtsFlowControl) override;
    void discardInput() override;
    bool send(const QByteArray& bytes, bool whole) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    QString description() const override { return m_device; }
    QString errorText() const override { return m_port.errorString(); }

private:
    QString m_device;
    // Held by value, so the port is closed and freed with the channel.
    QSerialPort m_port;
};

} // namespace qv
