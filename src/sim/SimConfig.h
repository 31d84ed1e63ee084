#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qvsim {

// The simulator's configuration: an INI-like text with one section per line
// ("[link NAME]" or "[link:NAME]") and one section per instrument (any other
// name). Keys are case-insensitive, values trimmed; ";" and "#" start comments.
class SimConfig {
public:
    struct Section {
        QString name;
        bool isLink = false;
        QMap<QString, QString> keys; // lower-case keys
        QString value(const QString& key, const QString& fallback = {}) const {
            return keys.value(key, fallback);
        }
    };

    static std::optional<SimConfig> parse(const QString& text, QString* error);
    static std::optional<SimConfig> load(const QString& path, QString* error);

    // Applies "SECTION.KEY=VALUE" (sections are created as needed).
    bool apply(const QString& assignment, QString* error);

    const QList<Section>& sections() const { return m_sections; }
    QList<Section> links() const;
    QList<Section> instruments() const;

private:
    Section& section(const QString& header);

    QList<Section> m_sections;
};

} // namespace qvsim
