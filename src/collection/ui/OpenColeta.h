#pragma once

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

// "&Coleta de Dados" and "Coleta &Automática" of the main window, and the
// start timer that opens the automatic collection once an incoming connection
// has set the auto-start flag. probeDb may be null.
void installColetaCommands(Principal& principal, db::Database& mainDb, db::Database* probeDb,
                           int startTimerMs = 2000);

} // namespace qv::collection
