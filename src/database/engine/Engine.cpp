/*
 * Opens, creates, compacts, repairs, renames and removes databases that live either as SQLite
 * files or as schemas on a database server, choosing the backend by whether a server string is
 * set. For files, each operation first takes the "LDB" lock (shared or exclusive), then checks the
 * SQLite header and write access, then opens SQLite and checks the catalogue password; only then
 * is a Database built that owns both the connection and the lock. For the server, a schema lock
 * plays the part of the lock file. All failures are reported through setError under the engine's
 * source name, and faultPoint marks named steps for a test hook.
 */
#include "database/engine/Engine.h"

#include "core/Settings.h"
#include "database/engine/Catalogue.h"
#include "database/engine/EngineError.h"
#include "database/engine/PgConnection.h"
#include "database/engine/PgDialect.h"
#include "database/engine/SqlValues.h"
#include "database/engine/SqliteConnection.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace qv::db {

namespace {
// Source name under which every error recorded in this file is reported.
const QString kEngine = QStringLiteral("DAO.DbEngine");
// Applied to each SQLite handle by applyPragmas and passed to each server connection; 250 ms
// unless changed through setBusyTimeoutMs.
int g_busyTimeoutMs = 250;
// Called by faultPoint at each named step; nullptr makes faultPoint do nothing.
Engine::FaultHook g_faultHook = nullptr;
// When set, new SQLite handles trade durability for speed (no fsync, journal in memory).
bool g_scratch = false;
// The server chosen by the program (--database, tests); unset, the setting
// "Database/Server" decides.
std::optional<QString> g_server;
// Passed to pg::schemaOf and to the listing of server databases, so databases made under one
// prefix are seen only under that prefix.
QString g_schemaPrefix;

// Opens the file read-write, or a directory read-only, and flushes it to disk; false when either
// the open or the fsync fails. Flushing the directory makes a rename inside it durable.
bool fsyncPath(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// True when the parent folder is not an existing directory, e.g. for "/mnt/share/a.mdb" when
// /mnt/share has gone away.
bool folderMissing(const QString& path) {
    return !QFileInfo(QFileInfo(path).absolutePath()).isDir();
}

// SQLite files start with this header; anything else is not a database and is
// never written to. A file that cannot be read because its folder or the file
// itself went away (a network path disconnected while opening) is told apart
// from one the user may not read: only the last may be offered a repair.
int headerCheck(const QString& path) {
    // The open is read-only so a file the user may read but not write still passes here; write
    // access is checked separately.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing folder is checked first, since then the file also looks missing.
        if (folderMissing(path)) {
            return err::BadFileName;
        }
        return QFileInfo::exists(path) ? err::NoPermission : err::FileNotFound;
    }
    // A file shorter than 16 bytes returns fewer bytes, compares unequal and is reported as not a
    // database.
    const QByteArray head = f.read(16);
    if (head != QByteArray("SQLite format 3\0", 16)) {
        return err::NotADatabase;
    }
    return err::None;
}

// Builds the engine error from a SQLite failure; with a null handle (the open could not allocate
// one) only the result code's generic text is available.
bool sqliteFail(sqlite3* db, int rc, const QString& source) {
    const int ext = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                      : QString::fromUtf8(sqlite3_errstr(rc));
    // The extended code is used only when its low byte equals the primary code, so a stale
    // extended code left by an earlier call is not reported. For example rc 5 (SQLITE_BUSY) with
    // extended 517 gives 517 & 0xff = 5, so 517 is mapped.
    const int number = mapSqliteCode((ext & 0xff) == (rc & 0xff) ? ext : rc, msg);
    return setError(number, sqliteDescription(number, msg), source);
}

void applyPragmas(sqlite3* db) {
    sqlite3_busy_timeout(db, g_busyTimeoutMs);
    // Rollback journal: works for a data folder shared over the network and keeps
    // each file self-contained once closed (renames never leave a "-wal" behind).
    sqlite3_exec(db,
                 g_scratch ? "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                           : "PRAGMA synchronous=FULL;",
                 nullptr, nullptr, nullptr);
    // A negative cache_size is in KiB, so -16000 asks for about 16 MB of page cache per
    // connection.
    sqlite3_exec(
        db, "PRAGMA foreign_keys=OFF; PRAGMA cache_size=-16000; PRAGMA recursive_triggers=OFF;",
        nullptr, nullptr, nullptr);
}

// POSIX rename: replaces `to` atomically when it exists and both paths are on one filesystem, so
// readers see either the old or the new file.
bool replaceFile(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

// Read from the settings, with a built-in fallback when the setting is absent.
QString Engine::databasePassword() {
    return readSetting(QStringLiteral("Database"), QStringLiteral("Password"),
                       QStringLiteral("R3XV8"));
}

void Engine::setBusyTimeoutMs(int ms) {
    g_busyTimeoutMs = ms;
}

int Engine::busyTimeoutMs() {
    return g_busyTimeoutMs;
}

void Engine::setScratchMode(bool on) {
    g_scratch = on;
}

void Engine::setFaultHook(FaultHook hook) {
    g_faultHook = hook;
}

// Gives the hook a chance to act at a named step of a multi-step operation, so tests can interrupt
// it between writes.
void Engine::faultPoint(const char* point) {
    if (g_faultHook != nullptr) {
        g_faultHook(point);
    }
}

// Checks are ordered cheapest first: folder, then file, then lock, so a vanished network folder is
// reported as such rather than as a lock failure. A lock failure returns nullptr without setting
// an error here.
std::unique_ptr<Database> Engine::open(const QString& path, bool exclusive, bool readOnly,
                                       const QString& password) {
    if (usesServer()) {
        return openOnServer(path, exclusive, readOnly, password);
    }
    if (folderMissing(path)) {
        setError(err::BadFileName, engineText("The folder of %1 is not available").arg(path),
                 kEngine);
        return nullptr;
    }
    if (!QFileInfo::exists(path)) {
        setError(err::FileNotFound, engineText("Could not find file %1").arg(path), kEngine);
        return nullptr;
    }
    LockFile lock;
    if (!lock.acquire(path, exclusive ? LockFile::Mode::Exclusive : LockFile::Mode::Shared)) {
        return nullptr;
    }
    faultPoint("open:locked");
    // openLocked builds the Database with exclusive set; the real mode is written back below.
    auto db = openLocked(path, std::move(lock), password);
    if (db && readOnly) {
        db->connection()->execQuietly(QStringLiteral("PRAGMA query_only=ON"));
    }
    if (db) {
        db->m_exclusive = exclusive;
    }
    return db;
}

// Precondition: the caller already holds the lock for `path`; it moves into the Database and is
// released with it, or dropped here on any failure.
std::unique_ptr<Database> Engine::openLocked(const QString& path, LockFile lock,
                                             const QString& password) {
    // Only NoPermission keeps the generic "Could not read" text; the other header results get
    // their own message.
    if (const int h = headerCheck(path); h != err::None) {
        QString text = QStringLiteral("Could not read %1").arg(path);
        if (h == err::NotADatabase) {
            text = engineText("%1 is not a database file").arg(path);
        } else if (h == err::BadFileName) {
            text = engineText("The folder of %1 is not available").arg(path);
        } else if (h == err::FileNotFound) {
            text = engineText("Could not find file %1").arg(path);
        }
        setError(h, text, kEngine);
        return nullptr;
    }
    // Refuses a file the user cannot write before SQLite opens it, because SQLite opened
    // read-write on a read-only file would fall back to read-only silently.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        setError(err::NoPermission, engineText("No permission to write %1").arg(path), kEngine);
        return nullptr;
    }
    sqlite3* handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // No CREATE flag: a file that vanished since the checks is reported instead of being recreated
    // empty.
    int rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        sqliteFail(handle, rc, kEngine);
        // A folder that disappeared during the open overrides the SQLite error, so the caller can
        // tell a lost network path from a damaged file.
        if (folderMissing(path)) {
            setError(err::BadFileName, engineText("The folder of %1 is not available").arg(path),
                     kEngine);
        }
        sqlite3_close_v2(handle);
        return nullptr;
    }
    sqlite3_extended_result_codes(handle, 1);
    applyPragmas(handle);
    auto conn = std::make_unique<SqliteConnection>(handle);
    // checkPassword gives a negative value when the catalogue cannot be read, zero on a mismatch
    // and positive on a match. On both failures below `conn` closes the handle as it goes out of
    // scope.
    const int match = catalogue::checkPassword(*conn, password);
    if (match < 0) {
        conn->fail(kEngine);
        return nullptr;
    }
    if (match == 0) {
        setError(err::BadPassword, engineText("Not a valid password"), kEngine);
        return nullptr;
    }
    return std::unique_ptr<Database>(new Database(path, true, std::move(conn), std::move(lock)));
}

