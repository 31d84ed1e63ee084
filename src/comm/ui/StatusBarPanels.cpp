/*
 * A QStatusBar holding one QLabel per panel key, each label found through m_panels by its key. The
 * status panel gets stretch factor 3 and each other panel 1, so the status panel takes the larger
 * share of the width.
 */
#include "comm/ui/StatusBarPanels.h"

#include <QApplication>
#include <QLabel>

namespace qv {

StatusBarPanels::StatusBarPanels(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (const QString& key : {kPanelStatus, kPanelProtocol, kPanelClock}) {
        auto* l = new QLabel(this);
        l->setObjectName(key);
        addWidget(l, key == kPanelStatus ? 3 : 1);
        m_panels.insert(key, l);
    }
}

void StatusBarPanels::setPanel(const QString& key, const QString& text) {
    // An unknown key is ignored by setPanel and gives empty text from panel().
    if (QLabel* l = m_panels.value(key)) {
        l->setText(text);
    }
}

QString StatusBarPanels::panel(const QString& key) const {
    const QLabel* l = m_panels.value(key);
    return l != nullptr ? l->text() : QString();
}

void StatusBarPanels::beep() {
    QApplication::beep();
}

} // namespace qv
