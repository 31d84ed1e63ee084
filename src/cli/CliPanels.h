#pragma once

#include "comm/StatusPanels.h"

#include <QHash>
#include <QString>

namespace qv::cli {

// The status bar of a headless "window": the panels are kept, so a failure
// can print what the bar would show; with echo, each new non-empty status
// also goes to standard error as a line, after the prefix.
class CliPanels : public StatusPanels {
public:
    explicit CliPanels(bool echo = false, QString prefix = {});

    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override { return m_panels.value(key); }
    void setPrefix(const QString& prefix) { m_prefix = prefix; }

private:
    QHash<QString, QString> m_panels;
    bool m_echo;
    QString m_prefix;
};

} // namespace qv::cli
