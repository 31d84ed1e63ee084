/*
 * Runs the headless call service: a CallListener hands each accepted connection's descriptor to
 * onCall, which starts one worker process per call and passes it the socket on descriptor 3.
 * Worker output is read line by line into the log, and a line starting with kCallerIdentified
 * marks that worker's session as one a new call may not take over. m_current holds the live worker
 * for each listener socket, and m_workers owns every worker until workerEnded removes it. stop()
 * closes the listener and terminates the workers, and checkStopped emits stopped() once the list
 * is empty; sockets that fail to listen are retried on the m_retry timer.
 */
#include "cli/CallService.h"

#include "comm/CommLog.h"
#include "database/engine/Engine.h"
#include "network/ListenerPorts.h"

#include <QDateTime>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

// The descriptor number a call worker finds its connection on.
constexpr int kWorkerDescriptor = 3;

} // namespace

// A refused call never reaches onCall, so it is only logged here, with the same label format; the
// retry timer re-runs listen() every retryMs until every socket listens.
CallService::CallService(ServeOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    connect(&m_listener, &network::CallListener::callArrived, this, &CallService::onCall);
    connect(&m_listener, &network::CallListener::callRefused, this,
            [this](int index, const QHostAddress& peer, quint16 peerPort) {
                log(QStringLiteral("port %1 %2:%3")
                        .arg(network::registryPort(index))
                        .arg(peer.toString())
                        .arg(peerPort),
                    QStringLiteral("refused: address not allowed"));
            });
    m_retry.setInterval(m_options.retryMs);
    connect(&m_retry, &QTimer::timeout, this, &CallService::listen);
}

// Workers still running when the service is destroyed are killed and given up to one second to
// exit; deleting each Worker also destroys its QProcess.
CallService::~CallService() {
    for (Worker* w : std::as_const(m_workers)) {
        if (w->process->state() != QProcess::NotRunning) {
            w->process->kill();
            w->process->waitForFinished(1000);
        }
        delete w;
    }
}

void CallService::start() {
    const network::ListenerSettings& l = m_options.listener;
    log({}, QStringLiteral("accepting calls from %1%2")
                .arg(l.allowed.describe())
                .arg(l.allowed.allowsAny()
                         ? QStringLiteral(" (setting Comunicação/ListenAllow is empty)")
                         : QString()));
    listen();
}

void CallService::listen() {
    // After stop() this returns at once, so a pending retry cannot reopen sockets.
    if (m_stopping) {
        return;
    }
    QStringList errors;
    const bool all = m_listener.listen(m_options.listener, &errors);
    for (const QString& e : std::as_const(errors)) {
        log({}, QStringLiteral("cannot listen on %1; trying again").arg(e));
    }
    // The timer stops only when every socket listens; the log reads indexes 0 to 9 as gateway
    // ports and 10 to 19 as GPRS modem ports.
    if (all) {
        m_retry.stop();
        log({}, QStringLiteral("listening on %1, gateways on ports %2-%3, GPRS modems on %4-%5")
                    .arg(m_options.listener.address.toString())
                    .arg(m_listener.serverPort(0))
                    .arg(m_listener.serverPort(9))
                    .arg(m_listener.serverPort(10))
                    .arg(m_listener.serverPort(19)));
    } else if (!m_retry.isActive()) {
        // Starting the timer only when it is inactive leaves a running timer alone while retries
        // keep failing.
        m_retry.start();
    }
}

