/*
 * Makes a server reached through libpq behave like the file backend behind the engine's
 * Connection, Statement and Cursor interfaces. PgConnection runs session setup at connect, caches
 * one server-side prepared PgStatement per SQL text, and wraps each non-control statement run
 * inside a transaction in a savepoint, so a failure leaves the transaction usable. PgStatement
 * binds values as text or binary, re-prepares when a fraction meets an integer parameter, and
 * fetches a whole result per run. PgCursor reads a held server cursor in batches. Failures are
 * recorded by noteFailure, and fail maps them onto engine error numbers.
 */
#include "database/engine/PgConnection.h"

#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/PgDialect.h"
#include "database/engine/ServerDisplay.h"
#include "database/engine/SqlValues.h"

#include <libpq-fe.h>

#include <QDateTime>
#include <QRegularExpression>

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <vector>

namespace qv::db {

namespace {
// Type numbers of the server's built-in types the engine reads.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

// Embedded double quotes are doubled: a"b becomes "a""b", so any name is one quoted identifier.
QString quoteName(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Statements that steer transactions run unguarded: a savepoint around them
// would be meaningless or wrong.
bool isControl(const QString& sql) {
    // Anchored and case-insensitive: "  commit" matches, while "SELECT 1; COMMIT" and "ENDED" do
    // not, since the keyword must open the text and end at a word boundary.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|END|START)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// Renders a bound value in the server's text format: booleans as 1 or 0, integers in decimal,
// floating values with 17 significant digits so a double keeps its exact value, dates through
// sql::dateText (a QDate at midnight), and anything else as its UTF-8 string form.
QByteArray textOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "1" : "0";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        return sql::dateText(v.toDateTime()).toUtf8();
    case QMetaType::QDate:
        return sql::dateText(v.toDate().startOfDay()).toUtf8();
    default:
        return v.toString().toUtf8();
    }
}

// Turns one text-format result cell into a variant: NULL gives an invalid variant, bool gives 1 or
// 0, every integer width gives qlonglong, float and numeric give double, bytea gives raw bytes,
// and every other type stays UTF-8 text.
QVariant valueOf(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col) != 0) {
        return {};
    }
    const char* p = PQgetvalue(r, row, col);
    const int len = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
    case kBool:
        return QVariant(qlonglong(p[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
        return QVariant(QByteArray::fromRawData(p, len).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray::fromRawData(p, len).toDouble());
    case kBytea: {
        size_t n = 0;
        // In text format bytea arrives escaped; PQunescapeBytea allocates the raw copy, which is
        // freed once QByteArray has copied it.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &n);
        QByteArray b(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return QVariant(b);
    }
    default:
        return QVariant(QString::fromUtf8(p, len));
    }
}

// Bool and int2 give SMALLINT, int4 and int8 INTEGER, floating and numeric DOUBLE, bytea BLOB, and
// every other type, citext included, LONGTEXT.
QString declaredOf(Oid type) {
    switch (type) {
    case kBool:
    case kInt2:
        return QStringLiteral("SMALLINT");
    case kInt4:
    case kInt8:
        return QStringLiteral("INTEGER");
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QStringLiteral("DOUBLE");
    case kBytea:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("LONGTEXT");
    }
}

// The catalogue tables keep their mixed-case names in the engine's lists.
QString catalogueName(const QString& folded) {
    static const QStringList names = {
        QStringLiteral("MSysInfo"),          QStringLiteral("MSysObjects"),
        QStringLiteral("MSysFields"),        QStringLiteral("MSysIndexes"),
        QStringLiteral("MSysRelationships"), QStringLiteral("MSysRelationshipFields"),
        QStringLiteral("MSysQueries")};
    // Case-insensitive match: "msysobjects" comes back as "MSysObjects"; any other name is
    // returned unchanged.
    for (const QString& n : names) {
        if (n.compare(folded, Qt::CaseInsensitive) == 0) {
            return n;
        }
    }
    return folded;
}

// Lets Result own a PGresult and PQclear it on scope exit, so early returns leak nothing.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

bool succeeded(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}
} // namespace

// One server-side prepared statement, owned and cached by its connection. It keeps each parameter
// as bytes with null and binary flags, maps the visible result columns onto the server's result
// columns, and holds the whole result of the last run with a row index that step advances.
class PgStatement : public Statement {
public:
    PgStatement(PgConnection* conn, QString sql, QString name)
        : m_conn(conn), m_sql(std::move(sql)), m_name(std::move(name)) {
        static const QRegularExpression rowidFirst(QStringLiteral("^\\s*SELECT\\s+rowid\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
        // A query selecting rowid first keeps that column visible; an insert ending in " RETURNING
        // rowid" reports the new id instead of rows; control statements skip the savepoint guard.
        m_keepRowid = rowidFirst.match(m_sql).hasMatch();
        m_returnsRowid = m_sql.endsWith(QLatin1String(" RETURNING rowid"));
        m_control = isControl(m_sql);
    }
    ~PgStatement() override = default;

    // Prepares on the server and reads what the statement takes and gives.
    // `types` fixes the type of some parameters (0: the server infers it).
    bool prepareOnServer(const std::vector<Oid>& types = {}) {
        // Translated into the server dialect first; the prepare is guarded, so a failed prepare
        // inside a transaction leaves it usable.
        const QByteArray text = pg::translate(m_sql).toUtf8();
        const QByteArray name = m_name.toUtf8();
        PGconn* c = m_conn->handle();
        Result r(guarded([&] {
            return PQprepare(c, name.constData(), text.constData(), int(types.size()),
                             types.empty() ? nullptr : types.data());
        }));
        if (!succeeded(r.get())) {
            return false;
        }
        // Describing the prepared statement yields the parameter count, the types the server
        // inferred and the result columns, without running it.
        Result d(PQdescribePrepared(c, name.constData()));
        if (!succeeded(d.get())) {
            m_conn->noteFailure(d.get());
            return false;
        }
        m_params = PQnparams(d.get());
        // Preparing again discards every bound value; widenParameters saves and restores them
        // around this.
        m_values.assign(size_t(m_params), QByteArray());
        m_null.assign(size_t(m_params), true);
        m_binary.assign(size_t(m_params), false);
        m_fixedTypes = types;
        m_paramTypes.clear();
        m_widen.assign(size_t(m_params), false);
        for (int i = 0; i < m_params; ++i) {
            m_paramTypes.push_back(PQparamtype(d.get(), i));
        }
        m_columns.clear();
        m_names.clear();
        m_tables.clear();
        m_tableColumns.clear();
        m_types.clear();
        for (int i = 0; i < PQnfields(d.get()); ++i) {
            const QString fname = QString::fromUtf8(PQfname(d.get(), i));
            const Oid table = PQftable(d.get(), i);
            // A rowid column that comes straight from a table is hidden unless the query asked for
            // rowid first and this is column 0; for "SELECT * FROM t" the visible indexes skip it,
            // and m_columns maps each visible index to its server column.
            if (table != InvalidOid && fname == QLatin1String("rowid") &&
                !(m_keepRowid && i == 0)) {
                continue; // the hidden row id, as `SELECT *` brings it
            }
            m_columns.push_back(i);
            m_names << fname;
            m_tables.push_back(table);
            m_tableColumns.push_back(PQftablecol(d.get(), i));
            m_types.push_back(PQftype(d.get(), i));
        }
        return true;
    }

    int parameterCount() override { return m_params; }
    void bind(int index, const QVariant& value) override {
        // Indexes are 1-based; an out-of-range index is ignored.
        if (index < 1 || index > m_params) {
            return;
        }
        const size_t i = size_t(index - 1);
        // An invalid or null variant binds SQL NULL; a QByteArray goes in binary format as raw
        // bytes, and every other value as text through textOf.
        m_null[i] = !value.isValid() || value.isNull();
        m_binary[i] = value.typeId() == QMetaType::QByteArray;
        m_values[i] =
            m_null[i] ? QByteArray() : (m_binary[i] ? value.toByteArray() : textOf(value));
        // The server typed this parameter after the integer column it meets;
        // a fraction compares as it does on a file once it is numeric.
        const Oid t = m_paramTypes.at(i);
        // Example: 2.5 meeting an int4 parameter is marked for widening, and run prepares it again
        // as numeric; 3.0 equals its floor and is bound as it is.
        const bool fraction =
            (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) &&
            !m_null[i] && value.toDouble() != std::floor(value.toDouble());
        m_widen[i] = fraction && (t == kInt2 || t == kInt4 || t == kInt8);
    }
    Step step() override {
        // The first step after a bind or reset runs the statement and fetches every row at once;
        // later steps only advance m_row over the held result.
        if (!m_result) {
            if (!run()) {
                return Step::Error;
            }
            m_row = -1;
            // The first returned id goes to the connection and the step reports Done at once, with
            // m_row at the row count so column() returns nothing.
            if (m_returnsRowid) {
                if (PQntuples(m_result.get()) > 0) {
                    m_conn->noteRowid(QByteArray(PQgetvalue(m_result.get(), 0, 0)).toLongLong());
                }
                m_row = PQntuples(m_result.get());
                return Step::Done;
            }
        }
        ++m_row;
        return m_row < PQntuples(m_result.get()) ? Step::Row : Step::Done;
    }
    // The next step then runs again; every parameter is marked NULL, so values must be bound again
    // before stepping.
    void reset() override {
        m_result.reset();
        std::fill(m_null.begin(), m_null.end(), true);
    }
    void finish() { m_result.reset(); }
    int columnCount() override { return int(m_columns.size()); }
    // Gives an invalid variant before the first Row step, after Done, or for an index outside the
    // visible columns.
    QVariant column(int index) override {
        if (!m_result || m_row < 0 || m_row >= PQntuples(m_result.get()) || index < 0 ||
            index >= int(m_columns.size())) {
            return {};
        }
        return valueOf(m_result.get(), m_row, m_columns.at(size_t(index)));
    }
    QString columnName(int index) override { return m_names.value(index); }
    // A computed column has no source table (InvalidOid) and gives an empty name; otherwise the
    // connection resolves and caches the pair, the table used here and the column in columnOrigin.
    QString columnTable(int index) override {
        if (index < 0 || index >= int(m_tables.size()) ||
            m_tables.at(size_t(index)) == InvalidOid) {
            return {};
        }
        return m_conn->columnSource(m_tables.at(size_t(index)), m_tableColumns.at(size_t(index)))
            .first;
    }
    QString columnOrigin(int index) override {
        if (index < 0 || index >= int(m_tables.size()) ||
            m_tables.at(size_t(index)) == InvalidOid) {
            return {};
        }
        return m_conn->columnSource(m_tables.at(size_t(index)), m_tableColumns.at(size_t(index)))
            .second;
    }
    QString columnDeclaredType(int index) override {
        return index >= 0 && index < int(m_types.size()) ? declaredOf(m_types.at(size_t(index)))
                                                         : QString();
    }

    // Runs `call` so that its failure inside a transaction leaves the
    // transaction usable, as a failed statement does on a file.
    template <typename Call> PGresult* guarded(Call call) {
        // A savepoint is set only inside a healthy transaction block, since outside one each
        // statement stands alone. The failure is recorded before the rollback so the connection's
        // message still describes this statement, and the savepoint is released on both paths so
        // none accumulate.
        PGconn* c = m_conn->handle();
        const bool guard = !m_control && m_conn->inTransactionBlock();
        if (guard) {
            PQclear(PQexec(c, "SAVEPOINT qv_stmt"));
        }
        PGresult* r = call();
        if (!succeeded(r)) {
            m_conn->noteFailure(r);
            if (guard) {
                PQclear(PQexec(c, "ROLLBACK TO SAVEPOINT qv_stmt; RELEASE SAVEPOINT qv_stmt"));
            }
        } else if (guard) {
            PQclear(PQexec(c, "RELEASE SAVEPOINT qv_stmt"));
        }
        return r;
    }

private:
    // Savepoint, statement and release in one round trip to the server: the
    // guard then costs next to nothing beside the statement itself.
    PGresult* pipelined(const QByteArray& name, const char* const* values, const int* lengths,
                        const int* formats) {
        PGconn* c = m_conn->handle();
        // If libpq will not enter pipeline mode, the same guard runs as separate round trips
        // through guarded.
        if (PQenterPipelineMode(c) != 1) {
            return guarded([&] {
                return PQexecPrepared(c, name.constData(), m_params, values, lengths, formats, 0);
            });
        }
        // Queues savepoint, statement and release, then a sync point that ends the batch.
        PQsendQueryParams(c, "SAVEPOINT qv_stmt", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQsendQueryPrepared(c, name.constData(), m_params, values, lengths, formats, 0);
        PQsendQueryParams(c, "RELEASE SAVEPOINT qv_stmt", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(c);
        PGresult* mine = nullptr;
        // PQgetResult returns null after each queued query's results, so three passes drain the
        // three queries; only the first result of pass 1, the statement's own, is kept.
        for (int q = 0; q < 3; ++q) {
            while (PGresult* r = PQgetResult(c)) {
                if (q == 1 && mine == nullptr) {
                    mine = r;
                } else {
                    PQclear(r);
                }
            }
        }
        // The pipeline's end, then back to one statement at a time.
        while (PGresult* r = PQgetResult(c)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) {
                break;
            }
        }
        PQexitPipelineMode(c);
        // After a failure in a pipeline the queued release was aborted with the statement, so the
        // savepoint is rolled back and released here.
        if (mine == nullptr || !succeeded(mine)) {
            m_conn->noteFailure(mine);
            PQclear(PQexec(c, "ROLLBACK TO SAVEPOINT qv_stmt; RELEASE SAVEPOINT qv_stmt"));
        }
        return mine;
    }

    // Prepares again with numeric parameters where a bound value needs them.
    bool widenParameters() {
        // With no fraction bound to an integer parameter, nothing is sent to the server.
        if (std::find(m_widen.begin(), m_widen.end(), true) == m_widen.end()) {
            return true;
        }
        // Types already fixed are kept, the rest left at 0 for the server to infer, and each
        // flagged parameter forced to numeric: with two parameters and only the second flagged,
        // the types become {0, numeric}.
        std::vector<Oid> types = m_fixedTypes;
        types.resize(size_t(m_params), 0);
        for (size_t i = 0; i < m_widen.size(); ++i) {
            if (m_widen[i]) {
                types[i] = kNumeric;
            }
        }
        // prepareOnServer resets every binding, so the bound values are copied first and restored
        // after.
        const std::vector<QByteArray> values = m_values;
        const std::vector<bool> nulls = m_null;
        const std::vector<bool> binary = m_binary;
        // The name is freed first because the statement is prepared again under the same name.
        PQclear(PQexec(m_conn->handle(), ("DEALLOCATE " + m_name.toUtf8()).constData()));
        if (!prepareOnServer(types)) {
            return false;
        }
        m_values = values;
        m_null = nulls;
        m_binary = binary;
        return true;
    }

    bool run() {
        if (!widenParameters()) {
            return false;
        }
        std::vector<const char*> values(static_cast<size_t>(m_params));
        std::vector<int> lengths(static_cast<size_t>(m_params));
        std::vector<int> formats(static_cast<size_t>(m_params));
        // A NULL parameter passes a null pointer; format 1 sends the bytes as binary, 0 as text.
        for (size_t i = 0; i < size_t(m_params); ++i) {
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
            lengths[i] = int(m_values[i].size());
            formats[i] = m_binary[i] ? 1 : 0;
        }
        const QByteArray name = m_name.toUtf8();
        PGconn* c = m_conn->handle();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Inside a transaction block a non-control statement takes the one-trip pipelined
            // guard; otherwise it runs directly, with autocommit or the control statement deciding
            // the transaction.
            if (!m_control && m_conn->inTransactionBlock()) {
                m_result.reset(pipelined(name, values.data(), lengths.data(), formats.data()));
            } else {
                m_result.reset(PQexecPrepared(c, name.constData(), m_params, values.data(),
                                              lengths.data(), formats.data(), 0));
                if (!succeeded(m_result.get())) {
                    m_conn->noteFailure(m_result.get());
                }
            }
            if (succeeded(m_result.get())) {
                // The affected row count arrives as text, empty for statements without one, which
                // converts to 0.
                m_conn->noteChanges(QByteArray(PQcmdTuples(m_result.get())).toLongLong());
                return true;
            }
            // A table rebuilt under the statement: prepare it again once.
            const char* state = PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE);
            // At most one retry, and only for SQLSTATE 0A000: the statement is freed, prepared
            // again with its fixed types, and run once more.
            if (attempt > 0 || state == nullptr || std::strcmp(state, "0A000") != 0) {
                break;
            }
            PQclear(PQexec(c, ("DEALLOCATE " + name).constData()));
            if (!prepareOnServer(m_fixedTypes)) {
                break;
            }
        }
        m_result.reset();
        return false;
    }

    PgConnection* m_conn;
    QString m_sql;
    QString m_name;
    bool m_keepRowid = false;
    bool m_returnsRowid = false;
    bool m_control = false;
    int m_params = 0;
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<bool> m_binary;
    std::vector<Oid> m_fixedTypes; // as prepared; empty: all inferred
    std::vector<Oid> m_paramTypes; // as the server took them
    std::vector<bool> m_widen;     // bound values an integer parameter cannot take
    std::vector<int> m_columns;    // result column of each visible column
    QStringList m_names;
    std::vector<Oid> m_tables;
    std::vector<int> m_tableColumns;
    std::vector<Oid> m_types;
    Result m_result;
    // -1 before the first Row step; equal to the row count once Done.
    int m_row = -1;
};

// A cursor of the server that keeps its rows (WITH HOLD), read in batches:
// the client holds one batch, and the connection stays free between batches
// for the other statements of the program (a page of the grid while an
// export runs). While the server works on the query, `keepGoing` is asked
// every few milliseconds and a false answer cancels the query.
class PgCursor : public Cursor {
public:
    PgCursor(PgConnection* conn, QByteArray name, QString source)
        : Cursor(std::move(source)), m_conn(conn), m_name(std::move(name)) {}
    // A cursor whose declaration was cancelled has an empty name and closes nothing.
    ~PgCursor() override {
        PGconn* c = m_conn->handle();
        if (c == nullptr || m_name.isEmpty()) {
            return;
        }
        // A cursor a rolled-back transaction already closed must not fail the
        // transaction open now.
        const bool guard = m_conn->inTransactionBlock();
        if (guard) {
            PQclear(PQexec(c, "SAVEPOINT qv_close"));
        }
        const Result r(PQexec(c, ("CLOSE " + m_name).constData()));
        if (guard) {
            PQclear(PQexec(c, succeeded(r.get())
                                  ? "RELEASE SAVEPOINT qv_close"
                                  : "ROLLBACK TO SAVEPOINT qv_close; RELEASE SAVEPOINT qv_close"));
        }
    }

    // Only a cursor still going fetches; any other state returns false at once.
    bool next() override {
        if (m_state != State::Going) {
            return false;
        }
        // The first call finds no batch and fetches; each fetch leaves m_row at 0 and returns true
        // itself, so later calls advance with the pre-increment.
        if (m_result && ++m_row < PQntuples(m_result.get())) {
            return true;
        }
        // A short batch was the last: 25,000 rows arrive as 10,000, 10,000 and 5,000, and after
        // the 5,000th row the cursor is Done without a fourth FETCH.
        if (m_result && PQntuples(m_result.get()) < kBatch) {
            m_result.reset();
            m_state = State::Done;
            return false;
        }
        m_result.reset(PQexec(m_conn->handle(),
                              "FETCH FORWARD " + QByteArray::number(kBatch) + " FROM " + m_name));
        // A failed fetch is recorded and reported under the cursor's source, and the cursor stays
        // Failed.
        if (!succeeded(m_result.get())) {
            m_conn->noteFailure(m_result.get());
            m_conn->fail(m_source);
            m_result.reset();
            m_state = State::Failed;
            return false;
        }
        m_row = 0;
        // An empty batch also ends the cursor, as when the row count is an exact multiple of
        // kBatch: 20,000 rows need a third, empty fetch.
        if (PQntuples(m_result.get()) == 0) {
            m_result.reset();
            m_state = State::Done;
            return false;
        }
        // Types are read from each batch's result; kind, integer, real and text index this list by
        // column.
        m_types.clear();
        for (int i = 0; i < PQnfields(m_result.get()); ++i) {
            m_types.push_back(PQftype(m_result.get(), i));
        }
        return true;
    }
    int columnCount() override { return m_result ? PQnfields(m_result.get()) : 0; }
    Kind kind(int column) override {
        // Requires a current row, that is, a preceding next that returned true.
        if (PQgetisnull(m_result.get(), m_row, column) != 0) {
            return Kind::Null;
        }
        switch (m_types[size_t(column)]) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
            return Kind::Integer;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return Kind::Real;
        case kBytea:
            return Kind::Blob;
        default:
            return Kind::Text;
        }
    }
    qint64 integer(int column) override {
        const char* p = PQgetvalue(m_result.get(), m_row, column);
        const int n = PQgetlength(m_result.get(), m_row, column);
        const Oid t = m_types[size_t(column)];
        // Bool 't' gives 1; floating and numeric columns go through real and truncate toward zero,
        // so 2.9 gives 2; other text is parsed as decimal, and text from_chars cannot parse leaves
        // 0.
        if (t == kBool) {
            return p[0] == 't' ? 1 : 0;
        }
        if (t == kFloat4 || t == kFloat8 || t == kNumeric) {
            return qint64(real(column));
        }
        qint64 v = 0;
        std::from_chars(p, p + n, v);
        return v;
    }
    double real(int column) override {
        const char* p = PQgetvalue(m_result.get(), m_row, column);
        const int n = PQgetlength(m_result.get(), m_row, column);
        if (m_types[size_t(column)] == kBool) {
            return p[0] == 't' ? 1.0 : 0.0;
        }
        // from_chars parses the server's decimal text without locale; unparsable text leaves 0.0.
        double v = 0;
        std::from_chars(p, p + n, v);
        return v;
    }
    QByteArrayView text(int column) override {
        const char* p = PQgetvalue(m_result.get(), m_row, column);
        // A bytea view points into m_blob and lasts only until the next bytea text call; other
        // views point into the batch's result and last until the next fetch replaces it.
        if (m_types[size_t(column)] == kBytea) {
            size_t n = 0;
            unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &n);
            m_blob = QByteArray(reinterpret_cast<const char*>(raw), qsizetype(n));
            PQfreemem(raw);
            return m_blob;
        }
        return {p, PQgetlength(m_result.get(), m_row, column)};
    }

private:
    // Rows per FETCH: the client holds at most one batch of the result at a time.
    static constexpr int kBatch = 10000;

    PgConnection* m_conn;
    QByteArray m_name;
    Result m_result;
    int m_row = 0;
    std::vector<Oid> m_types;
    QByteArray m_blob;
};

// Parsing with libpq's own rules catches both key=value and URI forms; an empty password counts as
// none, and an unparsable string yields no options and gives false.
bool PgConnection::hasPassword(const QString& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error);
    bool found = false;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0') {
            found = true;
        }
    }
    PQconninfoFree(options);
    return found;
}

