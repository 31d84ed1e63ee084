/*
 * Locates the shipped data folder and resolves file names inside it without regard to case.
 * shareFile starts from shareDir and walks a relative path one component at a time through
 * findFileNoCase. shareDir tries the environment variable first, then the installed layout, then
 * the built-in source folder.
 */
#include "core/Paths.h"
#include "SourceDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qv {

QString shareDir() {
    const QString env = qEnvironmentVariable("QV_SHARE_DIR");
    if (!env.isEmpty()) {
        return QDir::cleanPath(env);
    }
    // The installed layout needs a running application for its directory, and counts only when it
    // holds a texts folder.
    if (QCoreApplication::instance()) {
        const QString installed =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/qvprog");
        if (QFileInfo(installed + "/texts").isDir()) {
            return installed;
        }
    }
    return QStringLiteral(QV_SOURCE_DATA_DIR);
}

QString joinPath(const QString& dir, const QString& name) {
    if (dir.isEmpty()) {
        return name;
    }
    if (dir.endsWith(u'/')) {
        return dir + name;
    }
    return dir + u'/' + name;
}

QString findFileNoCase(const QString& dir, const QString& name) {
    const QString direct = joinPath(dir, name);
    if (QFileInfo::exists(direct)) {
        return direct;
    }
    const QDir d(dir);
    const QStringList entries = d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0) {
            return joinPath(dir, e);
        }
    }
    // When no entry matches, the path as given is still returned, so the caller gets a nonexistent
    // path rather than an empty string.
    return direct;
}

QString shareFile(const QString& relative) {
    QString dir = shareDir();
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    // Empty components from doubled, leading or trailing slashes are skipped, and after one
    // component fails to match, later ones are appended as given. Example: "texts/a.txt" against a
    // folder holding "Texts/A.TXT" resolves to the real spelling.
    for (const QString& p : parts) {
        dir = findFileNoCase(dir, p);
    }
    return dir;
}

} // namespace qv
