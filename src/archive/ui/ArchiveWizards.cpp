/*
 * Collects what the archive wizard needs from the main database, releases every start-up database,
 * runs the chosen wizard modally, then runs start-up again with the same window, host and options.
 * The instrument list is read before the databases close; the wizard runs with them closed.
 */
#include "archive/ui/ArchiveWizards.h"

#include "archive/ui/frmArqWiz.h"
#include "archive/ui/frmResWiz.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "database/files/ModelRow.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/Principal.h"

namespace qv::archive {

namespace {

// The registered instruments, and whether each model is a portable analyzer.
QList<Archiver::Instrument> registeredInstruments(QList<bool>* portable) {
    QList<Archiver::Instrument> out;
    db::Database* main = startupState().mainDb.get();
    // With no main database both lists stay empty, and the wizard then offers no instruments.
    if (!main) {
        return out;
    }
    auto rs =
        main->openReadOnly(QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"));
    for (; rs && !rs->isEOF(); rs->moveNext()) {
        out.append({rs->value(0).toString(), rs->value(1).toString()});
    }
    rs.reset();
    for (const Archiver::Instrument& i : std::as_const(out)) {
        dbfiles::EquipConnection connection;
        std::unique_ptr<db::Recordset> equip;
        std::unique_ptr<db::Recordset> model;
        const bool found = dbfiles::openEquipRows(*main, i.ref, i.serie, &connection, equip,
                                                  model) == dbfiles::EquipRowResult::Found;
        // `portable` gets exactly one entry per instrument, in the same order, so index i of both
        // lists names the same instrument; an instrument whose rows are not found counts as not
        // portable.
        portable->append(found && dbfiles::fieldTrue(model->value(QStringLiteral("Portatil"))));
    }
    return out;
}

} // namespace

StartupResult runArchiveWizard(Principal& window, StartupHost& host,
                               const StartupOptions& options) {
    QList<bool> portable;
    const QList<Archiver::Instrument> instruments = registeredInstruments(&portable);
    // Closing comes after the query above, which needs the main database open.
    closeStartupDatabases();
    {
        // The wizard lives in its own block, so it is destroyed before start-up reopens the
        // databases.
        frmArqWiz wizard(state().dataPath, instruments, portable, &window);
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
