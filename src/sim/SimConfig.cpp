/*
 * Parses the simulator's INI-like configuration into sections kept in order of first appearance,
 * and lets single SECTION.KEY=VALUE assignments be added afterwards. parse walks the text line by
 * line, keeping a pointer to the section the last header opened. section() finds or appends a
 * section, so a repeated header merges into the earlier one and a repeated key takes the later
 * value. splitHeader tells link headers from instrument headers, and links() and instruments()
 * return copies split on that flag.
 */
#include "sim/SimConfig.h"

#include <QFile>
#include <QRegularExpression>

namespace qvsim {

namespace {

// "link bus1", "link:bus1" and "LINK  bus1" all name the line "bus1".
bool splitHeader(const QString& header, QString* name) {
    // The name after "link" needs blanks or a colon in between, so "linkbus" stays an instrument
    // name.
    static const QRegularExpression link(QStringLiteral("^link[\\s:]+(\\S.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = link.match(header.trimmed());
    *name = m.hasMatch() ? m.captured(1).trimmed() : header.trimmed();
    return m.hasMatch();
}

} // namespace

// Lookup matches both name and kind, so "[link bus1]" and "[bus1]" are different sections.
SimConfig::Section& SimConfig::section(const QString& header) {
    QString name;
    const bool isLink = splitHeader(header, &name);
    for (Section& s : m_sections) {
        if (s.isLink == isLink && s.name == name) {
            return s;
        }
    }
    m_sections.append({name, isLink, {}});
    return m_sections.last();
}

std::optional<SimConfig> SimConfig::parse(const QString& text, QString* error) {
    SimConfig config;
    Section* current = nullptr;
    int lineNumber = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // The header needs at least one character before "]": "[]" fails while "[a]" passes,
            // and text after "]" is ignored.
            if (close < 2) {
                if (error) {
                    *error = QStringLiteral("line %1: bad section header").arg(lineNumber);
                }
                return std::nullopt;
            }
            current = &config.section(line.mid(1, close - 1));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=", a line with an empty key and any key before the first header are
        // errors; line numbers count every line, blank or comment.
        if (eq < 1 || !current) {
            if (error) {
                *error = QStringLiteral("line %1: expected key = value inside a section")
                             .arg(lineNumber);
            }
            return std::nullopt;
        }
        QString value = line.mid(eq + 1);
        // A comment after a value starts with a blank and ";".
        const qsizetype comment = value.indexOf(QLatin1String(" ;"));
        if (comment >= 0) {
            value.truncate(comment);
        }
        current->keys.insert(line.left(eq).trimmed().toLower(), value.trimmed());
    }
    return config;
}

std::optional<SimConfig> SimConfig::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        }
        return std::nullopt;
    }
    return parse(QString::fromUtf8(f.readAll()), error);
}

bool SimConfig::apply(const QString& assignment, QString* error) {
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    // The section ends at the first dot before "=": "meter1.faults = cut:3" sets key faults of
    // section meter1. A leading dot, or no dot at all, is refused.
    const qsizetype dot = assignment.left(eq).indexOf(QLatin1Char('.'));
    if (eq < 0 || dot < 1) {
        if (error) {
            *error = QStringLiteral("\"%1\" is not SECTION.KEY=VALUE").arg(assignment);
        }
        return false;
    }
    // The section text goes through the same header rules, so "link bus1.speed=3" creates or
    // updates the link bus1.
    Section& s = section(assignment.left(dot));
    s.keys.insert(assignment.mid(dot + 1, eq - dot - 1).trimmed().toLower(),
                  assignment.mid(eq + 1).trimmed());
    return true;
}

QList<SimConfig::Section> SimConfig::links() const {
    QList<Section> out;
    for (const Section& s : m_sections) {
        if (s.isLink) {
            out.append(s);
        }
    }
    return out;
}

QList<SimConfig::Section> SimConfig::instruments() const {
    QList<Section> out;
    for (const Section& s : m_sections) {
        if (!s.isLink) {
            out.append(s);
        }
    }
    return out;
}

} // namespace qvsim