// Makes a new file with the catalogue and password in one transaction; no lock file is taken
// because the file does not exist yet.
bool Engine::create(const QString& path, const QString& password) {
    if (usesServer()) {
        return createOnServer(path, password);
    }
    if (folderMissing(path)) {
        return setError(err::BadFileName, engineText("The folder of %1 is not available").arg(path),
                        kEngine);
    }
    if (QFileInfo::exists(path)) {
        return setError(err::DatabaseExists, engineText("Database %1 already exists").arg(path),
                        kEngine);
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqliteFail(handle, rc, kEngine);
        sqlite3_close_v2(handle);
        return false;
    }
    applyPragmas(handle);
    // page_size must be set before the first table is written, since it only applies to an empty
    // database.
    rc = sqlite3_exec(handle, "PRAGMA page_size=4096; BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(handle, catalogue::createSql(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(handle,
                          "INSERT INTO MSysInfo(Name,Value) VALUES('Locale',"
                          "';LANGID=0x0409;CP=1252;COUNTRY=0')",
                          nullptr, nullptr, nullptr);
    }
    // Wraps the raw handle so catalogue::storePassword can use it; the connection closes the
    // handle when it goes out of scope on success.
    SqliteConnection conn(handle);
    if (rc == SQLITE_OK && !catalogue::storePassword(conn, password)) {
        // A password failure takes the handle's current error code, so COMMIT is skipped and the
        // cleanup below runs.
        rc = sqlite3_errcode(handle);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    // On any failure the half-made file is closed and deleted, so `path` either does not exist or
    // holds a complete catalogue.
    if (rc != SQLITE_OK) {
        sqliteFail(handle, rc, kEngine);
        conn.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

// Writes a compacted copy of `source` to `destination` while holding `source` exclusively; the
// copy goes to a ".part" file first so `destination` never appears half written.
bool Engine::compact(const QString& source, const QString& destination, const QString& password) {
    if (QFileInfo::exists(destination)) {
        return setError(err::DatabaseExists,
                        engineText("Database %1 already exists").arg(destination), kEngine);
    }
    LockFile lock;
    if (!lock.acquire(source, LockFile::Mode::Exclusive)) {
        return setError(err::InUse, engineText("%1 is in use").arg(source), kEngine);
    }
    auto db = openLocked(source, std::move(lock), password);
    if (!db) {
        // Reports openLocked's error again under the engine's source name.
        EngineError e = lastError();
        return setError(e.number, e.description, kEngine);
    }
    const QString temp = destination + QStringLiteral(".part");
    // A stale ".part" left by an interrupted run is removed first, as VACUUM INTO refuses a target
    // that exists and is not empty.
    QFile::remove(temp);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db->handle(), "VACUUM INTO ?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray t = QFile::encodeName(temp);
        // SQLITE_TRANSIENT makes SQLite copy the path, since `t` is destroyed at the end of this
        // block.
        sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        sqliteFail(db->handle(), rc, kEngine);
        QFile::remove(temp);
        return false;
    }
    faultPoint("compact:written");
    // The copy is flushed before the rename, so after a crash `destination` is either absent or
    // the complete file.
    if (!fsyncPath(temp, false) || !replaceFile(temp, destination)) {
        QFile::remove(temp);
        return setError(err::PathFileAccess, engineText("Could not write %1").arg(destination),
                        kEngine);
    }
    // Flushes the directory so the rename itself survives a crash; a failure here is not reported.
    fsyncPath(QFileInfo(destination).absolutePath(), true);
    faultPoint("compact:done");
    return true;
}

namespace {
// Copies what can still be read from a damaged file into a fresh one.
bool salvage(sqlite3* src, const QString& target) {
    sqlite3* dst = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &dst,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(dst);
        return false;
    }
    // Journal and sync are off for the target: if salvage fails the caller deletes the file, so it
    // never needs to survive a crash mid-copy.
    sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                 nullptr);
    struct Obj {
        QString type, name, sql;
    };
    QList<Obj> objs;
    sqlite3_stmt* st = nullptr;
    // Orders tables first, then indexes, then everything else; objects without SQL and SQLite's
    // own internal objects are skipped.
    if (sqlite3_prepare_v2(src,
                           "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                           "name NOT LIKE 'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 "
                           "WHEN 'index' THEN 1 ELSE 2 END",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        sqlite3_close_v2(dst);
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        objs << Obj{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)))};
    }
    sqlite3_finalize(st);
    // No readable schema means nothing can be salvaged.
    if (objs.isEmpty()) {
        sqlite3_close_v2(dst);
        return false;
    }
    for (const Obj& o : std::as_const(objs)) {
        if (o.type != QLatin1String("table")) {
            continue;
        }
        // A table whose definition cannot be recreated is skipped along with its rows.
        if (sqlite3_exec(dst, o.sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            continue;
        }
        // Doubling embedded double quotes keeps the name a single quoted identifier.
        const QString q = QString(o.name).replace(u'"', QStringLiteral("\"\""));
        sqlite3_stmt* rd = nullptr;
        sqlite3_stmt* wr = nullptr;
        if (sqlite3_prepare_v2(
                src,
                QStringLiteral("SELECT rowid, * FROM \"%1\" WHERE rowid>? ORDER BY rowid")
                    .arg(q)
                    .toUtf8()
                    .constData(),
                -1, &rd, nullptr) != SQLITE_OK) {
            sqlite3_finalize(rd);
            continue;
        }
        // Column 0 is the rowid and the rest are the table's columns, so the INSERT below names
        // rowid plus columns 1..cols-1 and binds exactly `cols` values.
        const int cols = sqlite3_column_count(rd);
        QStringList marks;
        for (int i = 0; i < cols; ++i) {
            marks << QStringLiteral("?");
        }
        // INSERT OR IGNORE drops a row that breaks a constraint instead of aborting the whole
        // copy; the original rowids are kept.
        sqlite3_prepare_v2(dst,
                           QStringLiteral("INSERT OR IGNORE INTO \"%1\" (rowid, %2) VALUES(%3)")
                               .arg(q)
                               .arg([&] {
                                   QStringList names;
                                   for (int i = 1; i < cols; ++i) {
                                       names << u'"' +
                                                    QString::fromUtf8(sqlite3_column_name(rd, i))
                                                        .replace(u'"', QStringLiteral("\"\"")) +
                                                    u'"';
                                   }
                                   return names.join(u',');
                               }())
                               .arg(marks.join(u','))
                               .toUtf8()
                               .constData(),
                           -1, &wr, nullptr);
        // Starts below every rowid, so the first pass reads the table from its first row.
        sqlite3_int64 last = std::numeric_limits<sqlite3_int64>::min();
        sqlite3_int64 jump = 1;
        int failures = 0;
        // Read in rowid order; after a damaged stretch, skip ahead and try again.
        while (failures < 64) {
            sqlite3_reset(rd);
            sqlite3_bind_int64(rd, 1, last);
            int rc;
            while ((rc = sqlite3_step(rd)) == SQLITE_ROW) {
                last = sqlite3_column_int64(rd, 0);
                jump = 1;
                for (int i = 0; i < cols; ++i) {
                    sqlite3_bind_value(wr, i + 1, sqlite3_column_value(rd, i));
                }
                sqlite3_step(wr);
                sqlite3_reset(wr);
            }
            if (rc == SQLITE_DONE) {
                break;
            }
            ++failures;
            // An error before any row was read starts the skipping from rowid 0.
            if (last == std::numeric_limits<sqlite3_int64>::min()) {
                last = 0;
            }
            last += jump;
            jump *= 4;
        }
        sqlite3_finalize(rd);
        sqlite3_finalize(wr);
    }
    for (const Obj& o : std::as_const(objs)) {
        if (o.type != QLatin1String("table")) {
            // An index the salvaged rows violate is left out rather than losing rows.
            sqlite3_exec(dst, o.sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
    }
    const bool ok = sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(dst);
    // The salvaged file is flushed before the caller swaps it into place.
    return ok && fsyncPath(target, false);
}
} // namespace

// Connects to the schema for `path` and insists that it exists. schemaExists sets `ok` when its
// query ran, so "absent" (FileNotFound) is told apart from a failed query (the connection's
// error). A failed connect returns nullptr without setting an error here.
std::unique_ptr<PgConnection> Engine::connectExisting(const QString& path) {
    auto conn = PgConnection::connect(server(), serverSchema(path), g_busyTimeoutMs);
    if (!conn) {
        return nullptr;
    }
    bool ok = false;
    if (!conn->schemaExists(&ok)) {
        if (ok) {
            setError(err::FileNotFound, engineText("Could not find file %1").arg(path), kEngine);
        } else {
            conn->fail(kEngine);
        }
        return nullptr;
    }
    return conn;
}

// Takes the schema lock exclusively without checking that the schema exists or checking the
// password; used where the schema is dropped or renamed. A failed connect returns nullptr
// unchanged.
std::unique_ptr<PgConnection> Engine::holdOnServer(const QString& path) {
    auto conn = PgConnection::connect(server(), serverSchema(path), g_busyTimeoutMs);
    if (conn && !conn->lockSchema(true)) {
        setError(err::InUse, engineText("%1 is in use").arg(path), kEngine);
        return nullptr;
    }
    return conn;
}

// Exclusive, password-checked access to an existing schema, as compactInPlace and repair need on
// the server.
std::unique_ptr<PgConnection> Engine::maintainOnServer(const QString& path,
                                                       const QString& password) {
    auto conn = connectExisting(path);
    if (!conn) {
        return nullptr;
    }
    if (!conn->lockSchema(true)) {
        setError(err::InUse, engineText("%1 is in use").arg(path), kEngine);
        return nullptr;
    }
    const int match = catalogue::checkPassword(*conn, password);
    if (match <= 0) {
        if (match < 0) {
            conn->fail(kEngine);
        } else {
            setError(err::BadPassword, engineText("Not a valid password"), kEngine);
        }
        return nullptr;
    }
    return conn;
}

// Only the server can compact a database in place; files are compacted to a new path by compact().
bool Engine::compactInPlace(const QString& path, const QString& password) {
    if (!usesServer()) {
        return setError(err::NotSupported,
                        engineText("Operation is not supported for this type of object"), kEngine);
    }
    auto conn = maintainOnServer(path, password);
    if (!conn) {
        return false;
    }
    // VACUUM runs outside a transaction, one table at a time.
    for (const QString& table : conn->tableNames()) {
        // Table names are lowered before quoting. The loop stops at the first failure; tables
        // already vacuumed stay vacuumed.
        if (!conn->exec(QStringLiteral("VACUUM ANALYZE %1.%2")
                            .arg(sql::quote(conn->schema()), sql::quote(table.toLower())))) {
            return conn->fail(kEngine);
        }
    }
    faultPoint("compact:done");
    return true;
}

// On the server, repair is rebuilding the schema's indexes. For a file, a sound file is left
// untouched, and a damaged one is salvaged into a new file that replaces it.
bool Engine::repair(const QString& path, const QString& password) {
    if (usesServer()) {
        auto conn = maintainOnServer(path, password);
        if (!conn) {
            return false;
        }
        if (!conn->exec(QStringLiteral("REINDEX SCHEMA %1").arg(sql::quote(conn->schema())))) {
            return conn->fail(kEngine);
        }
        faultPoint("repair:done");
        return true;
    }
    if (!QFileInfo::exists(path)) {
        return setError(err::FileNotFound, engineText("Could not find file %1").arg(path), kEngine);
    }
    LockFile lock;
    if (!lock.acquire(path, LockFile::Mode::Exclusive)) {
        return setError(err::InUse, engineText("%1 is in use").arg(path), kEngine);
    }
    // Any header failure is reported with the same "not a database" text, so a non-SQLite file is
    // never written to.
    if (const int h = headerCheck(path); h != err::None) {
        return setError(h, engineText("%1 is not a database file").arg(path), kEngine);
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return setError(err::NotSupported, engineText("%1 cannot be repaired").arg(path), kEngine);
    }
    applyPragmas(handle);
    // Only an explicit mismatch (0) stops the repair; a catalogue too damaged to read (negative)
    // lets it go on.
    int pw = 1;
    {
        SqliteConnection probe(handle);
        pw = catalogue::checkPassword(probe, password);
        // The probe owns the handle only for the check.
        handle = nullptr;
        probe.close();
    }
    if (pw == 0) {
        return setError(err::BadPassword, engineText("Not a valid password"), kEngine);
    }
    rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE,
                         nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return setError(err::NotSupported, engineText("%1 cannot be repaired").arg(path), kEngine);
    }
    applyPragmas(handle);
    QString verdict;
    sqlite3_stmt* st = nullptr;
    // integrity_check(1) stops at the first problem and gives one row; a failed prepare or step
    // leaves `verdict` empty, which is treated as damage.
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check(1)", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    if (verdict == QLatin1String("ok")) {
        sqlite3_close_v2(handle);
        return true;
    }
    const QString temp = path + QStringLiteral(".repair");
    QFile::remove(temp);
    const bool saved = salvage(handle, temp);
    sqlite3_close_v2(handle);
    if (!saved) {
        QFile::remove(temp);
        return setError(err::NotSupported, engineText("%1 cannot be repaired").arg(path), kEngine);
    }
    faultPoint("repair:salvaged");
    // The damaged original is kept beside the repaired file.
    const QString damaged = path + QStringLiteral(".damaged");
    QFile::remove(damaged);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(damaged).constData()) != 0 ||
        !replaceFile(temp, path)) {
        QFile::remove(temp);
        return setError(err::PathFileAccess, engineText("Could not replace %1").arg(path), kEngine);
    }
    // The lock is still held here; it is released when `lock` goes out of scope on return.
    fsyncPath(QFileInfo(path).absolutePath(), true);
    faultPoint("repair:done");
    return true;
}

