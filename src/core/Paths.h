#pragma once

#include <QString>

namespace qv {

// Read-only folder of shipped data (schema files, texts, installation rows):
// $QV_SHARE_DIR, else <program>/../share/qvprog when installed, else the
// source tree's data/ folder.
QString shareDir();
// A file of the share folder, looked up case-insensitively (the shipped names
// mix case, and Linux file names do not forgive that).
QString shareFile(const QString& relative);

// Looks up `name` in `dir` ignoring case; returns the real path, or dir + "/" +
// name when nothing matches.
QString findFileNoCase(const QString& dir, const QString& name);

// Joins a folder and a file name with exactly one "/".
QString joinPath(const QString& dir, const QString& name);

} // namespace qv
