/*
 * Declares the SQLite implementation of Connection: a raw sqlite3 handle, the last recorded SQLite
 * code and a cache of prepared statements keyed by SQL text. The inline overrides give a file
 * database's answers to the server questions: no name folding, no row-lock or insert suffixes, no
 * rowid column name and no parameter casts.
 */
#pragma once

#include "database/engine/Connection.h"

#include <QHash>

#include <memory>

struct sqlite3;

namespace qv::db {

class SqliteStatement;

// A database file through the SQLite C API.
class SqliteConnection : public Connection {
public:
    explicit SqliteConnection(sqlite3* db);
    ~SqliteConnection() override;

    Statement* prepare(const QString& sql) override;
    std::unique_ptr<Cursor> openCursor(const QString& sql, const QVariantList& params,
                                       std::function<bool()> keepGoing,
                                       const QString& source) override;
    bool exec(const QString& sql) override;
    void execQuietly(const QString& sql) override;
    qint64 changes() override;
    qint64 lastInsertRowid() override;
    bool autocommit() override;
    void resetAll() override;
    void close() override;
    bool fail(const QString& source) override;
    // Records `rc` as the connection's failure.
    void noteFailure(int rc) { m_rc = rc; }

    bool isServer() const override { return false; }
    bool foldsNames() const override { return false; }
    // Takes the write lock when the transaction begins rather than at its first write.
    QString beginWriteSql() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString rowLockSuffix() const override { return {}; }
    QString insertRowidSuffix() const override { return {}; }
    QString rowidColumn() const override { return {}; }
    bool hasCatalogue() override;
    QString catalogueSql() const override;
    QString realTableName(const QString& table) override;
    QStringList tableNames() override;
    QList<Column> columns(const QString& table) override;
    QList<IndexDef> otherIndexes(const QString& table, const QStringList& known) override;
    QString columnDefinition(const FieldDef& field) const override;
    QString parameterCast(int) const override { return {}; }
    bool createAutoIncrement(const QString& table, const QString& field) override;
    bool dropAutoIncrements(const QString& table, const QString& field) override;

    sqlite3* sqliteHandle() const override { return m_db; }

private:
    sqlite3* m_db;
    // Last SQLite code stored by prepare(), exec(), openCursor() or noteFailure(); read by fail().
    int m_rc = 0;
    // Owned by the connection; deleted and emptied in close().
    QHash<QString, SqliteStatement*> m_statements;
};

} // namespace qv::db
