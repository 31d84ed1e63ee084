#pragma once

#include <QString>

namespace qv::archive {

// A private hidden work folder inside the data folder, ".<kind>-XXXXXX",
// removed with the object. While it exists its lock file ("in-use") is held
// with an open-file-description write lock, so a folder a killed process left
// behind can be told from one in use: removeLeftovers() takes away only work
// folders of ours whose lock nobody holds.
class WorkFolder {
public:
    // `kind` names the folder: "package" or "archive".
    WorkFolder(const QString& dataDir, const QString& kind);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool isValid() const { return m_lockFd >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Removes the work folders in `dataDir` that no live process holds;
    // returns how many went.
    static int removeLeftovers(const QString& dataDir);

    static constexpr const char* kLockName = "in-use";

private:
    QString m_path;
    QString m_error;
    int m_lockFd = -1;
};

} // namespace qv::archive
