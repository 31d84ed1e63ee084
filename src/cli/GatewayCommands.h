#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli --data DIR gateway ...`: the gateway configuration and
// qualification windows without a window.
//   gateway find  [--at HOST:PORT]
//   gateway read  [--at HOST:PORT]
//   gateway write --ip A.B.C.D --router A.B.C.D --mask A.B.C.D --port N
//                 [--external A.B.C.D:PORT] [--at HOST:PORT]
//   gateway list
//   gateway test    [--serie S]... | --external HOST:PORT
//   gateway rebuild [--serie S]... | --external HOST:PORT     (asks; --yes)
//   gateway qualify --output FILE [--serie S]... | --external HOST:PORT
//   gateway remove REF SERIE
// `--shrink N` divides the pauses (tests). Exit status 0 done, 1 failed or
// refused (the reason on stderr), 2 usage error.
int runGatewayCommand(const QStringList& args);

} // namespace qv
