#pragma once

#include "shell/Messages.h"

class QWidget;

namespace qv {

// Messages shown as QMessageBox over the active window.
class GuiMessages : public Messages {
public:
    MsgAnswer show(const QString& text, MsgButtons buttons, MsgIcon icon,
                   const QString& title) override;
};

} // namespace qv