// Overrides the "Database/Server" setting from then on. A conninfo that is empty after trimming
// selects files, even when the setting names a server.
void Engine::setServer(const QString& conninfo, const QString& schemaPrefix) {
    g_server = conninfo.trimmed();
    g_schemaPrefix = schemaPrefix;
}

QString Engine::server() {
    if (g_server) {
        return *g_server;
    }
    return readSetting(QStringLiteral("Database"), QStringLiteral("Server"), QString()).trimmed();
}

// Any non-empty server string, from setServer or from the setting, switches every operation here
// to the server.
bool Engine::usesServer() {
    return !server().isEmpty();
}

// The schema name pg::schemaOf gives for the file path and the current prefix.
QString Engine::serverSchema(const QString& path) {
    return pg::schemaOf(path, g_schemaPrefix);
}

// On the server, a failed connection and a failed query both count as "does not exist".
bool Engine::exists(const QString& path) {
    if (!usesServer()) {
        return QFileInfo::exists(path);
    }
    auto conn = PgConnection::connect(server(), serverSchema(path), g_busyTimeoutMs);
    bool ok = false;
    return conn && conn->schemaExists(&ok);
}

// The exclusive lock ensures no connection has the file open while it is deleted; the lock is
// released on return.
bool Engine::remove(const QString& path) {
    if (!usesServer()) {
        LockFile lock;
        if (!lock.acquire(path, LockFile::Mode::Exclusive)) {
            return setError(err::InUse, engineText("%1 is in use").arg(path), kEngine);
        }
        if (!QFile::remove(path)) {
            return setError(err::PathFileAccess, engineText("Could not write %1").arg(path),
                            kEngine);
        }
        return true;
    }
    auto conn = holdOnServer(path);
    if (!conn) {
        return false;
    }
    if (!conn->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(sql::quote(conn->schema())))) {
        return conn->fail(kEngine);
    }
    return true;
}