// The descriptor is this service's until the worker starts, and every refusal closes it through
// refuse, so no connection is left open.
void CallService::onCall(int index, qintptr descriptor, const QHostAddress& peer,
                         quint16 peerPort) {
    const int port = network::registryPort(index);
    const QString label =
        QStringLiteral("port %1 %2:%3").arg(port).arg(peer.toString()).arg(peerPort);
    auto refuse = [&](const QString& why) {
        ::close(static_cast<int>(descriptor));
        log(label, QStringLiteral("refused: ") + why);
    };
    if (m_stopping) {
        refuse(QStringLiteral("stopping"));
        return;
    }
    // A worker that has printed the identification line keeps the port and the new call is
    // refused; a worker still waiting is terminated through retire, and this call takes its slot.
    if (Worker* current = m_current.at(index); current != nullptr) {
        if (current->identified) {
            refuse(QStringLiteral("a session is in progress on this port (") + current->label +
                   u')');
            return;
        }
        log(current->label, QStringLiteral("replaced by a new call before it was identified"));
        retire(current);
    }
    log(label, QStringLiteral("connected"));
    EscreveLog(QStringLiteral("Conexão: %1 / %2").arg(port).arg(peer.toString()));

    auto* worker = new Worker;
    worker->index = index;
    worker->label = label;
    worker->process = std::make_unique<QProcess>();
    QProcess* process = worker->process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProgram(m_options.program);
    // The worker runs the same program's serve-call command with the data folder and the
    // listener's port, and reads the connection from kWorkerDescriptor.
    QStringList args{QStringLiteral("--data"),
                     m_options.dataFolder,
                     QStringLiteral("serve-call"),
                     QStringLiteral("--fd"),
                     QString::number(kWorkerDescriptor),
                     QStringLiteral("--port"),
                     QString::number(port)};
    if (db::Engine::usesServer()) {
        // Workers keep their databases where the service does; through the
        // environment, since a connection string may hold a password.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWorkerDatabaseVariable), db::Engine::server());
        process->setProcessEnvironment(env);
    }
    // --shrink is passed only above 1, its default.
    if (m_options.shrink > 1) {
        args << QStringLiteral("--shrink") << QString::number(m_options.shrink);
    }
    process->setArguments(args);
    const int fd = static_cast<int>(descriptor);
    // Our sockets are close-on-exec; the worker gets this one on a known number.
    process->setChildProcessModifier([fd] {
        if (fd == kWorkerDescriptor) {
            ::fcntl(fd, F_SETFD, 0);
        } else {
            ::dup2(fd, kWorkerDescriptor);
        }
    });
    connect(process, &QProcess::readyRead, this, [this, worker] { readWorker(worker); });
    connect(process, &QProcess::finished, this,
            [this, worker](int code, QProcess::ExitStatus status) {
                workerEnded(worker, code, status);
            });
    // Only FailedToStart is handled, because then finished never arrives; workerEnded reports it
    // as a crash.
    connect(process, &QProcess::errorOccurred, this, [this, worker](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            log(worker->label,
                QStringLiteral("worker failed to start: ") + worker->process->errorString());
            workerEnded(worker, -1, QProcess::CrashExit);
        }
    });
    // The worker is registered and made the port's current one before start(), so an error
    // reported during start already finds it in m_workers.
    m_workers.append(worker);
    m_current.at(index) = worker;
    process->start();
    // The worker holds its own copy now.
    ::close(fd);
}

void CallService::readWorker(Worker* worker) {
    // Output is buffered in pending and only complete lines are logged. Example: reading "a\nb"
    // logs "a" and keeps "b" until more output arrives.
    worker->pending += worker->process->readAll();
    qsizetype end = 0;
    while ((end = worker->pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(worker->pending.left(end)).trimmed();
        worker->pending.remove(0, end + 1);
        // The identification prefix is matched after trimming; the line is still logged like any
        // other.
        if (line.startsWith(QLatin1String(kCallerIdentified))) {
            worker->identified = true;
        }
        if (!line.isEmpty()) {
            log(worker->label, line);
        }
    }
}

void CallService::workerEnded(Worker* worker, int exitCode, QProcess::ExitStatus status) {
    // A second report for a worker already removed from m_workers does nothing.
    if (!m_workers.contains(worker)) {
        return;
    }
    // The appended newline flushes a last line the worker wrote without one.
    worker->pending += '\n';
    readWorker(worker);
    QString result;
    if (status == QProcess::CrashExit) {
        result = QStringLiteral("worker ended abnormally");
    } else if (exitCode == 0) {
        result = QStringLiteral("call ended: every instrument collected");
    } else if (exitCode == 3) {
        result = QStringLiteral("call ended: caller not identified");
    } else {
        result = QStringLiteral("call ended: not every instrument was collected (exit %1)")
                     .arg(exitCode);
    }
    log(worker->label, result);
    // A replaced worker no longer holds its slot, so only a slot that still points to it is
    // cleared, never the new call's.
    if (m_current.at(worker->index) == worker) {
        m_current.at(worker->index) = nullptr;
    }
    m_workers.removeOne(worker);
    // Deleted from the event loop: QProcess is still inside its signal.
    QTimer::singleShot(0, this, [worker] { delete worker; });
    // After stop(), the last worker to end is what makes stopped() fire.
    checkStopped();
}

// The slot is freed at once so the new call can take it; the worker stays in m_workers until its
// finished signal runs workerEnded.
void CallService::retire(Worker* worker) {
    if (m_current.at(worker->index) == worker) {
        m_current.at(worker->index) = nullptr;
    }
    worker->process->terminate();
}

void CallService::stop() {
    // A second call does nothing. If no worker is running, checkStopped emits stopped() right
    // away.
    if (m_stopping) {
        return;
    }
    m_stopping = true;
    m_retry.stop();
    m_listener.close();
    log({}, QStringLiteral("stopping: %1 call(s) finish their exchange in progress")
                .arg(m_workers.size()));
    for (Worker* w : std::as_const(m_workers)) {
        w->process->terminate();
    }
    checkStopped();
}

int CallService::runningWorkers() const {
    return static_cast<int>(m_workers.size());
}

void CallService::checkStopped() {
    if (m_stopping && m_workers.isEmpty()) {
        log({}, QStringLiteral("stopped"));
        emit stopped();
    }
}

void CallService::log(const QString& label, const QString& text) const {
    // Each line holds the local time in ISO format with milliseconds, the bracketed label when one
    // is given, then the text, and is flushed at once.
    QTextStream err(stderr);
    err << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ';
    if (!label.isEmpty()) {
        err << '[' << label << "] ";
    }
    err << text << '\n';
    err.flush();
}

} // namespace qv
