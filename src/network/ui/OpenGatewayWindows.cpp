/*
 * Registers two commands on the main window, each opening a modal window over the database that
 * `mainDb` returns at the moment the command runs.
 */
#include "network/ui/OpenGatewayWindows.h"

#include "core/Paths.h"
#include "core/ProgramState.h"
#include "network/ui/frmGateway.h"
#include "network/ui/frmQlGateway.h"
#include "registry/InstrumentDatabases.h"
#include "shell/Startup.h"
#include "shell/ui/Principal.h"

namespace qv::network {

void installGatewayCommands(Principal& principal, std::function<db::Database*()> mainDb) {
    principal.setCommandHandler(QStringLiteral("mnuCnfGateway"), [&principal, mainDb] {
        // An empty `mainDb` or a null database opens nothing.
        if (db::Database* db = mainDb ? mainDb() : nullptr) {
            frmGateway window(*db, &principal);
            window.exec();
        }
    });
    principal.setCommandHandler(QStringLiteral("mnuQlGate"), [&principal, mainDb] {
        if (db::Database* db = mainDb ? mainDb() : nullptr) {
            // Registered instruments join the program's instrument-database list.
            StartupState& st = startupState();
            // Built anew at each opening from the data path, the schema file and the startup
            // state's instrument list and flag.
            registry::InstrumentDatabases bancos(state().dataPath,
                                                 shareFile(QStringLiteral("schema/MOV.DEF")),
                                                 st.instrumentDbList, st.hasInstruments);
            frmQlGateway window(*db, bancos, &principal);
            window.exec();
        }
    });
}

} // namespace qv::network
