/*
 * Streams the rows of a GridQuery into a fixed-width Windows-1252 text file, a CSV file or an XLSX
 * workbook, with exportRows choosing by the options' format. Each format opens one cursor through
 * openSource, in the query's key order with the row id as the last key, and formats the rows one
 * at a time. Text and CSV collect bytes in a buffer that is written to the device once it reaches
 * 1 MiB. XLSX instead builds a workbook in a temporary directory and copies the finished file to
 * the device. The text format first makes a separate pass through textColumnWidths to size its
 * number columns. Every 256 rows the shared Pacer may call the progress callback, and a false
 * return stops the export while keeping the rows already written.
 */
#include "consultation/GridExport.h"

#include "consultation/GridValues.h"
#include "core/IniProfile.h"
#include "database/engine/Cursor.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace qv::consultation {

namespace {

const QString kSource = QStringLiteral("Grid");
// Null sorts first on every backend, as in a database file.
const QString kAscending = QStringLiteral(" ASC NULLS FIRST");
// The memo width serves twice: as the memo column's width and as the length memo text is cut to
// before it is padded.
constexpr int kMemoWidth = 30;
constexpr int kOtherWidth = 10;
// Text and CSV buffers go out once they hold at least this many bytes (1 MiB), and the XLSX copy
// reads the finished file in chunks of the same size.
constexpr qint64 kFlushBytes = 1 << 20;
// Rows of one sheet below the header row.
constexpr qint64 kSheetRows = 1048575;

// The progress call at most every 15 ms, so a cancel is seen well within a
// tenth of a second.
class Pacer {
public:
    explicit Pacer(const ExportOptions& o) : m_options(o) {}
    // The first call comes at once, the next ones 15 ms apart.
    bool keepGoing(qint64 done) {
        // Without a callback every call says go on. Otherwise the clock, restarted by the last
        // call that reached the callback, makes any call within 15 ms return true without asking.
        if (!m_options.progress || (m_clock.isValid() && m_clock.elapsed() < 15)) {
            return true;
        }
        // The clock restarts before the callback runs, so the next interval counts from this ask
        // and not from its return.
        m_clock.start();
        return m_options.progress(done);
    }

private:
    const ExportOptions& m_options;
    QElapsedTimer m_clock;
};

// "DD/MM/YYYYHH:MM:SS" (or without the time) from the stored ISO text.
QString textDate(const QString& iso, bool withTime) {
    // Text that is not ISO-shaped, meaning shorter than ten characters or without '-' at positions
    // 4 and 7, is returned unchanged.
    if (iso.size() < 10 || iso.at(4) != u'-' || iso.at(7) != u'-') {
        return iso;
    }
    QString s = iso.mid(8, 2) + u'/' + iso.mid(5, 2) + u'/' + iso.left(4);
    if (withTime) {
        // A date-only value still gets a zero time when the time is asked for, so every value of
        // such a column is 18 characters.
        s += iso.size() >= 19 ? iso.mid(11, 8) : QStringLiteral("00:00:00");
    }
    return s;
}

// Characters of a value as the text export writes it: a number is as wide as
// its formatted text, whatever the backend gave it as.
int textWidth(db::Cursor& c, int column, int fieldType) {
    switch (c.kind(column)) {
    case db::Cursor::Kind::Null:
        return 0;
    case db::Cursor::Kind::Text:
        // The length is in UTF-16 units of the decoded text, the same unit the justify calls of
        // exportText count in.
        return int(QString::fromUtf8(c.text(column)).size());
    default: {
        QByteArray b;
        appendNumber(b, c.real(column), fieldType);
        return int(b.size());
    }
    }
}

// A field needs quotes only when it holds the separator, a double quote, CR or LF; any other field
// is written bare.
bool needsQuotes(const char* p, int n, char sep) {
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == sep || c == '"' || c == '\n' || c == '\r') {
            return true;
        }
    }
    return false;
}

