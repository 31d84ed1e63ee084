#pragma once

#include "database/engine/Connection.h"
#include "database/engine/LockFile.h"
#include "database/engine/SchemaObjects.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

struct sqlite3;

namespace qv::db {

class Recordset;

// One open database: a file, or its schema on the database server. Made by
// Engine::open(); closed by close() or when destroyed. Operations return success and leave
// lastError() on failure.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return m_path; }
    bool isExclusive() const { return m_exclusive; }
    bool isOpen() const { return m_conn != nullptr; }
    // True when the database lives on the database server.
    bool isServer() const { return m_conn != nullptr && m_conn->isServer(); }
    void close();

    // Runs one SQL statement (SQLite dialect) with bound parameters ("?" in
    // order). Values: QString, numbers, bool, QDateTime/QDate (stored as ISO
    // text "YYYY-MM-DD HH:MM:SS"), QByteArray, null QVariant.
    bool execute(const QString& sql, const QVariantList& params = {}, int* rowsAffected = nullptr);
    // First column of the first row of a query; an invalid QVariant when there
    // is no row or on failure (see lastError()).
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // A one-pass read of many rows or of a long aggregate (see Cursor);
    // `keepGoing`, when given, may stop the query while the backend works.
    // nullptr with the engine error set (from `source`) when the SQL fails.
    std::unique_ptr<Cursor> openCursor(const QString& sql, const QVariantList& params = {},
                                       std::function<bool()> keepGoing = {},
                                       const QString& source = QStringLiteral("DAO.Database"));

    // Recordsets. A table-type recordset walks a table in the order of its
    // current index (setIndex) and supports seek. A dynaset is an updatable set
    // over one table chosen by SQL; SQL over several tables or with aggregates
    // gives a read-only set. The read-only dynaset never writes.
    std::unique_ptr<Recordset> openTable(const QString& table);
    std::unique_ptr<Recordset> openDynaset(const QString& sql, const QVariantList& params = {});
    std::unique_ptr<Recordset> openReadOnly(const QString& sql, const QVariantList& params = {});

    // One transaction at a time (nested begins fail with 3219).
    bool beginTrans();
    bool commitTrans();
    bool rollback();
    bool inTransaction() const { return m_inTransaction; }

    // Releases what the connection holds between operations (read locks of
    // unfinished statements) so other connections can write.
    void idle();

    // Password kept in the catalogue; 3031 when `oldPassword` does not match
    // (a file without password matches only the empty password).
    bool changePassword(const QString& oldPassword, const QString& newPassword);

    // Schema objects, kept in the catalogue tables ("MSys..."). Names compare
    // case-insensitively. Enumerations skip the catalogue tables unless asked.
    QList<TableDef> tableDefs(bool includeSystem = false);
    // Names only, without counting rows (cheap on large files).
    QStringList tableNames(bool includeSystem = false);
    std::optional<TableDef> tableDef(const QString& name);
    bool createTable(const TableDef& table); // fields, then indexes (3010 if it exists)
    bool deleteTable(const QString& name);
    bool appendField(const QString& table, const FieldDef& field); // existing rows get null
    // Adds fields after the last one in one pass over the rows (which get null).
    bool appendFields(const QString& table, const QList<FieldDef>& fields);
    bool deleteField(const QString& table, const QString& field);
    bool setFieldProperties(const QString& table,
                            const FieldDef& field); // default, validation, zero-length
    bool createIndex(const QString& table, const IndexDef& index); // 3022 when the rows violate it
    bool deleteIndex(const QString& table, const QString& index);
    QList<RelationDef> relations();
    bool createRelation(const RelationDef& relation); // 3200-class errors when rows violate it
    bool deleteRelation(const QString& name);
    QList<QueryDef> queryDefs();
    bool createQuery(const QString& name, const QString& sql);
    bool deleteQuery(const QString& name);

    // Exact number of rows of a table; -1 on failure.
    qint64 recordCount(const QString& table);

    // The underlying SQLite handle, for bulk work inside SQLite (adaptation,
    // benchmarks); nullptr for a database on the server.
    sqlite3* handle() const { return m_conn ? m_conn->sqliteHandle() : nullptr; }

    // Internal: prepared statements are cached per SQL text.
    Statement* prepare(const QString& sql);
    // Internal: records the connection's last failure as the engine error.
    bool fail(const QString& source = QStringLiteral("DAO.Database"));
    // Internal: records a SQLite result code got through handle().
    bool failFromSqlite(int rc, const QString& source = QStringLiteral("DAO.Database"));
    Connection* connection() const { return m_conn.get(); }
    // Internal: field descriptions of a table as the catalogue keeps them.
    QList<FieldDef> fieldsOf(const QString& table);
    // Internal: the stored name of a table in its real case ("" when absent).
    QString realTableName(const QString& table);
    // Internal: replaces a table by `target` (fields and indexes), filling it
    // with `selectExprs` (one SQL expression over the old table per target
    // field) inside SQLite. Indexes are built after the rows.
    bool rebuildTable(const QString& oldName, const TableDef& target,
                      const QStringList& selectExprs);
    // Internal: makes the catalogue tables when the file lacks them.
    bool ensureCatalogue();
    std::weak_ptr<int> aliveToken() const { return m_alive; }
    // Internal: hands the "LDB" lock to the caller, who keeps the file in
    // exclusive use after this connection closes (adaptation, compaction).
    LockFile takeLock() { return std::move(m_lock); }

private:
    friend class Engine;
    friend class Recordset;
    Database(const QString& path, bool exclusive, std::unique_ptr<Connection> conn, LockFile lock);

    QString m_path;
    bool m_exclusive = false;
    bool m_inTransaction = false;
    std::unique_ptr<Connection> m_conn;
    LockFile m_lock;
    std::shared_ptr<int> m_alive;

    QList<IndexDef> indexesOf(const QString& table);
    bool createIndexInternal(const QString& table, const IndexDef& index);
    bool createTableInternal(const TableDef& table, bool withIndexes);
    bool createAutoIncrementTriggers(const QString& table, const QList<FieldDef>& fields);
    bool exec(const QString& sql, const QString& source = QStringLiteral("DAO.Database"));
    bool savepoint();
    bool releaseSavepoint();
    void rollbackSavepoint();
};

} // namespace qv::db
