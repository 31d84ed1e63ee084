#pragma once

#include "sim/ByteEndpoint.h"

#include <QSocketNotifier>

#include <memory>

namespace qvsim {

// A pseudo-terminal that the simulator opens itself: masters open its slave
// device as they would a serial port. The simulator keeps the slave open too,
// so a master closing and reopening the port never hangs the line up.
class PtyEndpoint : public ByteEndpoint {
    Q_OBJECT
public:
    explicit PtyEndpoint(QObject* parent = nullptr);
    ~PtyEndpoint() override;

    bool open(QString* error);
    bool write(const QByteArray& bytes) override;
    QString location() const override { return m_path; }
    // Baud rate the master last set on its side (0 when unknown).
    int masterBaud() const;

private:
    void readAvailable();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qvsim
