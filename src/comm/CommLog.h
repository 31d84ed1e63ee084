#pragma once

#include <QString>

namespace qv {

// Appends one line to the communication log "MLOG.TXT" in the data folder:
// "dd/mm hh:mm:ss", two blanks, text. Every 50th line checks the size; a file
// that reached the limit is emptied and starts again with that line. Errors
// writing the log are ignored: the log must never stop an exchange.
void EscreveLog(const QString& text);

// Path of the log file ("" while no data folder is known).
QString commLogPath();

constexpr qint64 kCommLogLimit = 6524001;
constexpr int kCommLogCheckEvery = 50;

} // namespace qv
