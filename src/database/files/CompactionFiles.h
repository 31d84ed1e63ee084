#pragma once

#include <QString>

namespace qv::dbfiles {

// The file steps of a compaction, ordered so that a process killed at any
// moment leaves a complete database at the database's own path, or at worst
// a state that recoverInterruptedCompaction() puts right.

// Flushes a file's contents (or a folder's entries) to the disk.
bool syncFile(const QString& path);
bool syncFolder(const QString& folder);

// Puts the finished compacted copy `pakPath` in place of `dbPath`, keeping the
// previous file as `bakPath` (an older "BAK" is replaced). The previous file is
// hard-linked to its "BAK" name first and the copy then renamed over the
// database, so the database path never stands empty; where the file system
// cannot link, the previous file is renamed to "BAK" before the copy is renamed
// in. Returns false with a reason in *error; the database path then still holds
// a complete file (the previous one) or recovery finds it.
bool swapInCompactedCopy(const QString& dbPath, const QString& pakPath, const QString& bakPath,
                         QString* error, bool tryLink = true);

// Puts back a database whose compaction or repair was interrupted between its
// file steps: when the database path is empty, the "PAK" copy (complete, since
// it only gets its name once written) is renamed in.
// Returns true when the database file exists afterwards.
bool recoverInterruptedCompaction(const QString& dbPath);

// True when the first bytes of the file are those of an SQLite database.
bool hasDatabaseHeader(const QString& path);

} // namespace qv::dbfiles
