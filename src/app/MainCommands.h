#pragma once

namespace qv {

class Principal;

// The main window's commands that reach the subsystems: "Com&pactar BD...",
// "Re&parar BD...", "&Equipamentos", "Informações sobre &DB", the two
// consultations, the collection and online supervision. Every command looks up
// the databases start-up holds open when it runs, never when it is installed:
// compaction and repair replace the main database's connection.
void installMainCommands(Principal& principal);

} // namespace qv
