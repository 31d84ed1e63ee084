/*
 * Locks a database through a companion file whose first byte each holder locks without waiting: a
 * read lock for shared use, a write lock for exclusive use. acquire derives the path, opens or
 * creates the file and locks it. release deletes the file only when it can upgrade to the write
 * lock, which means no other holder remains. Moving hands the descriptor over, and the source is
 * left holding nothing.
 */
#include "database/engine/LockFile.h"

#include "database/engine/EngineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::db {

namespace {
// Every lock covers byte 0 only, so all holders contend on one byte; false means fcntl refused, as
// when another holder's lock conflicts.
bool setLock(int fd, short type, int cmd) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    fl.l_pid = 0; // required for open-file-description locks
    return ::fcntl(fd, cmd, &fl) == 0;
}
} // namespace

LockFile::~LockFile() {
    release();
}

// The source keeps its path but gets -1, so its destructor releases nothing.
LockFile::LockFile(LockFile&& other) noexcept : m_fd(other.m_fd), m_path(other.m_path) {
    other.m_fd = -1;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_path = other.m_path;
        other.m_fd = -1;
    }
    return *this;
}

QString LockFile::pathFor(const QString& databasePath) {
    const QFileInfo fi(databasePath);
    const QString name = fi.fileName();
    // Only the last dot counts: "a.b.mdb" gives "a.b.LDB", and a name without a dot just gains
    // ".LDB".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot >= 0 ? name.left(dot) : name;
    return fi.dir().filePath(base + QStringLiteral(".LDB"));
}

bool LockFile::acquire(const QString& databasePath, Mode mode) {
    release();
    const QString path = pathFor(databasePath);
    const QByteArray native = QFile::encodeName(path);
    // The last holder removes the file; a newcomer that locked the removed file
    // notices by comparing inodes and starts again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return setError(err::LockFileLocked,
                            engineText("Could not create the lock file %1").arg(path));
        }
        const short type = mode == Mode::Exclusive ? F_WRLCK : F_RDLCK;
        if (!setLock(fd, type, F_OFD_SETLK)) {
            int number = err::ExclusiveByOther;
            // A refused exclusive lock is told apart by the lock in its way: a read lock means
            // shared holders, reported as CannotLock.
            if (mode == Mode::Exclusive) {
                struct flock probe {};
                probe.l_type = F_WRLCK;
                probe.l_whence = SEEK_SET;
                probe.l_start = 0;
                probe.l_len = 1;
                if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_RDLCK) {
                    number = err::CannotLock;
                }
            }
            ::close(fd);
            return setError(number, number == err::CannotLock
                                        ? engineText("The database is in use by others")
                                        : engineText("The database is opened exclusively by "
                                                     "another user"));
        }
        struct stat byFd {};
        struct stat byPath {};
        // The path must still name the locked inode; if a releasing holder unlinked it meanwhile,
        // the descriptor is dropped and the open is tried again.
        if (::fstat(fd, &byFd) == 0 && ::stat(native.constData(), &byPath) == 0 &&
            byFd.st_ino == byPath.st_ino && byFd.st_dev == byPath.st_dev) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    return setError(err::LockFileLocked, engineText("Could not lock %1").arg(path));
}

void LockFile::release() {
    if (m_fd < 0) {
        return;
    }
    // Only a holder that can take the write lock is the last one.
    if (setLock(m_fd, F_WRLCK, F_OFD_SETLK)) {
        ::unlink(QFile::encodeName(m_path).constData());
    }
    ::close(m_fd);
    m_fd = -1;
}

} // namespace qv::db
