#pragma once

#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace qv::db {

// Prepared statements of one connection, kept by SQL text so that repeated
// writes and seeks skip the SQL compiler.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : m_db(db) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A reset statement with no bindings; nullptr with the SQLite error left on
    // the connection.
    sqlite3_stmt* get(const QString& sql, int* rc);
    // Resets every statement so none keeps a read lock.
    void resetAll();
    void clear();

private:
    sqlite3* m_db;
    QHash<QString, sqlite3_stmt*> m_statements;
};

// Resets a statement when it goes out of scope.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt* s) : m_s(s) {}
    ~StatementReset();
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    sqlite3_stmt* m_s;
};

} // namespace qv::db
