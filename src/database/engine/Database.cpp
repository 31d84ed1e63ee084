/*
 * Implements the database object over an abstract Connection: it prepares and runs SQL, opens
 * cursors and recordsets, tracks one explicit transaction, and keeps a catalogue of MSys tables
 * (objects, fields, indexes, relationships, queries) beside the real schema. Schema changes share
 * one pattern: check inputs against realTableName and the catalogue, open the qv_schema savepoint,
 * chain DDL and catalogue writes with &&, then release the savepoint or roll back to it while
 * keeping the first error. Failure paths return the result of setError or fail. A closed database,
 * with a null connection, makes most calls report an invalid-operation error. Recordsets receive
 * the m_alive token, which close() drops.
 */
#include "database/engine/Database.h"

#include "database/engine/Catalogue.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "database/engine/SqlValues.h"
#include "database/engine/SqliteConnection.h"

#include <QRegularExpression>

namespace qv::db {

namespace {
// Error source for the methods here that take no source argument.
const QString kSrc = QStringLiteral("DAO.Database");

// SQL name of a catalogued index, built from table and index name: table Orders with index Date
// gives qv_Orders_Date. deleteRelation rebuilds the same name to drop a relation's index.
QString indexSqlName(const QString& table, const QString& index) {
    return QStringLiteral("qv_%1_%2").arg(table, index);
}

// Name of a trigger or constraint made for a relation: relation R with suffix del gives
// qv_rel_R_del. deleteRelation rebuilds these names from the same suffixes to drop them.
QString relationTrigger(const QString& relation, const char* suffix) {
    return QStringLiteral("qv_rel_%1_%2").arg(relation, QLatin1String(suffix));
}

// Column i of the current row as a QString, read through the statement's QVariant.
QString text(Statement* s, int i) {
    return s->column(i).toString();
}
} // namespace

// Takes ownership of the connection and the lock. m_alive starts as a fresh shared token;
// recordsets get a copy of it and close() resets this one.
Database::Database(const QString& path, bool exclusive, std::unique_ptr<Connection> conn,
                   LockFile lock)
    : m_path(path), m_exclusive(exclusive), m_conn(std::move(conn)), m_lock(std::move(lock)),
      m_alive(std::make_shared<int>(0)) {}

// Closing here rolls back an open transaction and releases the lock when the object goes away.
Database::~Database() {
    close();
}

// A second call finds m_conn null and returns at once. Order: the alive token is dropped first,
// then an open transaction is rolled back, the connection closed and freed, and the lock file
// released last.
void Database::close() {
    if (m_conn == nullptr) {
        return;
    }
    m_alive.reset();
    if (m_inTransaction) {
        // The rollback's result is ignored; the flag is cleared whatever happens, since the
        // connection closes next.
        m_conn->execQuietly(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
    }
    m_conn->close();
    m_conn.reset();
    m_lock.release();
}

// Returns the connection's prepared statement, or null with the engine error set, either for a
// closed database or through fail() for the connection's own failure. Callers wrap a non-null
// result in a StatementGuard.
Statement* Database::prepare(const QString& sql) {
    if (m_conn == nullptr) {
        setError(err::InvalidOperation, engineText("The database is closed"), kSrc);
        return nullptr;
    }
    Statement* s = m_conn->prepare(sql);
    if (s == nullptr) {
        fail();
    }
    return s;
}

// The source names where errors come from, both for the closed case here and for the errors the
// connection's cursor reports.
std::unique_ptr<Cursor> Database::openCursor(const QString& sql, const QVariantList& params,
                                             std::function<bool()> keepGoing,
                                             const QString& source) {
    if (m_conn == nullptr) {
        setError(err::InvalidOperation, engineText("The database is closed"), source);
        return nullptr;
    }
    return m_conn->openCursor(sql, params, std::move(keepGoing), source);
}

// On a closed database records invalid-operation; otherwise hands error reporting to the
// connection's fail(source), whose result is returned.
bool Database::fail(const QString& source) {
    if (m_conn == nullptr) {
        return setError(err::InvalidOperation, engineText("The database is closed"), source);
    }
    return m_conn->fail(source);
}

// Only a SQLite connection receives the raw result code rc through noteFailure before fail()
// reports; for other connections rc is not used.
bool Database::failFromSqlite(int rc, const QString& source) {
    if (auto* lite = dynamic_cast<SqliteConnection*>(m_conn.get())) {
        lite->noteFailure(rc);
    }
    return fail(source);
}

// Runs SQL with no parameters and no rows read, as for DDL and savepoint commands. On failure the
// connection reports under source.
bool Database::exec(const QString& sql, const QString& source) {
    if (m_conn == nullptr) {
        return setError(err::InvalidOperation, engineText("The database is closed"), source);
    }
    if (!m_conn->exec(sql)) {
        return m_conn->fail(source);
    }
    return true;
}

// Schema changes run between savepoint() and either releaseSavepoint() or rollbackSavepoint(), so
// a step that fails undoes the steps before it within the same change.
bool Database::savepoint() {
    return exec(QStringLiteral("SAVEPOINT qv_schema"));
}

bool Database::releaseSavepoint() {
    return exec(QStringLiteral("RELEASE qv_schema"));
}

// The cleanup commands can overwrite the engine error, so the first failure is saved and restored:
// the caller sees why the change failed. ROLLBACK TO undoes the work but keeps the savepoint, so
// RELEASE follows to remove it.
void Database::rollbackSavepoint() {
    const EngineError keep = lastError();
    m_conn->execQuietly(QStringLiteral("ROLLBACK TO qv_schema; RELEASE qv_schema"));
    setError(keep.number, keep.description, keep.source);
}

// Binds params by position from 1, steps to the end and reports changes() as rows affected. The
// parameter count must match exactly: two placeholders with three params fail with
// TooFewParameters, as do two placeholders with one.
bool Database::execute(const QString& sqlText, const QVariantList& params, int* rowsAffected) {
    Statement* s = prepare(sqlText);
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    if (s->parameterCount() != params.size()) {
        return setError(err::TooFewParameters,
                        engineText("Expected %1 parameters").arg(s->parameterCount()), kSrc);
    }
    for (int i = 0; i < params.size(); ++i) {
        s->bind(i + 1, params.at(i));
    }
    Statement::Step rc;
    // Rows a statement yields are stepped past and dropped; only Done counts as success, any other
    // step result is reported by fail().
    while ((rc = s->step()) == Statement::Step::Row) {
    }
    if (rc != Statement::Step::Done) {
        return fail();
    }
    if (rowsAffected != nullptr) {
        *rowsAffected = int(m_conn->changes());
    }
    return true;
}

// Value of the first column of the first row. An invalid QVariant means no row or a failure; a row
// holding null yields an empty string instead, so callers test isValid() to learn whether a row
// exists.
QVariant Database::scalar(const QString& sqlText, const QVariantList& params) {
    Statement* s = prepare(sqlText);
    if (s == nullptr) {
        return {};
    }
    StatementGuard guard(s);
    for (int i = 0; i < params.size(); ++i) {
        s->bind(i + 1, params.at(i));
    }
    const auto rc = s->step();
    if (rc == Statement::Step::Row) {
        QVariant v = s->column(0);
        return v.isValid() ? v : QVariant(QString()); // a null value is still "a row"
    }
    if (rc != Statement::Step::Done) {
        fail();
    }
    return {};
}

// The recordset gets this database and the m_alive token; if its open fails, null is returned and
// the recordset is destroyed here.
std::unique_ptr<Recordset> Database::openTable(const QString& table) {
    std::unique_ptr<Recordset> rs(new Recordset(this, m_alive, Recordset::Type::Table));
    if (!rs->openTableSet(table)) {
        return nullptr;
    }
    return rs;
}

// Same as openTable but opened as an updatable set over SQL with bound params.
std::unique_ptr<Recordset> Database::openDynaset(const QString& sqlText,
                                                 const QVariantList& params) {
    std::unique_ptr<Recordset> rs(new Recordset(this, m_alive, Recordset::Type::Dynaset));
    if (!rs->openSqlSet(sqlText, params)) {
        return nullptr;
    }
    return rs;
}

// Same as openDynaset but with the read-only recordset type.
std::unique_ptr<Recordset> Database::openReadOnly(const QString& sqlText,
                                                  const QVariantList& params) {
    std::unique_ptr<Recordset> rs(new Recordset(this, m_alive, Recordset::Type::ReadOnly));
    if (!rs->openSqlSet(sqlText, params)) {
        return nullptr;
    }
    return rs;
}

// Only one explicit transaction at a time; m_inTransaction turns true only after BEGIN succeeds.
bool Database::beginTrans() {
    if (m_inTransaction) {
        return setError(err::InvalidOperation, engineText("A transaction is already open"), kSrc);
    }
    if (!exec(QStringLiteral("BEGIN"))) {
        return false;
    }
    m_inTransaction = true;
    return true;
}

// Open statements are reset before COMMIT. On failure the flag stays set unless the connection is
// back in autocommit, meaning the transaction already ended.
bool Database::commitTrans() {
    if (!m_inTransaction) {
        return setError(err::InvalidOperation, engineText("No transaction is open"), kSrc);
    }
    m_conn->resetAll();
    if (!exec(QStringLiteral("COMMIT"))) {
        // A busy commit keeps the transaction open: the caller may retry or roll back.
        if (m_conn->autocommit()) {
            m_inTransaction = false;
        }
        return false;
    }
    m_inTransaction = false;
    return true;
}

// The flag is cleared before ROLLBACK runs, so even a failed ROLLBACK leaves no transaction
// recorded here.
bool Database::rollback() {
    if (!m_inTransaction) {
        return setError(err::InvalidOperation, engineText("No transaction is open"), kSrc);
    }
    m_conn->resetAll();
    m_inTransaction = false;
    if (m_conn->autocommit()) {
        return true; // SQLite already rolled back (for example after a full disk)
    }
    return exec(QStringLiteral("ROLLBACK"));
}

// Resets every open statement of the connection; does nothing once closed.
void Database::idle() {
    if (m_conn != nullptr) {
        m_conn->resetAll();
    }
}

// Checks the old password against MSysInfo: hashPassword of the stored salt and the old password
// must equal the stored hash. With no PasswordHash row, only an empty old password matches. The
// new password is written by catalogue::storePassword on the connection, whose failure is reported
// by fail().
bool Database::changePassword(const QString& oldPassword, const QString& newPassword) {
    if (!ensureCatalogue()) {
        return false;
    }
    const QVariant salt =
        scalar(QStringLiteral("SELECT Value FROM MSysInfo WHERE Name='PasswordSalt'"));
    const QVariant hash =
        scalar(QStringLiteral("SELECT Value FROM MSysInfo WHERE Name='PasswordHash'"));
    const bool matches =
        hash.isValid() ? catalogue::hashPassword(salt.toString(), oldPassword) == hash.toString()
                       : oldPassword.isEmpty();
    if (!matches) {
        return setError(err::BadPassword, engineText("Not a valid password"), kSrc);
    }
    if (!catalogue::storePassword(*m_conn, newPassword)) {
        return fail();
    }
    return true;
}

// Creates the MSys catalogue tables by running the connection's catalogueSql the first time they
// are needed; a file that already has them is left as is.
bool Database::ensureCatalogue() {
    if (m_conn == nullptr) {
        return setError(err::InvalidOperation, engineText("The database is closed"), kSrc);
    }
    if (m_conn->hasCatalogue()) {
        return true;
    }
    return exec(m_conn->catalogueSql());
}

// Empty when the table is not found or the database is closed; callers treat empty as not found.
QString Database::realTableName(const QString& table) {
    return m_conn != nullptr ? m_conn->realTableName(table) : QString();
}

// Merges two sources: catalogue rows from MSysFields and the table's real columns from the
// connection, whose order decides the result. A column with a catalogue row takes its stored
// definition; one without gets a definition inferred from its declared type. If the catalogue
// cannot be queried the error is cleared and every field is inferred.
QList<FieldDef> Database::fieldsOf(const QString& table) {
    QList<FieldDef> out;
    QHash<QString, FieldDef> known;
    if (Statement* s = prepare(QStringLiteral(
            "SELECT Name, Type, Size, Attributes, DefaultValue, ValidationText, AllowZeroLength "
            "FROM MSysFields WHERE TableName=?"))) {
        StatementGuard guard(s);
        s->bind(1, table);
        while (s->step() == Statement::Step::Row) {
            FieldDef f;
            f.name = text(s, 0);
            f.type = s->columnInt64(1);
            f.size = s->columnInt64(2);
            f.attributes = s->columnInt64(3);
            f.defaultValue = text(s, 4);
            f.validationText = text(s, 5);
            f.allowZeroLength = s->columnInt64(6) != 0;
            // Keyed lower-cased so that a catalogue row matches its column in any case.
            known.insert(f.name.toLower(), f);
        }
    } else {
        clearError(); // a file without catalogue: fields are inferred below
    }
    if (m_conn == nullptr) {
        return out;
    }
    const QList<Connection::Column> columns = m_conn->columns(table);
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
    for (const Connection::Column& c : columns) {
        FieldDef f;
        const auto it = known.constFind(c.name.toLower());
        if (it != known.constEnd()) {
            f = it.value();
            // Unless the connection folds names, the real column's spelling replaces the
            // catalogue's.
            if (!m_conn->foldsNames()) {
                f.name = c.name;
            }
        } else {
            const QString decl = c.declaredType;
            f.name = c.name;
            f.type = sql::typeFromDeclared(decl);
            const auto m = sizeRe.match(decl);
            // Text size comes from a number in parentheses in the declared type, else 255: for a
            // declared type mapped to dbText, VARCHAR(40) gives 40 and one without parentheses
            // gives 255. Other types take defaultSizeFor.
            f.size = f.type == dbText ? (m.hasMatch() ? m.captured(1).toInt() : 255)
                                      : defaultSizeFor(f.type);
            // Inferred fields are marked updatable, and text types allow zero length.
            f.attributes = dbUpdatableField;
            f.allowZeroLength = isTextType(f.type);
        }
        // Ordinal is the field's position in the returned list, counting from 0.
        f.ordinalPosition = int(out.size());
        out << f;
    }
    return out;
}

// Catalogue indexes in creation order (rowid), then the indexes the connection reports for the
// table; the catalogue's SQL names go along to otherIndexes.
QList<IndexDef> Database::indexesOf(const QString& table) {
    QList<IndexDef> out;
    QSet<QString> sqlNames;
    if (Statement* s = prepare(QStringLiteral(
            "SELECT Name, Fields, IsPrimary, IsUnique, IsForeign, SqlName FROM MSysIndexes "
            "WHERE TableName=? ORDER BY rowid"))) {
        StatementGuard guard(s);
        s->bind(1, table);
        while (s->step() == Statement::Step::Row) {
            IndexDef i;
            i.name = text(s, 0);
            i.fields = text(s, 1);
            i.primary = s->columnInt64(2) != 0;
            i.unique = s->columnInt64(3) != 0;
            i.foreign = s->columnInt64(4) != 0;
            // SQL names are gathered lower-cased before being passed to otherIndexes.
            sqlNames.insert(text(s, 5).toLower());
            out << i;
        }
    } else {
        // No catalogue to read: the error is cleared and only the connection's indexes are listed.
        clearError();
    }
    // Indexes made by other tools, unknown to the catalogue.
    if (m_conn != nullptr) {
        out << m_conn->otherIndexes(table, QStringList(sqlNames.begin(), sqlNames.end()));
    }
    return out;
}

// System tables are those whose name starts with MSys in any case; they are left out unless
// includeSystem is set.
QStringList Database::tableNames(bool includeSystem) {
    QStringList names;
    if (m_conn == nullptr) {
        return names;
    }
    const QStringList all = m_conn->tableNames();
    for (const QString& n : all) {
        if (includeSystem || !n.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) {
            names << n;
        }
    }
    return names;
}

// A name that tableDef cannot resolve is skipped, and its error stays set.
QList<TableDef> Database::tableDefs(bool includeSystem) {
    QList<TableDef> out;
    const QStringList names = tableNames(includeSystem);
    for (const QString& n : names) {
        if (auto t = tableDef(n)) {
            out << *t;
        }
    }
    return out;
}

// Resolves the name through realTableName, so the result carries the stored spelling. MSys tables
// are marked dbSystemObject, and a record count of -1 means the count query failed.
std::optional<TableDef> Database::tableDef(const QString& name) {
    const QString real = realTableName(name);
    if (real.isEmpty()) {
        setError(err::ItemNotFound, engineText("Table %1 not found").arg(name), kSrc);
        return std::nullopt;
    }
    TableDef t;
    t.name = real;
    if (real.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) {
        t.attributes = dbSystemObject;
    }
    t.fields = fieldsOf(real);
    t.indexes = indexesOf(real);
    t.recordCount = recordCount(real);
    return t;
}

// The quoted table name is inserted into the SQL; the count is -1 when scalar gives no value.
qint64 Database::recordCount(const QString& table) {
    const QVariant v = scalar(QStringLiteral("SELECT count(*) FROM %1").arg(sql::quote(table)));
    return v.isValid() ? v.toLongLong() : -1;
}

// Asks the connection for an auto-increment mechanism for each field flagged dbAutoIncrField; the
// first failure stops the loop and is reported by fail().
bool Database::createAutoIncrementTriggers(const QString& table, const QList<FieldDef>& fields) {
    for (const FieldDef& f : fields) {
        if ((f.attributes & dbAutoIncrField) != 0 && !m_conn->createAutoIncrement(table, f.name)) {
            return fail();
        }
    }
    return true;
}

// Builds CREATE TABLE from the connection's optional rowid column and one definition per field,
// then writes MSysObjects and one MSysFields row per field, then auto-increment triggers and, with
// withIndexes, every non-foreign index. It opens no savepoint itself; callers wrap it in one.
bool Database::createTableInternal(const TableDef& table, bool withIndexes) {
    if (table.fields.isEmpty()) {
        return setError(err::Unexpected, engineText("A table needs at least one field"), kSrc);
    }
    QStringList cols;
    // An empty string from rowidColumn means no extra column is added.
    if (const QString rowid = m_conn->rowidColumn(); !rowid.isEmpty()) {
        cols << rowid;
    }
    QSet<QString> seen;
    for (const FieldDef& f : table.fields) {
        // Names are compared lower-cased and blank names are refused with the same error, so
        // fields Id and ID clash.
        if (f.name.trimmed().isEmpty() || seen.contains(f.name.toLower())) {
            return setError(3191, engineText("Field %1 defined more than once").arg(f.name), kSrc);
        }
        seen.insert(f.name.toLower());
        cols << m_conn->columnDefinition(f);
    }
    if (!exec(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(sql::quote(table.name), cols.join(u',')))) {
        return false;
    }
    if (!execute(QStringLiteral("INSERT OR REPLACE INTO MSysObjects(Name, Attributes) VALUES(?,?)"),
                 {table.name, table.attributes})) {
        return false;
    }
    int ordinal = 0;
    for (const FieldDef& f : table.fields) {
        // Size stored: text keeps its given size, even 0; another type keeps a positive size, or a
        // size of 0 becomes defaultSizeFor its type. Ordinals run from 0 in field order.
        if (!execute(QStringLiteral("INSERT OR REPLACE INTO MSysFields(TableName, Name, Type, "
                                    "Size, Attributes, DefaultValue, ValidationText, "
                                    "AllowZeroLength, OrdinalPosition) VALUES(?,?,?,?,?,?,?,?,?)"),
                     {table.name, f.name, f.type,
                      f.type == dbText ? f.size : (f.size > 0 ? f.size : defaultSizeFor(f.type)),
                      f.attributes, f.defaultValue, f.validationText, f.allowZeroLength ? 1 : 0,
                      ordinal++})) {
            return false;
        }
    }
    if (!createAutoIncrementTriggers(table.name, table.fields)) {
        return false;
    }
    if (withIndexes) {
        for (const IndexDef& i : table.indexes) {
            // Foreign indexes are skipped here; createRelation makes those.
            if (!i.foreign && !createIndexInternal(table.name, i)) {
                return false;
            }
        }
    }
    return true;
}

// Needs the catalogue, refuses a name that realTableName already resolves, then builds table and
// indexes inside the savepoint.
bool Database::createTable(const TableDef& table) {
    if (!ensureCatalogue()) {
        return false;
    }
    if (!realTableName(table.name).isEmpty()) {
        return setError(err::TableExists, engineText("Table %1 already exists").arg(table.name),
                        kSrc);
    }
    if (!savepoint()) {
        return false;
    }
    if (!createTableInternal(table, true)) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// A table named in any relationship, as primary or foreign table, is refused; the error names the
// first relation found.
bool Database::deleteTable(const QString& name) {
    const QString real = realTableName(name);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(name), kSrc);
    }
    const QVariant rel = scalar(QStringLiteral("SELECT Name FROM MSysRelationships WHERE "
                                               "TableName=? OR ForeignTable=?"),
                                {real, real});
    if (rel.isValid() && !rel.toString().isEmpty()) {
        return setError(
            3303, engineText("Table %1 is part of relation %2").arg(real, rel.toString()), kSrc);
    }
    // Clears an error the relationship lookup may have left, such as a missing MSysRelationships
    // table, before the drop begins.
    clearError();
    if (!savepoint()) {
        return false;
    }
    // The drop and the catalogue deletions run in order and stop at the first failure; the
    // savepoint then undoes what ran.
    const bool ok = exec(QStringLiteral("DROP TABLE %1").arg(sql::quote(real))) &&
                    execute(QStringLiteral("DELETE FROM MSysFields WHERE TableName=?"), {real}) &&
                    execute(QStringLiteral("DELETE FROM MSysIndexes WHERE TableName=?"), {real}) &&
                    execute(QStringLiteral("DELETE FROM MSysObjects WHERE Name=?"), {real});
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

bool Database::appendField(const QString& table, const FieldDef& field) {
    return appendFields(table, {field});
}

// Every new name is checked against the existing fields and the other new ones before any change,
// so a duplicate anywhere in the list changes nothing. Inside the savepoint each column is added
// and catalogued, existing rows are cleared for new fields with defaults, and auto-increment
// triggers are made.
bool Database::appendFields(const QString& table, const QList<FieldDef>& added) {
    if (!ensureCatalogue()) {
        return false;
    }
    const QString real = realTableName(table);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(table), kSrc);
    }
    const QList<FieldDef> fields = fieldsOf(real);
    QSet<QString> names;
    for (const FieldDef& f : fields) {
        names.insert(f.name.toLower());
    }
    for (const FieldDef& f : added) {
        if (f.name.trimmed().isEmpty() || names.contains(f.name.toLower())) {
            return setError(3191, engineText("Field %1 already exists").arg(f.name), kSrc);
        }
        names.insert(f.name.toLower());
    }
    if (!savepoint()) {
        return false;
    }
    bool ok = true;
    QStringList cleared;
    // Ordinals continue after the existing fields: a table with 3 fields gives new ones 3, 4 and
    // so on.
    int ordinal = int(fields.size());
    for (const FieldDef& f : added) {
        // Once ok turns false, && skips every later statement, while the loop still runs to the
        // end.
        ok = ok && exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                            .arg(sql::quote(real), m_conn->columnDefinition(f)));
        // Only fields with a default literal that are not auto-increment are reset. With new
        // fields A (default 0) and B (no default), the one UPDATE sets only A to NULL.
        if (!sql::defaultLiteral(f).isEmpty() && (f.attributes & dbAutoIncrField) == 0) {
            cleared << sql::quote(f.name) + QStringLiteral("=NULL");
        }
        ok = ok &&
             execute(QStringLiteral("INSERT OR REPLACE INTO MSysFields(TableName, Name, Type, "
                                    "Size, Attributes, DefaultValue, ValidationText, "
                                    "AllowZeroLength, OrdinalPosition) VALUES(?,?,?,?,?,?,?,?,?)"),
                     {real, f.name, f.type,
                      f.type == dbText ? f.size : (f.size > 0 ? f.size : defaultSizeFor(f.type)),
                      f.attributes, f.defaultValue, f.validationText, f.allowZeroLength ? 1 : 0,
                      ordinal++});
    }
    // SQLite shows a column's default in the rows that were there before it;
    // those rows must read null, the default is for new rows. One pass sets
    // every new field at once.
    if (ok && !cleared.isEmpty()) {
        ok = exec(QStringLiteral("UPDATE %1 SET %2").arg(sql::quote(real), cleared.join(u',')));
    }
    ok = ok && createAutoIncrementTriggers(real, added);
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// A field used by any index, catalogued or reported by the connection, is refused; the index must
// be deleted first.
bool Database::deleteField(const QString& table, const QString& field) {
    const QString real = realTableName(table);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(table), kSrc);
    }
    const QList<IndexDef> idx = indexesOf(real);
    for (const IndexDef& i : idx) {
        if (i.fieldNames().contains(field, Qt::CaseInsensitive)) {
            return setError(3280, engineText("Field %1 is part of index %2").arg(field, i.name),
                            kSrc);
        }
    }
    if (!savepoint()) {
        return false;
    }
    // `|| fail()` turns a false from dropAutoIncrements into a reported error, and the chain then
    // stops before the column is dropped.
    const bool ok = (m_conn->dropAutoIncrements(real, field) || fail()) &&
                    exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                             .arg(sql::quote(real), sql::quote(field))) &&
                    execute(QStringLiteral("DELETE FROM MSysFields WHERE TableName=? AND Name=?"),
                            {real, field});
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// Changes a field's default, validation text and allow-zero-length. When the SQL default literal
// differs, the table is rebuilt; otherwise only the MSysFields row's validation text and
// allow-zero-length are updated.
bool Database::setFieldProperties(const QString& table, const FieldDef& field) {
    auto t = tableDef(table);
    if (!t) {
        return false;
    }
    const FieldDef* cur = t->field(field.name);
    if (cur == nullptr) {
        return setError(err::ItemNotFound, engineText("Field %1 not found").arg(field.name), kSrc);
    }
    if (sql::defaultLiteral(*cur) != sql::defaultLiteral(field)) {
        // SQLite keeps defaults in the table definition: rebuild the table.
        TableDef target = *t;
        QStringList exprs;
        for (FieldDef& f : target.fields) {
            exprs << sql::quote(f.name);
            // Fields match case-insensitively; each select expression is the field's own column,
            // so the rows are copied unchanged.
            if (f.name.compare(field.name, Qt::CaseInsensitive) == 0) {
                f.defaultValue = field.defaultValue;
                f.validationText = field.validationText;
                f.allowZeroLength = field.allowZeroLength;
            }
        }
        return rebuildTable(t->name, target, exprs);
    }
    return execute(QStringLiteral("UPDATE MSysFields SET ValidationText=?, AllowZeroLength=? "
                                  "WHERE TableName=? AND Name=?"),
                   {field.validationText, field.allowZeroLength ? 1 : 0, t->name, cur->name});
}

