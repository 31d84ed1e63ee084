/*
 * Drives network gateways from the command line on an already opened main database. Find, read and
 * write go through configure, which locates a gateway with GatewayConfigurator and then reads or
 * writes its address settings. List and remove work only on the TbGateway rows. Test, rebuild and
 * qualify pick target gateways and run GatewayQualification on them. The --shrink option divides
 * the global communication timing and each object's pauses by the same factor. GatewayInputs holds
 * ip in indices 0–3, router in 4–7, mask in 8–11 and the port in index 12.
 */
#include "cli/GatewayCommands.h"
#include "cli/CliUsage.h"

#include "cli/CliPanels.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "network/GatewayConfig.h"
#include "network/GatewayQualification.h"
#include "registry/EquipStore.h"
#include "registry/InstrumentDatabases.h"
#include "shell/Startup.h"

#include <QHash>
#include <QTextStream>

namespace qv {

namespace {

using network::GatewayEndpoint;
using network::GatewayTarget;

const char* const kUsage =
    "usage: qvprog-cli --data DIR gateway find|read [--at HOST:PORT]\n"
    "       gateway write --ip A.B.C.D --router A.B.C.D --mask A.B.C.D --port N\n"
    "                     [--external A.B.C.D:PORT] [--at HOST:PORT]\n"
    "       gateway list | remove REF SERIE\n"
    "       gateway test|rebuild [--serie S]... | --external HOST:PORT\n"
    "       gateway qualify --output FILE [--serie S]... | --external HOST:PORT\n"
    "       (--shrink N divides the pauses; rebuild and registration ask: --yes)\n";

int usageError(const QString& text) {
    return cli::usageError(QStringLiteral("gateway: ") + text, kUsage);
}

int failure(const QString& text) {
    return cli::failure(QStringLiteral("gateway: ") + text);
}

// The first bare word goes into sub and later bare words into positional. A repeated --serie
// accumulates in series, while other options keep their last value in values. A non-empty error
// means parsing stopped there.
struct Options {
    QString sub;
    QStringList positional;
    QHash<QString, QString> values;
    QStringList series;
    QString error;
};

Options parse(const QStringList& args) {
    static const QStringList withValue = {
        QStringLiteral("at"),     QStringLiteral("ip"),     QStringLiteral("router"),
        QStringLiteral("mask"),   QStringLiteral("port"),   QStringLiteral("external"),
        QStringLiteral("output"), QStringLiteral("shrink"), QStringLiteral("data")};
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            if (o.sub.isEmpty()) {
                o.sub = a;
            } else {
                o.positional << a;
            }
            continue;
        }
        const QString name = a.mid(2);
        // --data is accepted here only so it is not rejected as unknown; this file never reads its
        // value.
        if (name != QLatin1String("serie") && !withValue.contains(name)) {
            o.error = QStringLiteral("unknown option %1").arg(a);
            return o;
        }
        if (i + 1 >= args.size()) {
            o.error = QStringLiteral("option %1 needs a value").arg(a);
            return o;
        }
        if (name == QLatin1String("serie")) {
            o.series << args.at(++i).trimmed();
        } else {
            o.values.insert(name, args.at(++i));
        }
    }
    return o;
}

bool parseEndpoint(const QString& text, GatewayEndpoint* e) {
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    e->ip = text.left(colon);
    e->port = text.mid(colon + 1).toInt(&ok);
    return colon > 0 && ok && e->port >= 1 && e->port <= 65535;
}

bool parseOctets(const QString& text, int* out) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        out[i] = parts.at(i).toInt(&ok);
        if (!ok) {
            return false;
        }
    }
    return true;
}

void printConfig(QTextStream& out, const network::GatewayInputs& in) {
    // dotted(4) joins in[4] to in[7], which is the router address.
    auto dotted = [&in](int from) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(in[from])
            .arg(in[from + 1])
            .arg(in[from + 2])
            .arg(in[from + 3]);
    };
    out << "ip: " << dotted(0) << "\nrouter: " << dotted(4) << "\nmask: " << dotted(8)
        << "\nport: " << in[12] << "\n";
}

