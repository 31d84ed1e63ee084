#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli modem`: the GPRS modem on its own serial port, through its menu.
//   modem read [--port DEVICE] [--shrink FACTOR] [--trace]
//   modem program [--ip IP] [--user USER] [--apn APN] [--pin PIN]
//                 [--call-port N] [--repeat SECONDS] [--timeout TENTHS]
//                 [--password-stdin] [--save] [--port DEVICE] [--shrink FACTOR]
//                 [--trace]
// The values come from the settings section "GPRS" with the options over
// them; the password only from the settings or standard input, never the
// command line. `program` writes them, reads the modem back and prints what it
// holds ("key: value", the password masked); it fails when the modem did not
// keep a value. --trace shows the dialogue on standard error, the password
// masked. Returns 0 on success, 1 on a modem failure, 2 on a usage error.
int runModemCommand(const QStringList& args);

} // namespace qv
