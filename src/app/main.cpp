#include "collection/ui/OpenColeta.h"
#include "database/files/MaintenanceCommands.h"
#include "database/schema/SchemaFiles.h"
#include "database/ui/DbMaintenanceActions.h"
#include "database/ui/frmAdapta.h"
#include "registry/ui/OpenEquipRegistry.h"
#include "shell/Config.h"
#include "shell/Paths.h"
#include "shell/ProgramState.h"
#include "shell/SettingKeys.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/ErrorReportClipboard.h"
#include "shell/ui/GuiMessages.h"
#include "shell/ui/GuiStartupHost.h"
#include "shell/ui/Principal.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

// The databases the maintenance commands work on, taken from start-up.
qv::dbfiles::MaintenanceTargets maintenanceTargets() {
    qv::StartupState& st = qv::startupState();
    qv::dbfiles::MaintenanceTargets t;
    t.mainDb = &st.mainDb;
    t.mainPath = st.mainDbPath;
    t.mainDef = qv::shareFile(QStringLiteral("schema/TENORIX.DEF"));
    t.instrumentDb = &st.instrumentDb;
    for (const QString& name : st.instrumentDbList) {
        t.instrumentPaths << qv::state().dataPath + name + QStringLiteral(".MDB");
    }
    t.instrumentDef = st.instrumentSchema;
    t.dataDir = qv::state().dataPath;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVPROG"));
    qv::GuiMessages gui;
    qv::setMessages(&gui);
    const auto standardTexts = qv::installStandardTexts(
        qv::readSettingLong(qv::setting::Selecao, qv::setting::Linggem, QStringLiteral("0")));
    qv::installErrorReportClipboard();
    // Adaptation, compaction and repair show their progress window.
    qv::db::frmAdapta::install(nullptr);

    // A fatal database error ends the program through the orderly exit.
    bool ended = false;
    qv::db::setProgramEndHandler([&ended] {
        ended = true;
        QCoreApplication::exit(1);
    });

    qv::StartupOptions options;
    QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--data") && i + 1 < args.size()) {
            options.dataFolder = args.at(i + 1);
            args.remove(i, 2);
            --i;
        } else if (a.startsWith(QStringLiteral("--data="))) {
            options.dataFolder = a.mid(7);
            args.remove(i);
            --i;
        } else if (a == QStringLiteral("--help")) {
            std::printf("usage: qvprog [/TEST] [--data DIR]\n");
            return 0;
        }
    }
    options.arguments = args;

    qv::GuiStartupHost host;
    const qv::StartupResult result = qv::Main(host, options);
    if (result == qv::StartupResult::AlreadyRunning) {
        return 0;
    }
    if (result != qv::StartupResult::Started || ended) {
        return 1;
    }

    qv::StartupState& st = qv::startupState();
    qv::Principal w;
    w.loadWindow();
    w.AjustaMenus();
    w.setCaption(st.companyName);
    QApplication::processEvents();
    w.finishStartupMenus(qv::state().testMode);
    w.StartCaption();
    w.setCommandHandler(QStringLiteral("mnuCompacta"), [&w] {
        qv::dbfiles::MaintenanceTargets t = maintenanceTargets();
        qv::dbfiles::runCompactaBD(&w, t);
    });
    w.setCommandHandler(QStringLiteral("mnuReparar"), [&w] {
        qv::dbfiles::MaintenanceTargets t = maintenanceTargets();
        qv::dbfiles::runReparaBD(&w, t);
    });
    w.setCommandHandler(QStringLiteral("mnuEquip"), [&w, &st] {
        qv::registry::openEquipRegistry(w, *st.mainDb, qv::state().dataPath, st.instrumentDbList,
                                        st.hasInstruments);
    });
    w.setCommandHandler(QStringLiteral("mnuOpcoes"), [&w, &host, options] {
        if (qv::runConfiguration(w, host, options) != qv::StartupResult::Started) {
            QCoreApplication::exit(1);
        }
    });
    qv::collection::installColetaCommands(w, *st.mainDb, st.ponteiraDb.get());
    w.setUnloadHandler([] {
        qv::closeStartupDatabases();
        qv::SalvaSelecao();
    });
    w.show();
    w.setEnabled(true);
    host.closeSplash();
    const int rc = app.exec();
    qv::closeStartupDatabases();
    return rc;
}
