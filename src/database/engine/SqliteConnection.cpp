#include "database/engine/SqliteConnection.h"

#include "database/engine/Catalogue.h"
#include "database/engine/EngineError.h"
#include "database/engine/SqlValues.h"

#include <sqlite3.h>

#include <cstring>

namespace qv::db {

namespace {
// Reads column i as UTF-8 using its byte count, so the length does not depend on a terminating
// NUL.
QString text(sqlite3_stmt* s, int i) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

// The SQLite column-metadata calls return nullptr when no name is available; that becomes a null
// QString.
QString utf8OrEmpty(const char* p) {
    return p != nullptr ? QString::fromUtf8(p) : QString();
}
} // namespace

// A cached statement, created and owned by SqliteConnection::prepare() and finalized only when the
// connection deletes it in close().
class SqliteStatement : public Statement {
public:
    SqliteStatement(SqliteConnection* conn, sqlite3_stmt* s) : m_conn(conn), m_s(s) {}
    ~SqliteStatement() override { sqlite3_finalize(m_s); }

    int parameterCount() override { return sqlite3_bind_parameter_count(m_s); }
    void bind(int index, const QVariant& value) override { sql::bind(m_s, index, value); }
    // Any code other than ROW or DONE is stored on the connection so that a later
    // Connection::fail() can report it; the step itself raises no engine error.
    Step step() override {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW) {
            return Step::Row;
        }
        if (rc == SQLITE_DONE) {
            return Step::Done;
        }
        m_conn->noteFailure(rc);
        return Step::Error;
    }
    // Clears the bindings too, so a reused cached statement never carries values from its previous
    // caller.
    void reset() override {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    // Ends the current run but keeps the bindings; used by SqliteConnection::resetAll().
    void resetOnly() { sqlite3_reset(m_s); }
    int columnCount() override { return sqlite3_column_count(m_s); }
    QVariant column(int index) override { return sql::column(m_s, index); }
    QString columnName(int index) override { return utf8OrEmpty(sqlite3_column_name(m_s, index)); }
    QString columnTable(int index) override {
        // Only columns of the file itself identify a table.
        const char* d = sqlite3_column_database_name(m_s, index);
        if (d == nullptr || std::strcmp(d, "main") != 0) {
            return {};
        }
        return utf8OrEmpty(sqlite3_column_table_name(m_s, index));
    }
    QString columnOrigin(int index) override {
        return utf8OrEmpty(sqlite3_column_origin_name(m_s, index));
    }
    QString columnDeclaredType(int index) override {
        return utf8OrEmpty(sqlite3_column_decltype(m_s, index));
    }

private:
    SqliteConnection* m_conn;
    sqlite3_stmt* m_s;
};

// A statement of its own, stepped once through; the statement cache is not
// used, so that Database::idle() never resets a walk half way.
class SqliteCursor : public Cursor {
public:
    SqliteCursor(SqliteConnection* conn, sqlite3* db, sqlite3_stmt* s,
                 std::function<bool()> keepGoing, QString source)
        : Cursor(std::move(source)), m_conn(conn), m_db(db), m_s(s),
          m_keepGoing(std::move(keepGoing)) {
        // The progress handler belongs to the whole connection, not to this statement, so it runs
        // for whatever the connection executes until the destructor removes it.
        if (m_keepGoing) {
            // About a millisecond of work between calls.
            sqlite3_progress_handler(m_db, 20000, &SqliteCursor::progress, this);
        }
    }
    // The handler is removed before finalizing, so the connection cannot call back into this
    // object once it is gone.
    ~SqliteCursor() override {
        if (m_keepGoing) {
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        }
        sqlite3_finalize(m_s);
    }

    // After DONE, a failure or a stop, further calls return false without stepping.
    // SQLITE_INTERRUPT counts as a stop only when this cursor's own progress callback asked for it
    // (m_stopped); an interrupt from elsewhere is treated as a failure and reported through fail()
    // with the cursor's source.
    bool next() override {
        if (m_state != State::Going) {
            return false;
        }
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            m_state = State::Done;
        } else if (rc == SQLITE_INTERRUPT && m_stopped) {
            stop();
        } else {
            m_state = State::Failed;
            m_conn->noteFailure(rc);
            m_conn->fail(m_source);
        }
        return false;
    }
    int columnCount() override { return sqlite3_column_count(m_s); }
    Kind kind(int column) override {
        switch (sqlite3_column_type(m_s, column)) {
        case SQLITE_INTEGER:
            return Kind::Integer;
        case SQLITE_FLOAT:
            return Kind::Real;
        case SQLITE_TEXT:
            return Kind::Text;
        case SQLITE_BLOB:
            return Kind::Blob;
        default:
            return Kind::Null;
        }
    }
    qint64 integer(int column) override { return sqlite3_column_int64(m_s, column); }
    double real(int column) override { return sqlite3_column_double(m_s, column); }
    // The pointer is fetched before sqlite3_column_bytes, so the count matches the form just
    // produced; for non-blob columns sqlite3_column_text converts numbers to text. A NULL column
    // gives a null pointer and length 0. The view holds only until the row's storage changes with
    // the next step.
    QByteArrayView text(int column) override {
        const void* p = sqlite3_column_type(m_s, column) == SQLITE_BLOB
                            ? sqlite3_column_blob(m_s, column)
                            : static_cast<const void*>(sqlite3_column_text(m_s, column));
        return {static_cast<const char*>(p), sqlite3_column_bytes(m_s, column)};
    }

private:
    // A nonzero return makes SQLite abort the running step with SQLITE_INTERRUPT; m_stopped lets
    // next() tell that interrupt apart from one raised elsewhere.
    static int progress(void* self) {
        auto* c = static_cast<SqliteCursor*>(self);
        if (!c->m_keepGoing()) {
            c->m_stopped = true;
            return 1;
        }
        return 0;
    }