void appendCsvText(QByteArray& out, const char* p, int n, char sep) {
    if (!needsQuotes(p, n, sep)) {
        out.append(p, n);
        return;
    }
    // Example: a"b is written as "a""b", with each inner quote doubled and the whole field
    // enclosed in quotes.
    out.append('"');
    for (int i = 0; i < n; ++i) {
        if (p[i] == '"') {
            out.append('"');
        }
        out.append(p[i]);
    }
    out.append('"');
}

// Holds the table's stored name, the resolved field definitions in output order and the row
// cursor, which the unique_ptr owns and destroys along with the Source.
struct Source {
    QString table;
    QList<db::FieldDef> fields;
    std::unique_ptr<db::Cursor> rows;
};

bool openSource(db::Database& db, const GridQuery& query, Source* s) {
    if (!resolveFields(db, query, &s->table, &s->fields)) {
        return false;
    }
    QStringList cols;
    for (const db::FieldDef& f : s->fields) {
        cols << quoteName(f.name);
    }
    QStringList order;
    for (const QString& k : query.orderBy) {
        order << quoteName(k) + kAscending;
    }
    // The row id as the last key makes the order total, so rows with equal key values always come
    // out in the same order.
    order << QStringLiteral("rowid");
    // Field and table names are quoted, and the condition's values travel only as bound params.
    s->rows = db.openCursor(
        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
            .arg(cols.join(u','), quoteName(s->table), query.whereClause(), order.join(u',')),
        query.params, {}, kSource);
    return s->rows != nullptr;
}

bool writeOut(QIODevice& out, QByteArray& buf) {
    // The buffer is cleared even after a short write. A failed write sets the engine error from
    // the device's error text and returns that call's result.
    const bool ok = out.write(buf) == buf.size();
    buf.clear();
    return ok || db::setError(db::err::Unexpected, out.errorString(), QStringLiteral("Grid"));
}

enum class RowEnd { Next, Cancelled, Failed };

// After each written row: counts it, writes a full buffer out and, every
// 256 rows, asks whether to go on.
RowEnd endRow(QIODevice& out, QByteArray& buf, Pacer& pacer, ExportResult* result) {
    ++result->rows;
    if (buf.size() >= kFlushBytes && !writeOut(out, buf)) {
        return RowEnd::Failed;
    }
    // rows & 255 is zero on every 256th row (256, 512, …); the Pacer then limits the actual
    // callback to one call per 15 ms.
    if ((result->rows & 255) == 0 && !pacer.keepGoing(result->rows)) {
        result->cancelled = true;
        return RowEnd::Cancelled;
    }
    return RowEnd::Next;
}

// After the last row: writes what is left; true when the rows ended, the
// user cancelled, or (false) the engine's error when reading failed.
bool finishRows(QIODevice& out, QByteArray& buf, const db::Cursor& rows,
                const ExportResult& result) {
    // The remaining buffer is written even after a cancel, so a cancelled export keeps every
    // complete row and reports true.
    if (!writeOut(out, buf)) {
        return false;
    }
    return result.cancelled || !rows.failed();
}

QByteArray encode1252(const QString& line) {
    QByteArray bytes;
    // The whole line is encoded in one call when every character maps. Only otherwise is it redone
    // one character at a time, with '?' for each character that has no mapping.
    if (IniProfile::encode1252(line, &bytes)) {
        return bytes;
    }
    bytes.clear();
    for (const QChar c : line) {
        QByteArray one;
        bytes += IniProfile::encode1252(QString(c), &one) ? one : QByteArray("?");
    }
    return bytes;
}

