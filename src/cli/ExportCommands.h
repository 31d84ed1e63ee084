#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli export` and `qvprog-cli totals`: an instrument's stored rows
// without windows.
//   export REF SERIE [--table Medidas|CH] [--from "yyyy-MM-dd HH:mm:ss"]
//          [--to ...] [--format csv|txt|xlsx] [--decimal SEP] [--output FILE]
//   totals REF SERIE [--table Medidas|CH] [--from ...] [--to ...]
// The export goes to standard output when no file is named. Totals print, for
// each numeric column, "FIELD.count: N" and likewise sum, min, max and mean.
// Returns 0 done, 1 failed (message on stderr), 2 usage error.
int runExportCommand(const QStringList& args);
int runTotalsCommand(const QStringList& args);

} // namespace qv
