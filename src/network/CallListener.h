#pragma once

#include "network/AddressFilter.h"
#include "network/ListenerPorts.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <array>
#include <memory>

class QTcpServer;

namespace qv::network {

struct ListenerSettings {
    QHostAddress address = QHostAddress::Any;
    int basePort = kDefaultBasePort;
    AddressFilter allowed;
};

// The 20 listening sockets gateways and GPRS modems call. A caller from an
// address the filter refuses is disconnected at once; every other one is
// handed over as a socket descriptor with its socket index. What becomes of a
// call (a channel for the desktop's collection, a worker process for the
// service) is the receiver's business.
class CallListener : public QObject {
    Q_OBJECT
public:
    explicit CallListener(QObject* parent = nullptr);
    ~CallListener() override;

    // Starts every socket that is not listening yet. False when one could not
    // listen; errors then holds one line per such socket ("port 4003: ..."),
    // and calling again later retries those alone.
    bool listen(const ListenerSettings& settings, QStringList* errors = nullptr);
    void close();
    bool isListening(int index) const;
    bool isListening() const;
    // The TCP port socket `index` listens on (0 while it does not).
    quint16 serverPort(int index) const;
    const ListenerSettings& settings() const { return m_settings; }

signals:
    // The receiver owns `descriptor` and must close it.
    void callArrived(int index, qintptr descriptor, const QHostAddress& peer, quint16 peerPort);
    void callRefused(int index, const QHostAddress& peer, quint16 peerPort);

private:
    void incoming(int index, qintptr descriptor);

    ListenerSettings m_settings;
    std::array<std::unique_ptr<QTcpServer>, kSockets> m_servers;
};

} // namespace qv::network
