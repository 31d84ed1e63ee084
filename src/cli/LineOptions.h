#pragma once

#include "database/files/ModelRow.h"

#include <QString>

namespace qv::cli {

// The options that choose the line to an instrument instead of its
// registered one: "--port DEVICE", "--tcp HOST:PORT", "--shrink FACTOR".
struct LineOptions {
    QString port;
    QString tcpHost;
    int tcpPort = 0;
    int shrink = 1;
};

// Takes one of those options with its value. False when the option is not
// one of them; *ok is false when the value is bad.
bool takeLineOption(const QString& option, const QString& value, LineOptions* o, bool* ok);

enum class LineCheck { Ok, Usage, Failed };

// Points the instrument at the line the options name and sets the port and
// timing for it. Usage: the options do not fit the instrument; Failed: it
// can only be reached through the desktop's listener.
LineCheck applyLineOptions(const LineOptions& o, dbfiles::EquipConnection* c, QString* message);

} // namespace qv::cli
