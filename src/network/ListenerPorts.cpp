/*
 * Maps listener socket indexes to registry port numbers and back, and shifts a registry number by
 * a chosen base port to get the port a socket listens on.
 */
#include "network/ListenerPorts.h"

#include "comm/ListenerTable.h"

namespace qv::network {

int registryPort(int index) {
    return listenerPort(index);
}

std::optional<int> socketIndex(int port) {
    if (port >= 4000 && port <= 4009) {
        return port - 4000;
    }
    if (port >= 3500 && port <= 3509) {
        // Example: 3500 gives socket 10 and 3509 gives socket 19.
        return port - 3490;
    }
    return std::nullopt;
}

int listeningPort(int index, int basePort) {
    return registryPort(index) - kDefaultBasePort + basePort;
}

bool basePortValid(int basePort) {
    return basePort >= 1 && listeningPort(9, basePort) <= 65535;
}

} // namespace qv::network
