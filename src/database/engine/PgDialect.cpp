/*
 * Turns SQLite-style SQL into PostgreSQL SQL and builds schema names from database file paths.
 * translate first rewrites a leading INSERT OR REPLACE/IGNORE into a plain INSERT and keeps an ON
 * CONFLICT clause aside as a tail. It then copies the text left to right in one pass. String
 * literals, dollar-quoted bodies and comments pass through unchanged. Quoted or bracketed names
 * are lowercased into double quotes, ? placeholders become numbered $n parameters, and a few
 * keywords are rewritten; a stack of open parentheses marks FROM/JOIN subqueries that still need
 * an alias.
 */
#include "database/engine/PgDialect.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace qv::db::pg {

namespace {
// Conflict keys of the tables the engine writes with INSERT OR REPLACE.
QString conflictKey(const QString& table) {
    // Keys are lowercase and the lookup lowercases the table name. An unlisted table gives an
    // empty key, which makes translate fall back to ON CONFLICT DO NOTHING.
    static const QHash<QString, QString> keys = {
        {QStringLiteral("msysinfo"), QStringLiteral("name")},
        {QStringLiteral("msysobjects"), QStringLiteral("name")},
        {QStringLiteral("msysfields"), QStringLiteral("tablename,name")},
        {QStringLiteral("msysindexes"), QStringLiteral("tablename,name")},
        {QStringLiteral("msysqueries"), QStringLiteral("name")},
        {QStringLiteral("msysrelationships"), QStringLiteral("name")},
        {QStringLiteral("msysrelationshipfields"), QStringLiteral("relation,seq")},
    };
    return keys.value(table.toLower());
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Whether a name for the subquery that ended before `at` follows.
bool aliasFollows(const QString& sql, qsizetype at) {
    // Only the next token counts. A quoted or bracketed name, or any word that is not a clause
    // keyword (AS included), is taken as an alias. A comma, a parenthesis or the end of the text
    // is not.
    while (at < sql.size() && sql.at(at).isSpace()) {
        ++at;
    }
    if (at < sql.size() && (sql.at(at) == u'"' || sql.at(at) == u'[')) {
        return true;
    }
    qsizetype end = at;
    while (end < sql.size() && isWordChar(sql.at(end))) {
        ++end;
    }
    if (end == at) {
        return false;
    }
    static const QStringList clauses = {
        QStringLiteral("WHERE"), QStringLiteral("GROUP"),  QStringLiteral("ORDER"),
        QStringLiteral("LIMIT"), QStringLiteral("OFFSET"), QStringLiteral("JOIN"),
        QStringLiteral("INNER"), QStringLiteral("LEFT"),   QStringLiteral("RIGHT"),
        QStringLiteral("FULL"),  QStringLiteral("CROSS"),  QStringLiteral("NATURAL"),
        QStringLiteral("UNION"), QStringLiteral("EXCEPT"), QStringLiteral("INTERSECT"),
        QStringLiteral("ON"),    QStringLiteral("HAVING"), QStringLiteral("WINDOW"),
        QStringLiteral("FETCH"), QStringLiteral("FOR"),    QStringLiteral("USING")};
    return !clauses.contains(sql.mid(at, end - at).toUpper());
}

// Only double quotes are stripped, and doubled quotes inside become single ones; a bracketed name
// is returned unchanged.
QString unquoteName(QString name) {
    if (name.startsWith(u'"') && name.endsWith(u'"') && name.size() >= 2) {
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return name;
}
} // namespace

QString translate(const QString& input, int* parameters) {
    QString sql = input;
    QString tail;
    // Matches only when a parenthesized column list follows the table. Group 1 is the verb, group
    // 2 the table and group 3 the column list, which cannot contain parentheses. Without a list
    // the statement is left as it is.
    static const QRegularExpression orWord(
        QStringLiteral("^\\s*INSERT\\s+OR\\s+(REPLACE|IGNORE)\\s+INTO\\s+(\"(?:[^\"]|\"\")*\"|\\w+)"
                       "\\s*\\(([^)]*)\\)"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = orWord.match(sql); m.hasMatch()) {
        const bool replace =
            m.captured(1).compare(QLatin1String("REPLACE"), Qt::CaseInsensitive) == 0;
        const QString table = unquoteName(m.captured(2));
        const QString key = conflictKey(table);
        QStringList sets;
        // Every listed column outside the key gets col=EXCLUDED.col. For INSERT OR REPLACE INTO
        // msysinfo(name, value) the key is name, so the tail is " ON CONFLICT (name) DO UPDATE SET
        // value=EXCLUDED.value".
        const QStringList cols = m.captured(3).split(u',');
        const QStringList keyCols = key.split(u',');
        for (const QString& c : cols) {
            const QString name = unquoteName(c.trimmed()).toLower();
            if (!keyCols.contains(name)) {
                sets << QStringLiteral("%1=EXCLUDED.%1").arg(name);
            }
        }
        // Restarting at the table name drops the "OR REPLACE" or "OR IGNORE" words.
        sql = QStringLiteral("INSERT INTO ") + sql.mid(m.capturedStart(2));
        // IGNORE, an unlisted table, or a list made only of key columns all end in DO NOTHING.
        if (replace && !key.isEmpty() && !sets.isEmpty()) {
            tail = QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(key, sets.join(u','));
        } else {
            tail = QStringLiteral(" ON CONFLICT DO NOTHING");
        }
    }
    QString out;
    out.reserve(sql.size() + 16);
    // The largest parameter number seen; it is reported through `parameters`.
    int most = 0;
    QString lastWord;
    std::vector<bool> derived; // per open parenthesis: a subquery in FROM
    int subqueries = 0;
    qsizetype collateAt = -1; // where the last COLLATE began in `out`
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        // A doubled quote stays inside the literal. With no closing quote, everything to the end
        // is copied and i passes n, which ends the loop.
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == u'\'') {
                    if (j + 1 < n && sql.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // A tag holds only non-digit word characters, so "$1" is never taken as a tag. If the body
        // has no closing tag, the rest of the text is copied.
        if (c == u'$' && (i == 0 || !isWordChar(sql.at(i - 1)))) {
            // A dollar-quoted body (a function's) is copied as it stands.
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)) && !sql.at(j).isDigit()) {
                ++j;
            }
            if (j < n && sql.at(j) == u'$') {
                const QString tag = sql.mid(i, j + 1 - i);
                const qsizetype end = sql.indexOf(tag, j + 1);
                const qsizetype stop = end < 0 ? n : end + tag.size();
                out += sql.mid(i, stop - i);
                i = stop;
                continue;
            }
        }
        // Both quote styles come out as lowercased double-quoted names, e.g. [Order Date] gives
        // "order date". lastWord is cleared so a quoted name never counts as a keyword.
        if (c == u'"' || c == u'[') {
            const QChar close = c == u'"' ? u'"' : u']';
            QString name;
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == close) {
                    if (close == u'"' && j + 1 < n && sql.at(j + 1) == u'"') {
                        name += u'"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql.at(j);
                ++j;
            }
            out += u'"' + name.toLower().replace(u'"', QStringLiteral("\"\"")) + u'"';
            i = j + 1;
            lastWord.clear();
            continue;
        }
        // The comment is copied up to its newline; the newline itself then goes through the
        // ordinary path.
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype j = sql.indexOf(u'\n', i);
            out += sql.mid(i, j < 0 ? n - i : j - i);
            i = j < 0 ? n : j;
            continue;
        }
        // For example, "? ?5 ?" becomes "$1 $5 $6".
        if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isDigit()) {
                ++j;
            }
            // A bare "?" takes the number after the largest so far.
            const int number = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : most + 1;
            most = std::max(most, number);
            out += u'$' + QString::number(number);
            i = j;
            continue;
        }
        if (isWordChar(c) && !c.isDigit()) {
            qsizetype j = i;
            while (j < n && isWordChar(sql.at(j))) {
                ++j;
            }
            const QString word = sql.mid(i, j - i);
            const QString upper = word.toUpper();
            i = j;
            // lastWord survives spaces because only non-space punctuation clears it. Truncating to
            // collateAt removes "COLLATE NOCASE" together with the spaces before it.
            if (upper == QLatin1String("NOCASE") && lastWord == QLatin1String("COLLATE")) {
                out.truncate(collateAt);
                while (out.endsWith(u' ')) {
                    out.chop(1);
                }
                lastWord.clear();
                continue;
            }
            // BEGIN IMMEDIATE becomes BEGIN: the spaces are chopped and IMMEDIATE is never
            // written.
            if (upper == QLatin1String("IMMEDIATE") && lastWord == QLatin1String("BEGIN")) {
                while (out.endsWith(u' ')) {
                    out.chop(1);
                }
                lastWord.clear();
                continue;
            }
            // "IS" itself is not written here; the replacement text carries it. "a IS b" becomes
            // "a IS NOT DISTINCT FROM b", and "a IS NOT b" becomes "a IS DISTINCT FROM b". IS
            // NULL, TRUE, FALSE, DISTINCT and UNKNOWN are kept. A quote or parenthesis after IS
            // gives an empty word, so that case is rewritten too.
            if (upper == QLatin1String("IS")) {
                // SQLite's "a IS b" compares NULLs as equal values.
                qsizetype k = i;
                while (k < n && sql.at(k).isSpace()) {
                    ++k;
                }
                bool negated = false;
                qsizetype afterNot = k;
                if (sql.mid(k, 3).compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0 &&
                    (k + 3 >= n || !isWordChar(sql.at(k + 3)))) {
                    negated = true;
                    afterNot = k + 3;
                    while (afterNot < n && sql.at(afterNot).isSpace()) {
                        ++afterNot;
                    }
                }
                qsizetype e = afterNot;
                while (e < n && isWordChar(sql.at(e))) {
                    ++e;
                }
                const QString next = sql.mid(afterNot, e - afterNot).toUpper();
                static const QStringList kept = {
                    QStringLiteral("NULL"), QStringLiteral("TRUE"), QStringLiteral("FALSE"),
                    QStringLiteral("DISTINCT"), QStringLiteral("UNKNOWN")};
                if (afterNot < n && !kept.contains(next)) {
                    out += negated ? QStringLiteral("IS DISTINCT FROM ")
                                   : QStringLiteral("IS NOT DISTINCT FROM ");
                    i = afterNot;
                    lastWord.clear();
                    continue;
                }
            }
            // Set after the special cases, so the next '(' or word can see which keyword came
            // before it.
            lastWord = upper;
            if (upper == QLatin1String("COLLATE")) {
                collateAt = out.size();
            }
            if (upper == QLatin1String("IFNULL")) {
                out += QStringLiteral("COALESCE");
            } else if (upper == QLatin1String("TRUE")) {
                out += u'1';
            } else if (upper == QLatin1String("FALSE")) {
                out += u'0';
            } else {
                out += word;
            }
            continue;
        }
        // The token starts with a digit, and letters and dots are kept with it, e.g. 1.5e3, so its
        // letters are never treated as a word.
        if (isWordChar(c)) { // a number
            qsizetype j = i;
            while (j < n && (isWordChar(sql.at(j)) || sql.at(j) == u'.')) {
                ++j;
            }
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        // Every '(' pushes an entry so that each ')' pops its own. The entry is true only when
        // FROM or JOIN came just before and SELECT follows.
        if (c == u'(') {
            qsizetype k = i + 1;
            while (k < n && sql.at(k).isSpace()) {
                ++k;
            }
            derived.push_back(
                (lastWord == QLatin1String("FROM") || lastWord == QLatin1String("JOIN")) &&
                sql.mid(k, 6).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0);
        } else if (c == u')' && !derived.empty()) {
            const bool wasDerived = derived.back();
            derived.pop_back();
            // For example, "FROM (SELECT x FROM t) WHERE" gets ") AS qv_sub1". The numbers rise
            // within one translated statement.
            if (wasDerived && !aliasFollows(sql, i + 1)) {
                // The server wants a name for every subquery in FROM.
                out += c;
                out += QStringLiteral(" AS qv_sub%1").arg(++subqueries);
                ++i;
                lastWord.clear();
                continue;
            }
        }
        // Punctuation such as a comma breaks the link between a keyword and a later '('.
        if (!c.isSpace()) {
            lastWord.clear();
        }
        out += c;
        ++i;
    }
    if (parameters != nullptr) {
        *parameters = most;
    }
    // The ON CONFLICT tail goes after the whole translated statement, so it follows the VALUES
    // list. The tail itself is not translated.
    return out + tail;
}

// Uses the whole file name, extension included, lowercased after the prefix. For example, path
// "/x/Sales.db" with prefix "qv_" gives "qv_sales.db".
QString schemaOf(const QString& path, const QString& prefix) {
    return prefix + QFileInfo(path).fileName().toLower();
}

} // namespace qv::db::pg
