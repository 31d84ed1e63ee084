/*
 * Converts values between the engine's field types and SQLite storage, and builds the SQL text for
 * columns. Names and text are quoted by doubling their quote characters; dates are stored as
 * "yyyy-MM-dd HH:mm:ss" text and read back through a list of accepted formats. On a write,
 * toStorage checks and normalises a caller's value for its field and bind() hands the result to a
 * statement; on a read, column() takes a result cell and fromStorage() turns it into the field's
 * caller-facing type. declaredType, typeFromDeclared, defaultLiteral and columnDefinition map
 * field definitions to and from column declarations.
 */
#include "database/engine/SqlValues.h"

#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"

#include <sqlite3.h>

#include <QDateTime>

#include <cmath>
#include <limits>

namespace qv::db::sql {

// Embedded double quotes are doubled, so the name a"b becomes "a""b" and stays one identifier.
QString quote(const QString& identifier) {
    QString s = identifier;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Single quotes are doubled the same way: O'Neil becomes 'O''Neil'.
QString literal(const QString& text) {
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// Seconds precision only; milliseconds are dropped. The first format in parseDate reads this text
// back.
QString dateText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseDate(const QString& text) {
    const QString t = text.trimmed();
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-dd HH:mm",    "yyyy-MM-dd",
                                          "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy"};
    // Formats are tried in order and the first valid parse wins; text matching none gives an
    // invalid QDateTime, which callers test with isValid().
    for (const char* f : formats) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            return dt;
        }
    }
    return {};
}

// Returns SQLite's result code for the bind. Null or invalid variants bind SQL NULL, bool binds 0
// or 1, and every integer kind goes through toLongLong. SQLITE_TRANSIENT makes SQLite copy the
// bytes, which is needed because each local QByteArray is destroyed when its case returns.
int bind(sqlite3_stmt* stmt, int index, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return sqlite3_bind_null(stmt, index);
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QDateTime: {
        const QByteArray t = dateText(v.toDateTime()).toUtf8();
        return sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDate: {
        const QByteArray t = dateText(v.toDate().startOfDay()).toUtf8();
        return sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    // Any type not listed, QString included, is bound as its UTF-8 toString() text.
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// Maps the cell's storage class to a QVariant; SQL NULL gives an invalid QVariant. The text
// pointer is taken before the byte count, so the count matches the UTF-8 text just fetched.
QVariant column(sqlite3_stmt* stmt, int index) {
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, index));
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(stmt, index)));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, index));
        return QVariant(QByteArray(p, sqlite3_column_bytes(stmt, index)));
    }
    default:
        return {};
    }
}

// Turns a stored cell into the caller's form by field type code. Numeric and date fields keep a
// text cell as text, since a column can hold text whatever its declared type.
QVariant fromStorage(int type, const QVariant& raw) {
    if (!raw.isValid() || raw.isNull()) {
        return {};
    }
    switch (type) {
    case dbBoolean:
        // Any nonzero number is true, so a stored 2 reads as true; text that does not convert
        // reads as 0 and so as false.
        return QVariant(raw.toDouble() != 0.0);
    case dbByte:
    case dbInteger:
    case dbLong:
        if (raw.typeId() == QMetaType::QString) {
            return raw;
        }
        return QVariant(int(raw.toLongLong()));
    case dbSingle:
        if (raw.typeId() == QMetaType::QString) {
            return raw;
        }
        // Rounded through float so a Single reads back at single precision: 0.1 comes back as
        // about 0.100000001.
        return QVariant(double(float(raw.toDouble())));
    case dbCurrency:
    case dbDouble:
        if (raw.typeId() == QMetaType::QString) {
            return raw;
        }
        return QVariant(raw.toDouble());
    case dbDate: {
        if (raw.typeId() == QMetaType::QString) {
            const QDateTime dt = parseDate(raw.toString());
            // Date text that no format accepts is returned unchanged rather than as null.
            return dt.isValid() ? QVariant(dt) : raw;
        }
        return raw;
    }
    case dbText:
    case dbMemo:
        return QVariant(raw.toString());
    default:
        return raw;
    }
}

