#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Starts program with its arguments (no shell, so nothing in them is ever
// interpreted) and waits for it to end, serving events meanwhile; no limit
// when timeoutMs <= 0. True when the process ended within the time; a process
// still running at the deadline is left to run.
bool ExecutaEspera(const QString& program, const QStringList& arguments, int timeoutMs);

} // namespace qv
