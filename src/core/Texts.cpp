/*
 * Keeps the numbered text table in one process-wide TextTable. The table is filled from a
 * tab-separated UTF-8 file, either explicitly by loadTextTable() or lazily through ensureLoaded()
 * on the first lookup. Each line holds an id, its Portuguese text and optionally its Spanish text,
 * which is stored at id + 30000. Texto() adds the offset set by setLanguageOffset() and falls back
 * to the plain id, while hasText() and rawText() look up the exact id.
 */
#include "core/Texts.h"

#include "core/Paths.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QTextStream>

namespace qv {

namespace {
// texts maps ids, with Spanish at +30000, to unescaped text. loaded stops ensureLoaded() from
// reading the file again, and offset is 0 or 30000.
struct TextTable {
    QHash<int, QString> texts;
    bool loaded = false;
    int offset = 0;
};

TextTable& table() {
    static TextTable t;
    return t;
}

// Turns \n, \t and \r into control characters and any other escaped character into itself, so a
// doubled backslash gives one. A backslash at the very end is kept as is.
QString unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            if (n == u'n') {
                out += u'\n';
            } else if (n == u't') {
                out += u'\t';
            } else if (n == u'r') {
                out += u'\r';
            } else {
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

void ensureLoaded() {
    TextTable& t = table();
    if (!t.loaded) {
        const QString path = shareFile(QStringLiteral("texts/texts.tsv"));
        QString error;
        if (!loadTextTable(path, &error)) {
            // Every caption and message would come out empty: say why once.
            qWarning("text table %s not loaded: %s", qPrintable(path), qPrintable(error));
        }
        // Marked loaded even when loading failed, so the file is tried, and the warning printed,
        // only once.
        t.loaded = true;
    }
}
} // namespace

bool loadTextTable(const QString& path, QString* error) {
    TextTable& t = table();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    // Lines are gathered into a fresh map that is swapped in only after the whole file is read. A
    // file that cannot be opened therefore leaves the previous table untouched.
    QHash<int, QString> texts;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const QStringList cols = line.split(u'\t');
        bool ok = false;
        const int id = cols.value(0).toInt(&ok);
        // Ids must lie in 0..29999 so that the Spanish copy at id + 30000 cannot collide. A bad
        // line is skipped and reported in error, yet the load still returns true.
        if (!ok || id < 0 || id >= 30000) {
            if (error) {
                *error = QStringLiteral("%1:%2: bad id").arg(path).arg(lineNo);
            }
            continue;
        }
        if (cols.size() > 1) {
            texts.insert(id, unescape(cols.at(1)));
        }
        // An empty Spanish column stores nothing, so Texto() falls back to the Portuguese text.
        if (cols.size() > 2 && !cols.at(2).isEmpty()) {
            texts.insert(id + 30000, unescape(cols.at(2)));
        }
    }
    t.texts = std::move(texts);
    t.loaded = true;
    return true;
}

QString Texto(int id) {
    ensureLoaded();
    const TextTable& t = table();
    // With offset 30000, id 12 is looked up as 30012 first and, if that is absent, as 12.
    const auto it = t.texts.constFind(id + t.offset);
    if (it != t.texts.cend()) {
        return *it;
    }
    return t.texts.value(id);
}

int languageOffset() {
    return table().offset;
}

void setLanguageOffset(int offset) {
    // Any value other than 30000 selects Portuguese (0).
    table().offset = offset == 30000 ? 30000 : 0;
}

int textTableSize() {
    ensureLoaded();
    return int(table().texts.size());
}

bool hasText(int id) {
    ensureLoaded();
    return table().texts.contains(id);
}

QString rawText(int id) {
    ensureLoaded();
    return table().texts.value(id);
}

} // namespace qv
