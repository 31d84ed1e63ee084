#pragma once

#include "comm/ListenerTable.h"
#include "network/CallListener.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <memory>
#include <vector>

namespace qv {
class Channel;
}

namespace qv::network {

// The desktop's side of the listener: each call becomes the channel of its
// socket index in commState().accepted, where the ModBus layer finds it by
// the instrument's port, and marks the program-wide call-in state the
// collection window reads. A new call on an index replaces a connection that
// has been idle for the session time; one that is still exchanging keeps its
// place and the new call is refused, so no caller takes over a session.
class AcceptedCalls : public QObject {
    Q_OBJECT
public:
    explicit AcceptedCalls(QObject* parent = nullptr);
    ~AcceptedCalls() override;

    // See CallListener::listen; also lets the ModBus layer ask for a listen again.
    bool listen(const ListenerSettings& settings, QStringList* errors = nullptr);
    bool isListening() const { return m_listener.isListening(); }
    quint16 serverPort(int index) const { return m_listener.serverPort(index); }
    // A connection that sent a request within this time is in session.
    void setSessionMs(int ms) { m_sessionMs = ms; }

    // The refresh: forgets connections the peer closed. Returns the table.
    QList<ListenerConnection> refresh();
    bool isConnected(int index) const;
    // "port / remote address" of the index's last caller, or "0" before any.
    QString caption(int index) const;
    QDateTime lastConnection() const { return m_lastConnection; }

signals:
    // A call was taken on `index`: the auto-start flag is set and the
    // collection's start timer should run.
    void called(int index);
    void refused(int index, const QString& peer, const QString& reason);
    void changed(int index);

private:
    void onCall(int index, qintptr descriptor, const QHostAddress& peer, quint16 peerPort);
    bool inSession(int index) const;
    void drop(int index);

    CallListener m_listener;
    std::array<std::unique_ptr<Channel>, kSockets> m_channels;
    std::array<QString, kSockets> m_peers;
    // Channels replaced or closed, kept until no exchange can still be
    // waiting on them.
    std::vector<std::pair<std::unique_ptr<Channel>, QElapsedTimer>> m_retired;
    QDateTime m_lastConnection;
    int m_sessionMs = 30000;
};

} // namespace qv::network
