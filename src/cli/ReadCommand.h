#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli read`: online supervision without windows. Polls one
// registered instrument with the online cycle and prints, per cycle, its live
// quantities, port states and demands.
//   read REF SERIE [--format text|json] [--cycles N] [--interval SECONDS]
//        [--port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]
// text: "key: value" lines, a blank line after each cycle; json: one object
// per line and cycle. Returns 0 only when every cycle was read, 1 otherwise,
// 2 on a usage error.
int runReadCommand(const QStringList& args);

} // namespace qv
