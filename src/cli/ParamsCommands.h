#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli params`: an instrument's installation parameters without windows.
//   params read REF SERIE [--output FILE.PRS]
//   params write REF SERIE FILE.PRS [--dry-run]
//   params diff REF SERIE FILE.PRS
// each with [--port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]. A file is
// checked against the instrument's model, ranges and steps before anything is
// written. write prints each change before sending it and exits 0 only when
// every write was acknowledged and the values read back equal the file's;
// diff exits 0 when the instrument already holds the file's values. 1 on a
// failure or a difference, 2 on a usage error.
int runParamsCommand(const QStringList& args);

} // namespace qv
