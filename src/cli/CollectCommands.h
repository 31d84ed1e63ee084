#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli collect`: the collection of stored records without windows, in
// the automatic mode of the collection window (clocks off by more than 100 s
// are set without asking, the instrument is erased where the automatic run
// erases it, portable analyzers' runs stay unassigned for the desktop's
// specification).
//   collect REF SERIE [options]
//   collect --all [options]
// Options: --data DIR, --port DEVICE (serial instruments), --modbus-port DEVICE
// (serial ModBus instruments, when they sit on another line), --tcp HOST:PORT
// (ModBus instruments through that gateway), --shrink FACTOR (divide time-outs
// and pauses). Progress goes to standard error, a summary per instrument and
// the total to standard output. Returns 0 when every instrument was collected,
// 1 when one was not, 2 on a usage error.
int runCollectCommand(const QStringList& args);

} // namespace qv
