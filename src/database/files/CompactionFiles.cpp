/*
 * Carries out the file moves of a compaction with POSIX calls: an fsync of each file and of its
 * folder so every rename reaches the disk before the next step, a hard link or rename that keeps
 * the old file as BAK, and a rename of the finished PAK copy over the database. Engine fault
 * points mark each intermediate state. recoverInterruptedCompaction() deals with the state where
 * the database name is missing.
 */
#include "database/files/CompactionFiles.h"

#include "database/engine/Engine.h"
#include "database/engine/LockFile.h"
#include "database/schema/SchemaFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv::dbfiles {

namespace {

// Opens the path only to fsync it; false when it cannot be opened or the sync fails.
bool syncPath(const QString& path, int flags) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// On failure *error, when given, gets both paths and the errno text.
bool renameFile(const QString& from, const QString& to, QString* error) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error) {
            *error = QStringLiteral("%1 -> %2: %3").arg(from, to, errnoText());
        }
        return false;
    }
    return true;
}

} // namespace

bool syncFile(const QString& path) {
    return syncPath(path, O_RDONLY);
}

bool syncFolder(const QString& folder) {
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

// The PAK copy is synced first so its contents are on disk before it takes the database name. An
// old BAK is removed because link() fails when its target exists. With a link the database path
// keeps the old file until the final rename replaces it; when link() fails for any reason, or
// tryLink is false, the old file is renamed to BAK instead.
bool swapInCompactedCopy(const QString& dbPath, const QString& pakPath, const QString& bakPath,
                         QString* error, bool tryLink) {
    const QString folder = folderOf(dbPath);
    if (!syncFile(pakPath)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(pakPath, errnoText());
        }
        return false;
    }
    if (QFileInfo::exists(bakPath) && !QFile::remove(bakPath)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(bakPath, errnoText());
        }
        return false;
    }
    db::Engine::faultPoint("compact:bak-removed");
    const QByteArray dbNative = QFile::encodeName(dbPath);
    const QByteArray bakNative = QFile::encodeName(bakPath);
    if (tryLink && ::link(dbNative.constData(), bakNative.constData()) == 0) {
        syncFolder(folder);
        db::Engine::faultPoint("compact:bak-linked");
    } else {
        // No hard links here (some network shares): the database path stands
        // empty for a moment, which recovery covers.
        if (!renameFile(dbPath, bakPath, error)) {
            return false;
        }
        syncFolder(folder);
        db::Engine::faultPoint("compact:bak-renamed");
    }
    if (!renameFile(pakPath, dbPath, error)) {
        return false;
    }
    syncFolder(folder);
    db::Engine::faultPoint("compact:swapped");
    return true;
}

// Returns true at once when the database exists. Otherwise, holding the exclusive lock, it renames
// the PAK copy in only when its first bytes are a database header; false when the lock cannot be
// had or no usable PAK is there.
bool recoverInterruptedCompaction(const QString& dbPath) {
    if (QFileInfo::exists(dbPath)) {
        return true;
    }
    const QString pak = db::siblingPath(dbPath, QStringLiteral("PAK"));
    // A compaction running elsewhere holds the lock while it swaps the files.
    db::LockFile lock;
    if (!lock.acquire(dbPath, db::LockFile::Mode::Exclusive)) {
        return false;
    }
    QString ignored;
    // Only the "PAK" copy: a lone "BAK" may be the remains of a file the user
    // deleted on purpose, and must not come back by itself.
    if (QFileInfo::exists(pak) && hasDatabaseHeader(pak) && renameFile(pak, dbPath, &ignored)) {
        syncFolder(folderOf(dbPath));
        return true;
    }
    return false;
}

// An unreadable or shorter file compares unequal and gives false.
bool hasDatabaseHeader(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    static const QByteArray magic("SQLite format 3", 16); // includes the final NUL
    return f.read(16) == magic;
}

} // namespace qv::dbfiles