namespace {
// Number of a caller's value, as the engine converts it: numbers as they are,
// texts by their numeric reading (failure when not a number).
bool numberOf(const QVariant& v, double* out) {
    if (v.typeId() == QMetaType::Bool) {
        *out = v.toBool() ? 1.0 : 0.0;
        return true;
    }
    // Text is read with a dot decimal first, then with commas turned into dots, so "1,5" gives
    // 1.5; "True" and "False" in any case give 1 and 0 only after both readings fail.
    if (v.typeId() == QMetaType::QString) {
        QString t = v.toString().trimmed();
        bool ok = false;
        *out = t.toDouble(&ok);
        if (!ok) {
            t.replace(u',', u'.');
            *out = t.toDouble(&ok);
        }
        if (!ok) {
            if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
                *out = 1;
                return true;
            }
            if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                *out = 0;
                return true;
            }
        }
        return ok;
    }
    // Other types use QVariant's own conversion and fail when it cannot give a number.
    bool ok = false;
    *out = v.toDouble(&ok);
    return ok;
}
} // namespace

// Returns the value to bind for the field and sets *error to 0 or an engine error code; on error
// the result is null. A null or invalid input is stored as null for every type, with no error.
QVariant toStorage(const FieldDef& field, const QVariant& v, int* error) {
    *error = 0;
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    double d = 0;
    switch (field.type) {
    case dbBoolean:
        if (!numberOf(v, &d)) {
            *error = err::ConversionError;
            return {};
        }
        return QVariant(qlonglong(d != 0.0 ? 1 : 0));
    case dbByte:
    case dbInteger:
    case dbLong: {
        if (!numberOf(v, &d)) {
            *error = err::ConversionError;
            return {};
        }
        const double r = std::nearbyint(d); // halves to even, as the engine rounds
        // Byte takes 0..255, Integer -32768..32767, Long the signed 32-bit range. The check runs
        // after rounding, so 255.4 rounds to 255 and fits, while 255.6 becomes 256 and gives
        // Overflow.
        const double lo = field.type == dbByte      ? 0
                          : field.type == dbInteger ? -32768
                                                    : double(std::numeric_limits<qint32>::min());
        const double hi = field.type == dbByte      ? 255
                          : field.type == dbInteger ? 32767
                                                    : double(std::numeric_limits<qint32>::max());
        if (r < lo || r > hi) {
            *error = err::Overflow;
            return {};
        }
        return QVariant(qlonglong(r));
    }
    case dbSingle:
        if (!numberOf(v, &d)) {
            *error = err::ConversionError;
            return {};
        }
        return QVariant(double(float(d)));
    case dbCurrency:
        if (!numberOf(v, &d)) {
            *error = err::ConversionError;
            return {};
        }
        // Currency keeps four decimals: 1.23456 scales to 12345.6, rounds to 12346 and is stored
        // as 1.2346.
        return QVariant(std::round(d * 10000.0) / 10000.0);
    case dbDouble:
        if (!numberOf(v, &d)) {
            *error = err::ConversionError;
            return {};
        }
        return QVariant(d);
    case dbDate: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime) {
            dt = v.toDateTime();
        } else if (v.typeId() == QMetaType::QDate) {
            dt = v.toDate().startOfDay();
        } else {
            dt = parseDate(v.toString());
        }
        if (!dt.isValid()) {
            *error = err::ConversionError;
            return {};
        }
        // Every accepted input form is normalised to dateText, so stored dates share one format.
        return QVariant(dateText(dt));
    }
    case dbText:
    case dbMemo: {
        // Datetimes become dateText and booleans "True" or "False". The limit counts UTF-16 units,
        // so "abcdef" in a Text field of size 5 gives FieldTooSmall; Memo, and Text of size 0,
        // have no limit.
        QString t = v.typeId() == QMetaType::QDateTime ? dateText(v.toDateTime()) : v.toString();
        if (v.typeId() == QMetaType::Bool) {
            t = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
        if (field.type == dbText && field.size > 0 && t.size() > field.size) {
            *error = err::FieldTooSmall;
            return {};
        }
        return QVariant(t);
    }
    case dbLongBinary:
        return QVariant(v.toByteArray());
    default:
        return v;
    }
}

