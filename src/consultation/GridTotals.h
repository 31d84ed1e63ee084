#pragma once

#include "consultation/GridQuery.h"

#include <QList>
#include <QString>

#include <functional>

namespace qv::db {
class Database;
}

namespace qv::consultation {

// Engine types a column total accepts.
bool isTotalizable(int fieldType);

// The total of one column over the query's rows, as one SQL aggregate (not a
// walk over the rows). For a table whose name holds "EVENTOS" the rows whose
// `Viagem` is true make the valid sum and the others the rest.
struct ColumnTotal {
    bool split = false;
    double sum = 0;  // every row (or the valid ones when split)
    double rest = 0; // split only
};
bool totalColumn(db::Database& db, const GridQuery& query, const QString& field, ColumnTotal* total,
                 const std::function<bool()>& keepGoing = {});

// The message the total shows: "Total de FIELD:" and the sum(s).
QString totalMessage(const QString& field, const ColumnTotal& total);

// Count, sum, minimum, maximum and mean of every numeric field of the query,
// in one aggregate statement.
struct ColumnSummary {
    QString field;
    int type = 0;
    qint64 count = 0;
    double sum = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
};
bool summarizeColumns(db::Database& db, const GridQuery& query, QList<ColumnSummary>* out,
                      const std::function<bool()>& keepGoing = {});

} // namespace qv::consultation
