#pragma once

#include "core/Messages.h"

#include <QTranslator>

#include <memory>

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

// Qt's own texts (the standard buttons Yes, No, Cancel of every box and
// dialog) in the program's language: Portuguese, or Spanish with the
// language offset 30000. Installed on the application; null when Qt's
// translations are not on this machine (the buttons stay in English).
std::unique_ptr<QTranslator> installStandardTexts(int languageOffset);

} // namespace qv