// `find`, `read` and `write` start from a found gateway.
int configure(const Options& o, int shrink) {
    // The statuses of the windows, one line each on standard error.
    cli::CliPanels panels(true, QStringLiteral("status: "));
    // Integer division applies, so with --shrink 3 a 500 ms pause becomes 166 ms.
    network::GatewayTiming timing;
    timing.busyPauseMs /= shrink;
    timing.afterWritePauseMs /= shrink;
    network::GatewayConfigurator cfg(&panels, timing);
    // The factory endpoint is tried first unless --at replaces it. The endpoint saved earlier is
    // the second choice.
    GatewayEndpoint first{network::kFactoryGatewayIp, network::kFactoryGatewayPort};
    if (o.values.contains(QStringLiteral("at")) &&
        !parseEndpoint(o.values.value(QStringLiteral("at")), &first)) {
        return usageError(QStringLiteral("--at takes HOST:PORT"));
    }
    const GatewayEndpoint second = network::savedGatewayEndpoint();
    network::GatewayInputs next{};
    std::optional<std::array<int, 5>> external;
    // Every write argument is checked before BuscaIP runs, so a bad argument stops the command
    // without any contact with a gateway.
    if (o.sub == QLatin1String("write")) {
        for (const char* key : {"ip", "router", "mask", "port"}) {
            if (!o.values.contains(QLatin1String(key))) {
                return usageError(QStringLiteral("write needs --%1").arg(QLatin1String(key)));
            }
        }
        bool portOk = false;
        next[12] = o.values.value(QStringLiteral("port")).toInt(&portOk);
        if (!parseOctets(o.values.value(QStringLiteral("ip")), &next[0]) ||
            !parseOctets(o.values.value(QStringLiteral("router")), &next[4]) ||
            !parseOctets(o.values.value(QStringLiteral("mask")), &next[8]) || !portOk) {
            return usageError(QStringLiteral("--ip, --router and --mask take A.B.C.D, --port N"));
        }
        if (const auto problem = network::validateGatewayInputs(next)) {
            return failure(Texto(problem->textId));
        }
        if (o.values.contains(QStringLiteral("external"))) {
            GatewayEndpoint ex;
            std::array<int, 5> e{};
            if (!parseEndpoint(o.values.value(QStringLiteral("external")), &ex) ||
                !parseOctets(ex.ip, e.data())) {
                return usageError(QStringLiteral("--external takes A.B.C.D:PORT"));
            }
            e[4] = ex.port;
            external = e;
        }
    }
    if (!cfg.BuscaIP(first, second)) {
        return failure(QStringLiteral("no gateway at %1:%2 nor %3:%4")
                           .arg(first.ip)
                           .arg(first.port)
                           .arg(second.ip)
                           .arg(second.port));
    }
    QTextStream out(stdout);
    out << "found: " << cfg.current().ip << ':' << cfg.current().port << "\n"
        << "identification: " << cfg.identification() << "\n"
        << "mac: " << cfg.mac() << "\n";
    if (o.sub == QLatin1String("find")) {
        return 0;
    }
    if (o.sub == QLatin1String("read")) {
        network::GatewayInputs in{};
        if (cfg.RecebeCnf(&in) != network::GatewayResult::Done) {
            return failure(panels.panel(kPanelStatus));
        }
        printConfig(out, in);
        return 0;
    }
    if (cfg.ref().isEmpty()) {
        // Without its identification the gateway has no row to be recorded in.
        return failure(QStringLiteral("the gateway did not identify itself"));
    }
    // Only Done goes on to record the settings. Every other outcome fails, and nothing is
    // recorded.
    switch (cfg.EnviaCnf(next)) {
    case network::GatewayResult::Done:
        break;
    case network::GatewayResult::Busy:
        return failure(QStringLiteral("not written: ") + Texto(9735));
    case network::GatewayResult::Cancelled:
        return failure(QStringLiteral("not written: cancelled"));
    case network::GatewayResult::NoAnswer:
        return failure(QStringLiteral("not written: ") + panels.panel(kPanelStatus));
    }
    QString error;
    // The row is keyed by the ref and serie the gateway reported. If recording fails, the gateway
    // already holds the new settings, which is why the message says "written, but not recorded".
    if (!network::recordGateway(*startupState().mainDb, cfg.ref(), cfg.serie(), next, external,
                                &error)) {
        return failure(QStringLiteral("written, but not recorded: ") + error);
    }
    printConfig(out, next);
    out << "recorded: " << cfg.ref() << ' ' << cfg.serie() << "\n";
    return 0;
}

} // namespace