// index.fields is a ;-separated list in which an entry starting with - is descending. Names from
// fieldNames() and raw entries from the split are read by the same position, so both lists must
// line up; each name must be a field of the table.
bool Database::createIndexInternal(const QString& table, const IndexDef& index) {
    const QStringList names = index.fieldNames();
    const QStringList parts = index.fields.split(u';', Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        return setError(3281, engineText("Index %1 has no fields").arg(index.name), kSrc);
    }
    const QList<FieldDef> fields = fieldsOf(table);
    QStringList cols;
    for (int i = 0; i < names.size(); ++i) {
        bool found = false;
        for (const FieldDef& f : fields) {
            found = found || f.name.compare(names.at(i), Qt::CaseInsensitive) == 0;
        }
        if (!found) {
            return setError(
                err::ItemNotFound,
                engineText("Field %1 of index %2 not found").arg(names.at(i), index.name), kSrc);
        }
        // value(i) gives an empty string past the end of parts, which reads as ascending.
        const bool desc = parts.value(i).trimmed().startsWith(u'-');
        QString col =
            sql::quote(names.at(i)) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        if (m_conn->isServer()) {
            // Null first, as a file orders it, so that the grids' order is the index's.
            col += desc ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
        }
        cols << col;
    }
    const QString sqlName = indexSqlName(table, index.name);
    // A primary key is made as a unique index and catalogued with IsUnique set.
    const bool unique = index.unique || index.primary;
    if (!exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                  .arg(unique ? QStringLiteral("UNIQUE ") : QString(), sql::quote(sqlName),
                       sql::quote(table), cols.join(u',')))) {
        return false;
    }
    // The catalogue keeps the raw fields string, directions included, and the generated SQL name
    // that deleteIndex drops.
    return execute(QStringLiteral("INSERT OR REPLACE INTO MSysIndexes(TableName, Name, Fields, "
                                  "IsPrimary, IsUnique, IsForeign, SqlName) VALUES(?,?,?,?,?,?,?)"),
                   {table, index.name, index.fields, index.primary ? 1 : 0, unique ? 1 : 0,
                    index.foreign ? 1 : 0, sqlName});
}

