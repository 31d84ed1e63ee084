#pragma once

#include <QString>

namespace qv {

// The status bar of a communication window, addressed by panel key: "stat"
// (progress and errors), "prot" (protocol name), "dhc" (instrument clock).
// Windows implement it over their status bar; headless callers may log it.
class StatusPanels {
public:
    virtual ~StatusPanels() = default;
    virtual void setPanel(const QString& key, const QString& text) = 0;
    virtual QString panel(const QString& key) const = 0;
    virtual void beep() {}
};

// Panel keys.
inline const QString kPanelStatus = QStringLiteral("stat");
inline const QString kPanelProtocol = QStringLiteral("prot");
inline const QString kPanelClock = QStringLiteral("dhc");

} // namespace qv
