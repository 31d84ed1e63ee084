#pragma once

#include "database/files/ModelRow.h"

#include <QString>
#include <QStringList>

#include <functional>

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

// A command's words: the positional ones in order, the options without a
// value through `flag` (true: it knew the option; may be empty) and the
// "--name VALUE" ones through `take` (false: unknown; *ok false: bad value).
// False with *error on a missing value, an unknown option or a bad value.
bool parseCommandWords(const QStringList& args, QStringList* positional,
                       const std::function<bool(const QString&)>& flag,
                       const std::function<bool(const QString&, const QString&, bool*)>& take,
                       QString* error);

enum class LineCheck { Ok, Usage, Failed };

// Points the instrument at the line the options name and sets the port and
// timing for it. Usage: the options do not fit the instrument; Failed: it
// can only be reached through the desktop's listener.
LineCheck applyLineOptions(const LineOptions& o, dbfiles::EquipConnection* c, QString* message);

} // namespace qv::cli
