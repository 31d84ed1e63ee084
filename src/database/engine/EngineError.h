#pragma once

#include <QString>
#include <QStringList>

namespace qv::db {

// Error numbers the callers test. SQLite result codes are turned into these in
// one place (EngineError.cpp), so every caller sees the numbers it knows.
namespace err {
inline constexpr int None = 0;
inline constexpr int BadFileName = 52;    // folder of the database missing (path disconnected)
inline constexpr int PathFileAccess = 75; // file locked or access denied
inline constexpr int UpdateWithoutEdit = 3020;
inline constexpr int NoCurrentRecord = 3021;
inline constexpr int DuplicateKey = 3022;
inline constexpr int FileNotFound = 3024;
inline constexpr int ReadOnlyObject = 3027;
inline constexpr int LockFileLocked = 3028; // the "LDB" file cannot be created or locked
inline constexpr int BadPassword = 3031;
inline constexpr int FileFull = 3036;
inline constexpr int DiskIo = 3043;
inline constexpr int ExclusiveByOther = 3045; // another connection holds the file exclusively
inline constexpr int Damaged = 3049;
inline constexpr int NoPermission = 3051;
inline constexpr int TooFewParameters = 3061; // unknown name in a statement
inline constexpr int SyntaxError = 3075;
inline constexpr int TableNotFound = 3078;
inline constexpr int ObjectExists = 3012;
inline constexpr int ObjectNotFound = 3011;
inline constexpr int TableExists = 3010;
inline constexpr int PageLocked = 3046;
inline constexpr int BadBookmark = 3159;
inline constexpr int FieldTooSmall = 3163;
inline constexpr int DeletedByOther = 3167;
inline constexpr int InUse = 3196; // compaction or repair while others use the file
inline constexpr int ChangedByOther = 3197;
inline constexpr int ReferencedRow = 3200;
inline constexpr int RelatedRecordRequired = 3201;
inline constexpr int DatabaseExists = 3204;
inline constexpr int InvalidOperation = 3219;
inline constexpr int Overflow = 3349;
inline constexpr int ValidationRule = 3317;
inline constexpr int OutOfMemory = 7;
inline constexpr int NotSupported = 3251;
inline constexpr int RowLocked = 3260;
inline constexpr int ItemNotFound = 3265;
inline constexpr int NotNullViolation = 3314;
inline constexpr int NotADatabase = 3343;
inline constexpr int CannotLock = 3356; // exclusive open refused: others have the file open
inline constexpr int ConversionError = 3421;
inline constexpr int NoSuchIndex = 3800;
inline constexpr int Unexpected = 3000;
inline constexpr int ServerConnection = 3151; // the database server cannot be reached
} // namespace err

// The engine error of the last failure ("the engine error list"): number,
// description and the source that raised it ("DAO.DbEngine" for engine-level
// operations such as compaction and repair, "DAO.Database" / "DAO.Recordset"
// otherwise).
struct EngineError {
    int number = 0;
    QString description;
    QString source;
};

// The last failure of any engine operation. Every operation that succeeds leaves
// it alone; every failing one replaces it.
const EngineError& lastError();
void clearError();
// Records a failure and returns false, so callers can `return fail(...)`.
bool setError(int number, const QString& description, const QString& source = {});

// The description of an engine failure in the program's language: `english` is
// the key into the text table (its "%1" placeholders kept), and itself when
// the table has no entry for it.
QString engineText(const char* english);
// The description of a failure SQLite reported, by the engine number it maps
// to; the names SQLite gave (table, field) follow in parentheses, and for an
// unexpected failure SQLite's own words, so nothing is lost from the report.
QString sqliteDescription(int number, const QString& sqliteMessage);
// Every English key engineText() knows, for the check that each has its texts.
QStringList engineTextKeys();

// True for every number that means "row or page locked by another user":
// callers retry those (3046, 3158, 3186-3189, 3218, 3260).
bool isRowLockError(int number);

// Maps a SQLite (extended) result code and message to the engine number.
int mapSqliteCode(int extendedCode, const QString& message);
// Maps a PostgreSQL SQLSTATE and primary message to the engine number.
int mapServerState(const QString& state, const QString& message);

} // namespace qv::db
