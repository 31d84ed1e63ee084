/*
 * Installs the handler of the online-supervision menu command. The handler shows frmOnLine
 * modally, with a shared flag blocking a second opening while one runs. After the window closes,
 * it reapplies the toolbar state of whichever inner window is active again.
 */
#include "online/ui/OpenOnLine.h"

#include "online/ui/frmOnLine.h"
#include "shell/ui/InnerWindow.h"
#include "shell/ui/Principal.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

namespace qv::online {

void installOnLineCommand(Principal& principal, DatabaseLookup mainDb, DatabaseLookup tablesDb) {
    // Held by shared pointer so the flag outlives this function and is shared by every copy of the
    // handler.
    auto open = std::make_shared<bool>(false);
    principal.setCommandHandler(
        QStringLiteral("mnuSupervisao"),
        [&principal, mainDb = std::move(mainDb), tablesDb = std::move(tablesDb), open] {
            db::Database* main = mainDb ? mainDb() : nullptr;
            // Nothing opens while a window is already up or when no main database is open.
            if (*open || main == nullptr) {
                return;
            }
            *open = true;
            {
                frmOnLine window(*main, tablesDb ? tablesDb() : nullptr, &principal);
                window.exec();
            }
            *open = false;
            // The toolbar follows the inner window that is active again.
            QMdiSubWindow* sub = principal.mdiArea()->activeSubWindow();
            const auto* inner =
                sub != nullptr ? dynamic_cast<InnerWindow*>(sub->widget()) : nullptr;
            principal.applyStateRule(inner != nullptr ? inner->vgSituacao() : StateBrowsing);
        });
}

} // namespace qv::online
