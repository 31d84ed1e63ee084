#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace qv::db {
class Database;
}

namespace qv::consultation {

// A statement prepared on a database's connection, finalized when destroyed.
// The grid keeps its own statements rather than the engine's cache, because
// they live as long as the grid and are stepped in chunks.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    // Binds values from parameter `first` (1-based) on; false on failure.
    bool bind(const QVariantList& values, int first = 1);
    void reset();

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Records the connection's current error as the engine error; returns false.
bool sqliteFailure(db::Database& db, int rc);

// The text of a number as the grid and the exports write it: whole numbers in
// full, single-precision fields with the shortest text that reads back as the
// same single, doubles as the shortest double. `decimal` replaces the point.
void appendNumber(QByteArray& out, double value, int fieldType, char decimal = '.');
void appendInteger(QByteArray& out, qint64 value);
QString numberText(double value, int fieldType, QChar decimal = u'.');

// Runs `work` with SQLite calling `keepGoing` every few thousand steps of the
// virtual machine; when it returns false the statement stops with
// SQLITE_INTERRUPT. Nothing is installed when `keepGoing` is empty.
class InterruptScope {
public:
    InterruptScope(sqlite3* db, const std::function<bool()>* keepGoing);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    bool interrupted() const { return m_interrupted; }

private:
    static int callback(void* self);
    sqlite3* m_db;
    const std::function<bool()>* m_keepGoing;
    bool m_interrupted = false;
};

} // namespace qv::consultation
