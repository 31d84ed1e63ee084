/*
 * Totals and summarizes numeric columns of a GridQuery with single aggregate SELECTs run through a
 * database cursor, and builds the message that shows a total. Both totalColumn and
 * summarizeColumns first resolve the query's table and fields with resolveFields, then reuse the
 * query's where clause and parameters. Either one returns false when the fields cannot be
 * resolved, the cursor cannot open or no row comes back.
 */
#include "consultation/GridTotals.h"

#include "core/Texts.h"
#include "database/engine/Cursor.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"

#include <QLocale>

namespace qv::consultation {

namespace {
const QString kSource = QStringLiteral("Grid");
}

// Only the listed engine type codes are accepted; every other code is refused.
bool isTotalizable(int t) {
    // Numbers, binary and the engine's wide number types; text, memo, dates and
    // yes/no are refused.
    switch (t) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 16:
    case 19:
    case 20:
    case 21:
        return true;
    default:
        return false;
    }
}

bool totalColumn(db::Database& db, const GridQuery& query, const QString& field, ColumnTotal* total,
                 const std::function<bool()>& keepGoing) {
    QString table;
    QList<db::FieldDef> fields;
    // A copy narrowed to this one field, so resolveFields checks and names only it.
    GridQuery q = query;
    q.fields = QStringList{field};
    if (!resolveFields(db, q, &table, &fields)) {
        return false;
    }
    const QString col = quoteName(fields.first().name);
    // The match ignores case, so a table named "tbEventos" is split.
    total->split = table.toUpper().contains(QStringLiteral("EVENTOS"));
    QString select = QStringLiteral("SUM(%1)").arg(col);
    if (total->split) {
        // Yes/no compared with zero reads the same on every backend.
        select = QStringLiteral("SUM(CASE WHEN Viagem<>0 THEN %1 END),"
                                "SUM(CASE WHEN Viagem<>0 THEN NULL ELSE %1 END)")
                     .arg(col);
    }
    const auto c = db.openCursor(
        QStringLiteral("SELECT %1 FROM %2%3").arg(select, quoteName(table), query.whereClause()),
        query.params, keepGoing, kSource);
    if (c == nullptr || !c->next()) {
        return false;
    }
    total->sum = c->real(0);
    // The rest stays 0 when the total is not split.
    total->rest = total->split ? c->real(1) : 0.0;
    return true;
}

QString totalMessage(const QString& field, const ColumnTotal& total) {
    const QLocale locale;
    const auto n = [&](double v) { return locale.toString(v, 'f', 2); };
    // Each figure shows two decimals in the default QLocale. Without a split the field name is
    // upper-cased; with a split it is kept as given, and Total is sum + rest.
    if (!total.split) {
        return Texto(9595) + field.toUpper() + QStringLiteral(":\n\n") + n(total.sum);
    }
    return Texto(9595) + field + QStringLiteral(":\n\n") + Texto(9600) + n(total.sum) +
           QStringLiteral("\nSobra  =") + n(total.rest) + QStringLiteral("\n\nTotal  =") +
           n(total.sum + total.rest) + u'\n';
}

bool summarizeColumns(db::Database& db, const GridQuery& query, QList<ColumnSummary>* out,
                      const std::function<bool()>& keepGoing) {
    QString table;
    QList<db::FieldDef> fields;
    if (!resolveFields(db, query, &table, &fields)) {
        return false;
    }
    out->clear();
    QStringList select;
    for (const db::FieldDef& f : fields) {
        // The range relies on the engine's type order from dbByte to dbDouble; other fields get no
        // summary and no entry in `out`.
        if (f.type >= db::dbByte && f.type <= db::dbDouble) {
            const QString c = quoteName(f.name);
            select
                << QStringLiteral("COUNT(%1),COALESCE(SUM(%1),0),MIN(%1),MAX(%1),AVG(%1)").arg(c);
            out->append(ColumnSummary{f.name, f.type});
        }
    }
    // When no field is numeric, `out` is left empty and no query is run.
    if (select.isEmpty()) {
        return true;
    }
    const auto c = db.openCursor(QStringLiteral("SELECT %1 FROM %2%3")
                                     .arg(select.join(u','), quoteName(table), query.whereClause()),
                                 query.params, keepGoing, kSource);
    if (c == nullptr || !c->next()) {
        return false;
    }
    for (int i = 0; i < out->size(); ++i) {
        ColumnSummary& s = (*out)[i];
        // Field i owns cursor columns i*5 to i*5+4, so the third field (i = 2) reads columns 10 to
        // 14.
        s.count = c->integer(i * 5);
        s.sum = c->real(i * 5 + 1);
        s.min = c->real(i * 5 + 2);
        s.max = c->real(i * 5 + 3);
        s.mean = c->real(i * 5 + 4);
    }
    return true;
}

} // namespace qv::consultation
