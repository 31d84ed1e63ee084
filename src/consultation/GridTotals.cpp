#include "consultation/GridTotals.h"

#include "consultation/GridValues.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"

#include <QLocale>

#include <sqlite3.h>

namespace qv::consultation {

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
    GridQuery q = query;
    q.fields = QStringList{field};
    if (!resolveFields(db, q, &table, &fields)) {
        return false;
    }
    const QString col = quoteName(fields.first().name);
    total->split = table.toUpper().contains(QStringLiteral("EVENTOS"));
    QString select = QStringLiteral("SUM(%1)").arg(col);
    if (total->split) {
        select = QStringLiteral("SUM(CASE WHEN Viagem THEN %1 END),"
                                "SUM(CASE WHEN Viagem THEN NULL ELSE %1 END)")
                     .arg(col);
    }
    Statement st(
        db.handle(),
        QStringLiteral("SELECT %1 FROM %2%3").arg(select, quoteName(table), query.whereClause()));
    if (!st.ok() || !st.bind(query.params)) {
        return sqliteFailure(db, sqlite3_errcode(db.handle()));
    }
    InterruptScope scope(db.handle(), &keepGoing);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        return sqliteFailure(db, rc);
    }
    total->sum = sqlite3_column_double(st.get(), 0);
    total->rest = total->split ? sqlite3_column_double(st.get(), 1) : 0.0;
    return true;
}

QString totalMessage(const QString& field, const ColumnTotal& total) {
    const QLocale locale;
    const auto n = [&](double v) { return locale.toString(v, 'f', 2); };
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
        if (f.type >= db::dbByte && f.type <= db::dbDouble) {
            const QString c = quoteName(f.name);
            select << QStringLiteral("COUNT(%1),TOTAL(%1),MIN(%1),MAX(%1),AVG(%1)").arg(c);
            out->append(ColumnSummary{f.name, f.type});
        }
    }
    if (select.isEmpty()) {
        return true;
    }
    Statement st(db.handle(), QStringLiteral("SELECT %1 FROM %2%3")
                                  .arg(select.join(u','), quoteName(table), query.whereClause()));
    if (!st.ok() || !st.bind(query.params)) {
        return sqliteFailure(db, sqlite3_errcode(db.handle()));
    }
    InterruptScope scope(db.handle(), &keepGoing);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        return sqliteFailure(db, rc);
    }
    for (int i = 0; i < out->size(); ++i) {
        ColumnSummary& s = (*out)[i];
        s.count = sqlite3_column_int64(st.get(), i * 5);
        s.sum = sqlite3_column_double(st.get(), i * 5 + 1);
        s.min = sqlite3_column_double(st.get(), i * 5 + 2);
        s.max = sqlite3_column_double(st.get(), i * 5 + 3);
        s.mean = sqlite3_column_double(st.get(), i * 5 + 4);
    }
    return true;
}

} // namespace qv::consultation
