#pragma once

#include <functional>

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::online {

// Gives the database open at the time of the call, or null.
using DatabaseLookup = std::function<db::Database*()>;

// "&Supervisão On-Line" of the main window (and its toolbar button): shows the
// online window modally, one at a time. Each opening looks the databases up,
// because compaction and repair replace their connections while the program
// runs. The tables database (`TabOcorre`) may be null.
void installOnLineCommand(Principal& principal, DatabaseLookup mainDb, DatabaseLookup tablesDb);

} // namespace qv::online
