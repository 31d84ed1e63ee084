#pragma once

#include "shell/Startup.h"

namespace qv {
class Principal;
}

namespace qv::archive {

// "Assistente para Arquivamento e Transporte" -> "Enviar" and "Receber": the
// wizard runs with every database released (it needs them exclusively), and
// start-up runs again when it closes, so the main window reads the data
// folder as the wizard left it. Returns that start-up's result; anything but
// Started ends the program.
StartupResult runArchiveWizard(Principal& window, StartupHost& host, const StartupOptions& options);
StartupResult runRestoreWizard(Principal& window, StartupHost& host, const StartupOptions& options);

} // namespace qv::archive
