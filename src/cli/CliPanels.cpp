/*
 * Keeps each panel's text, and when echo is on, prints status changes to standard error.
 */
#include "cli/CliPanels.h"

#include <QTextStream>

#include <utility>

namespace qv::cli {

CliPanels::CliPanels(bool echo, QString prefix) : m_echo(echo), m_prefix(std::move(prefix)) {}

void CliPanels::setPanel(const QString& key, const QString& text) {
    // A repeated or empty status is not printed, since it is compared with the stored text before
    // the store.
    if (m_echo && key == kPanelStatus && !text.isEmpty() && text != m_panels.value(key)) {
        QTextStream(stderr) << m_prefix << text << '\n';
    }
    m_panels[key] = text;
}

} // namespace qv::cli
