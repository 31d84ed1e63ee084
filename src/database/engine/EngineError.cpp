/*
 * Keeps the process's last engine failure in one shared record and turns raw failures into engine
 * numbers and descriptions. Descriptions are looked up in the program's text table by an English
 * key or by engine number, with the English or SQLite's own message as fallback. SQLite extended
 * result codes and PostgreSQL SQLSTATE codes each go through their own mapper. Callers typically
 * map a code first, then build the description from the resulting number, then record both with
 * setError(), which returns false so a failing path can end with it.
 */
#include "database/engine/EngineError.h"

#include "core/Texts.h"

#include <sqlite3.h>

#include <QHash>
#include <QRegularExpression>

#include <cstring>

namespace qv::db {

namespace {
// The single record behind lastError(); setError() overwrites its fields and clearError() resets
// it to number 0 with empty texts.
EngineError g_last;

// Pairs an English description, which is also the lookup key, with its id in the text table.
struct KeyedText {
    const char* english;
    int textId;
};

// The engine's own descriptions and their entries in the text table.
constexpr KeyedText kTexts[] = {
    {"The database is closed", 20010},
    {"Table %1 not found", 20011},
    {"Record is deleted", 20012},
    {"The folder of %1 is not available", 20013},
    {"Not a valid password", 20014},
    {"Not a valid bookmark", 20015},
    {"Expected %1 parameters", 20016},
    {"Update or CancelUpdate without AddNew or Edit", 20017},
    {"No transaction is open", 20018},
    {"Item not found in this collection", 20019},
    {"Item %1 not found in this collection", 20020},
    {"Database %1 already exists", 20021},
    {"Data type conversion error", 20022},
    {"Data type conversion error: %1", 20023},
    {"Could not find file %1", 20024},
    {"%1 is in use", 20025},
    {"%1 cannot be repaired", 20026},
    {"The field is too small for the value", 20027},
    {"The database is in use by others", 20028},
    {"The database is opened exclusively by another user", 20029},
    {"The data has been changed by another user", 20030},
    {"Table of relation %1 not found", 20031},
    {"Table %1 is part of relation %2", 20032},
    {"Table %1 already exists", 20033},
    {"Rows of %1 violate relation %2", 20034},
    {"Relation %1 not found", 20035},
    {"Relation %1 has no fields", 20036},
    {"Relation %1 already exists", 20037},
    {"Query %1 not found", 20038},
    {"Query %1 already exists", 20039},
    {"Primary key already exists", 20040},
    {"Operation is not supported for this type of object", 20041},
    {"Operation invalid without a current index", 20042},
    {"One expression per field is needed", 20043},
    {"Object invalid or no longer set", 20044},
    {"No permission to write %1", 20045},
    {"No current record", 20046},
    {"Invalid seek", 20047},
    {"Invalid criteria", 20048},
    {"Index %1 not found", 20049},
    {"Index %1 has no fields", 20050},
    {"Index %1 already exists", 20051},
    {"Field of relation %1 not found", 20052},
    {"Field %1 of index %2 not found", 20053},
    {"Field %1 not found", 20054},
    {"Field %1 is part of index %2", 20055},
    {"Field %1 defined more than once", 20056},
    {"Field %1 already exists", 20057},
    {"Database or object is read-only", 20058},
    {"Data type mismatch in criteria expression", 20059},
    {"Could not write %1", 20060},
    {"Could not replace %1", 20061},
    {"Could not rename %1", 20062},
    {"Could not restore %1", 20063},
    {"Could not copy %1 to %2", 20064},
    {"The copy of %1 does not match its schema", 20065},
    {"Could not lock %1", 20066},
    {"Could not create the lock file %1", 20067},
    {"A transaction is already open", 20068},
    {"A table needs at least one field", 20069},
    {"'%1' is not an index in this table", 20070},
    {"%1 is not a database file", 20071},
    {"Could not connect to the database server: %1", 20072},
    {"The server connection string may not hold a password: use PGPASSWORD or ~/.pgpass", 20073},
};

// Pairs an engine error number with the id of the text that describes it.
struct NumberedText {
    int number;
    int textId;
};

// Failures SQLite reports, told in the words of the engine number they map to.
constexpr NumberedText kNumbered[] = {
    {err::DuplicateKey, 20100},     {err::NotNullViolation, 20101},
    {err::ReferencedRow, 20102},    {err::RelatedRecordRequired, 20103},
    {err::FieldTooSmall, 20104},    {err::ValidationRule, 20105},
    {err::RowLocked, 20106},        {err::FileFull, 20107},
    {err::NotADatabase, 20108},     {err::Damaged, 20109},
    {err::ReadOnlyObject, 20110},   {err::PathFileAccess, 20111},
    {err::FileNotFound, 20112},     {err::DiskIo, 20113},
    {err::OutOfMemory, 20114},      {err::ConversionError, 20115},
    {err::TooFewParameters, 20116}, {err::TableNotFound, 20117},
    {err::NoSuchIndex, 20118},      {err::TableExists, 20119},
    {err::SyntaxError, 20120},      {err::Unexpected, 20121},
    {err::ServerConnection, 20122},
};
} // namespace

// Linear scan with strcmp, so the key must match an entry exactly; when two entries share a key,
// the first one wins.
QString engineText(const char* english) {
    for (const KeyedText& t : kTexts) {
        if (std::strcmp(t.english, english) == 0) {
            const QString text = Texto(t.textId);
            if (!text.isEmpty()) {
                return text;
            }
            // A known key whose translation is empty stops the scan and falls back to the English
            // key, the same result as an unknown key.
            break;
        }
    }
    return QString::fromUtf8(english);
}

// Returned in table order, one entry per kTexts row.
QStringList engineTextKeys() {
    QStringList keys;
    for (const KeyedText& t : kTexts) {
        keys << QString::fromUtf8(t.english);
    }
    return keys;
}

// Picks a text in three steps: the number's own text, else the text of err::Unexpected, else
// SQLite's raw message alone.
QString sqliteDescription(int number, const QString& sqliteMessage) {
    auto textOf = [](int n) {
        for (const NumberedText& t : kNumbered) {
            if (t.number == n) {
                return Texto(t.textId);
            }
        }
        return QString();
    };
    // err::Unexpected is never looked up as a "known" number, so its report keeps the whole SQLite
    // message as the detail.
    const QString known = number == err::Unexpected ? QString() : textOf(number);
    const QString text = known.isEmpty() ? textOf(err::Unexpected) : known;
    // Reached only when the text table has neither the number's text nor the Unexpected text.
    if (text.isEmpty()) {
        return sqliteMessage;
    }
    // "UNIQUE constraint failed: Equip.Serie", "no such table: X": the names
    // after the colon read the same in every language. An unexpected failure
    // keeps SQLite's whole message.
    QString detail = sqliteMessage;
    if (!known.isEmpty()) {
        const qsizetype colon = sqliteMessage.lastIndexOf(QStringLiteral(": "));
        // The last ": " is used, so for "no such table: X" the detail is "X"; a known number whose
        // message has no ": " gets no parentheses at all.
        detail = colon >= 0 ? sqliteMessage.mid(colon + 2).trimmed() : QString();
    }
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')';
}

const EngineError& lastError() {
    return g_last;
}

// Resets the number to 0 (err::None) and empties the description and source.
void clearError() {
    g_last = EngineError{};
}

// An empty source is recorded as "DAO.Database", so engine-level callers must pass their own
// source explicitly.
bool setError(int number, const QString& description, const QString& source) {
    g_last.number = number;
    g_last.description = description;
    g_last.source = source.isEmpty() ? QStringLiteral("DAO.Database") : source;
    return false;
}

// 3046 and 3260 are err::PageLocked and err::RowLocked; every SQLite busy or locked code and
// several server SQLSTATEs map to 3260, so those failures reach the retry path.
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

// Decides first on the primary code. Codes with no case of their own, such as SQLITE_ERROR, fall
// through to the text checks at the end.
int mapSqliteCode(int extendedCode, const QString& message) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff
    // gives SQLITE_CONSTRAINT (19).
    const int primary = extendedCode & 0xff;
    switch (primary) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return err::None;
    case SQLITE_CONSTRAINT: {
        // Each branch of this inner switch returns, so control never falls from the constraint
        // case into SQLITE_BUSY.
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
            // The number after "qv:" is returned unchecked: "qv:3201" gives 3201, and a
            // non-numeric tail cannot match \d+.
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
    // These checks run in order, so the first phrase found decides. For example, "index X already
    // exists" gives err::TableExists, because no earlier phrase matches.
    if (message.contains(QLatin1String("no such table"))) {
        return err::TableNotFound;
    }
    if (message.contains(QLatin1String("no such column"))) {
        return err::TooFewParameters;
    }
    if (message.contains(QLatin1String("no such index"))) {
        return err::NoSuchIndex;
    }
    // Any object kind matches here, tables, indexes and views alike.
    if (message.contains(QLatin1String("already exists"))) {
        return err::TableExists;
    }
    if (message.contains(QLatin1String("syntax error")) ||
        message.contains(QLatin1String("incomplete input"))) {
        return err::SyntaxError;
    }
    return err::Unexpected;
}

// Looks up the exact SQLSTATE first, then handles two states that also depend on the message, then
// maps by class prefix, and finally returns err::Unexpected.
int mapServerState(const QString& state, const QString& message) {
    static const QHash<QString, int> exact = {
        {QStringLiteral("23505"), err::DuplicateKey},
        {QStringLiteral("23502"), err::NotNullViolation},
        {QStringLiteral("55P03"), err::RowLocked}, // lock_not_available: NOWAIT, lock_timeout
        {QStringLiteral("40P01"), err::RowLocked}, // deadlock: the loser retries
        {QStringLiteral("40001"), err::RowLocked}, // serialization failure
        {QStringLiteral("42P01"), err::TableNotFound},
        {QStringLiteral("42703"), err::TooFewParameters},
        {QStringLiteral("42P02"), err::TooFewParameters},
        {QStringLiteral("42P07"), err::TableExists},
        {QStringLiteral("42710"), err::TableExists},
        {QStringLiteral("42P06"), err::DatabaseExists},
        {QStringLiteral("3F000"), err::FileNotFound},
        {QStringLiteral("42601"), err::SyntaxError},
        {QStringLiteral("42883"), 3464}, // no operator for those types
        {QStringLiteral("42804"), 3464},
        {QStringLiteral("22001"), err::FieldTooSmall},
        {QStringLiteral("22003"), err::Overflow},
        {QStringLiteral("53100"), err::FileFull},
        {QStringLiteral("53200"), err::OutOfMemory},
        {QStringLiteral("42501"), err::NoPermission},
        {QStringLiteral("25006"), err::ReadOnlyObject},
        {QStringLiteral("28P01"), err::BadPassword},
        {QStringLiteral("XX001"), err::Damaged},
        {QStringLiteral("XX002"), err::Damaged},
    };
    // The hash is built once on the first call; an exact entry overrides the class rules below it,
    // so "22001" gives FieldTooSmall, not ConversionError.
    if (const auto it = exact.constFind(state); it != exact.constEnd()) {
        return it.value();
    }
    // Split by message: "update or delete on table …" becomes ReferencedRow, and any other text,
    // an insert for instance, becomes RelatedRecordRequired.
    if (state == QLatin1String("23503")) {
        // Deleting or changing a referenced row, or writing an orphan.
        return message.startsWith(QLatin1String("update or delete")) ? err::ReferencedRow
                                                                     : err::RelatedRecordRequired;
    }
    if (state == QLatin1String("23514")) {
        // The only CHECK constraints we write are the text length limits.
        return message.contains(QLatin1String("qv_len")) ? err::FieldTooSmall : err::ValidationRule;
    }
    // Class 22 covers data exceptions: "22P02" (invalid text representation) becomes
    // ConversionError.
    if (state.startsWith(QLatin1String("22"))) {
        return err::ConversionError;
    }
    // Class 08 covers connection exceptions and 57P covers operator intervention, such as a server
    // shutdown ("57P01"); both report the server as unreachable.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"))) {
        return err::ServerConnection;
    }
    return err::Unexpected;
}

} // namespace qv::db
