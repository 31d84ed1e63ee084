/*
 * Builds the page stack and the Anterior, Próximo and Cancelar button row that both wizards share.
 * build() lays them into the dialog, and addPage() appends pages in order, so the first page added
 * is stack index 0.
 */
#include "archive/ui/WizardFrame.h"

#include "core/Texts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::archive {

WizardFrame WizardFrame::build(QDialog* dialog) {
    WizardFrame f;
    f.stack = new QStackedWidget(dialog);
    f.back = new QPushButton(Texto(215));
    f.next = new QPushButton(nextCaption());
    f.cancel = new QPushButton(QStringLiteral("Cancelar"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(f.back);
    buttons->addWidget(f.next);
    buttons->addWidget(f.cancel);
    // The layout given the dialog becomes its layout, and the dialog takes over the stack and
    // buttons added through it.
    auto* top = new QVBoxLayout(dialog);
    top->addWidget(f.stack);
    top->addLayout(buttons);
    return f;
}

void WizardFrame::addPage(QLayout* layout) const {
    auto* w = new QWidget;
    w->setLayout(layout);
    stack->addWidget(w);
}

QString WizardFrame::nextCaption() {
    return QStringLiteral("&Próximo  >");
}

} // namespace qv::archive
