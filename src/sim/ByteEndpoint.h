#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qvsim {

// One end of a byte stream on which instruments listen: a pseudo-terminal, or a
// TCP connection that carries the same bytes as a serial line would.
class ByteEndpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Writes at once; pacing is the caller's business. False when nothing is
    // connected to take the bytes.
    virtual bool write(const QByteArray& bytes) = 0;
    // Where a master finds this end: a device path, or host:port.
    virtual QString location() const = 0;

signals:
    void received(const QByteArray& bytes);
};

} // namespace qvsim
