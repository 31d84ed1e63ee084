/*
 * Handles the configuration command and restarts of start-up: runConfiguration shows the
 * configuration dialog and acts on its outcome, and only a changed data folder leads into
 * restartStartup, which closes every database and runs Main again with the main window disabled.
 */
#include "shell/ui/ConfigCommand.h"

#include "core/ProgramState.h"
#include "database/files/RecordedVersion.h"
#include "shell/ui/Principal.h"
#include "shell/ui/frmConfig.h"

namespace qv {

StartupResult runConfiguration(Principal& window, StartupHost& host, StartupOptions options) {
    StartupState& st = startupState();
    const QString oldFolder = state().dataPath;
    frmConfig dialog(st.mainDb.get(), &window);
    dialog.exec();
    switch (dialog.outcome()) {
    case frmConfig::Outcome::Cancelled:
        return StartupResult::Started;
    case frmConfig::Outcome::Saved:
        window.setCaption(state().Empresa);
        window.StartCaption();
        return StartupResult::Started;
    case frmConfig::Outcome::DataFolderChanged:
        break;
    }
    // The databases of the folder left behind are checked again when it is
    // used next.
    dbfiles::writeRecordedVersion(oldFolder, QStringLiteral("0.0.0"));
    // Cleared so Main reads the folder the dialog just stored instead of one given on the command
    // line.
    options.dataFolder.clear();
    return restartStartup(window, host, options);
}

StartupResult restartStartup(Principal& window, StartupHost& host, const StartupOptions& options) {
    closeStartupDatabases();
    window.setEnabled(false);
    const StartupResult result = Main(host, options);
    // Any other result leaves the window disabled, for the caller to end the program.
    if (result != StartupResult::Started) {
        return result;
    }
    window.AjustaMenus();
    window.setCaption(startupState().companyName);
    window.StartCaption();
    window.setEnabled(true);
    host.closeSplash();
    return result;
}

} // namespace qv