// Removes a database its caller already holds open, so no other connection can open it between the
// check and the removal.
bool Engine::removeHeld(std::unique_ptr<Database> held) {
    if (!held) {
        return false;
    }
    const QString path = held->path();
    if (!usesServer()) {
        // Removed while still held; closing then drops the lock file.
        const bool ok = !QFileInfo::exists(path) || QFile::remove(path);
        held->close();
        held.reset();
        // The lock file is removed explicitly after the Database (and its lock) is destroyed.
        const QString ldb = LockFile::pathFor(path);
        QFile::remove(ldb);
        return ok ||
               setError(err::PathFileAccess, engineText("Could not write %1").arg(path), kEngine);
    }
    // Relies on a held database having been opened on the server whenever usesServer() is true
    // now.
    auto* conn = static_cast<PgConnection*>(held->connection());
    const bool ok =
        conn->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(sql::quote(conn->schema())));
    if (!ok) {
        conn->fail(kEngine);
    }
    held->close();
    return ok;
}

// Deleting a file needs write access to its folder, not to the file.
bool Engine::removable(const QString& path) {
    if (usesServer()) {
        return true;
    }
    return QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

bool Engine::rename(const QString& from, const QString& to) {
    // Checked first in either mode, because replaceFile would silently overwrite an existing
    // destination.
    if (exists(to)) {
        return setError(err::DatabaseExists, engineText("Database %1 already exists").arg(to),
                        kEngine);
    }
    if (!usesServer()) {
        LockFile lock;
        if (!lock.acquire(from, LockFile::Mode::Exclusive)) {
            return setError(err::InUse, engineText("%1 is in use").arg(from), kEngine);
        }
        if (!replaceFile(from, to)) {
            return setError(err::PathFileAccess, engineText("Could not rename %1").arg(from),
                            kEngine);
        }
        return true;
    }
    auto conn = holdOnServer(from);
    if (!conn) {
        return false;
    }
    // The schema and the file name it keeps for copying back change together.
    const bool ok =
        conn->exec(QStringLiteral("BEGIN")) &&
        conn->exec(QStringLiteral("UPDATE MSysInfo SET Value=%1 WHERE Name='FileName'")
                       .arg(sql::literal(QFileInfo(to).fileName()))) &&
        conn->exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                       .arg(sql::quote(conn->schema()), sql::quote(serverSchema(to)))) &&
        conn->exec(QStringLiteral("COMMIT"));
    if (!ok) {
        // The failing step's error is captured first and set again after the ROLLBACK, so the
        // caller sees the step that failed.
        conn->fail(kEngine);
        const EngineError e = lastError();
        conn->execQuietly(QStringLiteral("ROLLBACK"));
        return setError(e.number, e.description, kEngine);
    }
    return true;
}

