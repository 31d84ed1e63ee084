#pragma once

#include <functional>

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::network {

// "Configuração Gateway ModBus-TCP/IP" and "Qualificar Gateways da Rede" of
// the main window: each opens its modal window over the main database open
// at the time.
void installGatewayCommands(Principal& principal, std::function<db::Database*()> mainDb);

} // namespace qv::network
