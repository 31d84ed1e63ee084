#pragma once

#include <QString>

namespace qv::db {

// The "LDB" lock file beside a database, held with open-file-description fcntl
// locks so that two connections of one process conflict just like two
// processes. Shared holders take a read lock, an exclusive holder a write lock.
class LockFile {
public:
    enum class Mode { Shared, Exclusive };

    LockFile() = default;
    ~LockFile();
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Path of the lock file of a database: extension replaced by "LDB".
    static QString pathFor(const QString& databasePath);

    // Takes the lock without waiting. Fails with 3045 (exclusive holder exists),
    // 3356 (exclusive asked while others hold it shared) or 3028 (the lock file
    // cannot be created), leaving lastError().
    bool acquire(const QString& databasePath, Mode mode);
    // Drops the lock; the last holder removes the lock file.
    void release();
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace qv::db