bool Engine::serverDatabases(QStringList* fileNames) {
    // Cleared first, so the list is empty when connecting or listing fails.
    fileNames->clear();
    auto conn = PgConnection::connect(server(), QStringLiteral("public"), g_busyTimeoutMs);
    if (!conn) {
        return false;
    }
    return conn->databaseFileNames(g_schemaPrefix, fileNames) || conn->fail(kEngine);
}

// No lock file is used on the server: the schema lock, shared or exclusive, keeps other
// connections out instead.
std::unique_ptr<Database> Engine::openOnServer(const QString& path, bool exclusive, bool readOnly,
                                               const QString& password) {
    auto conn = connectExisting(path);
    if (!conn) {
        return nullptr;
    }
    if (!conn->lockSchema(exclusive)) {
        return nullptr;
    }
    faultPoint("open:locked");
    const int match = catalogue::checkPassword(*conn, password);
    if (match < 0) {
        conn->fail(kEngine);
        return nullptr;
    }
    if (match == 0) {
        setError(err::BadPassword, engineText("Not a valid password"), kEngine);
        return nullptr;
    }
    // Read-only is a session setting, so every transaction on this connection refuses writes.
    if (readOnly && !conn->exec(QStringLiteral("SET default_transaction_read_only TO on"))) {
        conn->fail(kEngine);
        return nullptr;
    }
    std::unique_ptr<Database> db(new Database(path, exclusive, std::move(conn), LockFile()));
    return db;
}