// Text without a size is declared VARCHAR(255). typeFromDeclared maps each name returned here back
// to the type code it came from, with unknown codes coming back as Long Binary.
QString declaredType(const FieldDef& field) {
    switch (field.type) {
    case dbBoolean:
        return QStringLiteral("BOOLEAN");
    case dbByte:
        return QStringLiteral("TINYINT");
    case dbInteger:
        return QStringLiteral("SMALLINT");
    case dbLong:
        return QStringLiteral("INTEGER");
    case dbCurrency:
        return QStringLiteral("CURRENCY");
    case dbSingle:
        return QStringLiteral("REAL");
    case dbDouble:
        return QStringLiteral("DOUBLE");
    case dbDate:
        return QStringLiteral("DATETIME");
    case dbText:
        return QStringLiteral("VARCHAR(%1)").arg(field.size > 0 ? field.size : 255);
    case dbLongBinary:
        return QStringLiteral("BLOB");
    case dbMemo:
        return QStringLiteral("LONGTEXT");
    default:
        return QStringLiteral("BLOB");
    }
}

// Tests run in order and the first hit wins: "BIGINT" reaches the INT test and is Long, "NCHAR" is
// Text, exactly "TEXT" is Memo, an empty declaration is Long Binary, and a name matching nothing,
// such as NUMERIC, is Double.
int typeFromDeclared(const QString& declared) {
    const QString d = declared.trimmed().toUpper();
    if (d.startsWith(QLatin1String("BOOL")) || d == QLatin1String("BIT")) {
        return dbBoolean;
    }
    if (d == QLatin1String("TINYINT")) {
        return dbByte;
    }
    if (d == QLatin1String("SMALLINT")) {
        return dbInteger;
    }
    if (d == QLatin1String("CURRENCY") || d == QLatin1String("MONEY")) {
        return dbCurrency;
    }
    if (d == QLatin1String("REAL") || d == QLatin1String("FLOAT")) {
        return dbSingle;
    }
    if (d.contains(QLatin1String("DOUB"))) {
        return dbDouble;
    }
    if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME"))) {
        return dbDate;
    }
    if (d == QLatin1String("LONGTEXT") || d == QLatin1String("MEMO") ||
        d == QLatin1String("TEXT") || d.contains(QLatin1String("CLOB"))) {
        return dbMemo;
    }
    if (d.contains(QLatin1String("CHAR"))) {
        return dbText;
    }
    if (d.contains(QLatin1String("INT"))) {
        return dbLong;
    }
    if (d.contains(QLatin1String("BLOB")) || d.isEmpty()) {
        return dbLongBinary;
    }
    return dbDouble;
}

// Turns the engine-notation default into SQL. True and False become 1 and 0, a double-quoted value
// becomes a single-quoted literal (the quoted abc gives 'abc'), a number stays as written, and
// anything else is quoted as text. An empty default means none, returned as an empty string.
QString defaultLiteral(const FieldDef& field) {
    const QString v = field.defaultValue.trimmed();
    if (v.isEmpty()) {
        return {};
    }
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("0");
    }
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("1");
    }
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) {
        return literal(v.mid(1, v.size() - 2));
    }
    bool ok = false;
    v.toDouble(&ok);
    if (ok) {
        return v;
    }
    return literal(v);
}

// Builds one column of a CREATE TABLE: quoted name, declared type, NOCASE collation for text
// types, the default, and for sized Text a CHECK on length so SQLite enforces the limit on every
// insert and update, including ones that bypass toStorage.
QString columnDefinition(const FieldDef& field) {
    QString s = quote(field.name) + u' ' + declaredType(field);
    if (isTextType(field.type)) {
        s += QStringLiteral(" COLLATE NOCASE");
    }
    // A counter is numbered by a trigger when inserted without a value, so it
    // must not get a stored default.
    const QString def =
        (field.attributes & dbAutoIncrField) != 0 ? QString() : defaultLiteral(field);
    if (!def.isEmpty()) {
        s += QStringLiteral(" DEFAULT ") + def;
    }
    if (field.type == dbText && field.size > 0) {
        s += QStringLiteral(" CONSTRAINT qv_len CHECK(length(%1)<=%2)")
                 .arg(quote(field.name))
                 .arg(field.size);
    }
    return s;
}

} // namespace qv::db::sql
