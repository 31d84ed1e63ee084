/*
 * Registers the menu handlers that open the programming and maintenance dialogs modally, then
 * resync the main toolbar. The database is looked up on each click, so nothing opens when the
 * lookup is empty or returns null.
 */
#include "programming/ui/OpenProgramming.h"

#include "programming/ui/frmManut.h"
#include "programming/ui/frmProg.h"
#include "shell/ui/InnerWindow.h"
#include "shell/ui/Principal.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace qv::programming {

namespace {

// A communication window is no inner window: the toolbar follows the inner
// window that is active again.
void restoreToolbar(Principal& principal) {
    QMdiSubWindow* sub = principal.mdiArea()->activeSubWindow();
    // The dynamic_cast gives null for a subwindow whose widget is not an InnerWindow, and then the
    // browsing state applies.
    const auto* inner = sub != nullptr ? dynamic_cast<InnerWindow*>(sub->widget()) : nullptr;
    principal.applyStateRule(inner != nullptr ? inner->vgSituacao() : StateBrowsing);
}

} // namespace

void installProgrammingCommands(Principal& principal, DatabaseLookup mainDb) {
    // The handlers keep a reference to principal, so it must outlive them.
    principal.setCommandHandler(QStringLiteral("mnuProg"), [&principal, mainDb] {
        if (db::Database* db = mainDb ? mainDb() : nullptr) {
            {
                frmProg window(*db, &principal);
                window.exec();
            }
            restoreToolbar(principal);
        }
    });
    principal.setCommandHandler(QStringLiteral("mnuManut"), [&principal, mainDb] {
        if (db::Database* db = mainDb ? mainDb() : nullptr) {
            {
                frmManut window(*db, &principal);
                window.exec();
            }
            restoreToolbar(principal);
        }
    });
}

} // namespace qv::programming
