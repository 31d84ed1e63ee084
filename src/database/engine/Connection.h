#pragma once

#include "database/engine/Cursor.h"
#include "database/engine/SchemaObjects.h"
#include "database/engine/Statement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;

namespace qv::db {

// The backend under one open database: a SQLite file or a schema on a
// PostgreSQL server. Database and Recordset speak the SQLite dialect and the
// engine's catalogue; a connection runs that SQL on its backend and answers
// the questions whose SQL differs between backends.
class Connection {
public:
    struct Column {
        QString name;
        QString declaredType;
    };

    virtual ~Connection() = default;

    // A cached, reset statement; nullptr with the failure kept (fail()).
    virtual Statement* prepare(const QString& sql) = 0;
    // A read cursor over `sql` with `params` bound; nullptr with the failure
    // recorded as the engine error of `source`.
    virtual std::unique_ptr<Cursor> openCursor(const QString& sql, const QVariantList& params,
                                               std::function<bool()> keepGoing,
                                               const QString& source) = 0;
    // Statements without parameters, separated by ";".
    virtual bool exec(const QString& sql) = 0;
    // Runs `sql` ignoring any failure (clean-up after a failure).
    virtual void execQuietly(const QString& sql) = 0;
    virtual qint64 changes() = 0;
    virtual qint64 lastInsertRowid() = 0;
    // False while the backend holds an open transaction.
    virtual bool autocommit() = 0;
    // Ends every unfinished statement so none keeps a read lock.
    virtual void resetAll() = 0;
    virtual void close() = 0;

    // Records the connection's last failure as the engine error.
    virtual bool fail(const QString& source) = 0;

    // Dialect.
    virtual bool isServer() const = 0;
    // Names are stored folded to lower case (real case kept by the catalogue).
    virtual bool foldsNames() const = 0;
    // Starts a transaction that writes (taking the write lock first where the
    // backend has one).
    virtual QString beginWriteSql() const = 0;
    // Appended to a SELECT of one row about to be written: takes the row lock,
    // failing at once when another connection holds it.
    virtual QString rowLockSuffix() const = 0;
    // Appended to an INSERT so the new row id comes back as the only result
    // row ("" when the backend keeps it aside).
    virtual QString insertRowidSuffix() const = 0;
    // Definition of the hidden row-id column a new table starts with ("" when
    // the backend numbers rows itself).
    virtual QString rowidColumn() const = 0;
    virtual bool hasCatalogue() = 0;
    virtual QString catalogueSql() const = 0;
    // Real name of a table compared without case ("" when absent).
    virtual QString realTableName(const QString& table) = 0;
    virtual QStringList tableNames() = 0;
    // Columns of a table in order, without the row id.
    virtual QList<Column> columns(const QString& table) = 0;
    // Indexes the backend has on a table that the catalogue does not know.
    virtual QList<IndexDef> otherIndexes(const QString& table, const QStringList& known) = 0;
    virtual QString columnDefinition(const FieldDef& field) const = 0;
    // Cast after a parameter that stands for a value of a field type, where
    // the backend cannot tell its type from the statement ("" when none).
    virtual QString parameterCast(int fieldType) const = 0;
    // Numbers a counter field on insert when it is given no value.
    virtual bool createAutoIncrement(const QString& table, const QString& field) = 0;
    virtual bool dropAutoIncrements(const QString& table, const QString& field = {}) = 0;

    // The SQLite handle (nullptr on a server), for bulk work inside SQLite.
    virtual sqlite3* sqliteHandle() const { return nullptr; }
};

} // namespace qv::db
