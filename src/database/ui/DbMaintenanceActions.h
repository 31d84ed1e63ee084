#pragma once

#include "database/files/MaintenanceCommands.h"

class QWidget;

namespace qv::dbfiles {

// The main window's "Com&pactar BD..." and "Re&parar BD..." commands. While
// they work the pointer shows the hourglass and `mainWindow` is disabled, then
// enabled and focused again; progress appears in the adaptation window.
void runCompactaBD(QWidget* mainWindow, MaintenanceTargets& targets);
void runReparaBD(QWidget* mainWindow, MaintenanceTargets& targets);

} // namespace qv::dbfiles