// Builds user@host:port/dbname, e.g. "host=db port=5433 dbname=sales user=app" gives
// "app@db:5433/sales"; no host gives localhost, no user or port drops that part, and the first
// non-empty of host and hostaddr in libpq's option order wins.
QString PgConnection::displayName(const QString& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error);
    QString host;
    QString port;
    QString dbname;
    QString user;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        const QString v = o->val != nullptr ? QString::fromUtf8(o->val) : QString();
        if (std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0) {
            host = host.isEmpty() ? v : host;
        } else if (std::strcmp(o->keyword, "port") == 0) {
            port = v;
        } else if (std::strcmp(o->keyword, "dbname") == 0) {
            dbname = v;
        } else if (std::strcmp(o->keyword, "user") == 0) {
            user = v;
        }
    }
    PQconninfoFree(options);
    QString out = user.isEmpty() ? QString() : user + u'@';
    out += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty()) {
        out += u':' + port;
    }
    return out + u'/' + dbname;
}

PgConnection::PgConnection(pg_conn* conn, const QString& schema) : m_conn(conn), m_schema(schema) {}

PgConnection::~PgConnection() {
    close();
}

std::unique_ptr<PgConnection> PgConnection::connect(const QString& conninfo, const QString& schema,
                                                    int lockTimeoutMs) {
    // The password comes from libpq's own sources only, never from the
    // settings file or a command line where others could read it.
    if (hasPassword(conninfo)) {
        setError(err::BadPassword,
                 engineText("The server connection string may not hold a password: use "
                            "PGPASSWORD or ~/.pgpass"),
                 QStringLiteral("DAO.DbEngine"));
        return nullptr;
    }
    // PQconnectdb returns a handle even on failure, which is freed after its message is read.
    PGconn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        setError(err::ServerConnection,
                 engineText("Could not connect to the database server: %1").arg(msg),
                 QStringLiteral("DAO.DbEngine"));
        return nullptr;
    }
    // From here the PgConnection owns the handle, so an early return closes it through the
    // destructor.
    std::unique_ptr<PgConnection> conn(new PgConnection(c, schema));
    // A row lock held longer than the busy timeout fails the statement with
    // the row-lock error, as a busy file does.
    const QString setup =
        QStringLiteral("SET client_min_messages TO warning; SET search_path TO %1, public; "
                       "SET lock_timeout TO %2; SET standard_conforming_strings TO on")
            .arg(quoteName(schema))
            .arg(std::max(1, lockTimeoutMs));
    // One multi-statement string: the schema leads the search path so unqualified names resolve
    // there, and a non-positive timeout becomes 1 ms, since lock_timeout 0 would turn the timeout
    // off.
    if (!conn->simple(setup)) {
        conn->fail(QStringLiteral("DAO.DbEngine"));
        return nullptr;
    }
    return conn;
}