// Refuses an index name already used in any case, and a second primary key, then creates the index
// inside the savepoint.
bool Database::createIndex(const QString& table, const IndexDef& index) {
    if (!ensureCatalogue()) {
        return false;
    }
    const QString real = realTableName(table);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(table), kSrc);
    }
    const QList<IndexDef> existing = indexesOf(real);
    for (const IndexDef& i : existing) {
        if (i.name.compare(index.name, Qt::CaseInsensitive) == 0) {
            return setError(3284, engineText("Index %1 already exists").arg(index.name), kSrc);
        }
        if (index.primary && i.primary) {
            return setError(3283, engineText("Primary key already exists"), kSrc);
        }
    }
    if (!savepoint()) {
        return false;
    }
    if (!createIndexInternal(real, index)) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// Only catalogued indexes can be deleted, since the SQL name is read from MSysIndexes. IF EXISTS
// lets the catalogue row go even when the SQL index itself is gone.
bool Database::deleteIndex(const QString& table, const QString& index) {
    const QString real = realTableName(table);
    const QVariant sqlName =
        scalar(QStringLiteral("SELECT SqlName FROM MSysIndexes WHERE TableName=? AND Name=?"),
               {real, index});
    if (!sqlName.isValid()) {
        return setError(err::ItemNotFound, engineText("Index %1 not found").arg(index), kSrc);
    }
    if (!savepoint()) {
        return false;
    }
    const bool ok =
        exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(sql::quote(sqlName.toString()))) &&
        execute(QStringLiteral("DELETE FROM MSysIndexes WHERE TableName=? AND Name=?"),
                {real, index});
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// Reads all relations, then each one's field pairs in Seq order; a pair comes back as a FieldDef
// whose name is the primary field and foreignName the referencing one.
QList<RelationDef> Database::relations() {
    QList<RelationDef> out;
    Statement* s = prepare(QStringLiteral(
        "SELECT Name, TableName, ForeignTable, Attributes FROM MSysRelationships ORDER BY Name"));
    if (s == nullptr) {
        clearError();
        return out;
    }
    {
        // This guard ends with the block, before the per-relation statements are prepared.
        StatementGuard guard(s);
        while (s->step() == Statement::Step::Row) {
            RelationDef r;
            r.name = text(s, 0);
            r.table = text(s, 1);
            r.foreignTable = text(s, 2);
            r.attributes = s->columnInt64(3);
            out << r;
        }
    }
    for (RelationDef& r : out) {
        Statement* f =
            prepare(QStringLiteral("SELECT FieldName, ForeignName FROM "
                                   "MSysRelationshipFields WHERE Relation=? ORDER BY Seq"));
        // A relation whose field query cannot be prepared is returned without fields.
        if (f == nullptr) {
            continue;
        }
        StatementGuard guard(f);
        f->bind(1, r.name);
        while (f->step() == Statement::Step::Row) {
            FieldDef fd;
            fd.name = text(f, 0);
            fd.foreignName = text(f, 1);
            r.fields << fd;
        }
    }
    return out;
}

