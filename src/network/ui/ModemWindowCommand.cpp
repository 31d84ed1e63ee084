/*
 * Registers the `mnuproggprs` command, which shows the inner `frmprggprs` window on the device
 * path of the `Serial` state value and enlarges it to a minimum size.
 */
#include "network/ui/ModemWindowCommand.h"

#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "network/ui/frmprggprs.h"
#include "shell/ui/Principal.h"

#include <QMdiSubWindow>

#include <algorithm>

namespace qv::network {

void installModemCommand(Principal& principal) {
    principal.setCommandHandler(QStringLiteral("mnuproggprs"), [&principal] {
        QMdiSubWindow* sub = principal.showInnerWindow(QStringLiteral("frmprggprs"), [] {
            return new frmprggprs(serialDevicePath(state().Serial));
        });
        if (sub != nullptr && sub->widget() != nullptr) {
            // 9400 x 6500 twips, or what the controls need.
            const QSize hint = sub->sizeHint();
            // Each side takes the larger of the hint and the minimum: a 500 x 600 hint gives 627 x
            // 600.
            sub->resize(std::max(hint.width(), 627), std::max(hint.height(), 433));
        }
    });
}

} // namespace qv::network
