/*
 * Keeps raw sqlite3_stmt handles of one connection by SQL text and finalizes them in clear() or
 * the destructor; StatementReset returns a handle to its reset, unbound state at scope end.
 */
#include "database/engine/StatementCache.h"

#include <sqlite3.h>

namespace qv::db {

StatementCache::~StatementCache() {
    clear();
}

// *rc is SQLITE_OK on a hit, and the hit is reset and unbound before reuse. SQL holding no
// statement reports SQLITE_MISUSE. Failed prepares are never cached.
sqlite3_stmt* StatementCache::get(const QString& sql, int* rc) {
    *rc = SQLITE_OK;
    const auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        sqlite3_reset(it.value());
        sqlite3_clear_bindings(it.value());
        return it.value();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                             &stmt, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (stmt == nullptr) { // empty statement
        *rc = SQLITE_MISUSE;
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

// Only ends each run; bindings stay.
void StatementCache::resetAll() {
    for (sqlite3_stmt* s : std::as_const(m_statements)) {
        sqlite3_reset(s);
    }
}

void StatementCache::clear() {
    for (sqlite3_stmt* s : std::as_const(m_statements)) {
        sqlite3_finalize(s);
    }
    m_statements.clear();
}

StatementReset::~StatementReset() {
    if (m_s != nullptr) {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
}

} // namespace qv::db
