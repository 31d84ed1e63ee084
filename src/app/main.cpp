#include "app/MainCommands.h"
#include "archive/ui/ArchiveWizards.h"
#include "core/Config.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "database/engine/Engine.h"
#include "database/ui/frmAdapta.h"
#include "shell/Startup.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/ErrorReportClipboard.h"
#include "shell/ui/GuiMessages.h"
#include "shell/ui/GuiStartupHost.h"
#include "shell/ui/Principal.h"

#include <QApplication>

#include <cstdio>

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
    // A fatal database path ends the program at once, after its own message.
    qv::installImmediateProgramEnd();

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
        } else if (a == QStringLiteral("--database") && i + 1 < args.size()) {
            // The databases on a server for this run (password from libpq's sources).
            qv::db::Engine::setServer(args.at(i + 1));
            args.remove(i, 2);
            --i;
        } else if (a.startsWith(QStringLiteral("--database="))) {
            qv::db::Engine::setServer(a.mid(11));
            args.remove(i);
            --i;
        } else if (a == QStringLiteral("--help")) {
            std::printf("usage: qvprog [/TEST] [--data DIR] [--database URL]\n");
            return 0;
        }
    }
    options.arguments = args;

    qv::GuiStartupHost host;
    const qv::StartupResult result = qv::Main(host, options);
    if (result == qv::StartupResult::AlreadyRunning) {
        return 0;
    }
    if (result != qv::StartupResult::Started) {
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
    qv::installMainCommands(w);
    // A new data folder runs start-up again; when that start-up ends the
    // program, the program ends.
    w.setCommandHandler(QStringLiteral("mnuOpcoes"), [&w, &host, options] {
        if (qv::runConfiguration(w, host, options) != qv::StartupResult::Started) {
            QCoreApplication::exit(1);
        }
    });
    // The archiving and restore wizards need the databases to themselves;
    // start-up runs again when they close.
    w.setCommandHandler(QStringLiteral("mnuArq"), [&w, &host, options] {
        if (qv::archive::runArchiveWizard(w, host, options) != qv::StartupResult::Started) {
            QCoreApplication::exit(1);
        }
    });
    w.setCommandHandler(QStringLiteral("mnuRecWiz"), [&w, &host, options] {
        if (qv::archive::runRestoreWizard(w, host, options) != qv::StartupResult::Started) {
            QCoreApplication::exit(1);
        }
    });
    w.setUnloadHandler([] {
        qv::closeStartupDatabases();
        qv::SalvaSelecao();
    });
    // From now on a fatal path saves what the main window's unload saves.
    qv::installImmediateProgramEnd([&w] {
        w.savePlacement();
        qv::SalvaSelecao();
    });
    w.show();
    w.setEnabled(true);
    host.closeSplash();
    const int rc = app.exec();
    qv::closeStartupDatabases();
    return rc;
}
