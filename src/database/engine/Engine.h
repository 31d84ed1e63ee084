#pragma once

#include "database/engine/Database.h"

#include <QString>

#include <memory>

namespace qv::db {

// Engine-level operations: opening, creating, compacting and repairing files.
// Each returns success (or a database, or nullptr) and leaves lastError().
class Engine {
public:
    // The database password: the setting "Database/Password" of the program's
    // settings store, "R3XV8" when unset. It is kept in each file's catalogue as a
    // salted hash; it guards against opening a file by mistake, not against an
    // attacker.
    static QString databasePassword();

    // Opens a file. Exclusive: refused with 3356 while any other connection (this
    // process or another) has it open, 3045 while another holds it exclusively.
    // Shared: refused with 3045 while another holds it exclusively. A wrong
    // password gives 3031, a file that is not a database 3343, a missing folder
    // 52, a missing file 3024, a file the user may not write 3051, a lock file
    // that cannot be created 3028.
    static std::unique_ptr<Database> open(const QString& path, bool exclusive,
                                          bool readOnly = false,
                                          const QString& password = databasePassword());

    // Opens a file whose "LDB" lock the caller already holds exclusively (the
    // caller keeps the file in exclusive use across renames and reopenings).
    static std::unique_ptr<Database> openLocked(const QString& path, LockFile lock,
                                                const QString& password = databasePassword());

    // Creates a new, empty database with the catalogue and the password. Refuses
    // an existing file (3204) and never touches it.
    static bool create(const QString& path, const QString& password = databasePassword());

    // Copies `source` into the new file `destination` (which must not exist), with
    // unused space removed. The source must not be in use (3196 otherwise); it is
    // left untouched. The destination is written under a temporary name and
    // renamed when complete, so an interruption never leaves a half-written file
    // under that name.
    static bool compact(const QString& source, const QString& destination,
                        const QString& password = databasePassword());

    // Repairs a file in place: checks its integrity and, when damaged, rebuilds it
    // from everything still readable (the damaged original is kept as
    // "<name>.damaged" beside it). 3196 when the file is in use, 3343 when it is
    // not a database (nothing is written then), 3251 when it cannot be opened at
    // all. On the server the schema's indexes are rebuilt (REINDEX).
    static bool repair(const QString& path, const QString& password = databasePassword());

    // Compacts the database at `path` where it stands, for a backend that
    // needs no copy: on the server every table of its schema gets VACUUM
    // ANALYZE. 3196 while anyone has it open; 3024 when it does not exist.
    // Files are compacted into a copy instead (compact()).
    static bool compactInPlace(const QString& path, const QString& password = databasePassword());

    // The database server: a PostgreSQL connection string (URL or keywords,
    // never a password: libpq finds that in PGPASSWORD or ~/.pgpass). While
    // set, every database path names a schema of the server's database,
    // named after the file (with `schemaPrefix` before it), instead of a file.
    static void setServer(const QString& conninfo, const QString& schemaPrefix = {});
    static QString server();
    static bool usesServer();
    static QString serverSchema(const QString& path);
    // Whether the database at `path` exists (the file, or its schema).
    static bool exists(const QString& path);
    // Removes the database at `path` (the file, or its schema with every row);
    // refused with 3196 while anyone has it open.
    static bool remove(const QString& path);
    // Removes the database that `held` holds exclusively and closes it, so
    // nobody can open it between the check and the removal.
    static bool removeHeld(std::unique_ptr<Database> held);
    // Whether the database at `path` could be removed (a file needs a
    // writable folder; a schema needs nothing more than the exclusive hold).
    static bool removable(const QString& path);
    // Renames the database at `from` to `to`: refused with 3196 while anyone
    // has it open and with 3204 when `to` exists.
    static bool rename(const QString& from, const QString& to);
    // File names of the databases the server holds (with the current schema
    // prefix), as they were when created or copied there; false when the
    // server cannot be read.
    static bool serverDatabases(QStringList* fileNames);

    // How long a statement waits for another connection's write lock before it
    // fails with a row-lock error (callers retry). Tests shrink it.
    static void setBusyTimeoutMs(int ms);
    static int busyTimeoutMs();

    // While set, files opened or created skip flushing to the disk: only for
    // scratch files that are thrown away after a crash (the adaptation's
    // reference and empty work files). Use ScratchFiles to set it for a scope.
    static void setScratchMode(bool on);

    // Test hook: called with a label at the points where compaction, repair and
    // adaptation could be interrupted, and where an open has taken the lock file
    // but not read the file yet; tests kill the process or pull the folder away
    // there.
    using FaultHook = void (*)(const char* point);
    static void setFaultHook(FaultHook hook);
    static void faultPoint(const char* point);

private:
    // A connection to the schema of `path`; null with 3024 when it does not
    // exist (or the server's error).
    static std::unique_ptr<class PgConnection> connectExisting(const QString& path);
    // A connection to the schema of `path`, held exclusively, for maintenance;
    // null with 3024 (missing), 3196 (in use) or 3031 (password) set.
    // The database's schema held exclusively; null with the engine's error
    // when it cannot be reached or is in use.
    static std::unique_ptr<class PgConnection> holdOnServer(const QString& path);
    static std::unique_ptr<class PgConnection> maintainOnServer(const QString& path,
                                                                const QString& password);
    static std::unique_ptr<Database> openOnServer(const QString& path, bool exclusive,
                                                  bool readOnly, const QString& password);
    static bool createOnServer(const QString& path, const QString& password);
};

// Sets the scratch mode for the life of the object.
class ScratchFiles {
public:
    ScratchFiles() { Engine::setScratchMode(true); }
    ~ScratchFiles() { Engine::setScratchMode(false); }
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
};

} // namespace qv::db