bool exportText(db::Database& db, const GridQuery& query, QIODevice& out, const ExportOptions& o,
                ExportResult* result) {
    Pacer pacer(o);
    // The width pass reports 0 rows done, since nothing has been written yet.
    const std::function<bool()> keepGoing = [&] { return pacer.keepGoing(0); };
    bool ok = true;
    const QList<int> widths = textColumnWidths(db, query, &ok, keepGoing);
    if (!ok) {
        // A width pass stopped by the callback leaves the interrupted text as the last error. That
        // counts as a cancel and returns true with nothing written; any other error returns false.
        result->cancelled = db::lastError().description == db::interruptedText();
        return result->cancelled;
    }
    Source s;
    if (!openSource(db, query, &s)) {
        return false;
    }
    db::Cursor& c = *s.rows;
    const int n = int(s.fields.size());
    QByteArray buf;
    QString line;
    while (c.next()) {
        line.clear();
        for (int i = 0; i < n; ++i) {
            const db::FieldDef& f = s.fields.at(i);
            const int w = widths.at(i);
            const db::Cursor::Kind kind = c.kind(i);
            QString v;
            if (kind != db::Cursor::Kind::Null) {
                if (f.type == db::dbBoolean) {
                    v = c.real(i) != 0 ? QStringLiteral("True") : QStringLiteral("False");
                } else if (f.type <= db::dbDouble && kind != db::Cursor::Kind::Text) {
                    v = numberText(c.real(i), f.type, QChar(o.decimal));
                } else {
                    v = QString::fromUtf8(c.text(i));
                }
            }
            // Number columns are right-justified without truncation, because the width pass made
            // them wide enough for every value. Dates are not padded, and all other values are
            // left-justified and cut to the width.
            if (f.type <= db::dbDouble) {
                line += v.rightJustified(w, u' ', false);
            } else if (f.type == db::dbDate) {
                line += v.isEmpty() ? v : textDate(v, f.validationText.size() >= 11);
            } else {
                // Memo text is cut to 30 characters and its line breaks become spaces, so each row
                // stays a single CRLF-terminated line.
                if (f.type == db::dbMemo) {
                    v = v.left(kMemoWidth);
                    v.replace(u'\r', u' ').replace(u'\n', u' ');
                }
                line += v.leftJustified(w, u' ', true);
            }
        }
        line += QStringLiteral("\r\n");
        buf += encode1252(line);
        const RowEnd end = endRow(out, buf, pacer, result);
        if (end == RowEnd::Failed) {
            return false;
        }
        if (end == RowEnd::Cancelled) {
            break;
        }
    }
    return finishRows(out, buf, *s.rows, *result);
}

bool exportCsv(db::Database& db, const GridQuery& query, QIODevice& out, const ExportOptions& o,
               ExportResult* result) {
    Source s;
    if (!openSource(db, query, &s)) {
        return false;
    }
    Pacer pacer(o);
    // Example: with decimal ',' a value like 1,5 sits between ';' separators and needs no quotes;
    // with '.' the separator is ','.
    const char sep = o.decimal == ',' ? ';' : ',';
    const int n = int(s.fields.size());
    QByteArray buf;
    buf.reserve(kFlushBytes + 4096);
    for (int i = 0; i < n; ++i) {
        // A caption from options.headers is used for each column the list covers, and any column
        // past its end falls back to the field name.
        const QByteArray h =
            (i < o.headers.size() ? o.headers.at(i) : s.fields.at(i).name).toUtf8();
        if (i > 0) {
            buf.append(sep);
        }
        appendCsvText(buf, h.constData(), int(h.size()), sep);
    }
    buf.append("\r\n");
    std::vector<int> types;
    for (const db::FieldDef& f : s.fields) {
        types.push_back(f.type);
    }
    db::Cursor& c = *s.rows;
    using Kind = db::Cursor::Kind;
    while (c.next()) {
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                buf.append(sep);
            }
            const Kind kind = c.kind(i);
            const int t = types[size_t(i)];
            // A null leaves an empty field, because its separator was already appended.
            if (kind == Kind::Null) {
                continue;
            }
            if (t == db::dbBoolean) {
                buf.append(c.real(i) != 0 ? "True" : "False");
            } else if (t <= db::dbDouble && kind == Kind::Integer) {
                appendInteger(buf, c.integer(i));
            } else if (t <= db::dbDouble && kind == Kind::Real) {
                appendNumber(buf, c.real(i), t, o.decimal);
            } else {
                const QByteArrayView p = c.text(i);
                appendCsvText(buf, p.data(), int(p.size()), sep);
            }
        }
        buf.append("\r\n");
        const RowEnd end = endRow(out, buf, pacer, result);
        if (end == RowEnd::Failed) {
            return false;
        }
        if (end == RowEnd::Cancelled) {
            break;
        }
    }
    return finishRows(out, buf, *s.rows, *result);
}

