/*
 * Reads and writes the database version string kept in an INI file in the data folder.
 */
#include "database/files/RecordedVersion.h"

#include "core/IniProfile.h"
#include "core/Paths.h"

#include <QFileInfo>

namespace qv::dbfiles {

namespace {
const QString kSection = QStringLiteral("Controle BD");
const QString kKey = QStringLiteral("Version");
} // namespace

QString versionIniPath(const QString& dataDir) {
    return findFileNoCase(dataDir, QStringLiteral("QV_PROG.INI"));
}

QString readRecordedVersion(const QString& dataDir, bool* ok) {
    const QString path = versionIniPath(dataDir);
    // A missing file is not an error: the result is "" and *ok is true, so callers cannot tell it
    // apart from a file without the key by *ok alone.
    if (!QFileInfo::exists(path)) {
        *ok = true;
        return {};
    }
    *ok = true;
    return LeIni(kSection, kKey, path, ok);
}

bool writeRecordedVersion(const QString& dataDir, const QString& version) {
    return writeIni(kSection, kKey, version, versionIniPath(dataDir));
}

} // namespace qv::dbfiles
