#pragma once

#include "comm/AcceptedChannel.h"
#include "comm/CommState.h"

#include <QList>

#include <functional>

namespace qv {

// The listener's connection table as the windows read it: for each of its
// listening sockets the local port and whether a caller is connected. Sockets
// 0-9 listen on 4000-4009 (gateways calling in), 10-19 on 3500-3509 (GPRS
// modems).
struct ListenerConnection {
    int port = 0;
    bool connected = false;
};

inline constexpr int kListenerSockets = 20;

inline int listenerPort(int index) {
    return index < 10 ? 4000 + index : 3490 + index;
}

// Reads the table from the accepted connections the listener keeps in
// commState(): a connection counts while it is open and usable.
inline QList<ListenerConnection> listenerConnections() {
    QList<ListenerConnection> table;
    const CommState& s = commState();
    for (int i = 0; i < kListenerSockets; ++i) {
        const Channel* c = s.accepted.value(i);
        bool connected = c != nullptr && c->isOpen();
        if (const auto* a = qobject_cast<const AcceptedChannel*>(c); a != nullptr) {
            connected = connected && a->isUsable();
        }
        table.append({listenerPort(i), connected});
    }
    return table;
}

// Where a window reads the table; tests give a table of their own.
using ListenerTableSource = std::function<QList<ListenerConnection>()>;

} // namespace qv
