#pragma once

#include "consultation/GridQuery.h"

#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace qv::db {
class Database;
}

namespace qv::consultation {

enum class ExportFormat {
    Text, // fixed-width columns, Windows-1252, CRLF (the file the Windows program wrote)
    Csv,  // UTF-8, a header row, RFC 4180 quoting
    Xlsx, // a workbook, one sheet per 1,048,575 rows
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Text;
    // Header row of CSV and XLSX (the grid's captions); empty gives the field names.
    QStringList headers;
    // Decimal separator of the numbers in text and CSV. With ',' the CSV
    // fields are separated by ';', as spreadsheets of such locales expect.
    char decimal = '.';
    // Rows to expect (for progress), -1 when not known.
    qint64 expectedRows = -1;
    // Called every few milliseconds with the rows written; false cancels.
    std::function<bool(qint64 done)> progress;
};

struct ExportResult {
    qint64 rows = 0;
    bool cancelled = false;
};

// Writes the rows of `query` (its fields in order, in key order) to `out`.
// A cancelled export keeps what was written. False on an engine or write
// error (engine error set).
bool exportRows(db::Database& db, const GridQuery& query, QIODevice& out,
                const ExportOptions& options, ExportResult* result);

// Column widths of the fixed-width text: text fields their size, memo 30,
// anything else 10, and a number column as wide as its widest value over the
// exported rows, so that no number is ever cut.
QList<int> textColumnWidths(db::Database& db, const GridQuery& query, bool* ok,
                            const std::function<bool()>& keepGoing = {});

} // namespace qv::consultation