// Runs SQL unguarded and unprepared, possibly several statements; the row count of the last one
// becomes the change count.
bool PgConnection::simple(const QString& sql) {
    Result r(PQexec(m_conn, sql.toUtf8().constData()));
    if (!succeeded(r.get())) {
        noteFailure(r.get());
        return false;
    }
    m_changes = QByteArray(PQcmdTuples(r.get())).toLongLong();
    return true;
}

// False serves both cases, so *ok must be read first to tell a failed query from an absent schema.
bool PgConnection::schemaExists(bool* ok) {
    const QByteArray name = m_schema.toUtf8();
    const char* values[] = {name.constData()};
    Result r(PQexecParams(m_conn, "SELECT 1 FROM pg_namespace WHERE nspname=$1", 1, nullptr, values,
                          nullptr, nullptr, 0));
    *ok = succeeded(r.get());
    if (!*ok) {
        noteFailure(r.get());
        return false;
    }
    return PQntuples(r.get()) > 0;
}

// Every schema with an msysinfo table and the given prefix is a database: with prefix "qv_",
// schema "qv_sales" gives "Sales" when its FileName reads "Sales", but "sales" when FileName is
// missing or names another schema. One extra query runs per matching schema.
bool PgConnection::databaseFileNames(const QString& prefix, QStringList* names) {
    Result r(PQexec(m_conn, "SELECT n.nspname FROM pg_namespace n JOIN pg_class c ON "
                            "c.relnamespace=n.oid WHERE c.relname='msysinfo' AND c.relkind='r' "
                            "ORDER BY n.nspname"));
    if (!succeeded(r.get())) {
        noteFailure(r.get());
        return false;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const QString schema = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        if (!schema.startsWith(prefix)) {
            continue;
        }
        const QByteArray sql =
            "SELECT Value FROM " + quoteName(schema).toUtf8() + ".msysinfo WHERE Name='FileName'";
        Result f(PQexec(m_conn, sql.constData()));
        const QString kept = succeeded(f.get()) && PQntuples(f.get()) == 1
                                 ? QString::fromUtf8(PQgetvalue(f.get(), 0, 0))
                                 : QString();
        const QString fromSchema = schema.mid(prefix.size());
        // A kept name stands only when it still names this schema.
        *names << (kept.compare(fromSchema, Qt::CaseInsensitive) == 0 ? kept : fromSchema);
    }
    return true;
}

