/*
 * Puts a QSerialPort behind the Channel interface and forwards its readyRead signal. open always
 * resets the port to 19200 baud, 8 data bits, no parity, one stop bit and no flow control.
 * configure later changes speed and flow control, reopening the port only when a value differs.
 */
#include "comm/SerialChannel.h"

namespace qv {

SerialChannel::SerialChannel(const QString& device, QObject* parent)
    : Channel(parent), m_device(device) {
    m_port.setPortName(device);
    connect(&m_port, &QSerialPort::readyRead, this, &Channel::readyRead);
}

bool SerialChannel::open() {
    // Closing first lets open also reset an already open port to the defaults.
    close();
    m_port.setBaudRate(19200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // 0 gives the port an unlimited read buffer, so no received byte is dropped before readAll.
    m_port.setReadBufferSize(0);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_port.close();
        return false;
    }
    // DTR pulses on then off as the port opens; a pseudo-terminal may refuse
    // modem-line changes, which does not make the port unusable.
    m_port.setDataTerminalReady(true);
    m_port.setDataTerminalReady(false);
    m_port.clearError();
    return true;
}

void SerialChannel::close() {
    if (m_port.isOpen()) {
        m_port.close();
    }
}

bool SerialChannel::isOpen() const {
    return m_port.isOpen();
}

bool SerialChannel::configure(int baud, bool rtsFlowControl) {
    const auto flow = rtsFlowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl;
    if (m_port.isOpen() && m_port.baudRate() == baud && m_port.flowControl() == flow) {
        // Every ModBus request applies the speed: reopening each time would
        // cost more than the exchange itself.
        return true;
    }
    const bool wasOpen = m_port.isOpen();
    // Speed and flow are changed with the port closed; it is reopened only if it was open on
    // entry.
    close();
    m_port.setBaudRate(baud);
    m_port.setFlowControl(flow);
    if (wasOpen && !m_port.open(QIODevice::ReadWrite)) {
        return false;
    }
    m_port.clearError();
    return true;
}

void SerialChannel::discardInput() {
    if (m_port.isOpen()) {
        // clear drops what the driver holds in both directions; readAll drains what the port
        // object has already buffered.
        m_port.clear(QSerialPort::AllDirections);
        m_port.readAll();
    }
}

bool SerialChannel::send(const QByteArray& bytes, bool whole) {
    if (!m_port.isOpen()) {
        return false;
    }
    if (whole) {
        return m_port.write(bytes) == bytes.size();
    }
    // Byte-by-byte writes stop at the first byte the port does not accept; success means the bytes
    // were queued, not that they were transmitted.
    for (const char c : bytes) {
        if (m_port.write(&c, 1) != 1) {
            return false;
        }
    }
    return true;
}

qint64 SerialChannel::bytesAvailable() const {
    return m_port.bytesAvailable();
}

QByteArray SerialChannel::readAll() {
    return m_port.readAll();
}

} // namespace qv