int runGatewayCommand(const QStringList& args) {
    // --help is checked before parsing, so it prints the usage even when other arguments would be
    // refused.
    if (args.contains(QStringLiteral("--help"))) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    const Options o = parse(args);
    if (!o.error.isEmpty()) {
        return usageError(o.error);
    }
    if (o.sub.isEmpty()) {
        return usageError(QStringLiteral("missing subcommand"));
    }
    db::Database* mainDb = startupState().mainDb.get();
    if (mainDb == nullptr) {
        return usageError(QStringLiteral("no data folder (use qvprog-cli --data DIR gateway ...)"));
    }
    int shrink = 1;
    if (o.values.contains(QStringLiteral("shrink"))) {
        bool ok = false;
        shrink = o.values.value(QStringLiteral("shrink")).toInt(&ok);
        if (!ok || shrink < 1) {
            return usageError(QStringLiteral("--shrink takes a number from 1"));
        }
        // The global communication timing is shrunk before configure or qualification runs, so
        // both use the shorter pauses.
        commTiming() = commTiming().shrunk(shrink);
    }
    static const QStringList configuring = {QStringLiteral("find"), QStringLiteral("read"),
                                            QStringLiteral("write")};
    if (configuring.contains(o.sub)) {
        const int rc = configure(o, shrink);
        // After configure has talked to gateways, closeChannels runs before its status is
        // returned.
        closeChannels();
        return rc;
    }

    QTextStream out(stdout);
    bool ok = false;
    const QList<GatewayTarget> table = network::registeredGateways(*mainDb, &ok);
    if (!ok) {
        return failure(QStringLiteral("cannot read TbGateway"));
    }
    if (o.sub == QLatin1String("list")) {
        for (const GatewayTarget& g : table) {
            out << network::gatewayEntry(g) << "\t" << g.exIp << ':' << g.exPort << "\n";
        }
        return 0;
    }
    if (o.sub == QLatin1String("remove")) {
        if (o.positional.size() != 2) {
            return usageError(QStringLiteral("remove takes REF SERIE"));
        }
        // Ref and serie are matched without case, but the row is removed with its stored spelling.
        // Only the first match is removed.
        for (const GatewayTarget& g : table) {
            if (g.ref.compare(o.positional.at(0), Qt::CaseInsensitive) == 0 &&
                g.serie.compare(o.positional.at(1), Qt::CaseInsensitive) == 0) {
                if (!network::removeGateway(*mainDb, g.ref, g.serie)) {
                    return failure(QStringLiteral("cannot delete the row"));
                }
                out << "removed: " << g.ref << ' ' << g.serie << "\n";
                return 0;
            }
        }
        return failure(QStringLiteral("no gateway %1 %2 in TbGateway")
                           .arg(o.positional.at(0), o.positional.at(1)));
    }

    // The targets: the external gateway, the named rows, or every row.
    const bool external = o.values.contains(QStringLiteral("external"));
    QList<GatewayTarget> targets;
    // An external target ignores --serie. Otherwise an empty --serie list selects every registered
    // row, and the names given are matched without case.
    if (external) {
        GatewayEndpoint e;
        if (!parseEndpoint(o.values.value(QStringLiteral("external")), &e)) {
            return usageError(QStringLiteral("--external takes HOST:PORT"));
        }
        targets << network::externalGateway(e.ip, e.port);
    } else {
        for (const GatewayTarget& g : table) {
            if (o.series.isEmpty() || o.series.contains(g.serie, Qt::CaseInsensitive)) {
                targets << g;
            }
        }
    }
    if (targets.isEmpty()) {
        return failure(Texto(9727));
    }
    // The statuses of the windows, one line each on standard error.
    cli::CliPanels panels(true, QStringLiteral("status: "));
    network::QualificationTiming timing;
    timing.busyPauseMs /= shrink;
    timing.pollPauseMs /= shrink;
    timing.busyPollPauseMs /= shrink;
    timing.passPauseMs /= shrink;
    network::GatewayQualification q(&panels, timing);
    int rc = 0;
    if (o.sub == QLatin1String("test")) {
        // Results are read by the same index as targets. Any target that did not answer turns rc
        // into 1, while the later lines are still printed.
        const QList<network::TestOutcome> results = q.TestaIPs(targets, external);
        for (int i = 0; i < results.size(); ++i) {
            const bool answered = results.at(i) == network::TestOutcome::Answered;
            out << (external
                        ? targets.at(i).identification + QStringLiteral(" - ") + targets.at(i).ip +
                              (answered ? QStringLiteral(" - OK") : QStringLiteral(" - Falha"))
                        : network::testedEntry(targets.at(i), answered))
                << "\n";
            rc = answered ? rc : 1;
        }
    } else if (o.sub == QLatin1String("rebuild")) {
        if (messages().show(Texto(9747), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) !=
            MsgAnswer::Yes) {
            rc = failure(QStringLiteral("not rebuilt (--yes answers the question)"));
        } else {
            switch (q.ResetaLista(targets)) {
            case network::RebuildOutcome::Rebuilt:
                out << Texto(9752) << "\n";
                break;
            case network::RebuildOutcome::Failed:
                rc = failure(
                    QStringLiteral("a gateway did not accept the rebuild or did not answer"));
                break;
            case network::RebuildOutcome::TimedOut:
                rc = failure(QStringLiteral("a gateway was still rebuilding at the time limit"));
                break;
            case network::RebuildOutcome::Cancelled:
                rc = failure(QStringLiteral("cancelled"));
                break;
            }
        }
    } else if (o.sub == QLatin1String("qualify")) {
        // listFileName turns --output into the list path. An empty result means no usable name was
        // given, and the channels are closed before the usage error is returned.
        const QString path = network::listFileName(o.values.value(QStringLiteral("output")));
        if (path.isEmpty()) {
            closeChannels();
            return usageError(QStringLiteral("qualify needs --output FILE"));
        }
        const network::ListOutcome list = q.GeraLista(targets, external, path);
        if (!list.fileWritten) {
            rc = 1;
        } else {
            out << "list: " << path << "\n"
                << "detected: " << list.detected.size() << "\n";
            StartupState& st = startupState();
            // The instrument databases are opened in the data folder with the MOV.DEF schema, so
            // that detected gateways can be registered next to the instruments.
            registry::InstrumentDatabases bancos(state().dataPath,
                                                 shareFile(QStringLiteral("schema/MOV.DEF")),
                                                 st.instrumentDbList, st.hasInstruments);
            if (!list.detected.isEmpty()) {
                out << "registered: " << network::registerDetected(*mainDb, bancos, list) << "\n";
            }
            // The status is 0 only if the list could be read back and had no failures. A written
            // file with failures still exits with 1.
            rc = list.listRead && list.failures == 0 ? 0 : 1;
        }
    } else {
        rc = usageError(QStringLiteral("unknown subcommand %1").arg(o.sub));
    }
    closeChannels();
    return rc;
}

} // namespace qv