// Takes a session-level advisory lock keyed by a hash of the schema name, without waiting: shared
// for ordinary opens, exclusive otherwise, held until close ends the session. The helper gives 1
// when granted, 0 when refused and -1 when the query fails.
bool PgConnection::lockSchema(bool exclusive) {
    const QByteArray name = m_schema.toUtf8();
    const char* values[] = {name.constData()};
    auto attempt = [&](const char* sql) -> int {
        Result r(PQexecParams(m_conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
        if (!succeeded(r.get())) {
            noteFailure(r.get());
            return -1;
        }
        return PQgetvalue(r.get(), 0, 0)[0] == 't' ? 1 : 0;
    };
    const QString src = QStringLiteral("DAO.DbEngine");
    if (exclusive) {
        const int got = attempt("SELECT pg_try_advisory_lock(7031, hashtext($1))");
        if (got == 1) {
            return true;
        }
        if (got < 0) {
            return fail(src);
        }
        // Refused: told apart by whether anyone holds it exclusively.
        const int shared = attempt("SELECT pg_try_advisory_lock_shared(7031, hashtext($1))");
        if (shared == 1) {
            attempt("SELECT pg_advisory_unlock_shared(7031, hashtext($1))");
            return setError(err::CannotLock, engineText("The database is in use by others"), src);
        }
        return setError(err::ExclusiveByOther,
                        engineText("The database is opened exclusively by another user"), src);
    }
    const int got = attempt("SELECT pg_try_advisory_lock_shared(7031, hashtext($1))");
    if (got == 1) {
        return true;
    }
    if (got < 0) {
        return fail(src);
    }
    return setError(err::ExclusiveByOther,
                    engineText("The database is opened exclusively by another user"), src);
}

// Unique for the connection's life (qv1, qv2, ...); cursor names draw on the same counter.
QString PgConnection::nextStatementName() {
    return QStringLiteral("qv%1").arg(++m_counter);
}

std::unique_ptr<Cursor> PgConnection::openCursor(const QString& sql, const QVariantList& params,
                                                 std::function<bool()> keepGoing,
                                                 const QString& source) {
    // The parameter types are fixed before the declaration: a fractional value is typed numeric,
    // every other left at 0 for the server to infer.
    const QByteArray name = "qv_cursor" + QByteArray::number(++m_counter);
    const QByteArray text =
        "DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + pg::translate(sql).toUtf8();
    std::vector<QByteArray> data;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    for (const QVariant& v : params) {
        const bool null = !v.isValid() || v.isNull();
        const bool binary = v.typeId() == QMetaType::QByteArray;
        data.push_back(null ? QByteArray() : (binary ? v.toByteArray() : textOf(v)));
        // A fraction meeting an integer column compares as it does on a file.
        const bool fraction = !null &&
                              (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) &&
                              v.toDouble() != std::floor(v.toDouble());
        types.push_back(fraction ? kNumeric : 0);
        lengths.push_back(int(data.back().size()));
        formats.push_back(binary ? 1 : 0);
    }
    // Pointers are taken in a second pass, once data holds every value; a NULL passes a null
    // pointer.
    for (size_t i = 0; i < data.size(); ++i) {
        const QVariant& v = params.at(qsizetype(i));
        values.push_back(!v.isValid() || v.isNull() ? nullptr : data[i].constData());
    }
    // Inside a transaction a failed declaration is rolled back to this savepoint, leaving the
    // transaction usable.
    const bool guard = inTransactionBlock();
    if (guard) {
        PQclear(PQexec(m_conn, "SAVEPOINT qv_cursor"));
    }
    bool stopped = false;
    if (PQsendQueryParams(m_conn, text.constData(), int(values.size()), types.data(), values.data(),
                          lengths.data(), formats.data(), 0) == 1) {
        // The server declares a cursor WITH HOLD outside a transaction by
        // running the whole query: the time to ask whether to go on.
        while (PQconsumeInput(m_conn) == 1 && PQisBusy(m_conn) == 1) {
            pollfd fd{PQsocket(m_conn), POLLIN, 0};
            poll(&fd, 1, 10);
            if (keepGoing && !stopped && !keepGoing()) {
                stopped = true;
                if (PGcancel* cancel = PQgetCancel(m_conn)) {
                    char why[256];
                    PQcancel(cancel, why, int(sizeof why));
                    PQfreeCancel(cancel);
                }
            }
        }
    }
    Result failure;
    bool ok = true;
    // Every result is drained; the first failure is kept for its SQLSTATE and message.
    while (PGresult* r = PQgetResult(m_conn)) {
        if (!succeeded(r) && ok) {
            ok = false;
            failure.reset(r);
        } else {
            PQclear(r);
        }
    }
    // A connection lost during the wait may leave no failure result, so its status is checked as
    // well.
    if (ok && PQstatus(m_conn) != CONNECTION_OK) {
        ok = false;
    }
    if (guard) {
        PQclear(
            PQexec(m_conn, ok ? "RELEASE SAVEPOINT qv_cursor"
                              : "ROLLBACK TO SAVEPOINT qv_cursor; RELEASE SAVEPOINT qv_cursor"));
    }
    const char* state = failure ? PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE) : nullptr;
    // Only a completed declaration left a server cursor to close, so a cancelled one gets an empty
    // name; a stop that failed for any other reason is reported as an error below.
    if (stopped && (ok || (state != nullptr && std::strcmp(state, "57014") == 0))) {
        // Stopped by the caller, whether the cancel came in time or the
        // query finished first.
        auto c = std::make_unique<PgCursor>(this, ok ? name : QByteArray(), source);
        c->stop();
        return c;
    }
    if (!ok) {
        noteFailure(failure.get());
        fail(source);
        return nullptr;
    }
    return std::make_unique<PgCursor>(this, name, source);
}

// Cached by the caller's SQL text: a repeat returns the same object reset, with its result dropped
// and every parameter NULL, so one text cannot be in two uses at once. A new text is prepared
// under a fresh name after withColumnList; on failure nothing is cached and nullptr is returned.
Statement* PgConnection::prepare(const QString& sql) {
    const auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        it.value()->reset();
        return it.value();
    }
    auto s = std::make_unique<PgStatement>(this, withColumnList(sql), nextStatementName());
    if (!s->prepareOnServer()) {
        return nullptr;
    }
    PgStatement* raw = s.release();
    m_statements.insert(sql, raw);
    return raw;
}

