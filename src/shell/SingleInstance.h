#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace qv {

// Guards against a second running copy of the program for the same user: a lock
// file in the user's runtime folder (the temporary folder when there is none).
// A lock left behind by a process that died is taken over.
class SingleInstance {
public:
    // `folder` is for tests; empty means the runtime folder.
    explicit SingleInstance(const QString& name = QStringLiteral("qvprog"),
                            const QString& folder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock (or already did); false when
    // another running process holds it.
    bool tryAcquire();
    bool isHeld() const { return m_held; }
    void release();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

} // namespace qv