    SqliteConnection* m_conn;
    sqlite3* m_db;
    sqlite3_stmt* m_s;
    std::function<bool()> m_keepGoing;
    bool m_stopped = false;
};

SqliteConnection::SqliteConnection(sqlite3* db) : m_db(db) {}

// Parameters bind by position from 1, and binding stops at the first failure. A prepare or bind
// failure, or SQL holding no statement (stmt stays null, recorded as SQLITE_MISUSE), finalizes the
// statement, raises the error through fail() with `source` and returns nullptr.
std::unique_ptr<Cursor> SqliteConnection::openCursor(const QString& sql, const QVariantList& params,
                                                     std::function<bool()> keepGoing,
                                                     const QString& source) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), 0, &stmt, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < params.size(); ++i) {
        rc = sql::bind(stmt, i + 1, params.at(i));
    }
    if (rc != SQLITE_OK || stmt == nullptr) {
        sqlite3_finalize(stmt);
        m_rc = rc != SQLITE_OK ? rc : SQLITE_MISUSE;
        fail(source);
        return nullptr;
    }
    return std::make_unique<SqliteCursor>(this, m_db, stmt, std::move(keepGoing), source);
}

SqliteConnection::~SqliteConnection() {
    close();
}

// A cache hit returns the same object after reset(), so earlier bindings are gone; callers using
// the same SQL share one statement. A miss compiles with SQLITE_PREPARE_PERSISTENT since the
// statement is kept. On failure only m_rc is set: the caller must call fail() to raise the engine
// error. The pointer stays owned by the connection until close().
Statement* SqliteConnection::prepare(const QString& sql) {
    const auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        it.value()->reset();
        return it.value();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        m_rc = rc;
        return nullptr;
    }
    if (stmt == nullptr) { // empty statement
        m_rc = SQLITE_MISUSE;
        return nullptr;
    }
    auto* s = new SqliteStatement(this, stmt);
    m_statements.insert(sql, s);
    return s;
}

// Runs one or more statements without reading rows; on failure it stores the code for fail() and
// returns false without raising it.
bool SqliteConnection::exec(const QString& sql) {
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_exec(m_db, u.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        m_rc = rc;
        return false;
    }
    return true;
}

