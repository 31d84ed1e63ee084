#pragma once

#include <QStringList>

namespace qv {

// `config get|set SECTION/KEY [VALUE]`: reads or writes one setting of the
// settings store; the section "cnf~emp" names the fields of the company
// record in the main database (needs --data).
int runConfigCommand(const QStringList& args);

// `password set|clear`: sets the access password read from standard input
// (never from the command line) or removes it.
int runPasswordCommand(const QStringList& args);

} // namespace qv
