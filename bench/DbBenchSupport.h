#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace qv::db {
class Recordset;
}

// Schema text of the shipped instrument database ("MOV.DEF"), and the same
// with one more field in `Medidas`.
QString movSchemaText();
QString movSchemaWithExtraField();
// Writes `text` to `path`; false on failure.
bool writeText(const QString& path, const QString& text);

// The measurement rows the insert benchmarks write: row i is dated 15 minutes
// after row i - 1 from `kBenchStart`, with ten measured values and the flags.
inline const QDateTime kBenchStart(QDate(2024, 1, 1), QTime(0, 0));
// The bound INSERT of those rows, and row i's values in its order.
QString measurementInsertSql();
QVariantList measurementRowValues(int i);
// Row i through a recordset already on a new row.
void setMeasurementRow(qv::db::Recordset& rs, int i);
