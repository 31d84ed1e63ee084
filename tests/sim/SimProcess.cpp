/*
 * Runs the real qvsim program as a child process for one test and talks to it over its standard
 * streams. start writes the configuration text to qvsim.ini in the given directory, launches qvsim
 * with --config and any extra arguments, then reads stdout lines until "ready", recording each
 * four-word "link" line as a link location. After that, control writes one command line to stdin
 * and reads one answer line back. Both use readLine, which keeps unread output in m_pending. stop,
 * also called by the destructor, sends SIGTERM and kills qvsim if it does not exit within five
 * seconds.
 */
#include "sim/SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace qvtest {

namespace {

// Applied twice in start: once to waitForStarted, then again as a fresh deadline for "ready". A
// slow start can therefore take up to about twice this long.
constexpr int kStartTimeoutMs = 10000;

} // namespace

// QVSIM_PATH and QVCLI_PATH are compile-time macros, so the paths are fixed when the tests are
// built.
QString SimProcess::programPath() {
    return QStringLiteral(QVSIM_PATH);
}

QString SimProcess::cliPath() {
    return QStringLiteral(QVCLI_PATH);
}

// Stops qvsim so that no simulator outlives the test object, even when an assertion ends the test
// early.
SimProcess::~SimProcess() {
    stop();
}

bool SimProcess::start(const QString& dir, const QString& config, const QStringList& extraArgs) {
    const QString path = QDir(dir).filePath(QStringLiteral("qvsim.ini"));
    QFile f(path);
    // Fails with the file's error text if the file cannot be opened or the write fails; qvsim is
    // not started in either case.
    if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
        m_errors = f.errorString();
        return false;
    }
    f.close();
    m_process.setProgram(programPath());
    m_process.setArguments(QStringList{QStringLiteral("--config"), path} + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_errors = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Each wait gets only the time left on the shared deadline, so a stream of unrelated lines
        // cannot push start past kStartTimeoutMs.
        const QString line = readLine(static_cast<int>(deadline.remainingTime()));
        if (line == QLatin1String("ready")) {
            return true;
        }
        const QStringList words = line.split(QLatin1Char(' '));
        // Only lines of the form "link <name> <word> <location>" are recorded; the third word is
        // not kept.
        if (words.size() == 4 && words.first() == QLatin1String("link")) {
            m_locations.insert(words.at(1), words.at(3));
        }
        // A null line means readLine timed out or qvsim stopped without writing a full line, so
        // waiting longer cannot bring "ready".
        if (line.isNull()) {
            break;
        }
    }
    // On failure, qvsim's stderr becomes the error text, which is where a refused configuration
    // explains itself.
    m_errors = QString::fromLocal8Bit(m_process.readAllStandardError());
    return false;
}

// Returns the next complete stdout line, trimmed, or a null QString if none arrives in time. Any
// text after the newline stays in m_pending for the next call.
QString SimProcess::readLine(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype nl = m_pending.indexOf('\n');
        if (nl >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
            m_pending.remove(0, nl + 1);
            return line;
        }
        // Once time is up or qvsim has exited, output is drained one last time. A line that
        // arrived in that drain is still returned through the loop; otherwise the result is null.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            m_pending += m_process.readAllStandardOutput();
            if (m_pending.indexOf('\n') < 0) {
                return {};
            }
            continue;
        }
        // Waits at least 1 ms, so a deadline that is nearly spent does not pass 0 to the wait.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        m_pending += m_process.readAllStandardOutput();
    }
}

quint16 SimProcess::port(const QString& link) const {
    const QString where = location(link);
    // Takes the digits after the last colon, so "host:1502" gives 1502. A device path has no
    // colon: lastIndexOf gives -1, the whole path fails toUInt, and the result is 0. An unknown
    // link also gives 0.
    return static_cast<quint16>(where.mid(where.lastIndexOf(QLatin1Char(':')) + 1).toUInt());
}

// The answer is just the next stdout line, so this relies on qvsim writing exactly one line for
// each command.
QString SimProcess::control(const QString& command) {
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(1000);
    return readLine(5000);
}

// If qvsim is not running, returns the exit code it left. Otherwise it waits 5 s after SIGTERM,
// then 1 s after a kill. A kill or a crash gives -1.
int SimProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return m_process.exitCode();
    }
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace qvtest