bool xlsxFailure(lxw_error e) {
    return db::setError(db::err::Unexpected, QString::fromUtf8(lxw_strerror(e)),
                        QStringLiteral("Grid"));
}

bool exportXlsx(db::Database& db, const GridQuery& query, QIODevice& out, const ExportOptions& o,
                ExportResult* result) {
    Source s;
    if (!openSource(db, query, &s)) {
        return false;
    }
    // The library writes a named file; it is copied to `out` when complete.
    QTemporaryDir work;
    if (!work.isValid()) {
        return db::setError(db::err::Unexpected, work.errorString(), QStringLiteral("Grid"));
    }
    const QByteArray path = work.filePath(QStringLiteral("export.xlsx")).toLocal8Bit();
    const QByteArray tmp = work.path().toLocal8Bit();
    // Constant-memory mode makes the library keep only the current row, so rows must be written
    // whole and in order, as this loop does; its scratch files go into the same temporary
    // directory.
    lxw_workbook_options wo{};
    wo.constant_memory = LXW_TRUE;
    wo.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &wo);
    if (book == nullptr) {
        return db::setError(db::err::Unexpected, QStringLiteral("cannot create the workbook"),
                            QStringLiteral("Grid"));
    }
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd/mm/yyyy hh:mm:ss");
    const int n = int(s.fields.size());
    std::vector<QByteArray> headers;
    for (int i = 0; i < n; ++i) {
        headers.push_back((i < o.headers.size() ? o.headers.at(i) : s.fields.at(i).name).toUtf8());
    }
    Pacer pacer(o);
    lxw_worksheet* sheet = nullptr;
    lxw_row_t row = 0;
    db::Cursor& c = *s.rows;
    using Kind = db::Cursor::Kind;
    while (c.next()) {
        // A new sheet starts at the first row and whenever the index passes kSheetRows. Each sheet
        // holds its header in row 0 and data in rows 1 to 1,048,575.
        if (sheet == nullptr || row > lxw_row_t(kSheetRows)) {
            sheet = workbook_add_worksheet(book, nullptr);
            for (int i = 0; i < n; ++i) {
                worksheet_write_string(sheet, 0, lxw_col_t(i), headers[size_t(i)].constData(),
                                       nullptr);
            }
            row = 1;
        }
        for (int i = 0; i < n; ++i) {
            const Kind kind = c.kind(i);
            const int t = s.fields.at(i).type;
            if (kind == Kind::Null) {
                continue;
            }
            const lxw_col_t col = lxw_col_t(i);
            if (t == db::dbBoolean) {
                worksheet_write_boolean(sheet, row, col, c.real(i) != 0, nullptr);
            } else if (t <= db::dbDouble && kind != Kind::Text) {
                double v = c.real(i);
                if (t == db::dbSingle) {
                    // The single's own decimal text, not its binary expansion.
                    v = std::stod(numberText(v, t).toStdString());
                }
                worksheet_write_number(sheet, row, col, v, nullptr);
            } else {
                // Terminated for the library and for sscanf.
                const QByteArray text = c.text(i).toByteArray();
                const char* p = text.constData();
                // Only text of at least 19 characters with '-' at position 4 becomes a date cell.
                // sscanf fills year, month, day, hour and minute, and atof from position 17 reads
                // the seconds including any fraction; any other text is written as a string.
                if (t == db::dbDate && text.size() >= 19 && p[4] == '-') {
                    lxw_datetime dt{};
                    std::sscanf(p, "%d-%d-%d %d:%d", &dt.year, &dt.month, &dt.day, &dt.hour,
                                &dt.min);
                    dt.sec = std::atof(p + 17);
                    worksheet_write_datetime(sheet, row, col, &dt, dateFormat);
                } else {
                    worksheet_write_string(sheet, row, col, p, nullptr);
                }
            }
        }
        ++row;
        ++result->rows;
        if ((result->rows & 255) == 0 && !pacer.keepGoing(result->rows)) {
            result->cancelled = true;
            break;
        }
    }
    // With no rows the workbook still gets one sheet holding the header row.
    if (sheet == nullptr) {
        sheet = workbook_add_worksheet(book, nullptr);
        for (int i = 0; i < n; ++i) {
            worksheet_write_string(sheet, 0, lxw_col_t(i), headers[size_t(i)].constData(), nullptr);
        }
    }
    // Closing writes the file and frees the workbook. It happens before the cursor check, so every
    // later return path has already released it.
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) {
        return xlsxFailure(e);
    }
    // A read failure, unless the export was cancelled, returns false with the engine's error and
    // copies nothing to out.
    if (!result->cancelled && c.failed()) {
        return false;
    }
    QFile done(QString::fromLocal8Bit(path));
    if (!done.open(QIODevice::ReadOnly)) {
        return db::setError(db::err::Unexpected, done.errorString(), QStringLiteral("Grid"));
    }
    QByteArray chunk;
    // The file is copied in 1 MiB chunks; the temporary directory and its file are removed when
    // work goes out of scope.
    while (!(chunk = done.read(kFlushBytes)).isEmpty()) {
        if (!writeOut(out, chunk)) {
            return false;
        }
    }
    return true;
}

} // namespace

