#pragma once

#include "comm/StatusPanels.h"

#include <QHash>
#include <QStatusBar>

class QLabel;

namespace qv {

// The status bar of a communication window with the panels "stat", "prot" and
// "dhc", each a label named after its key (the programming, maintenance and
// gateway windows share it).
class StatusBarPanels : public QStatusBar, public StatusPanels {
    Q_OBJECT
public:
    explicit StatusBarPanels(QWidget* parent = nullptr);

    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override;
    void beep() override;

private:
    QHash<QString, QLabel*> m_panels;
};

} // namespace qv
