#pragma once

#include "database/engine/Connection.h"

#include <QHash>
#include <QPair>

#include <memory>

struct pg_conn;

namespace qv::db {

class PgStatement;

// A database's schema on a PostgreSQL server, through libpq. Each connection
// is its own server session: its transactions, row locks and the advisory
// lock that stands for shared or exclusive use are its own.
class PgConnection : public Connection {
public:
    // Connects with `conninfo` (a URL or keyword string; the password comes
    // from libpq's own sources) and works in `schema`. nullptr on failure,
    // with the engine error set.
    static std::unique_ptr<PgConnection> connect(const QString& conninfo, const QString& schema,
                                                 int lockTimeoutMs);
    ~PgConnection() override;

    // Whether a connection string holds a password (refused by connect()).
    static bool hasPassword(const QString& conninfo);
    // "user@host:port/database" of a connection string, for showing.
    static QString displayName(const QString& conninfo);

    // Takes the lock that marks the schema in use: exclusive refused with 3356
    // while others have it open, with 3045 while another holds it exclusively.
    bool lockSchema(bool exclusive);
    bool schemaExists(bool* ok);
    // File names kept by the engine's schemas whose names start with `prefix`.
    bool databaseFileNames(const QString& prefix, QStringList* names);
    const QString& schema() const { return m_schema; }

    Statement* prepare(const QString& sql) override;
    std::unique_ptr<Cursor> openCursor(const QString& sql, const QVariantList& params,
                                       std::function<bool()> keepGoing,
                                       const QString& source) override;
    bool exec(const QString& sql) override;
    void execQuietly(const QString& sql) override;
    qint64 changes() override { return m_changes; }
    qint64 lastInsertRowid() override { return m_lastRowid; }
    bool autocommit() override;
    void resetAll() override;
    void close() override;
    bool fail(const QString& source) override;

    bool isServer() const override { return true; }
    bool foldsNames() const override { return true; }
    QString beginWriteSql() const override { return QStringLiteral("BEGIN"); }
    QString rowLockSuffix() const override { return QStringLiteral(" FOR UPDATE NOWAIT"); }
    QString insertRowidSuffix() const override { return QStringLiteral(" RETURNING rowid"); }
    QString rowidColumn() const override { return QStringLiteral("rowid bigserial PRIMARY KEY"); }
    bool hasCatalogue() override;
    QString catalogueSql() const override;
    QString realTableName(const QString& table) override;
    QStringList tableNames() override;
    QList<Column> columns(const QString& table) override;
    QList<IndexDef> otherIndexes(const QString& table, const QStringList& known) override;
    QString columnDefinition(const FieldDef& field) const override;
    QString parameterCast(int fieldType) const override;
    bool createAutoIncrement(const QString& table, const QString& field) override;
    bool dropAutoIncrements(const QString& table, const QString& field) override;

    // Internal, for the statements.
    pg_conn* handle() const { return m_conn; }
    // Keeps the failure of a result (or of the connection when null).
    void noteFailure(const void* result);
    void noteChanges(qint64 n) { m_changes = n; }
    void noteRowid(qint64 id) { m_lastRowid = id; }
    bool inTransactionBlock();
    // Table and column names of a result column's source.
    QPair<QString, QString> columnSource(unsigned tableOid, int column);
    QString nextStatementName();

private:
    PgConnection(pg_conn* conn, const QString& schema);
    bool simple(const QString& sql);
    QString outerSavepoint(const QString& sql);
    // Gives an INSERT without a column list the table's columns, so the
    // hidden row id never takes a value.
    QString withColumnList(const QString& sql);

    pg_conn* m_conn;
    QString m_schema;
    QString m_errState;
    QString m_errText;
    qint64 m_changes = 0;
    qint64 m_lastRowid = 0;
    int m_counter = 0;
    QString m_outerSavepoint; // the savepoint that began the open transaction
    QHash<QString, PgStatement*> m_statements;
    QHash<quint64, QPair<QString, QString>> m_sources;
};

} // namespace qv::db
