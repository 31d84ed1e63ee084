#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace qvtest {

// The far end of a line in a test: gathers what our side sends and answers
// through a script. The script gets the bytes gathered so far and returns how
// many it consumed (0 = wait for more) and what to answer.
struct Reply {
    qsizetype consumed = 0;
    QByteArray answer;
};
using Script = std::function<Reply(const QByteArray& pending)>;

// Scripts for the two protocols: the handler sees one complete request.
Script modbusRtuScript(std::function<QByteArray(const QByteArray& frame)> handler);
Script modbusTcpScript(std::function<QByteArray(const QByteArray& frame)> handler);
Script nativeScript(std::function<QByteArray(const QByteArray& command)> handler);

// A pseudo-terminal pair: our side opens devicePath(), the peer holds the
// master end.
class PtyPeer : public QObject {
    Q_OBJECT
public:
    explicit PtyPeer(Script script);
    ~PtyPeer() override;
    QString devicePath() const { return m_path; }
    bool isValid() const { return m_master >= 0; }
    // Every byte received, in order.
    QByteArray received() const { return m_all; }
    int requests() const { return m_requests; }
    void write(const QByteArray& bytes);

private:
    void onReadable();
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    Script m_script;
    QByteArray m_pending;
    QByteArray m_all;
    int m_requests = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A loopback TCP server whose connections run the script.
class TcpPeer : public QObject {
    Q_OBJECT
public:
    explicit TcpPeer(Script script);
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    // The last accepted socket (peer side).
    QTcpSocket* lastSocket() const { return m_last; }

private:
    QTcpServer m_server;
    Script m_script;
    int m_connections = 0;
    int m_requests = 0;
    QPointer<QTcpSocket> m_last;
};

} // namespace qvtest
