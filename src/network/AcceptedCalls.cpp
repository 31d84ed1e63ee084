/*
 * Turns the descriptors CallListener hands over into channels, one slot per socket index, and
 * publishes each in commState().accepted. onCall refuses a call while the slot's channel still
 * counts as in session. Otherwise it retires the old channel, builds a new one from the
 * descriptor, sets the program-state call-in fields and emits called. Retired channels wait in
 * m_retired until refresh finds them older than the longest exchange wait. refresh also retires
 * channels the peer has closed.
 */
#include "network/AcceptedCalls.h"

#include "comm/AcceptedChannel.h"
#include "comm/ChannelFactory.h"
#include "comm/CommLog.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "core/ProgramState.h"

#include <QTcpSocket>

#include <unistd.h>

namespace qv::network {

AcceptedCalls::AcceptedCalls(QObject* parent) : QObject(parent) {
    connect(&m_listener, &CallListener::callArrived, this, &AcceptedCalls::onCall);
    connect(&m_listener, &CallListener::callRefused, this,
            [this](int index, const QHostAddress& peer, quint16) {
                emit refused(index, peer.toString(), QStringLiteral("address not allowed"));
            });
}

AcceptedCalls::~AcceptedCalls() {
    CommState& s = commState();
    for (int i = 0; i < kSockets; ++i) {
        // Only entries still pointing at this object's channels are removed, so an index filled by
        // another owner is left alone.
        if (m_channels.at(i) && s.accepted.value(i) == m_channels.at(i).get()) {
            s.accepted.remove(i);
        }
    }
    s.relisten = nullptr;
}

bool AcceptedCalls::listen(const ListenerSettings& settings, QStringList* errors) {
    // The stored callback listens again with the settings the listener kept, retrying only sockets
    // not yet listening; its argument is ignored.
    commState().relisten = [this](int) { m_listener.listen(m_listener.settings()); };
    return m_listener.listen(settings, errors);
}

bool AcceptedCalls::inSession(int index) const {
    const auto* channel = qobject_cast<const AcceptedChannel*>(m_channels.at(index).get());
    if (channel == nullptr || !channel->isOpen()) {
        return false;
    }
    const qint64 since = channel->msSinceLastSend();
    // With the default of 30000 ms, a last send 12000 ms ago is in session and one 31000 ms ago is
    // not; a negative value never counts.
    return since >= 0 && since < m_sessionMs;
}

void AcceptedCalls::onCall(int index, qintptr descriptor, const QHostAddress& peer,
                           quint16 peerPort) {
    Q_UNUSED(peerPort);
    const QString address = peer.toString();
    if (inSession(index)) {
        ::close(static_cast<int>(descriptor));
        emit refused(index, address, QStringLiteral("a session is in progress"));
        return;
    }
    if (m_channels.at(index)) {
        // The old connection is closed and retired rather than deleted, because an exchange may
        // still hold it.
        m_channels.at(index)->close();
        drop(index);
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        // The descriptor was not taken over by the socket, so the socket and the descriptor are
        // released separately.
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    m_channels.at(index) = channelFactory().accepted(socket);
    Channel* channel = m_channels.at(index).get();
    connect(channel, &Channel::connectionChanged, this, [this, index] { emit changed(index); });
    commState().accepted.insert(index, channel);
    m_peers.at(index) = address;
    // changed fires even when the new channel is not open; refresh retires such a channel later.
    emit changed(index);
    if (!channel->isOpen()) {
        // A channel that is not open leaves the call-in state untouched and does not emit called.
        return;
    }
    m_lastConnection = QDateTime::currentDateTime();
    const int port = registryPort(index);
    ProgramState& st = state();
    // Only a GPRS modem's call restricts the run to the modem's instruments.
    st.callIn = isModemSocket(index);
    // callInPort is 0 whenever callIn is false.
    st.callInPort = st.callIn ? port : 0;
    EscreveLog(QStringLiteral("Conexão: %1 / %2").arg(port).arg(address));
    st.autoStart = true;
    emit called(index);
}

QList<ListenerConnection> AcceptedCalls::refresh() {
    const CommTiming& t = commTiming();
    // With an answer timeout of 5000 ms, 3 attempts and 2000 ms idle, the wait is 17000 ms;
    // attempts of 0 or less count as 1.
    const qint64 longestWait =
        qint64(t.acceptedAnswerTimeoutMs) * std::max(t.attempts, 1) + t.acceptedIdleMs;
    // Erasing an entry destroys its retired channel once it has waited longer than that.
    std::erase_if(m_retired,
                  [longestWait](const auto& r) { return r.second.elapsed() > longestWait; });
    for (int i = 0; i < kSockets; ++i) {
        if (m_channels.at(i) && !m_channels.at(i)->isOpen()) {
            drop(i);
            emit changed(i);
        }
    }
    return listenerConnections();
}

void AcceptedCalls::drop(int index) {
    // Removed from commState first, so no new lookup finds the channel while it waits in
    // m_retired.
    commState().accepted.remove(index);
    // An exchange waiting on it (this runs inside its waits) may still hold
    // the pointer: the channel is deleted only after the longest such wait.
    QElapsedTimer since;
    since.start();
    // Moving the pointer out leaves the slot null, so isConnected and inSession see no channel.
    m_retired.emplace_back(std::move(m_channels.at(index)), since);
}

bool AcceptedCalls::isConnected(int index) const {
    return index >= 0 && index < kSockets && m_channels.at(index) && m_channels.at(index)->isOpen();
}

QString AcceptedCalls::caption(int index) const {
    if (index < 0 || index >= kSockets || m_peers.at(index).isEmpty()) {
        return QStringLiteral("0");
    }
    // m_peers keeps the last caller's address after its channel is retired, so the caption
    // outlives the connection.
    return QString::number(registryPort(index)) + QStringLiteral(" / ") + m_peers.at(index);
}

} // namespace qv::network
