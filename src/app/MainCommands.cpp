#include "app/MainCommands.h"

#include "collection/ui/OpenColeta.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/files/MaintenanceCommands.h"
#include "database/ui/DbMaintenanceActions.h"
#include "registry/ui/OpenEquipRegistry.h"
#include "shell/Startup.h"
#include "shell/ui/Principal.h"

namespace qv {

namespace {

// The databases the maintenance commands work on, taken from start-up.
dbfiles::MaintenanceTargets maintenanceTargets() {
    StartupState& st = startupState();
    dbfiles::MaintenanceTargets t;
    t.mainDb = &st.mainDb;
    t.mainPath = st.mainDbPath;
    t.mainDef = shareFile(QStringLiteral("schema/TENORIX.DEF"));
    t.instrumentDb = &st.instrumentDb;
    for (const QString& name : st.instrumentDbList) {
        t.instrumentPaths << state().dataPath + name + QStringLiteral(".MDB");
    }
    t.instrumentDef = st.instrumentSchema;
    t.dataDir = state().dataPath;
    return t;
}

} // namespace

void installMainCommands(Principal& principal) {
    principal.setCommandHandler(QStringLiteral("mnuCompacta"), [&principal] {
        dbfiles::MaintenanceTargets t = maintenanceTargets();
        dbfiles::runCompactaBD(&principal, t);
    });
    principal.setCommandHandler(QStringLiteral("mnuReparar"), [&principal] {
        dbfiles::MaintenanceTargets t = maintenanceTargets();
        dbfiles::runReparaBD(&principal, t);
    });
    principal.setCommandHandler(QStringLiteral("mnuEquip"), [&principal] {
        StartupState& st = startupState();
        if (st.mainDb) {
            registry::openEquipRegistry(principal, *st.mainDb, state().dataPath,
                                        st.instrumentDbList, st.hasInstruments);
        }
    });
    collection::installColetaCommands(
        principal, [] { return startupState().mainDb.get(); },
        [] { return startupState().ponteiraDb.get(); });
}

} // namespace qv
