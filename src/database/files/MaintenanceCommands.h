#pragma once

#include "database/files/DatabaseFiles.h"

#include <QString>
#include <QStringList>

namespace qv::dbfiles {

// The databases the menu commands "Com&pactar BD..." and "Re&parar BD..." work
// on: the main database (held open by the program) and the instrument
// databases of the registry, in the order of the instrument-database list.
struct MaintenanceTargets {
    DbHandle* mainDb = nullptr;
    QString mainPath;
    QString mainDef;
    DbHandle* instrumentDb = nullptr; // the one instrument handle
    QStringList instrumentPaths;
    QString instrumentDef;
    QString dataDir;
};

// "Com&pactar BD...": asks, compacts the main database (reopened), offers the
// instrument databases, and ends with "Operação terminada".
void CompactaBD(MaintenanceTargets& t);

// "Re&parar BD...": asks, repairs and adapts the main database, offers the
// instrument databases (each repaired, adapted and closed again).
void ReparaBD(MaintenanceTargets& t);

} // namespace qv::dbfiles
