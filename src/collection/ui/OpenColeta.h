#pragma once

#include <functional>

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::collection {

// Shows the collection window modally over the main window, manual or
// automatic, and gives the toolbar back to the active inner window after it.
void openColeta(Principal& principal, db::Database& mainDb, db::Database* probeDb, bool automatic);

// Gives the database open at the time of the call, or null.
using DatabaseLookup = std::function<db::Database*()>;

// "&Coleta de Dados" and "Coleta &Automática" of the main window, and the
// start timer that opens the automatic collection once an incoming connection
// has set the auto-start flag. Each opening looks the databases up: compaction
// and repair replace the main database's connection while the program runs.
// The probe database may be null; without a main database nothing opens.
void installColetaCommands(Principal& principal, DatabaseLookup mainDb, DatabaseLookup probeDb,
                           int startTimerMs = 2000);

} // namespace qv::collection
