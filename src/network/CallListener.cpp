/*
 * Keeps one QTcpServer per socket index. Each accepted descriptor goes through a peer lookup and
 * the address filter before it is signalled. listen can be called again to retry the sockets that
 * failed. The settings it was first given stay in force while any socket listens.
 */
#include "network/CallListener.h"

#include <QTcpServer>

#include <functional>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::network {

namespace {

// A listening socket that hands out the descriptor of each accepted call
// instead of queueing a QTcpSocket, so a call can be given to another process.
class DescriptorServer : public QTcpServer {
public:
    explicit DescriptorServer(std::function<void(qintptr)> onCall) : m_onCall(std::move(onCall)) {}

protected:
    // Overriding this stops QTcpServer from wrapping the descriptor in a QTcpSocket and queueing
    // it; the descriptor goes straight to the callback.
    void incomingConnection(qintptr descriptor) override { m_onCall(descriptor); }

private:
    std::function<void(qintptr)> m_onCall;
};

bool peerOf(qintptr descriptor, QHostAddress* address, quint16* port) {
    sockaddr_storage storage{};
    socklen_t size = sizeof(storage);
    // If getpeername fails, the call has no known peer and the caller closes it.
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage), &size) !=
        0) {
        return false;
    }
    const auto* any = reinterpret_cast<const sockaddr*>(&storage);
    address->setAddress(any);
    // The port is read from the family-specific structure and converted from network byte order;
    // any family other than IPv4 or IPv6 counts as failure.
    if (any->sa_family == AF_INET) {
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(any)->sin_port);
    } else if (any->sa_family == AF_INET6) {
        *port = ntohs(reinterpret_cast<const sockaddr_in6*>(any)->sin6_port);
    } else {
        return false;
    }
    return true;
}

} // namespace

CallListener::CallListener(QObject* parent) : QObject(parent) {}

CallListener::~CallListener() {
    close();
}

bool CallListener::listen(const ListenerSettings& settings, QStringList* errors) {
    if (!isListening()) {
        // Settings are taken only when no socket listens, so a retry keeps the first address, base
        // port and filter.
        m_settings = settings;
    }
    bool all = true;
    for (int i = 0; i < kSockets; ++i) {
        // Sockets already listening are skipped, so a repeat call retries only the failed ones.
        if (isListening(i)) {
            continue;
        }
        auto server = std::make_unique<DescriptorServer>(
            [this, i](qintptr descriptor) { incoming(i, descriptor); });
        const int port = listeningPort(i, m_settings.basePort);
        // A server that cannot listen is destroyed as the loop moves on, leaving its slot empty.
        if (!server->listen(m_settings.address, static_cast<quint16>(port))) {
            all = false;
            if (errors != nullptr) {
                errors->append(QStringLiteral("port %1: %2").arg(port).arg(server->errorString()));
            }
            continue;
        }
        m_servers.at(i) = std::move(server);
    }
    return all;
}

void CallListener::close() {
    for (auto& server : m_servers) {
        // Destroying each server stops it listening, so isListening then reports false for every
        // index.
        server.reset();
    }
}

bool CallListener::isListening(int index) const {
    return index >= 0 && index < kSockets && m_servers.at(index) &&
           m_servers.at(index)->isListening();
}

bool CallListener::isListening() const {
    for (int i = 0; i < kSockets; ++i) {
        if (isListening(i)) {
            return true;
        }
    }
    return false;
}

quint16 CallListener::serverPort(int index) const {
    return isListening(index) ? m_servers.at(index)->serverPort() : 0;
}

void CallListener::incoming(int index, qintptr descriptor) {
    QHostAddress peer;
    quint16 peerPort = 0;
    if (!peerOf(descriptor, &peer, &peerPort)) {
        // Gone before we looked: nothing to talk to.
        ::close(static_cast<int>(descriptor));
        return;
    }
    if (!m_settings.allowed.allows(peer)) {
        ::close(static_cast<int>(descriptor));
        // The descriptor is closed before the signal, so receivers of a refused call get only the
        // address and port.
        emit callRefused(index, peer, peerPort);
        return;
    }
    // From here the receiver owns the descriptor.
    emit callArrived(index, descriptor, peer, peerPort);
}

} // namespace qv::network
