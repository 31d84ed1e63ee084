/*
 * Parses the command words shared by the instrument commands and applies the line options. These
 * point an instrument's connection at another serial device or at a TCP gateway, and shrink the
 * global timing.
 */
#include "cli/LineOptions.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"

namespace qv::cli {

bool parseCommandWords(const QStringList& args, QStringList* positional,
                       const std::function<bool(const QString&)>& flag,
                       const std::function<bool(const QString&, const QString&, bool*)>& take,
                       QString* error) {
    // A word without "--" is positional wherever it stands. An option that flag does not claim
    // takes the next word as its value, even when that word starts with "--".
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            *positional << a;
            continue;
        }
        if (flag && flag(a)) {
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(a);
            return false;
        }
        const QString v = args.at(++i);
        bool ok = true;
        if (!take(a, v, &ok)) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("bad value for %1: %2").arg(a, v);
            return false;
        }
    }
    return true;
}

bool takeLineOption(const QString& option, const QString& value, LineOptions* o, bool* ok) {
    *ok = true;
    if (option == u"--port") {
        o->port = value;
    } else if (option == u"--tcp") {
        const qsizetype colon = value.lastIndexOf(u':');
        o->tcpHost = value.left(colon);
        o->tcpPort = value.mid(colon + 1).toInt(ok);
        *ok = *ok && colon > 0 && o->tcpPort >= 1 && o->tcpPort <= 65535;
    } else if (option == u"--shrink") {
        o->shrink = value.toInt(ok);
        *ok = *ok && o->shrink >= 1;
    } else {
        return false;
    }
    return true;
}

LineCheck applyLineOptions(const LineOptions& o, dbfiles::EquipConnection* c, QString* message) {
    // --tcp takes precedence over the registered medium, so even a "G" or "M" instrument is
    // reached through the gateway.
    if (!o.tcpHost.isEmpty()) {
        if (c->protocol != 2) {
            *message = QStringLiteral("--tcp reaches ModBus gateways only");
            return LineCheck::Usage;
        }
        c->medium = QStringLiteral("T");
        c->ip = o.tcpHost;
        c->port = o.tcpPort;
    } else if (c->medium == u"G" || c->medium == u"M") {
        *message =
            QStringLiteral("medium %1 calls the program's listener, which only the desktop runs")
                .arg(c->medium);
        return LineCheck::Failed;
    }
    // The global timing is replaced only for a factor above 1. The serial device is set to o.port
    // even when it is empty.
    if (o.shrink > 1) {
        commTiming() = commTiming().shrunk(o.shrink);
    }
    commState().serialDevice = o.port;
    return LineCheck::Ok;
}

} // namespace qv::cli
