/*
 * Finds a port base whose twenty listener ports can all be bound right now, by binding each one in
 * turn and releasing it again.
 */
#include "support/FreePorts.h"

#include <QCoreApplication>
#include <QTcpServer>

namespace qvtest {

int freeListenerBase() {
    constexpr int first = 10000;
    constexpr int bases = 22; // bases 10000, 11000, ... 31000
    // Example: process id 45 gives start 1, so the bases tried are 11000 up to 31000, and then
    // 10000.
    const int start = static_cast<int>(QCoreApplication::applicationPid() % bases);
    for (int k = 0; k < bases; ++k) {
        const int base = first + ((start + k) % bases) * 1000;
        bool free = true;
        for (int i = 0; i < 10 && free; ++i) {
            for (const int port : {base + i, base + 500 + i}) {
                QTcpServer probe;
                // Each probe closes its socket when it leaves scope, and once one port fails no
                // further port of that base is probed.
                free = free && probe.listen(QHostAddress::Any, static_cast<quint16>(port));
            }
        }
        if (free) {
            return base;
        }
    }
    return 0;
}

} // namespace qvtest
