/*
 * Binds the main window's menu commands to the subsystems that serve them. Compaction and repair
 * rebuild their targets from the start-up state each time they run. The other handlers read the
 * start-up databases inside the handler, or through small getter lambdas, so a connection replaced
 * after installation is still the one used. The equipment, information and consultation commands
 * do nothing while no main database is open.
 */
#include "app/MainCommands.h"

#include "collection/ui/OpenColeta.h"
#include "consultation/ConsultaRegistros.h"
#include "consultation/ui/OpenConsulta.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/files/MaintenanceCommands.h"
#include "database/ui/DbMaintenanceActions.h"
#include "database/ui/frmInfoDB.h"
#include "network/ui/ListenerStart.h"
#include "network/ui/ModemWindowCommand.h"
#include "network/ui/OpenGatewayWindows.h"
#include "online/ui/OpenOnLine.h"
#include "programming/ui/OpenProgramming.h"
#include "registry/ui/OpenEquipRegistry.h"
#include "shell/Startup.h"
#include "shell/ui/Principal.h"

#include <memory>

namespace qv {

namespace {

// The databases the maintenance commands work on, taken from start-up.
dbfiles::MaintenanceTargets maintenanceTargets() {
    StartupState& st = startupState();
    dbfiles::MaintenanceTargets t;
    // These are the addresses of the start-up holders, not the connections they hold, so the
    // callee sees whichever connection is in them when it works.
    t.mainDb = &st.mainDb;
    t.mainPath = st.mainDbPath;
    t.mainDef = shareFile(QStringLiteral("schema/TENORIX.DEF"));
    t.instrumentDb = &st.instrumentDb;
    // Each file path is the data folder, the name and ".MDB" joined with no separator added
    // between them.
    for (const QString& name : st.instrumentDbList) {
        t.instrumentPaths << state().dataPath + name + QStringLiteral(".MDB");
    }
    t.instrumentDef = st.instrumentSchema;
    t.dataDir = state().dataPath;
    return t;
}

} // namespace

// Every handler captures principal by reference, so the window must outlive the handlers it
// stores.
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
    principal.setCommandHandler(QStringLiteral("mnuInfo"), [&principal] {
        StartupState& st = startupState();
        if (!st.mainDb) {
            return;
        }
        // The instrument paths are built the same way as in maintenanceTargets.
        QStringList paths;
        for (const QString& name : st.instrumentDbList) {
            paths << state().dataPath + name + QStringLiteral(".MDB");
        }
        principal.showInnerWindow(QStringLiteral("frmInfoDB"), [&]() -> QWidget* {
            return new db::frmInfoDB(*st.mainDb, paths, &principal);
        });
    });
    // What both consultation windows remember while the program runs.
    const auto memoria = std::make_shared<consultation::ConsultaMemoria>();
    // There is one handler per consultation table, and both share the same memoria. Each lambda
    // holds the shared pointer, which keeps it alive after this function returns.
    for (const auto& [name, tabela] : {std::pair{"mnuConMed", consultation::Tabela::Medidas},
                                       std::pair{"mnuConCH", consultation::Tabela::CH}}) {
        // The capture t = tabela copies this iteration's table into the handler, so it does not
        // depend on the loop variable once the loop has ended.
        principal.setCommandHandler(QString::fromLatin1(name), [&principal, memoria, t = tabela] {
            StartupState& st = startupState();
            if (st.mainDb) {
                consultation::openConsulta(principal, t, *st.mainDb, state().dataPath, *memoria);
            }
        });
    }
    // The getters fetch the connections when called, so these subsystems get whichever connection
    // start-up holds at that moment.
    collection::installColetaCommands(
        principal, [] { return startupState().mainDb.get(); },
        [] { return startupState().ponteiraDb.get(); });
    online::installOnLineCommand(
        principal, [] { return startupState().mainDb.get(); },
        [] { return startupState().tabOcorreDb.get(); });
    programming::installProgrammingCommands(principal, [] { return startupState().mainDb.get(); });
    network::installListener(principal);
    network::installModemCommand(principal);
    network::installGatewayCommands(principal, [] { return startupState().mainDb.get(); });
}

} // namespace qv
