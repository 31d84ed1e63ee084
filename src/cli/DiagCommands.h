#pragma once

#include <QStringList>

#include <functional>
#include <vector>

namespace qv {

// The communication diagnostics of qvprog-cli: identify, clock, native and
// modbus, over the same routines the windows use. Each prints one
// "key: value" per line and returns the process exit status (0 success,
// 1 communication failure, 2 usage error).
struct DiagCommand {
    const char* name;
    const char* summary;
    std::function<int(const QStringList&)> run;
};

std::vector<DiagCommand> diagCommands();

} // namespace qv
