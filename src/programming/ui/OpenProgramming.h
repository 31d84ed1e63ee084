#pragma once

#include <functional>

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::programming {

using DatabaseLookup = std::function<db::Database*()>;

// "&Programação" and "&Manutenção" of the main window: each opens its modal
// window over the main database open at the time.
void installProgrammingCommands(Principal& principal, DatabaseLookup mainDb);

} // namespace qv::programming
