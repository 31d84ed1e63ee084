#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli --data DIR serve [--listen-address ADDR] [--base-port N]
// [--shrink FACTOR]`: listens for gateways and GPRS modems and collects the
// instruments of each call until SIGTERM or SIGINT, then lets the exchanges in
// progress end and returns 0. Logs on standard error. 2 on a usage error, 1
// when it cannot start.
int runServeCommand(const QStringList& args);

// The worker of one call, started by `serve` (not for people):
//   --data DIR serve-call --fd FD --port REGISTRY_PORT [--shrink FACTOR]
// Collects the instruments the call on that port reaches over the connection
// on descriptor FD. Returns 0 when every one was collected, 1 when one was
// not, 3 when no instrument answered as registered, 2 on a usage error.
int runServeCall(const QString& dataFolder, const QStringList& args);

} // namespace qv
