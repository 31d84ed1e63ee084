/*
 * Converts between instrument record values and row values: case-insensitive field lookup, a date
 * from six byte values and back, and the two-digit record code.
 */
#include "collection/CollectedRecord.h"

#include "comm/DeviceClock.h"

namespace qv::collection {

QVariant fieldValue(const FieldValues& fields, const QString& name) {
    for (const auto& [field, value] : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QDateTime recordDate(int day, int month, int year, int hour, int minute, int second) {
    // A bad component, such as month 13, makes the date invalid and returns a null QDateTime.
    const QDate date(instrumentYear(year), month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

QByteArray recordDateBytes(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    QByteArray out;
    // Each value is stored as one byte, with the year as year % 100, so 2024 is stored as 24.
    for (const int v : {d.day(), d.month(), d.year() % 100, t.hour(), t.minute(), t.second()}) {
        out.append(static_cast<char>(v));
    }
    return out;
}

QString recordCode(int code) {
    // Zero-padded to a width of two: 1 gives "01", and 123 stays "123".
    return QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
}

} // namespace qv::collection