QList<int> textColumnWidths(db::Database& db, const GridQuery& query, bool* ok,
                            const std::function<bool()>& keepGoing) {
    QString table;
    QList<db::FieldDef> fields;
    QList<int> widths;
    *ok = resolveFields(db, query, &table, &fields);
    if (!*ok) {
        return widths;
    }
    QStringList measure;
    QList<int> measured;
    for (int i = 0; i < fields.size(); ++i) {
        const db::FieldDef& f = fields.at(i);
        // These defaults stay final for every column that is not measured below.
        widths << (f.type == db::dbText ? f.size : f.type == db::dbMemo ? kMemoWidth : kOtherWidth);
        // Bytes, 16-bit integers and yes/no always fit in ten characters.
        if (f.type >= db::dbLong && f.type <= db::dbDouble) {
            // Only long-to-double columns are read back, as the only types whose formatted text
            // can exceed ten characters.
            measure << quoteName(f.name);
            measured << i;
        }
    }
    if (measure.isEmpty()) {
        return widths;
    }
    // The query has no ORDER BY because the widest value does not depend on row order.
    const auto c =
        db.openCursor(QStringLiteral("SELECT %1 FROM %2%3")
                          .arg(measure.join(u','), quoteName(table), query.whereClause()),
                      query.params, keepGoing, kSource);
    if (c == nullptr) {
        *ok = false;
        return widths;
    }
    std::vector<int> types;
    for (const int i : std::as_const(measured)) {
        types.push_back(fields.at(i).type);
    }
    std::vector<int> widest(types.size(), 0);
    qint64 read = 0;
    while (c->next()) {
        for (size_t j = 0; j < types.size(); ++j) {
            widest[j] = std::max(widest[j], textWidth(*c, int(j), types[j]));
        }
        // Every 1024 rows the callback is asked. A false return stops the cursor, which then
        // reports interrupted and makes *ok false.
        if ((++read & 1023) == 0 && keepGoing && !keepGoing()) {
            c->stop();
        }
    }
    if (c->failed() || c->interrupted()) {
        *ok = false;
        return widths;
    }
    for (int j = 0; j < measured.size(); ++j) {
        const int i = measured.at(j);
        // Example: a Double column starts at 10, and if its longest formatted value is
        // -12345.678901 (13 characters) it becomes 13. A column never narrows below its default.
        widths[i] = std::max(widths.at(i), widest[size_t(j)]);
    }
    return widths;
}

bool exportRows(db::Database& db, const GridQuery& query, QIODevice& out,
                const ExportOptions& options, ExportResult* result) {
    *result = {};
    switch (options.format) {
    case ExportFormat::Text:
        return exportText(db, query, out, options, result);
    case ExportFormat::Csv:
        return exportCsv(db, query, out, options, result);
    case ExportFormat::Xlsx:
        return exportXlsx(db, query, out, options, result);
    }
    // Reached only for a format value outside the three enumerators.
    return false;
}

} // namespace qv::consultation
