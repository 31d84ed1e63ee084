/*
 * Tries fixed day-first and ISO formats in order: first those with a time, then date-only ones at
 * midnight, finally the two-digit-year forms; the first valid parse wins, and trimmed empty text
 * gives a null QVariant.
 */
#include "database/files/DataOuNulo.h"

#include <QDateTime>
#include <QStringList>

namespace qv::dbfiles {

QVariant DataOuNulo(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    static const QStringList withTime{
        QStringLiteral("d/M/yyyy H:m:s"), QStringLiteral("d/M/yyyy H:m"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm")};
    for (const QString& f : withTime) {
        const QDateTime dt = QDateTime::fromString(t, f);
        if (dt.isValid()) {
            return dt;
        }
    }
    static const QStringList dateOnly{QStringLiteral("d/M/yyyy"), QStringLiteral("yyyy-MM-dd")};
    for (const QString& f : dateOnly) {
        const QDate d = QDate::fromString(t, f);
        if (d.isValid()) {
            return QDateTime(d, QTime(0, 0));
        }
    }
    // Two-digit years: 30-99 are 1930-1999, 00-29 are 2000-2029.
    for (const QString& f : {QStringLiteral("d/M/yy H:m:s"), QStringLiteral("d/M/yy")}) {
        // A date-only text fails as a date-time, so the QDate parse covers it at midnight.
        QDateTime dt = QDateTime::fromString(t, f);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(t, f);
            if (!d.isValid()) {
                continue;
            }
            dt = QDateTime(d, QTime(0, 0));
        }
        // Only the last two digits of the parsed year count, so whatever century the parser picked
        // is replaced: "5/3/45" becomes 5 March 1945 and "5/3/07" 5 March 2007.
        const int yy = dt.date().year() % 100;
        const int year = yy >= 30 ? 1900 + yy : 2000 + yy;
        return QDateTime(QDate(year, dt.date().month(), dt.date().day()), dt.time());
    }
    return {};
}

} // namespace qv::dbfiles
