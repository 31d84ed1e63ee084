#include "consultation/GridValues.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SqlValues.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace qv::consultation {

Statement::Statement(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept : m_stmt(other.m_stmt) {
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

bool Statement::bind(const QVariantList& values, int first) {
    for (int i = 0; i < values.size(); ++i) {
        if (db::sql::bind(m_stmt, first + i, values.at(i)) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

void Statement::reset() {
    if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

bool sqliteFailure(db::Database& db, int rc) {
    if (rc == SQLITE_INTERRUPT) {
        return db::setError(db::err::Unexpected, QStringLiteral("interrupted"),
                            QStringLiteral("Grid"));
    }
    return db.failFromSqlite(rc, QStringLiteral("Grid"));
}

void appendInteger(QByteArray& out, qint64 value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendNumber(QByteArray& out, double value, int fieldType, char decimal) {
    char buf[40];
    std::to_chars_result r{};
    if (fieldType == db::dbSingle) {
        r = std::to_chars(buf, buf + sizeof buf, float(value));
    } else if (fieldType != db::dbDouble && fieldType != db::dbCurrency &&
               std::nearbyint(value) == value && std::fabs(value) < 9e15) {
        r = std::to_chars(buf, buf + sizeof buf, qint64(value));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, value);
    }
    if (decimal != '.') {
        for (char* p = buf; p != r.ptr; ++p) {
            if (*p == '.') {
                *p = decimal;
            }
        }
    }
    out.append(buf, r.ptr - buf);
}

QString numberText(double value, int fieldType, QChar decimal) {
    QByteArray b;
    appendNumber(b, value, fieldType, char(decimal.unicode()));
    return QString::fromLatin1(b);
}

InterruptScope::InterruptScope(sqlite3* db, const std::function<bool()>* keepGoing)
    : m_db(db), m_keepGoing(keepGoing != nullptr && *keepGoing ? keepGoing : nullptr) {
    if (m_keepGoing != nullptr) {
        // About a millisecond of work between calls.
        sqlite3_progress_handler(m_db, 20000, &InterruptScope::callback, this);
    }
}

InterruptScope::~InterruptScope() {
    if (m_keepGoing != nullptr) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
}

int InterruptScope::callback(void* self) {
    auto* s = static_cast<InterruptScope*>(self);
    if (!(*s->m_keepGoing)()) {
        s->m_interrupted = true;
        return 1;
    }
    return 0;
}

} // namespace qv::consultation
