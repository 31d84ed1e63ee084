#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qv::db {
class Database;
struct FieldDef;
} // namespace qv::db

namespace qv::consultation {

// A filtered, ordered view of one table: what a grid shows, totals and
// exports. The condition holds "?" placeholders only; every value a user typed
// or an instrument sent travels in `params`, never in the SQL text.
struct GridQuery {
    QString table;
    QStringList fields;  // shown fields in order; empty means every field of the table
    QString where;       // SQL condition over the table, "" for every row
    QVariantList params; // values of the placeholders of `where`, in order
    QStringList orderBy; // ascending key fields; the row id is appended as the last key

    // Appends "cond" joined by " AND " with its bound values.
    void addCondition(const QString& condition, const QVariantList& values = {});
    // " WHERE ..." or "" for the statements built on this query.
    QString whereClause() const;
};

// The period filter of the consultation windows: `Data` from `from` to `to`
// (either may be absent) and, when given, the client code.
void addPeriod(GridQuery& query, const std::optional<QDateTime>& from,
               const std::optional<QDateTime>& to);
void addClient(GridQuery& query, const QString& cliente);

// The table's stored name and fields, in the order of `query.fields` (all
// fields when empty). False with the engine error set when the table or a
// field is unknown.
// `known`, when given and not empty, is the table's field list already read.
bool resolveFields(db::Database& db, const GridQuery& query, QString* table,
                   QList<db::FieldDef>* fields, QList<db::FieldDef>* known = nullptr);

// Identifier quoted for SQL.
QString quoteName(const QString& name);

} // namespace qv::consultation
