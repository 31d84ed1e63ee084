#pragma once

#include "database/engine/SchemaObjects.h"

#include <QString>
#include <QVariant>

struct sqlite3_stmt;

namespace qv::db::sql {

// Identifier in double quotes, inner quotes doubled.
QString quote(const QString& identifier);
// Text literal in single quotes.
QString literal(const QString& text);

// Dates are stored as "YYYY-MM-DD HH:MM:SS".
QString dateText(const QDateTime& dt);
QDateTime parseDate(const QString& text); // invalid when not a date

// Binds a caller's value (QString, numbers, bool, dates, QByteArray, null).
int bind(sqlite3_stmt* stmt, int index, const QVariant& v);
// Raw column value (text, integer, double, blob or null).
QVariant column(sqlite3_stmt* stmt, int index);

// A stored value as the caller sees it for a field type (dates as QDateTime,
// yes/no as bool, single rounded to float precision).
QVariant fromStorage(int type, const QVariant& raw);
// A caller's value converted for storage in a field; sets `error` to the
// engine number (3421 conversion, 3349 overflow, 3163 text too long) on failure.
QVariant toStorage(const FieldDef& field, const QVariant& v, int* error);

// Declared column type for an engine type, and back.
QString declaredType(const FieldDef& field);
int typeFromDeclared(const QString& declared);
// SQL of a column definition ("name" TYPE COLLATE ... DEFAULT ... CHECK ...).
QString columnDefinition(const FieldDef& field);
// SQL literal of an engine default value ("0", "False", "\"\""); empty for none.
QString defaultLiteral(const FieldDef& field);

} // namespace qv::db::sql
