#pragma once

#include "shell/Messages.h"

class QWidget;

namespace qv {

// Messages shown as QMessageBox, text questions as QInputDialog, over the
// active window.
class GuiMessages : public Messages {
public:
    MsgAnswer show(const QString& text, MsgButtons buttons, MsgIcon icon,
                   const QString& title) override;
    QString input(const QString& prompt, const QString& title, const QString& proposal) override;
};

} // namespace qv
