/*
 * Runs an external program and holds the caller in a local event loop until the process stops,
 * fails to start or reaches its deadline.
 */
#include "comm/ExecutaEspera.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace qv {

bool ExecutaEspera(const QString& program, const QStringList& arguments, int timeoutMs) {
    // The application object is the parent, not this frame, so a process still running at return
    // can outlive the call and delete itself when it finishes.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // errorOccurred can also fire while the process is still running; the loop quits only once the
    // process has stopped.
    QObject::connect(process, &QProcess::errorOccurred, &loop, [&loop, process] {
        if (process->state() == QProcess::NotRunning) {
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    process->start(program, arguments);
    if (process->state() != QProcess::NotRunning) {
        if (timeoutMs > 0) {
            deadline.start(timeoutMs);
        }
        loop.exec();
    }
    // A failed start also leaves NotRunning and is counted as not ended; a timeout leaves the
    // process running, so the result is false.
    const bool ended =
        process->state() == QProcess::NotRunning && process->error() != QProcess::FailedToStart;
    if (process->state() == QProcess::NotRunning) {
        delete process;
    } else {
        // Released, not killed: it goes on and cleans up after itself.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    return ended;
}

} // namespace qv
