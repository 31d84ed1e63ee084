#pragma once

#include <optional>

// Where the listener's 20 sockets listen. Indexes 0-9 are the gateways'
// ports 4000-4009, indexes 10-19 the GPRS modems' 3500-3509; those numbers
// are the ones the registry's `Porta` and the connection table use. A base
// port moves where the sockets actually listen (tests, several services on
// one machine): the modems' range starts at the base, the gateways' 500
// above it, so the default base 3500 gives the numbers above.
namespace qv::network {

inline constexpr int kDefaultBasePort = 3500;
inline constexpr int kSockets = 20;

// The registry's number for a socket (4000-4009, 3500-3509).
int registryPort(int index);
// The socket a registry number names; nullopt outside both ranges.
std::optional<int> socketIndex(int registryPort);
// The TCP port socket `index` listens on for `basePort`.
int listeningPort(int index, int basePort);
// Whether a base port keeps every socket's port within 1-65535.
bool basePortValid(int basePort);
// GPRS modems call on indexes 10-19.
inline bool isModemSocket(int index) {
    return index >= 10 && index < kSockets;
}

} // namespace qv::network
