#include "shell/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace qv {

namespace {
QString lockFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists()) {
        dir = QDir::tempPath();
    }
    return dir;
}
} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder) {
    const QString dir = folder.isEmpty() ? lockFolder() : folder;
    // The temporary folder is shared by every user: the user id keeps one user's
    // copy from blocking another's.
    m_path =
        QDir(dir).filePath(name + u'-' + QString::number(::getuid()) + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // A live holder is never stale; only a lock whose process is gone is taken.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::tryAcquire() {
    if (m_held) {
        return true;
    }
    m_held = m_lock->tryLock(0);
    return m_held;
}

void SingleInstance::release() {
    if (m_held) {
        m_lock->unlock();
        m_held = false;
    }
}

} // namespace qv
