/*
 * Opens the collection dialog from two main-window commands and from a repeating start timer, all
 * through one routine. A shared flag is set before the modal run and cleared after it, so a
 * command or timer tick that arrives while the dialog is open opens no second one. Each opening
 * looks the databases up again. After the dialog closes, the main window's state rule comes from
 * the active inner window, or is browsing when none is active.
 */
#include "collection/ui/OpenColeta.h"

#include "collection/ui/frmColeta.h"
#include "core/ProgramState.h"
#include "shell/ui/InnerWindow.h"
#include "shell/ui/Principal.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <memory>

namespace qv::collection {

void openColeta(Principal& principal, db::Database& mainDb, db::Database* probeDb, bool automatic) {
    {
        // The block ends the dialog's lifetime, and so its unload work, before the toolbar state
        // is applied.
        frmColeta window(mainDb, probeDb, &principal);
        window.setAuto(automatic);
        window.exec();
    }
    // The collection window is no inner window: the toolbar follows the
    // inner window that is active again.
    QMdiSubWindow* sub = principal.mdiArea()->activeSubWindow();
    const auto* inner = sub != nullptr ? dynamic_cast<InnerWindow*>(sub->widget()) : nullptr;
    principal.applyStateRule(inner != nullptr ? inner->vgSituacao() : StateBrowsing);
}

void installColetaCommands(Principal& principal, DatabaseLookup mainDb, DatabaseLookup probeDb,
                           int startTimerMs) {
    // One collection window at a time: the start timer keeps ticking while
    // the modal window runs.
    auto open = std::make_shared<bool>(false);
    auto show = [&principal, mainDb = std::move(mainDb), probeDb = std::move(probeDb),
                 open](bool automatic) {
        // An empty lookup, or one that gives null, makes the command do nothing.
        db::Database* main = mainDb ? mainDb() : nullptr;
        if (*open || main == nullptr) {
            return;
        }
        *open = true;
        openColeta(principal, *main, probeDb ? probeDb() : nullptr, automatic);
        *open = false;
    };
    principal.setCommandHandler(QStringLiteral("mnuColeta"), [show] { show(false); });
    principal.setCommandHandler(QStringLiteral("mnuColAuto"), [show] { show(true); });

    // Parented to the main window, so it lives as long as the main window and ticks whether or not
    // a collection window is open.
    auto* start = new QTimer(&principal);
    start->setObjectName(QStringLiteral("timer_tcoletar"));
    start->setInterval(startTimerMs);
    QObject::connect(start, &QTimer::timeout, &principal, [show, open] {
        if (state().autoStart && !*open) {
            show(true);
        }
    });
    start->start();
}

} // namespace qv::collection
