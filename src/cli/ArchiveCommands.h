#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli archive` and `qvprog-cli restore`, for scheduled backups and
// scripted moves (they need `--data DIR`):
//   archive --kind backup|transport|dead [--volume-size BYTES] --output DIR
//           [--equip REF SERIE]... [--from yyyy-MM-dd] [--to yyyy-MM-dd]
//           [--collection CLIENT "yyyy-MM-dd HH:mm:ss" "yyyy-MM-dd HH:mm:ss"]...
// (chosen collections of one instrument's portable analyzer, instead of a
// period)
//   restore PACKAGE [--replace]
// The package's kind comes from its index file's extension. `--replace`
// (a backup only) puts the archived databases in place of the live ones,
// keeping those as "<name>.Original" unless `--yes` answers the question to
// drop them. Progress goes to standard error, the result to standard output.
// Returns 0 done, 1 failed or cancelled, 2 usage error.
int runArchiveCommand(const QStringList& args);
int runRestoreCommand(const QStringList& args);

} // namespace qv
