#pragma once

#include "network/CallListener.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <array>
#include <memory>

namespace qv {

// The line a call worker writes once its caller answered as the registry says.
inline constexpr char kCallerIdentified[] = "caller identified:";

// The environment variable that hands a worker the service's database server.
inline constexpr char kWorkerDatabaseVariable[] = "QV_SERVE_DATABASE";

struct ServeOptions {
    QString dataFolder;
    network::ListenerSettings listener;
    int shrink = 1;
    // The program run for each call ("PROGRAM --data DIR serve-call ...").
    QString program;
    // Between attempts to listen on sockets that could not listen.
    int retryMs = 2000;
};

// `qvprog-cli serve`: the listener without a window. Each call is collected by
// a worker process of its own that receives the connection, so calls collect
// at the same time and a caller that stalls or sends junk holds up nobody
// else. A call on a socket whose worker has identified its caller is refused:
// a session in progress is never taken over; a worker still waiting for an
// identification is replaced. Every connection, refusal, worker line and
// result is logged on standard error.
class CallService : public QObject {
    Q_OBJECT
public:
    explicit CallService(ServeOptions options, QObject* parent = nullptr);
    ~CallService() override;

    void start();
    // Stops listening and asks each worker to end after its exchange in
    // progress; stopped() follows once every worker has ended.
    void stop();
    int runningWorkers() const;

signals:
    void stopped();

private:
    struct Worker {
        int index = 0;
        QString label; // "port 3505 127.0.0.1:41234"
        std::unique_ptr<QProcess> process;
        QByteArray pending;
        bool identified = false;
    };

    void listen();
    void onCall(int index, qintptr descriptor, const QHostAddress& peer, quint16 peerPort);
    void readWorker(Worker* worker);
    void workerEnded(Worker* worker, int exitCode, QProcess::ExitStatus status);
    void retire(Worker* worker);
    void checkStopped();
    void log(const QString& label, const QString& text) const;

    ServeOptions m_options;
    network::CallListener m_listener;
    QTimer m_retry;
    std::array<Worker*, network::kSockets> m_current{};
    QList<Worker*> m_workers; // owned: the current ones and those replaced or stopping
    bool m_stopping = false;
};

} // namespace qv