// Creates the schema, catalogue, locale row, file name and password in one transaction, so a
// failure leaves no half-made schema.
bool Engine::createOnServer(const QString& path, const QString& password) {
    auto conn = PgConnection::connect(server(), serverSchema(path), g_busyTimeoutMs);
    if (!conn) {
        return false;
    }
    // Case-insensitive text comes from the citext extension; creating it
    // twice at once fails harmlessly for the later one.
    conn->execQuietly(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public"));
    const QString schema = conn->schema();
    bool ok = conn->exec(QStringLiteral("BEGIN")) &&
              conn->exec(QStringLiteral("CREATE SCHEMA %1").arg(sql::quote(schema))) &&
              conn->exec(conn->catalogueSql()) &&
              conn->exec(QStringLiteral("INSERT INTO MSysInfo(Name,Value) VALUES('Locale',"
                                        "';LANGID=0x0409;CP=1252;COUNTRY=0')")) &&
              // The file's name in its own case, for copying the schema back.
              conn->exec(QStringLiteral("INSERT INTO MSysInfo(Name,Value) VALUES('FileName',%1)")
                             .arg(sql::literal(QFileInfo(path).fileName()))) &&
              catalogue::storePassword(*conn, password) && conn->exec(QStringLiteral("COMMIT"));
    if (!ok) {
        conn->fail(kEngine);
        const EngineError e = lastError();
        conn->execQuietly(QStringLiteral("ROLLBACK"));
        // CREATE SCHEMA on an existing schema maps to DatabaseExists, which is reported with the
        // path; any other failure keeps the connection's error.
        if (e.number == err::DatabaseExists) {
            return setError(err::DatabaseExists, engineText("Database %1 already exists").arg(path),
                            kEngine);
        }
        return false;
    }
    return true;
}

} // namespace qv::db