// Errors are ignored and m_rc is left as it was, so a later fail() still describes the earlier
// failure.
void SqliteConnection::execQuietly(const QString& sql) {
    sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

qint64 SqliteConnection::changes() {
    return sqlite3_changes64(m_db);
}

qint64 SqliteConnection::lastInsertRowid() {
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteConnection::autocommit() {
    return sqlite3_get_autocommit(m_db) != 0;
}

// Ends every cached statement's current run while keeping its bindings, so none is left part way
// through a result.
void SqliteConnection::resetAll() {
    for (SqliteStatement* s : std::as_const(m_statements)) {
        s->resetOnly();
    }
}

// Cached statements are finalized before the handle is closed; sqlite3_close_v2 defers the real
// close while another statement, such as a live cursor's, is still unfinalized. A second call
// returns at once since m_db is then null.
void SqliteConnection::close() {
    if (m_db == nullptr) {
        return;
    }
    qDeleteAll(m_statements);
    m_statements.clear();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// With the handle closed, the message comes from sqlite3_errstr(m_rc). Otherwise the handle's
// extended code is kept only when its low byte, the primary code, matches m_rc: m_rc 10 with
// extended 778 keeps the detailed 778, while m_rc 5 against an unrelated leftover code keeps 5.
// The chosen code and message become an engine number set as the current error with `source`.
bool SqliteConnection::fail(const QString& source) {
    const int ext = m_db != nullptr ? sqlite3_extended_errcode(m_db) : m_rc;
    const QString msg = m_db != nullptr ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                        : QString::fromUtf8(sqlite3_errstr(m_rc));
    // The connection's code can be stale when the failure came from elsewhere.
    const int code = (ext & 0xff) == (m_rc & 0xff) ? ext : m_rc;
    const int number = mapSqliteCode(code, msg);
    return setError(number, sqliteDescription(number, msg), source);
}

// True when an object named exactly MSysQueries appears in sqlite_master; a failed prepare reads
// as no catalogue.
bool SqliteConnection::hasCatalogue() {
    Statement* s =
        prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='MSysQueries'"));
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    return s->step() == Statement::Step::Row && s->columnInt64(0) == 1;
}

QString SqliteConnection::catalogueSql() const {
    return QString::fromLatin1(catalogue::createSql());
}

// Matches without regard to case and returns the stored spelling, so "orders" gives "Orders";
// empty when no table matches or the prepare fails.
QString SqliteConnection::realTableName(const QString& table) {
    Statement* s = prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                          "AND name=? COLLATE NOCASE"));
    if (s == nullptr) {
        return {};
    }
    StatementGuard guard(s);
    s->bind(1, table);
    return s->step() == Statement::Step::Row ? s->column(0).toString() : QString();
}

// Names beginning with sqlite_ belong to SQLite itself; the backslash escape makes the underscore
// literal, since a bare _ in LIKE matches any character. The list is sorted without regard to
// case.
QStringList SqliteConnection::tableNames() {
    QStringList names;
    Statement* s = prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY name COLLATE NOCASE"));
    if (s == nullptr) {
        return names;
    }
    StatementGuard guard(s);
    while (s->step() == Statement::Step::Row) {
        names << s->column(0).toString();
    }
    return names;
}

// Each column's name and declared type text, in table order by cid; empty for an unknown table or
// a failed prepare.
QList<Connection::Column> SqliteConnection::columns(const QString& table) {
    QList<Column> out;
    Statement* s =
        prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
    if (s == nullptr) {
        return out;
    }
    StatementGuard guard(s);
    s->bind(1, table);
    while (s->step() == Statement::Step::Row) {
        out << Column{s->column(0).toString(), s->column(1).toString()};
    }
    return out;
}

QList<IndexDef> SqliteConnection::otherIndexes(const QString& table, const QStringList& known) {
    QList<IndexDef> extra;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(
            m_db, "SELECT name, \"unique\", origin FROM pragma_index_list(?) ORDER BY seq DESC", -1,
            &s, nullptr) == SQLITE_OK) {
        sql::bind(s, 1, table);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const QString name = text(s, 0);
            if (known.contains(name, Qt::CaseInsensitive)) {
                continue;
            }
            IndexDef i;
            i.name = name;
            i.unique = sqlite3_column_int(s, 1) != 0;
            i.primary = text(s, 2) == QLatin1String("pk");
            extra << i;
        }
    }
    // Finalizing nullptr does nothing, so this also covers a failed prepare.
    sqlite3_finalize(s);
    for (IndexDef& i : extra) {
        sqlite3_stmt* x = nullptr;
        if (sqlite3_prepare_v2(
                m_db, "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key=1 ORDER BY seqno",
                -1, &x, nullptr) != SQLITE_OK) {
            sqlite3_finalize(x);
            continue;
        }
        sql::bind(x, 1, i.name);
        QStringList parts;
        while (sqlite3_step(x) == SQLITE_ROW) {
            parts << (sqlite3_column_int(x, 1) != 0 ? u'-' : u'+') + text(x, 0);
        }
        sqlite3_finalize(x);
        i.fields = parts.join(u';');
    }
    return extra;
}

QString SqliteConnection::columnDefinition(const FieldDef& field) const {
    return sql::columnDefinition(field);
}

// Installs an AFTER INSERT trigger named qv_auto_<table>_<field> that fills a NULL in the field
// with one more than the column's largest value: with 1, 2 and 5 stored, the new row gets 6; with
// no other row it gets 1, since MAX ignores the new row's NULL and IFNULL turns the empty result
// into 0. Rows inserted with a value keep it.
bool SqliteConnection::createAutoIncrement(const QString& table, const QString& field) {
    const QString t = sql::quote(table);
    const QString c = sql::quote(field);
    return exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN NEW.%3 IS NULL BEGIN "
                               "UPDATE %2 SET %3=(SELECT IFNULL(MAX(%3),0)+1 FROM %2) "
                               "WHERE rowid=NEW.rowid; END")
                    .arg(sql::quote(QStringLiteral("qv_auto_%1_%2").arg(table, field)), t, c));
}

// With a field, drops that one trigger if present. With an empty field, drops each trigger on the
// table matching the qv_auto_ pattern; the names are collected first and the guard's scope resets
// the reading statement before any DROP runs. Stops at the first failed DROP, leaving the earlier
// ones dropped.
bool SqliteConnection::dropAutoIncrements(const QString& table, const QString& field) {
    if (!field.isEmpty()) {
        return exec(QStringLiteral("DROP TRIGGER IF EXISTS %1")
                        .arg(sql::quote(QStringLiteral("qv_auto_%1_%2").arg(table, field))));
    }
    QStringList drop;
    {
        Statement* trig =
            prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND "
                                   "tbl_name=? AND name LIKE 'qv_auto_%'"));
        if (trig == nullptr) {
            return false;
        }
        StatementGuard g(trig);
        trig->bind(1, table);
        while (trig->step() == Statement::Step::Row) {
            drop << trig->column(0).toString();
        }
    }
    for (const QString& d : drop) {
        if (!exec(QStringLiteral("DROP TRIGGER %1").arg(sql::quote(d)))) {
            return false;
        }
    }
    return true;
}

} // namespace qv::db