QString PgConnection::outerSavepoint(const QString& sql) {
    // A savepoint outside a transaction starts one in the file backend; here
    // it becomes the transaction itself.
    static const QRegularExpression savepointRe(QStringLiteral("^\\s*SAVEPOINT\\s+(\\w+)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression releaseRe(
        QStringLiteral("^\\s*RELEASE\\s+(?:SAVEPOINT\\s+)?(\\w+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression undoRe(
        QStringLiteral("^\\s*ROLLBACK\\s+TO\\s+(?:SAVEPOINT\\s+)?(\\w+)\\s*;\\s*RELEASE\\s+"
                       "(?:SAVEPOINT\\s+)?(\\w+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // Example: in autocommit "SAVEPOINT a" becomes BEGIN and remembers "a"; then "RELEASE a"
    // becomes COMMIT and "ROLLBACK TO a; RELEASE a" becomes ROLLBACK, clearing it. Names compare
    // in lower case, and a savepoint inside an open transaction passes unchanged.
    if (const auto m = savepointRe.match(sql); m.hasMatch() && autocommit()) {
        m_outerSavepoint = m.captured(1).toLower();
        return QStringLiteral("BEGIN");
    }
    if (m_outerSavepoint.isEmpty()) {
        return sql;
    }
    if (const auto m = releaseRe.match(sql);
        m.hasMatch() && m.captured(1).toLower() == m_outerSavepoint) {
        m_outerSavepoint.clear();
        return QStringLiteral("COMMIT");
    }
    if (const auto m = undoRe.match(sql);
        m.hasMatch() && m.captured(1).toLower() == m_outerSavepoint) {
        m_outerSavepoint.clear();
        return QStringLiteral("ROLLBACK");
    }
    return sql;
}

// Rewrites outer savepoints and lists the columns of a bare INSERT before translating, then runs
// the text unprepared; isControl sees the rewritten SQL, so a rewritten BEGIN, COMMIT or ROLLBACK
// runs unguarded.
bool PgConnection::exec(const QString& given) {
    const QString sql = withColumnList(outerSavepoint(given));
    const QByteArray text = pg::translate(sql).toUtf8();
    const bool guard = !isControl(sql) && inTransactionBlock();
    if (guard) {
        PQclear(PQexec(m_conn, "SAVEPOINT qv_stmt"));
    }
    Result r(PQexec(m_conn, text.constData()));
    const bool ok = succeeded(r.get());
    if (!ok) {
        noteFailure(r.get());
    } else {
        m_changes = QByteArray(PQcmdTuples(r.get())).toLongLong();
    }
    if (guard) {
        PQclear(PQexec(m_conn, ok ? "RELEASE SAVEPOINT qv_stmt"
                                  : "ROLLBACK TO SAVEPOINT qv_stmt; RELEASE SAVEPOINT qv_stmt"));
    }
    return ok;
}

// Rewrites outer savepoints like exec but adds no column list or guard and discards the result, so
// a failure is neither recorded nor reported; after close it does nothing.
void PgConnection::execQuietly(const QString& sql) {
    if (m_conn != nullptr) {
        PQclear(PQexec(m_conn, pg::translate(outerSavepoint(sql)).toUtf8().constData()));
    }
}

// An aborted transaction (PQTRANS_INERROR) gives false, so statements there run without a
// savepoint.
bool PgConnection::inTransactionBlock() {
    return PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
}

// Neither an open nor an aborted transaction: idle, active and unknown statuses all count.
bool PgConnection::autocommit() {
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s != PQTRANS_INTRANS && s != PQTRANS_INERROR;
}

// Drops each cached statement's held result but keeps its bindings and server preparation.
void PgConnection::resetAll() {
    for (PgStatement* s : std::as_const(m_statements)) {
        s->finish();
    }
}

void PgConnection::close() {
    if (m_conn == nullptr) {
        return;
    }
    qDeleteAll(m_statements);
    m_statements.clear();
    PQfinish(m_conn); // ends the session: its advisory locks go with it
    m_conn = nullptr;
}

// Records the SQLSTATE and message for fail, falling back to the connection's message when the
// result has none. A null result is accepted, as from a lost connection or a pipeline that
// returned nothing.
void PgConnection::noteFailure(const void* result) {
    const auto* r = static_cast<const PGresult*>(result);
    auto field = [r](int code) {
        const char* v = r != nullptr ? PQresultErrorField(r, code) : nullptr;
        return v != nullptr ? QString::fromUtf8(v) : QString();
    };
    m_errState = field(PG_DIAG_SQLSTATE);
    if (m_errState.isEmpty()) {
        m_errState = QStringLiteral("08006"); // no result: the connection failed
    }
    m_errText = field(PG_DIAG_MESSAGE_PRIMARY);
    if (m_errText.isEmpty()) {
        m_errText = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    }
    // The names involved follow a colon, as in the file backend's messages.
    const QString table = field(PG_DIAG_TABLE_NAME);
    QStringList names;
    static const QRegularExpression keyRe(QStringLiteral("^Key \\(([^)]*)\\)"));
    static const QRegularExpression quotedRe(QStringLiteral("\"([^\"]+)\""));
    if (const auto m = keyRe.match(field(PG_DIAG_MESSAGE_DETAIL)); m.hasMatch()) {
        for (const QString& c : m.captured(1).split(QStringLiteral(", "))) {
            names << table + u'.' + c;
        }
    } else if (const QString column = field(PG_DIAG_COLUMN_NAME); !column.isEmpty()) {
        names << table + u'.' + column;
    } else if (const QString constraint = field(PG_DIAG_CONSTRAINT_NAME);
               constraint.startsWith(QLatin1String("qv_len_"))) {
        names << QStringLiteral("qv_len ") + table + u'.' + constraint.mid(7);
    } else if (const auto q = quotedRe.match(m_errText);
               q.hasMatch() &&
               (m_errState == QLatin1String("42P01") || m_errState == QLatin1String("42703"))) {
        names << q.captured(1);
    }
    if (!names.isEmpty()) {
        m_errText += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
}

// Maps the recorded state and text to an engine error number and description, sets it as the last
// error, and returns setError's result.
bool PgConnection::fail(const QString& source) {
    const int number = mapServerState(m_errState, m_errText);
    return setError(number, sqliteDescription(number, m_errText), source);
}

// The key puts the table oid above the column's low 16 bits: oid 16384, column 3 gives 1073741827.
// Only tables of the current schema resolve, and misses are cached as empty pairs too, so each
// pair costs at most one query per connection.
QPair<QString, QString> PgConnection::columnSource(unsigned tableOid, int column) {
    const quint64 key = (quint64(tableOid) << 16) | quint64(column & 0xffff);
    const auto it = m_sources.constFind(key);
    if (it != m_sources.constEnd()) {
        return it.value();
    }
    const QByteArray oid = QByteArray::number(tableOid);
    const QByteArray col = QByteArray::number(column);
    const char* values[] = {oid.constData(), col.constData()};
    Result r(PQexecParams(m_conn,
                          "SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON "
                          "c.oid=a.attrelid JOIN pg_namespace n ON n.oid=c.relnamespace WHERE "
                          "a.attrelid=$1::oid AND a.attnum=$2::int2 AND n.nspname=current_schema()",
                          2, nullptr, values, nullptr, nullptr, 0));
    QPair<QString, QString> out;
    if (succeeded(r.get()) && PQntuples(r.get()) == 1) {
        out = {QString::fromUtf8(PQgetvalue(r.get(), 0, 0)),
               QString::fromUtf8(PQgetvalue(r.get(), 0, 1))};
    }
    m_sources.insert(key, out);
    return out;
}

// Looks for msysqueries in lower case, the form unquoted names take on the server; a failed query
// counts as no catalogue.
bool PgConnection::hasCatalogue() {
    Result r(PQexec(m_conn, "SELECT 1 FROM pg_tables WHERE schemaname=current_schema() AND "
                            "tablename='msysqueries'"));
    return succeeded(r.get()) && PQntuples(r.get()) == 1;
}

// IF NOT EXISTS and OR REPLACE let the script run again over an existing catalogue. Each table has
// a bigserial rowid, which PgStatement hides from results. The trigger function reads the field
// named by its argument through the row's jsonb form and, when it is null, fills in MAX+1: 1 on an
// empty table, 8 when the largest is 7.
QString PgConnection::catalogueSql() const {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MSysInfo(rowid bigserial, Name text PRIMARY KEY, Value text);"
        "CREATE TABLE IF NOT EXISTS MSysObjects(rowid bigserial, Name citext PRIMARY KEY, "
        "Attributes integer DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS MSysFields(rowid bigserial, TableName citext, Name citext, "
        "Type integer, Size integer, Attributes integer, DefaultValue text, ValidationText text, "
        "AllowZeroLength integer, OrdinalPosition integer, PRIMARY KEY(TableName, Name));"
        "CREATE TABLE IF NOT EXISTS MSysIndexes(rowid bigserial, TableName citext, Name citext, "
        "Fields text, IsPrimary integer, IsUnique integer, IsForeign integer, SqlName text, "
        "PRIMARY KEY(TableName, Name));"
        "CREATE TABLE IF NOT EXISTS MSysRelationships(rowid bigserial, Name citext PRIMARY KEY, "
        "TableName citext, ForeignTable citext, Attributes integer);"
        "CREATE TABLE IF NOT EXISTS MSysRelationshipFields(rowid bigserial, Relation citext, "
        "Seq integer, FieldName text, ForeignName text, PRIMARY KEY(Relation, Seq));"
        "CREATE TABLE IF NOT EXISTS MSysQueries(rowid bigserial, Name citext PRIMARY KEY, "
        "SQL text);"
        // Numbers a counter field given no value: the next after the largest.
        "CREATE OR REPLACE FUNCTION qv_autonumber() RETURNS trigger LANGUAGE plpgsql AS $f$ "
        "DECLARE n bigint; BEGIN "
        "IF to_jsonb(NEW) -> TG_ARGV[0] = 'null'::jsonb THEN "
        "EXECUTE format('SELECT COALESCE(MAX(%I),0)+1 FROM %I.%I', TG_ARGV[0], "
        "TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO n; "
        "NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], n)); "
        "END IF; RETURN NEW; END $f$;");
}

// Spelling comes from msysobjects if listed there, else the catalogue spelling, else the folded
// server name; an unknown table or a failed query gives an empty string.
QString PgConnection::realTableName(const QString& table) {
    const QByteArray name = table.toLower().toUtf8();
    const char* values[] = {name.constData()};
    Result r(PQexecParams(m_conn,
                          "SELECT c.relname, (SELECT o.name::text FROM msysobjects o WHERE "
                          "lower(o.name::text)=c.relname LIMIT 1) FROM pg_class c JOIN "
                          "pg_namespace n ON n.oid=c.relnamespace WHERE "
                          "n.nspname=current_schema() AND c.relkind='r' AND c.relname=$1",
                          1, nullptr, values, nullptr, nullptr, 0));
    if (!succeeded(r.get()) || PQntuples(r.get()) == 0) {
        return {};
    }
    if (PQgetisnull(r.get(), 0, 1) == 0) {
        return QString::fromUtf8(PQgetvalue(r.get(), 0, 1));
    }
    return catalogueName(QString::fromUtf8(PQgetvalue(r.get(), 0, 0)));
}

// Same spelling rules as realTableName, for every plain table of the current schema in server name
// order; on failure the error is recorded and the list is empty.
QStringList PgConnection::tableNames() {
    QStringList out;
    Result r(PQexec(m_conn,
                    "SELECT c.relname, (SELECT o.name::text FROM msysobjects o WHERE "
                    "lower(o.name::text)=c.relname LIMIT 1) FROM pg_class c JOIN pg_namespace n "
                    "ON n.oid=c.relnamespace WHERE n.nspname=current_schema() AND c.relkind='r' "
                    "ORDER BY c.relname"));
    if (!succeeded(r.get())) {
        noteFailure(r.get());
        return out;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        out << (PQgetisnull(r.get(), i, 1) == 0
                    ? QString::fromUtf8(PQgetvalue(r.get(), i, 1))
                    : catalogueName(QString::fromUtf8(PQgetvalue(r.get(), i, 0))));
    }
    return out;
}

// User columns in table order, skipping system columns (attnum 0 or less), dropped ones and the
// hidden rowid; an unknown table gives an empty list without an error.
QList<Connection::Column> PgConnection::columns(const QString& table) {
    QList<Column> out;
    const QByteArray name = table.toLower().toUtf8();
    const char* values[] = {name.constData()};
    Result r(PQexecParams(m_conn,
                          "SELECT a.attname, a.atttypid FROM pg_attribute a JOIN pg_class c ON "
                          "c.oid=a.attrelid JOIN pg_namespace n ON n.oid=c.relnamespace WHERE "
                          "n.nspname=current_schema() AND c.relname=$1 AND a.attnum>0 AND NOT "
                          "a.attisdropped AND a.attname<>'rowid' ORDER BY a.attnum",
                          1, nullptr, values, nullptr, nullptr, 0));
    if (!succeeded(r.get())) {
        noteFailure(r.get());
        return out;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        out << Column{QString::fromUtf8(PQgetvalue(r.get(), i, 0)),
                      declaredOf(Oid(QByteArray(PQgetvalue(r.get(), i, 1)).toUInt()))};
    }
    return out;
}

QList<IndexDef> PgConnection::otherIndexes(const QString&, const QStringList&) {
    // Every index of a schema the engine made is in its catalogue.
    return {};
}

// Boolean, byte and integer share smallint, currency joins the doubles, text and memo become
// case-insensitive citext, and anything else, long binary included, is bytea. A text field of size
// 50 gets a CHECK on length 50 in a constraint named qv_len_ plus the field name, which
// noteFailure recognises.
QString PgConnection::columnDefinition(const FieldDef& field) const {
    QString type;
    switch (field.type) {
    case dbBoolean:
    case dbByte:
    case dbInteger:
        type = QStringLiteral("smallint");
        break;
    case dbLong:
        type = QStringLiteral("integer");
        break;
    case dbCurrency:
    case dbSingle:
    case dbDouble:
        type = QStringLiteral("double precision");
        break;
    case dbDate:
        type = QStringLiteral("text"); // "YYYY-MM-DD HH:MM:SS", as in a file
        break;
    case dbText:
    case dbMemo:
        type = QStringLiteral("citext");
        break;
    default:
        type = QStringLiteral("bytea");
        break;
    }
    QString s = sql::quote(field.name) + u' ' + type;
    // A counter field gets no default: the numbering trigger fills only a null value, which a
    // default would replace.
    const QString def =
        (field.attributes & dbAutoIncrField) != 0 ? QString() : sql::defaultLiteral(field);
    if (!def.isEmpty()) {
        s += QStringLiteral(" DEFAULT ") + def;
    }
    if (field.type == dbText && field.size > 0) {
        s += QStringLiteral(" CONSTRAINT %1 CHECK(length(%2)<=%3)")
                 .arg(sql::quote(QStringLiteral("qv_len_") + field.name), sql::quote(field.name))
                 .arg(field.size);
    }
    return s;
}

// All integer kinds widen to bigint; an unknown type gives no cast.
QString PgConnection::parameterCast(int fieldType) const {
    switch (fieldType) {
    case dbBoolean:
    case dbByte:
    case dbInteger:
    case dbLong:
        return QStringLiteral("::bigint");
    case dbCurrency:
    case dbSingle:
    case dbDouble:
        return QStringLiteral("::double precision");
    case dbText:
    case dbMemo:
        return QStringLiteral("::citext");
    case dbDate:
        return QStringLiteral("::text");
    case dbLongBinary:
        return QStringLiteral("::bytea");
    default:
        return {};
    }
}

// "INSERT INTO t VALUES ..." or "INSERT INTO t SELECT ..." gains the table's quoted column list
// after the name, so values do not fill the hidden rowid by position; an INSERT that already names
// columns, or a table with no known columns, is left as it is.
QString PgConnection::withColumnList(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\"(?:[^\"]|\"\")*\"|\\[[^\\]]*\\]|\\w+)\\s*(?="
                       "VALUES\\b|SELECT\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch()) {
        return sql;
    }
    QString table = m.captured(1);
    if (table.startsWith(u'"') || table.startsWith(u'[')) {
        // Bracketed or double-quoted names lose their delimiters, and a doubled quote becomes one,
        // before the column lookup.
        table =
            table.mid(1, table.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    QStringList cols;
    for (const Column& c : columns(table)) {
        cols << sql::quote(c.name);
    }
    if (cols.isEmpty()) {
        return sql;
    }
    return sql.left(m.capturedEnd()) + u'(' + cols.join(u',') + QStringLiteral(") ") +
           sql.mid(m.capturedEnd());
}

// One BEFORE INSERT trigger per field, named after table and field, passing the field name in
// lower case for qv_autonumber to look up in the row.
bool PgConnection::createAutoIncrement(const QString& table, const QString& field) {
    return exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE "
                               "FUNCTION qv_autonumber(%3)")
                    .arg(sql::quote(QStringLiteral("qv_auto_%1_%2").arg(table, field)),
                         sql::quote(table), sql::literal(field.toLower())));
}

// With a field, drops that field's trigger if present; with none, drops every trigger on the table
// named qv_auto_..., the escaped underscores matching only themselves, and stops at the first drop
// that fails.
bool PgConnection::dropAutoIncrements(const QString& table, const QString& field) {
    if (!field.isEmpty()) {
        return exec(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2")
                        .arg(sql::quote(QStringLiteral("qv_auto_%1_%2").arg(table, field)),
                             sql::quote(table)));
    }
    const QByteArray name = table.toLower().toUtf8();
    const char* values[] = {name.constData()};
    Result r(PQexecParams(m_conn,
                          "SELECT t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid=t.tgrelid "
                          "JOIN pg_namespace n ON n.oid=c.relnamespace WHERE "
                          "n.nspname=current_schema() AND c.relname=$1 AND t.tgname LIKE "
                          "'qv\\_auto\\_%'",
                          1, nullptr, values, nullptr, nullptr, 0));
    if (!succeeded(r.get())) {
        noteFailure(r.get());
        return false;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        if (!simple(QStringLiteral("DROP TRIGGER %1 ON %2")
                        .arg(quoteName(QString::fromUtf8(PQgetvalue(r.get(), i, 0))),
                             quoteName(table.toLower())))) {
            return false;
        }
    }
    return true;
}

QString serverDisplayName(const QString& conninfo) {
    return PgConnection::displayName(conninfo);
}

} // namespace qv::db
