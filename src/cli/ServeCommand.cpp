/*
 * Provides the listening service and its per-call worker. runServeCommand validates its options
 * and reads the ListenAllow address filter setting. It then runs a CallService in an event loop
 * until the service emits stopped, with a stop signal asking the service to stop. runServeCall
 * adopts an already-connected socket descriptor, opens the data folder and lists the instruments
 * registered for the listener port. It collects those instruments one by one through an
 * InstrumentCollector, writing summary lines and returning 0, 1, 2 or 3.
 */
#include "cli/ServeCommand.h"
#include "cli/CliUsage.h"

#include "cli/CallService.h"
#include "cli/CliSignals.h"
#include "cli/InstrumentCollector.h"
#include "comm/AcceptedChannel.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/ModbusProtocol.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "database/engine/Engine.h"
#include "network/CallerInstruments.h"
#include "network/ListenerPorts.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using cli::kFailed;
using cli::kOk;
using cli::kUsage;
// Exit code when no instrument on the port is registered or none identified itself over the call.
constexpr int kNotIdentified = 3;

using cli::usageError;

// "--name VALUE" pairs; nullopt with *error on anything else.
std::optional<QHash<QString, QString>> options(const QStringList& args, const QStringList& known,
                                               QString* error) {
    // Every word must be a known option followed by its value, so a positional word is reported as
    // an unknown option. A repeated option keeps its last value, because QHash::insert replaces
    // it.
    QHash<QString, QString> values;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!known.contains(a)) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(a);
            return std::nullopt;
        }
        values.insert(a, args.at(++i));
    }
    return values;
}

// Inclusive range. For 1 to 65535, "0", "70000" and "abc" all give nullopt.
std::optional<int> wholeNumber(const QString& text, int from, int to) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < from || n > to) {
        return std::nullopt;
    }
    return n;
}

const char kServeUsage[] =
    "usage: qvprog-cli --data DIR serve [--listen-address ADDR] [--base-port N] "
    "[--shrink FACTOR]\n";
const char kCallUsage[] =
    "usage: qvprog-cli --data DIR serve-call --fd FD --port PORT [--shrink FACTOR]\n";

} // namespace

int runServeCommand(const QStringList& args) {
    // --help anywhere in the arguments prints usage to stdout and exits 0 before any check.
    if (args.contains(QStringLiteral("--help"))) {
        std::fputs(kServeUsage, stdout);
        return kOk;
    }
    QString error;
    const auto values = options(args,
                                {QStringLiteral("--listen-address"), QStringLiteral("--base-port"),
                                 QStringLiteral("--shrink")},
                                &error);
    if (!values) {
        return usageError(QStringLiteral("serve: ") + error, kServeUsage);
    }
    if (!startupState().mainDb) {
        return usageError(QStringLiteral("serve: no data folder (use --data DIR)"), kServeUsage);
    }
    ServeOptions o;
    o.dataFolder = state().dataPath;
    o.program = QCoreApplication::applicationFilePath();
    if (values->contains(QStringLiteral("--listen-address"))) {
        // QHostAddress is null for anything that is not a literal IP address, such as a host name.
        const QHostAddress address(values->value(QStringLiteral("--listen-address")));
        if (address.isNull()) {
            return usageError(QStringLiteral("serve: --listen-address is an IP address"),
                              kServeUsage);
        }
        o.listener.address = address;
    }
    if (values->contains(QStringLiteral("--base-port"))) {
        // The number must be in range and also pass basePortValid, which keeps the gateway ports
        // above it valid.
        const auto base = wholeNumber(values->value(QStringLiteral("--base-port")), 1, 65535);
        if (!base || !network::basePortValid(*base)) {
            return usageError(QStringLiteral("serve: --base-port keeps every port within 1-65535 "
                                             "(the gateways listen 500 to 509 above it)"),
                              kServeUsage);
        }
        o.listener.basePort = *base;
    }
    if (values->contains(QStringLiteral("--shrink"))) {
        const auto shrink = wholeNumber(values->value(QStringLiteral("--shrink")), 1, 1000);
        if (!shrink) {
            return usageError(QStringLiteral("serve: --shrink is a whole number from 1"),
                              kServeUsage);
        }
        o.shrink = *shrink;
    }
    // An unparsable allow list is a start-up failure (1), not a usage error, because it comes from
    // the settings.
    const QString allowText = readSetting(setting::Comunicacao, setting::ListenAllow, QString());
    const auto allowed = network::AddressFilter::parse(allowText, &error);
    if (!allowed) {
        QTextStream(stderr) << "serve: setting Comunicação/ListenAllow: " << error << '\n';
        return kFailed;
    }
    o.listener.allowed = *allowed;

    CallService service(o);
    QEventLoop loop;
    // loop.exec returns only after the service emits stopped; a SIGTERM or SIGINT asks the service
    // to stop. The result is always kOk after that.
    QObject::connect(&service, &CallService::stopped, &loop, &QEventLoop::quit);
    OnStopSignal onStop([&service] { service.stop(); });
    service.start();
    loop.exec();
    return kOk;
}