// Checks both tables, at least one field pair, a free name and every field, builds SQL fragments
// per pair, then inside the savepoint enforces the relation as a server foreign key or, on a file,
// by checking existing rows and creating triggers. It then catalogues the relation and its pairs
// and indexes the referencing fields. dbRelationDontEnforce skips enforcement only.
bool Database::createRelation(const RelationDef& r) {
    if (!ensureCatalogue()) {
        return false;
    }
    const QString primary = realTableName(r.table);
    const QString foreign = realTableName(r.foreignTable);
    if (primary.isEmpty() || foreign.isEmpty()) {
        return setError(err::TableNotFound,
                        engineText("Table of relation %1 not found").arg(r.name), kSrc);
    }
    if (r.fields.isEmpty()) {
        return setError(3367, engineText("Relation %1 has no fields").arg(r.name), kSrc);
    }
    if (scalar(QStringLiteral("SELECT 1 FROM MSysRelationships WHERE Name=?"), {r.name})
            .isValid()) {
        return setError(err::ObjectExists, engineText("Relation %1 already exists").arg(r.name),
                        kSrc);
    }
    const QList<FieldDef> pf = fieldsOf(primary);
    const QList<FieldDef> ff = fieldsOf(foreign);
    auto has = [](const QList<FieldDef>& list, const QString& n) {
        for (const FieldDef& f : list) {
            if (f.name.compare(n, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    // For pair (Id, CustId): matchOld is f.CustId=OLD.Id, matchNew p.Id=NEW.CustId, fkNotNull
    // NEW.CustId IS NOT NULL, setCascade CustId=NEW.Id, changed NEW.Id IS NOT OLD.Id, each name
    // quoted by sql::quote.
    QStringList matchOld, matchNew, fkNotNull, fkCols, pkCols, setCascade, changed;
    for (const FieldDef& p : r.fields) {
        if (!has(pf, p.name) || !has(ff, p.foreignName)) {
            return setError(err::ItemNotFound,
                            engineText("Field of relation %1 not found").arg(r.name), kSrc);
        }
        const QString pc = sql::quote(p.name);
        const QString fc = sql::quote(p.foreignName);
        matchOld << QStringLiteral("f.%1=OLD.%2").arg(fc, pc);
        matchNew << QStringLiteral("p.%1=NEW.%2").arg(pc, fc);
        fkNotNull << QStringLiteral("NEW.%1 IS NOT NULL").arg(fc);
        fkCols << fc;
        pkCols << pc;
        setCascade << QStringLiteral("%1=NEW.%2").arg(fc, pc);
        changed << QStringLiteral("NEW.%1 IS NOT OLD.%1").arg(pc);
    }
    const QString P = sql::quote(primary);
    const QString F = sql::quote(foreign);
    if (!savepoint()) {
        return false;
    }
    bool ok = true;
    if ((r.attributes & dbRelationDontEnforce) == 0 && m_conn->isServer()) {
        // The server enforces a relation as a foreign key.
        ok = exec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) REFERENCES %4 "
                                 "(%5)%6%7")
                      .arg(F, sql::quote(relationTrigger(r.name, "fk")), fkCols.join(u','), P,
                           pkCols.join(u','),
                           (r.attributes & dbRelationDeleteCascade) != 0
                               ? QStringLiteral(" ON DELETE CASCADE")
                               : QString(),
                           (r.attributes & dbRelationUpdateCascade) != 0
                               ? QStringLiteral(" ON UPDATE CASCADE")
                               : QString()));
        // A constraint that existing rows break is reported with the same relation-violation error
        // the file path gives, after undoing the savepoint.
        if (!ok && lastError().number == err::RelatedRecordRequired) {
            rollbackSavepoint();
            return setError(3201, engineText("Rows of %1 violate relation %2").arg(foreign, r.name),
                            kSrc);
        }
    } else if ((r.attributes & dbRelationDontEnforce) == 0) {
        // The rows already there must satisfy the relation.
        const QVariant orphan = scalar(
            QStringLiteral("SELECT 1 FROM %1 AS NEW WHERE %2 AND NOT EXISTS(SELECT 1 FROM %3 AS p "
                           "WHERE %4) LIMIT 1")
                .arg(F, fkNotNull.join(QLatin1String(" AND ")), P,
                     matchNew.join(QLatin1String(" AND "))));
        // Aliasing the foreign table as NEW lets fkNotNull and matchNew serve this check and the
        // insert trigger alike. Rows with any null referencing field are not checked.
        if (orphan.isValid()) {
            rollbackSavepoint();
            return setError(3201, engineText("Rows of %1 violate relation %2").arg(foreign, r.name),
                            kSrc);
        }
        // True when some referencing row points at the OLD primary row.
        const QString refOld = QStringLiteral("EXISTS(SELECT 1 FROM %1 AS f WHERE %2)")
                                   .arg(F, matchOld.join(QLatin1String(" AND ")));
        // matchOld without the f. alias, for statements that run on the foreign table itself:
        // CustId=OLD.Id.
        const QString oldMatch =
            QString(matchOld.join(QLatin1String(" AND "))).replace(QLatin1String("f."), QString());
        // On delete, a cascade removes the referencing rows before the primary row goes; otherwise
        // the delete aborts with the qv:3200 message while any reference remains.
        if ((r.attributes & dbRelationDeleteCascade) != 0) {
            ok =
                ok && exec(QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 BEGIN DELETE FROM "
                                          "%3 WHERE %4; END")
                               .arg(sql::quote(relationTrigger(r.name, "del")), P, F, oldMatch));
        } else {
            ok = ok && exec(QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 BEGIN SELECT "
                                           "RAISE(ABORT,'qv:3200') WHERE %3; END")
                                .arg(sql::quote(relationTrigger(r.name, "del")), P, refOld));
        }
        // On a key update, a cascade rewrites the referencing rows afterwards; otherwise a change
        // to any key field aborts while references to the old key exist. IS NOT compares nulls as
        // values, so null to null is no change.
        if ((r.attributes & dbRelationUpdateCascade) != 0) {
            ok =
                ok && exec(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN UPDATE "
                                          "%4 SET %5 WHERE %6; END")
                               .arg(sql::quote(relationTrigger(r.name, "upd")), pkCols.join(u','),
                                    P, F, setCascade.join(u','), oldMatch));
        } else {
            ok = ok &&
                 exec(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 BEGIN SELECT "
                                     "RAISE(ABORT,'qv:3200') WHERE (%4) AND %5; END")
                          .arg(sql::quote(relationTrigger(r.name, "upd")), pkCols.join(u','), P,
                               changed.join(QLatin1String(" OR ")), refOld));
        }
        // True when the new referencing values are all non-null and no primary row matches them;
        // inserts, and updates of the referencing fields, on the foreign table then abort with the
        // qv:3201 message.
        const QString missing = QStringLiteral("%1 AND NOT EXISTS(SELECT 1 FROM %2 AS p WHERE %3)")
                                    .arg(fkNotNull.join(QLatin1String(" AND ")), P,
                                         matchNew.join(QLatin1String(" AND ")));
        ok = ok && exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN SELECT "
                                       "RAISE(ABORT,'qv:3201') WHERE %3; END")
                            .arg(sql::quote(relationTrigger(r.name, "fins")), F, missing));
        ok = ok && exec(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 BEGIN SELECT "
                                       "RAISE(ABORT,'qv:3201') WHERE %4; END")
                            .arg(sql::quote(relationTrigger(r.name, "fupd")), fkCols.join(u','), F,
                                 missing));
    }
    // The catalogue rows are written for either enforcement path; pairs get Seq from 0 in the
    // given order.
    ok =
        ok && execute(QStringLiteral("INSERT INTO MSysRelationships(Name, TableName, ForeignTable, "
                                     "Attributes) VALUES(?,?,?,?)"),
                      {r.name, primary, foreign, r.attributes});
    int seq = 0;
    QStringList fkIndexFields;
    for (const FieldDef& p : r.fields) {
        ok = ok && execute(QStringLiteral("INSERT INTO MSysRelationshipFields(Relation, Seq, "
                                          "FieldName, ForeignName) VALUES(?,?,?,?)"),
                           {r.name, seq++, p.name, p.foreignName});
        fkIndexFields << p.foreignName;
    }
    // The engine indexes the referencing fields under the relation's name.
    if (ok) {
        IndexDef fk;
        fk.name = r.name;
        fk.fields = fkIndexFields.join(u';');
        fk.foreign = true;
        // createIndexInternal checks that the referencing fields exist and catalogues the index
        // with IsForeign set, the flag that createTableInternal and rebuildTable skip.
        ok = createIndexInternal(foreign, fk);
    }
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// Removes the server's constraint or the file's four triggers, then the foreign index under its
// generated name and its catalogue row, then the field pairs and the relation row. IF EXISTS lets
// a relation with some of these parts already gone still be removed.
bool Database::deleteRelation(const QString& name) {
    const QVariant foreign =
        scalar(QStringLiteral("SELECT ForeignTable FROM MSysRelationships WHERE Name=?"), {name});
    if (!foreign.isValid()) {
        return setError(err::ItemNotFound, engineText("Relation %1 not found").arg(name), kSrc);
    }
    if (!savepoint()) {
        return false;
    }
    bool ok = true;
    if (m_conn->isServer()) {
        ok =
            exec(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS %2")
                     .arg(sql::quote(foreign.toString()), sql::quote(relationTrigger(name, "fk"))));
    }
    for (const char* suffix : {"del", "upd", "fins", "fupd"}) {
        if (m_conn->isServer()) {
            break; // the server's relations are foreign keys, not triggers
        }
        ok = ok && exec(QStringLiteral("DROP TRIGGER IF EXISTS %1")
                            .arg(sql::quote(relationTrigger(name, suffix))));
    }
    const QString sqlName = indexSqlName(foreign.toString(), name);
    ok = ok && exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(sql::quote(sqlName))) &&
         execute(
             QStringLiteral("DELETE FROM MSysIndexes WHERE TableName=? AND Name=? AND IsForeign=1"),
             {foreign, name}) &&
         execute(QStringLiteral("DELETE FROM MSysRelationshipFields WHERE Relation=?"), {name}) &&
         execute(QStringLiteral("DELETE FROM MSysRelationships WHERE Name=?"), {name});
    if (!ok) {
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

// Without a catalogue the list is empty and the error cleared.
QList<QueryDef> Database::queryDefs() {
    QList<QueryDef> out;
    Statement* s = prepare(QStringLiteral("SELECT Name, SQL FROM MSysQueries ORDER BY Name"));
    if (s == nullptr) {
        clearError();
        return out;
    }
    StatementGuard guard(s);
    while (s->step() == Statement::Step::Row) {
        out << QueryDef{text(s, 0), text(s, 1)};
    }
    return out;
}

// Names must be unique in MSysQueries; the SQL text is stored as given.
bool Database::createQuery(const QString& name, const QString& sqlText) {
    if (!ensureCatalogue()) {
        return false;
    }
    if (scalar(QStringLiteral("SELECT 1 FROM MSysQueries WHERE Name=?"), {name}).isValid()) {
        return setError(err::ObjectExists, engineText("Query %1 already exists").arg(name), kSrc);
    }
    return execute(QStringLiteral("INSERT INTO MSysQueries(Name, SQL) VALUES(?,?)"),
                   {name, sqlText});
}

// The rows-affected count tells whether the name existed: 0 means not found.
bool Database::deleteQuery(const QString& name) {
    int n = 0;
    if (!execute(QStringLiteral("DELETE FROM MSysQueries WHERE Name=?"), {name}, &n)) {
        return false;
    }
    if (n == 0) {
        return setError(err::ItemNotFound, engineText("Query %1 not found").arg(name), kSrc);
    }
    return true;
}

// Recreates a table as target, filling each target field from the matching entry of selectExprs
// evaluated over the old table. Inside one savepoint: create the temporary table without indexes,
// copy the rows, drop the catalogue rows of both names, drop the old table, rename the new one,
// then catalogue it under the final name with its triggers and non-foreign indexes.
bool Database::rebuildTable(const QString& oldName, const TableDef& target,
                            const QStringList& selectExprs) {
    if (!ensureCatalogue()) {
        return false;
    }
    if (selectExprs.size() != target.fields.size()) {
        return setError(err::Unexpected, engineText("One expression per field is needed"), kSrc);
    }
    const QString real = realTableName(oldName);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(oldName), kSrc);
    }
    if (!savepoint()) {
        return false;
    }
    TableDef temp = target;
    // Target Orders builds qv_rebuild_Orders; a leftover table of that name is dropped first.
    temp.name = QStringLiteral("qv_rebuild_") + target.name;
    QStringList cols;
    for (const FieldDef& f : target.fields) {
        cols << sql::quote(f.name);
    }
    // createTableInternal catalogues the temporary name; those rows go with the old table's, as
    // the rename leaves catalogue rows under the names they had.
    bool ok =
        exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(sql::quote(temp.name))) &&
        createTableInternal(temp, false) &&
        exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                 .arg(sql::quote(temp.name), cols.join(u','), selectExprs.join(u','),
                      sql::quote(real))) &&
        execute(QStringLiteral("DELETE FROM MSysFields WHERE TableName IN (?,?)"),
                {real, temp.name}) &&
        execute(QStringLiteral("DELETE FROM MSysIndexes WHERE TableName IN (?,?)"),
                {real, temp.name}) &&
        execute(QStringLiteral("DELETE FROM MSysObjects WHERE Name IN (?,?)"), {real, temp.name}) &&
        exec(QStringLiteral("DROP TABLE %1").arg(sql::quote(real))) &&
        exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                 .arg(sql::quote(temp.name), sql::quote(target.name)));
    if (ok) {
        // Catalogue rows and triggers under the final name, then the indexes.
        ok = m_conn->dropAutoIncrements(target.name) || fail();
    }
    if (ok) {
        // Re-register the fields under the final name without recreating the table.
        ok = execute(
            QStringLiteral("INSERT OR REPLACE INTO MSysObjects(Name, Attributes) VALUES(?,?)"),
            {target.name, target.attributes});
        int ordinal = 0;
        for (const FieldDef& f : target.fields) {
            ok =
                ok &&
                execute(QStringLiteral("INSERT OR REPLACE INTO MSysFields(TableName, Name, "
                                       "Type, Size, Attributes, DefaultValue, ValidationText, "
                                       "AllowZeroLength, OrdinalPosition) "
                                       "VALUES(?,?,?,?,?,?,?,?,?)"),
                        {target.name, f.name, f.type,
                         f.type == dbText ? f.size : (f.size > 0 ? f.size : defaultSizeFor(f.type)),
                         f.attributes, f.defaultValue, f.validationText, f.allowZeroLength ? 1 : 0,
                         ordinal++});
        }
        ok = ok && createAutoIncrementTriggers(target.name, target.fields);
        for (const IndexDef& i : target.indexes) {
            // Foreign indexes are left out; every other target index is recreated on the final
            // table.
            ok = ok && (i.foreign || createIndexInternal(target.name, i));
        }
    }
    if (!ok) {
        // Any failure undoes the whole rebuild, so the old table and its catalogue rows are back.
        rollbackSavepoint();
        return false;
    }
    return releaseSavepoint();
}

} // namespace qv::db
