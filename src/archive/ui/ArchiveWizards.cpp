#include "archive/ui/ArchiveWizards.h"

#include "archive/ui/frmArqWiz.h"
#include "archive/ui/frmResWiz.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/Principal.h"

namespace qv::archive {

namespace {

QList<Archiver::Instrument> registeredInstruments() {
    QList<Archiver::Instrument> out;
    db::Database* main = startupState().mainDb.get();
    if (!main) {
        return out;
    }
    auto rs =
        main->openReadOnly(QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"));
    for (; rs && !rs->isEOF(); rs->moveNext()) {
        out.append({rs->value(0).toString(), rs->value(1).toString()});
    }
    return out;
}

} // namespace

StartupResult runArchiveWizard(Principal& window, StartupHost& host,
                               const StartupOptions& options) {
    const QList<Archiver::Instrument> instruments = registeredInstruments();
    closeStartupDatabases();
    {
        frmArqWiz wizard(state().dataPath, instruments, &window);
        wizard.exec();
    }
    return restartStartup(window, host, options);
}

StartupResult runRestoreWizard(Principal& window, StartupHost& host,
                               const StartupOptions& options) {
    closeStartupDatabases();
    {
        frmResWiz wizard(state().dataPath, &window);
        wizard.exec();
    }
    return restartStartup(window, host, options);
}

} // namespace qv::archive
