#include "WorkFolder.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::archive {

namespace {

bool isOurName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^\\.(package|archive)-[A-Za-z0-9]{6}$"));
    return re.match(name).hasMatch();
}

// Locks the whole file for writing, without waiting, as an open file
// description lock: two descriptors of one process conflict like two
// processes, and the lock goes when the process dies however it dies.
bool lockFile(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Creating a folder and locking it are two steps; a sweep that ran between
// them would take a new folder for a leftover. Creators hold the data folder
// shared while they make and lock theirs, a sweep holds it exclusively.
class DataDirGuard {
public:
    DataDirGuard(const QString& dataDir, int op)
        : m_fd(::open(QFile::encodeName(dataDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            ::flock(m_fd, op);
        }
    }
    ~DataDirGuard() {
        if (m_fd >= 0) {
            ::close(m_fd); // drops the flock
        }
    }
    DataDirGuard(const DataDirGuard&) = delete;
    DataDirGuard& operator=(const DataDirGuard&) = delete;

private:
    int m_fd;
};

} // namespace

WorkFolder::WorkFolder(const QString& dataDir, const QString& kind) {
    const QString dir = QDir(dataDir).absolutePath();
    DataDirGuard guard(dir, LOCK_SH);
    QByteArray tmpl = QFile::encodeName(joinPath(dir, u'.' + kind + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(tmpl.data())) {
        m_error = QStringLiteral("cannot make the work folder: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_path = QFile::decodeName(tmpl);
    const QByteArray lock = QFile::encodeName(joinPath(m_path, QLatin1String(kLockName)));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || !lockFile(fd)) {
        m_error = QStringLiteral("cannot lock the work folder: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        QDir(m_path).removeRecursively();
        m_path.clear();
        return;
    }
    m_lockFd = fd;
}

WorkFolder::~WorkFolder() {
    if (!m_path.isEmpty()) {
        QDir(m_path).removeRecursively();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

int WorkFolder::removeLeftovers(const QString& dataDir) {
    const QString dir = QDir(dataDir).absolutePath();
    DataDirGuard guard(dir, LOCK_EX);
    int removed = 0;
    const QStringList names =
        QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!isOurName(name)) {
            continue;
        }
        const QString path = joinPath(dir, name);
        struct stat st {};
        // A real folder of this user only: never a link to somewhere else.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        const QByteArray lock = QFile::encodeName(joinPath(path, QLatin1String(kLockName)));
        const int fd = ::open(lock.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && !lockFile(fd)) {
            ::close(fd); // held: a live archive or restore works in it
            continue;
        }
        // Unlocked, or a folder its maker died before locking (it made it
        // under the shared guard, so it is not being made now).
        if (QDir(path).removeRecursively()) {
            ++removed;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return removed;
}

} // namespace qv::archive
