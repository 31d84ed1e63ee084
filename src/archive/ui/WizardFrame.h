#pragma once

#include <QString>

class QDialog;
class QLayout;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace qv::archive {

// The frame both wizards share: the pages in a stack above the buttons
// "<  &Anterior", "&Próximo  >" and "Cancelar".
struct WizardFrame {
    QStackedWidget* stack = nullptr;
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    QPushButton* cancel = nullptr;

    // Lays the frame out in `dialog`; the pages are added to `stack` after.
    static WizardFrame build(QDialog* dialog);
    // Adds a page holding `layout`.
    void addPage(QLayout* layout) const;
    static QString nextCaption();
};

} // namespace qv::archive
