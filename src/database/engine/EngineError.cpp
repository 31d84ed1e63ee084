#include "database/engine/EngineError.h"

#include <sqlite3.h>

#include <QRegularExpression>

namespace qv::db {

namespace {
EngineError g_last;
} // namespace

const EngineError& lastError() {
    return g_last;
}

void clearError() {
    g_last = EngineError{};
}

bool setError(int number, const QString& description, const QString& source) {
    g_last.number = number;
    g_last.description = description;
    g_last.source = source.isEmpty() ? QStringLiteral("DAO.Database") : source;
    return false;
}

bool isRowLockError(int number) {
    switch (number) {
    case 3046:
    case 3158:
    case 3186:
    case 3187:
    case 3188:
    case 3189:
    case 3218:
    case 3260:
        return true;
    default:
        return false;
    }
}

int mapSqliteCode(int extendedCode, const QString& message) {
    const int primary = extendedCode & 0xff;
    switch (primary) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return err::None;
    case SQLITE_CONSTRAINT: {
        switch (extendedCode) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_ROWID:
            return err::DuplicateKey;
        case SQLITE_CONSTRAINT_NOTNULL:
            return err::NotNullViolation;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return err::ReferencedRow;
        case SQLITE_CONSTRAINT_CHECK:
            // The only CHECK constraints we write are the text length limits.
            return message.contains(QLatin1String("qv_len")) ? err::FieldTooSmall
                                                             : err::ValidationRule;
        default: {
            // Relation triggers raise "qv:<number>".
            static const QRegularExpression re(QStringLiteral("qv:(\\d+)"));
            const auto m = re.match(message);
            if (m.hasMatch()) {
                return m.captured(1).toInt();
            }
            return err::ValidationRule;
        }
        }
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return err::RowLocked;
    case SQLITE_FULL:
        return err::FileFull;
    case SQLITE_NOTADB:
        return err::NotADatabase;
    case SQLITE_CORRUPT:
        return err::Damaged;
    case SQLITE_READONLY:
        return err::ReadOnlyObject;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return err::PathFileAccess;
    case SQLITE_CANTOPEN:
        return err::FileNotFound;
    case SQLITE_IOERR:
        return err::DiskIo;
    case SQLITE_NOMEM:
        return err::OutOfMemory;
    case SQLITE_TOOBIG:
        return err::FieldTooSmall;
    case SQLITE_MISMATCH:
        return err::ConversionError;
    case SQLITE_RANGE:
        return err::TooFewParameters;
    default:
        break;
    }
    if (message.contains(QLatin1String("no such table"))) {
        return err::TableNotFound;
    }
    if (message.contains(QLatin1String("no such column"))) {
        return err::TooFewParameters;
    }
    if (message.contains(QLatin1String("no such index"))) {
        return err::NoSuchIndex;
    }
    if (message.contains(QLatin1String("already exists"))) {
        return err::TableExists;
    }
    if (message.contains(QLatin1String("syntax error")) ||
        message.contains(QLatin1String("incomplete input"))) {
        return err::SyntaxError;
    }
    return err::Unexpected;
}

} // namespace qv::db
