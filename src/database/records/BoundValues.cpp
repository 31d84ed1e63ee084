/*
 * Converts between field values and the text shown in bound inputs, according to the engine field
 * type. `textFromValue` and `valueFromText` are meant as a round trip for dates and numbers:
 * day-first dates with four-digit years, and decimal commas. `isBlankValue` is a type-based test
 * of whether a value counts as empty.
 */
#include "database/records/BoundValues.h"

#include "database/engine/FieldTypes.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace qv::records {

namespace {

QDateTime parseDate(const QString& text) {
    // Formats are tried in this order and the first valid parse wins, so the zero-padded forms are
    // preferred and "5/3/2024" falls through to "d/M/yyyy".
    static const QStringList formats = {
        QStringLiteral("dd/MM/yyyy HH:mm:ss"),
        QStringLiteral("dd/MM/yyyy HH:mm"),
        QStringLiteral("dd/MM/yyyy"),
        QStringLiteral("d/M/yyyy H:m:s"),
        QStringLiteral("d/M/yyyy H:m"),
        QStringLiteral("d/M/yyyy"),
        QStringLiteral("HH:mm:ss"),
        QStringLiteral("HH:mm"),
    };
    for (const QString& f : formats) {
        QDateTime d = QDateTime::fromString(text, f);
        // For time-only formats the time is parsed separately when the date-time parse fails. For
        // example, "14:30" gives 30/12/1899 14:30.
        if (!d.isValid() && f.startsWith(u'H')) {
            const QTime t = QTime::fromString(text, f);
            if (t.isValid()) {
                // A time alone is a date on the engine's day zero, as Jet kept it.
                d = QDateTime(QDate(1899, 12, 30), t);
            }
        }
        if (d.isValid()) {
            return d;
        }
    }
    return {};
}

} // namespace

QString textFromValue(const QVariant& value, int type) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (type) {
    case db::dbBoolean:
        // Booleans show as "T" or "F"; null shows as "" before this point, so a null boolean is
        // not shown as "F".
        return value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case db::dbDate: {
        const QDateTime d = value.toDateTime();
        if (!d.isValid()) {
            return value.toString();
        }
        // Midnight shows the date alone: 05/03/2024 00:00 gives "05/03/2024", and 05/03/2024
        // 08:15:00 gives "05/03/2024 08:15:00".
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                       : d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case db::dbSingle:
    case db::dbDouble:
    case db::dbCurrency: {
        // 15 significant digits with the point turned into a comma, so 1.5 shows as "1,5".
        QString s = QString::number(value.toDouble(), 'g', 15);
        s.replace(u'.', u',');
        return s;
    }
    default:
        return value.toString();
    }
}

QVariant valueFromText(const QString& text, int type, bool* ok) {
    *ok = true;
    const QString t = text.trimmed();
    switch (type) {
    case db::dbBoolean: {
        // True for "T", "Y", "S", "-1" or "TRUE" in any case; any other text, the empty text
        // included, gives false, never null, and *ok stays true.
        const QString u = t.toUpper();
        return QVariant(u == QLatin1String("T") || u == QLatin1String("Y") ||
                        u == QLatin1String("S") || u == QLatin1String("-1") ||
                        u == QLatin1String("TRUE"));
    }
    case db::dbDate: {
        if (t.isEmpty()) {
            return QVariant(); // null
        }
        const QDateTime d = parseDate(t);
        *ok = d.isValid();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case db::dbByte:
    case db::dbInteger:
    case db::dbLong:
    case db::dbCurrency:
    case db::dbSingle:
    case db::dbDouble: {
        if (t.isEmpty()) {
            return QVariant(); // null
        }
        // Blanks are removed, the comma becomes the point and a leading "+" is dropped: "+1 234,5"
        // reads as 1234.5. A thousands point, as in "1.234,5", leaves two points and fails.
        QString n = t;
        n.remove(u' ');
        n.replace(u',', u'.');
        if (n.startsWith(u'+')) {
            n.remove(0, 1);
        }
        bool good = false;
        const double d = n.toDouble(&good);
        *ok = good;
        if (!good) {
            return {};
        }
        // Integer types truncate toward zero, so "2,9" stores 2 and "-2,9" stores -2.
        if (type == db::dbByte || type == db::dbInteger || type == db::dbLong) {
            return QVariant(static_cast<qlonglong>(d));
        }
        return QVariant(d);
    }
    default:
        // Other types store the text as typed, untrimmed.
        return QVariant(text);
    }
}

bool isBlankValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().trimmed().isEmpty();
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QDateTime d = value.toDateTime();
        // Dates on or before 1 February 100 count as blank; an invalid date is blank too.
        return !d.isValid() || d.date() <= QDate(100, 2, 1);
    }
    case QMetaType::Bool:
        return !value.toBool();
    default: {
        // Any other type is blank only when it converts to the number 0; a value that does not
        // convert to a number is not blank.
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok && d == 0.0;
    }
    }
}

} // namespace qv::records