int runServeCall(const QString& dataFolder, const QStringList& args) {
    QString error;
    const auto values = options(
        args, {QStringLiteral("--fd"), QStringLiteral("--port"), QStringLiteral("--shrink")},
        &error);
    if (!values) {
        return usageError(QStringLiteral("serve-call: ") + error, kCallUsage);
    }
    // A missing --fd or --port yields an empty string, which fails toInt and becomes a usage
    // error. --shrink defaults to 1, and the port must also have a listener socket index.
    const auto fd = wholeNumber(values->value(QStringLiteral("--fd")), 0, 65535);
    const auto port = wholeNumber(values->value(QStringLiteral("--port")), 1, 65535);
    const auto shrink =
        wholeNumber(values->value(QStringLiteral("--shrink"), QStringLiteral("1")), 1, 1000);
    if (dataFolder.isEmpty() || !fd || !port || !shrink || !network::socketIndex(*port)) {
        return usageError(QStringLiteral("serve-call: needs --data, --fd and a listener --port"),
                          kCallUsage);
    }
    auto* socket = new QTcpSocket;
    // The socket is deleted here only when the descriptor cannot be adopted; otherwise it goes to
    // the channel.
    if (!socket->setSocketDescriptor(*fd)) {
        summaryLine(QStringLiteral("error: no connection on descriptor %1").arg(*fd));
        delete socket;
        return kFailed;
    }
    AcceptedChannel channel(socket);
    const QByteArray server = qgetenv(kWorkerDatabaseVariable);
    // The database server named in the worker environment variable is set before the folder is
    // opened, so opening uses that server.
    if (!server.isEmpty()) {
        db::Engine::setServer(QString::fromUtf8(server));
    }
    if (!openStartedDataFolder(dataFolder)) {
        return kFailed;
    }
    if (*shrink > 1) {
        // Shrinking divides the communication timings for this process. The failure report pause
        // is always zeroed for workers.
        commTiming() = commTiming().shrunk(*shrink);
    }
    commTiming().failureReportPauseMs = 0;

    // A stop before the caller is identified ends at once; after it, the
    // exchange in progress ends first and its records are stored. A second
    // signal aborts the exchange.
    bool identified = false;
    bool stop = false;
    // First signal before identification: cancels communication at once. After identification, the
    // first signal only sets stop, which the loop and the collector check. A second signal finds
    // stop already true and cancels.
    OnStopSignal onStop([&] {
        if (!identified || stop) {
            cancelComm();
        }
        stop = true;
    });

    QList<collection::InstrumentEntry> instruments;
    QStringList skipped;
    if (!network::instrumentsForCall(*startupState().mainDb, *port, &instruments, &error,
                                     &skipped)) {
        summaryLine(QStringLiteral("error: cannot read Equip: ") + error);
        return kFailed;
    }
    // Entries that instrumentsForCall skipped are reported as progress lines; collection continues
    // with the rest.
    for (const QString& s : std::as_const(skipped)) {
        progressLine(s);
    }
    if (instruments.isEmpty()) {
        summaryLine(QStringLiteral("no registered instrument calls on port %1").arg(*port));
        return kNotIdentified;
    }
    // The accepted channel is registered under the port's connection number for the communication
    // layer, and cleared once collection ends.
    commState().accepted.insert(acceptedConnectionNumber(*port), &channel);

    CollectorOptions collectorOptions;
    collectorOptions.callerPort = *port;
    collectorOptions.shrink = *shrink;
    InstrumentCollector collector(collectorOptions);
    // Lets the collector finish the current exchange and then end when a stop was requested.
    collector.stopRequested = [&stop] { return stop; };
    // Only the first identification prints the caller line; later instruments of the same call add
    // none.
    collector.onIdentified = [&identified](const collection::InstrumentEntry& in) {
        if (!identified) {
            identified = true;
            summaryLine(QLatin1String(kCallerIdentified) + u' ' + in.ref.trimmed() + u' ' +
                        in.serie.trimmed());
        }
    };
    int collected = 0;
    int failed = 0;
    for (const collection::InstrumentEntry& in : std::as_const(instruments)) {
        if (stop || commCancelled()) {
            break;
        }
        if (!channel.isOpen()) {
            summaryLine(QStringLiteral("the caller hung up"));
            break;
        }
        const CollectOutcome o = collector.collect(in);
        o.collected ? ++collected : ++failed;
    }
    // Instruments never tried because of a stop or hang-up count as failed. For example, 5
    // instruments with a break after 2 collected gives failed = 5 − 2 − 0 = 3.
    failed += static_cast<int>(instruments.size()) - collected - failed;
    channel.close();
    commState().accepted.clear();
    summaryLine(QStringLiteral("total: %1 collected, %2 not").arg(collected).arg(failed));
    // An unidentified call returns 3 even when failures were counted.
    if (!identified) {
        return kNotIdentified;
    }
    return failed == 0 ? kOk : kFailed;
}

} // namespace qv
