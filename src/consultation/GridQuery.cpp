/*
 * Builds the SQL pieces of a GridQuery and resolves its fields against the database. addCondition,
 * addPeriod and addClient grow the condition and its bound values together, so each '?' keeps its
 * value in the same position. whereClause turns the condition into the text placed after the table
 * name. resolveFields maps the table and the requested field names to stored definitions,
 * optionally reusing a field list read before.
 */
#include "consultation/GridQuery.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/SqlValues.h"

namespace qv::consultation {

void GridQuery::addCondition(const QString& condition, const QVariantList& values) {
    where = where.isEmpty() ? condition : QStringLiteral("(%1) AND (%2)").arg(where, condition);
    params += values;
}

QString GridQuery::whereClause() const {
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
}

void addPeriod(GridQuery& query, const std::optional<QDateTime>& from,
               const std::optional<QDateTime>& to) {
    // Dates are stored as sortable ISO text, so the bounds compare as text.
    if (from) {
        // Both bounds are inclusive, and an absent bound adds no condition.
        query.addCondition(QStringLiteral("Data>=?"), {db::sql::dateText(*from)});
    }
    if (to) {
        query.addCondition(QStringLiteral("Data<=?"), {db::sql::dateText(*to)});
    }
}

void addClient(GridQuery& query, const QString& cliente) {
    query.addCondition(QStringLiteral("Cliente=?"), {cliente});
}

QString quoteName(const QString& name) {
    return db::sql::quote(name);
}

bool resolveFields(db::Database& db, const GridQuery& query, QString* table,
                   QList<db::FieldDef>* fields, QList<db::FieldDef>* known) {
    // The cache is reused only while *table, the stored name found on the previous call, still
    // matches the requested table ignoring case. Otherwise the name is looked up again and the
    // cache is emptied.
    if (known != nullptr && !known->isEmpty() &&
        table->compare(query.table, Qt::CaseInsensitive) == 0) {
        // Same table as before: its stored name and fields are known.
    } else {
        *table = db.realTableName(query.table);
        if (known != nullptr) {
            known->clear();
        }
    }
    // An empty stored name means the lookup found no such table.
    if (table->isEmpty()) {
        return db::setError(db::err::TableNotFound,
                            QStringLiteral("Table %1 not found").arg(query.table),
                            QStringLiteral("Grid"));
    }
    QList<db::FieldDef> read;
    if (known == nullptr || known->isEmpty()) {
        read = db.fieldsOf(*table);
        if (known != nullptr) {
            *known = read;
        }
    }
    const QList<db::FieldDef>& all = known != nullptr ? *known : read;
    if (query.fields.isEmpty()) {
        *fields = all;
        return true;
    }
    fields->clear();
    // Names match ignoring case and the first match wins. Output follows the order of
    // query.fields, a repeated name appears twice, and the first unknown name fails the whole
    // call.
    for (const QString& name : query.fields) {
        const db::FieldDef* found = nullptr;
        for (const db::FieldDef& f : all) {
            if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
                found = &f;
                break;
            }
        }
        if (found == nullptr) {
            return db::setError(db::err::ItemNotFound,
                                QStringLiteral("Field %1 not found").arg(name),
                                QStringLiteral("Grid"));
        }
        fields->append(*found);
    }
    return true;
}

} // namespace qv::consultation
