#pragma once

#include <QString>

namespace qv::dbfiles {

// The database version recorded in the data folder: key "Version" of section
// "Controle BD" in "QV_PROG.INI".

// Path of "QV_PROG.INI" in `dataDir` (found ignoring case).
QString versionIniPath(const QString& dataDir);

// The recorded version; "" when the INI file does not exist. When the file
// exists but cannot be read, the INI reader shows "Não foi possível abrir
// arquivo " with the path and *ok is false.
QString readRecordedVersion(const QString& dataDir, bool* ok);

// Writes the recorded version; false when the file cannot be written.
bool writeRecordedVersion(const QString& dataDir, const QString& version);

} // namespace qv::dbfiles
