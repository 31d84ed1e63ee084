#pragma once

#include <QString>
#include <QVariant>

namespace qv::db {

// One prepared statement of a backend connection, used the way the engine
// walks results: bind, step through the rows, reset. A failed step leaves the
// failure on the connection (Connection::fail).
class Statement {
public:
    enum class Step { Row, Done, Error };

    virtual ~Statement() = default;

    virtual int parameterCount() = 0;
    // `index` counts from 1. Values as Database::execute takes them.
    virtual void bind(int index, const QVariant& value) = 0;
    virtual Step step() = 0;
    // Ends the current run and forgets the bindings.
    virtual void reset() = 0;

    virtual int columnCount() = 0;
    // Raw value of the current row: text, integer, double, blob or null.
    virtual QVariant column(int index) = 0;
    qint64 columnInt64(int index) { return column(index).toLongLong(); }
    virtual QString columnName(int index) = 0;
    // The table and column a result column reads ("" for expressions).
    virtual QString columnTable(int index) = 0;
    virtual QString columnOrigin(int index) = 0;
    // Declared type of an expression column, as the engine names types.
    virtual QString columnDeclaredType(int index) = 0;
};

// Resets a statement when it goes out of scope.
class StatementGuard {
public:
    explicit StatementGuard(Statement* s) : m_s(s) {}
    ~StatementGuard() {
        if (m_s != nullptr) {
            m_s->reset();
        }
    }
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

private:
    Statement* m_s;
};

} // namespace qv::db
