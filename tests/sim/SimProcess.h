#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qvtest {

// The real qvsim program, started on a configuration text for one test and
// stopped (SIGTERM) when the object goes.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Writes the configuration to dir, starts qvsim and waits for "ready".
    bool start(const QString& dir, const QString& config, const QStringList& extraArgs = {});
    // Where a line is reached: a device path or "host:port".
    QString location(const QString& link) const { return m_locations.value(link); }
    quint16 port(const QString& link) const;
    // Sends a control command and returns qvsim's answer line.
    QString control(const QString& command);
    // Stops qvsim with SIGTERM; returns its exit code (-1 if it had to be killed).
    int stop();
    QString errors() const { return m_errors; }

    static QString programPath();
    static QString cliPath();

private:
    QString readLine(int timeoutMs);

    QProcess m_process;
    QMap<QString, QString> m_locations;
    QString m_errors;
    QByteArray m_pending;
};

} // namespace qvtest
