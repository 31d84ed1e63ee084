#pragma once

#include "shell/Startup.h"

namespace qv {

class Principal;

// "&Configuração...": shows the configuration window over the main window.
// A saved change of data folder marks the old folder's databases for
// adaptation, closes every database and runs start-up again on the new
// folder (with `options`, minus any folder given on the command line). The
// main window stays disabled while start-up runs, and stays so when start-up
// ends the program: the caller then ends it. Returns the start-up result of
// a restart, or Started when none was needed.
StartupResult runConfiguration(Principal& window, StartupHost& host, StartupOptions options);

// Closes every database and runs start-up again (restart mode) with the main
// window disabled meanwhile; after work that needed the files to itself or
// changed them (a new data folder, the archiving and restore wizards).
StartupResult restartStartup(Principal& window, StartupHost& host, const StartupOptions& options);

} // namespace qv
