/*
 * Runs the collect command. It parses the options, starts the program state from --data when
 * nothing has started yet, loads one instrument or all of them from Equip, and collects each
 * through a single InstrumentCollector. Outcomes are tallied into collected, failed and
 * unreachable counts, plus summed record totals, all printed on one summary line. A SIGINT or
 * SIGTERM cancels the exchange in progress.
 */
#include "cli/CollectCommands.h"
#include "cli/CliUsage.h"

#include "cli/CliSignals.h"
#include "cli/InstrumentCollector.h"
#include "collection/CollectionSession.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "shell/Startup.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using collection::CollectionSummary;
using collection::InstrumentEntry;

using cli::kFailed;
using cli::kOk;
using cli::kUsage;

const char kUsageText[] =
    "usage: qvprog-cli collect REF SERIE | --all [--data DIR] [--port DEVICE] "
    "[--modbus-port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]\n";

int usageError(const QString& text) {
    return cli::usageError(text, kUsageText);
}

struct Options {
    bool all = false;
    QString ref;
    QString serie;
    QString data;
    QString port;
    QString modbusPort;
    QString tcpHost;
    int tcpPort = 0;
    int shrink = 1;
};

// Options may appear anywhere among the positionals. Each option that takes a value consumes the
// next argument, and the first error stops parsing with its message in *error.
std::optional<Options> parse(const QStringList& args, QString* error) {
    Options o;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Advances i past the value, so the loop does not read it as a positional.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(a);
                return std::nullopt;
            }
            return args.at(++i);
        };
        if (a == u"--all") {
            o.all = true;
        } else if (a == u"--data" || a == u"--port" || a == u"--modbus-port" || a == u"--tcp" ||
                   a == u"--shrink") {
            const auto v = value();
            if (!v) {
                return std::nullopt;
            }
            if (a == u"--data") {
                o.data = *v;
            } else if (a == u"--port") {
                o.port = *v;
            } else if (a == u"--modbus-port") {
                o.modbusPort = *v;
            } else if (a == u"--tcp") {
                // The port is taken after the last colon. Example: "gw:502" gives host "gw" and
                // port 502. ":502" fails because colon is 0, "gw" fails because colon is -1, and
                // "gw:70000" fails the range check.
                const qsizetype colon = v->lastIndexOf(u':');
                bool ok = false;
                o.tcpPort = v->mid(colon + 1).toInt(&ok);
                o.tcpHost = v->left(colon);
                if (colon < 1 || !ok || o.tcpPort < 1 || o.tcpPort > 65535) {
                    *error = QStringLiteral("--tcp is HOST:PORT");
                    return std::nullopt;
                }
            } else {
                bool ok = false;
                o.shrink = v->toInt(&ok);
                if (!ok || o.shrink < 1) {
                    *error = QStringLiteral("--shrink is a whole number from 1");
                    return std::nullopt;
                }
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        } else {
            positional << a;
        }
    }
    // Passes when --all is given without exactly two positionals, or when exactly two are given
    // without --all.
    if (o.all == (positional.size() == 2)) {
        *error = QStringLiteral("give either REF SERIE or --all");
        return std::nullopt;
    }
    if (!o.all) {
        o.ref = positional.at(0);
        o.serie = positional.at(1);
    }
    return o;
}

// Every registered instrument whose model stores records, in key order.
bool allInstruments(db::Database& mainDb, QList<InstrumentEntry>* list, QString* error) {
    const auto rs =
        mainDb.openReadOnly(QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"));
    if (!rs || !rs->moveFirst()) {
        *error = db::lastError().description;
        return false;
    }
    QList<QPair<QString, QString>> keys;
    while (!rs->isEOF()) {
        keys << qMakePair(rs->value(0).toString(), rs->value(1).toString());
        if (!rs->moveNext()) {
            *error = db::lastError().description;
            return false;
        }
    }
    for (const auto& [ref, serie] : keys) {
        InstrumentEntry e;
        QString why;
        if (!collection::loadInstrument(mainDb, ref, serie, &e, &why)) {
            progressLine(ref.trimmed() + u' ' + serie.trimmed() + QStringLiteral(": ") + why);
            continue;
        }
        if (e.storesRecords) {
            *list << e;
        }
    }
    return true;
}

} // namespace

int runCollectCommand(const QStringList& args) {
    // --help anywhere in the arguments prints the usage to standard output and overrides every
    // other argument.
    if (args.contains(QStringLiteral("--help"))) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    QString error;
    const std::optional<Options> options = parse(args, &error);
    if (!options) {
        return usageError(QStringLiteral("collect: ") + error);
    }
    // Startup runs only when --data is given and nothing has started yet, with single-instance
    // checking turned off.
    if (!options->data.isEmpty() && !startupState().started) {
        ConsoleStartupHost startupHost;
        StartupOptions startup;
        startup.dataFolder = options->data;
        startup.singleInstance = false;
        if (Main(startupHost, startup) != StartupResult::Started) {
            return kFailed;
        }
    }
    db::Database* mainDb = startupState().mainDb.get();
    // With neither --data nor an earlier start there is no main database, and that is reported as
    // a usage error.
    if (mainDb == nullptr) {
        return usageError(QStringLiteral("collect: no data folder (use --data DIR)"));
    }
    if (options->shrink > 1) {
        commTiming() = commTiming().shrunk(options->shrink);
    }
    // Nobody waits at a screen for a failure report's pause.
    commTiming().failureReportPauseMs = 0;
    // Installed only for the collection loop; a signal sets the communication cancel flag checked
    // before each instrument.
    AbortOnSignal abortOnSignal;

    QList<InstrumentEntry> instruments;
    if (options->all) {
        if (!allInstruments(*mainDb, &instruments, &error)) {
            summaryLine(QStringLiteral("error: cannot read Equip: ") + error);
            return kFailed;
        }
    } else {
        InstrumentEntry e;
        if (!collection::loadInstrument(*mainDb, options->ref, options->serie, &e, &error)) {
            summaryLine(QStringLiteral("error: ") + error);
            return kFailed;
        }
        instruments << e;
    }

    QElapsedTimer total;
    total.start();
    CollectorOptions collectorOptions;
    collectorOptions.port = options->port;
    collectorOptions.modbusPort = options->modbusPort;
    collectorOptions.tcpHost = options->tcpHost;
    collectorOptions.tcpPort = options->tcpPort;
    collectorOptions.shrink = options->shrink;
    InstrumentCollector collector(collectorOptions);
    int collected = 0;
    int failed = 0;
    int skippedInstruments = 0;
    CollectionSummary sum;
    for (const InstrumentEntry& in : instruments) {
        // Once cancelled, each remaining instrument counts as failed without being contacted, so
        // the exit status is 1.
        if (commCancelled()) {
            ++failed;
            continue;
        }
        const CollectOutcome o = collector.collect(in);
        // Instruments not reachable from here count neither as collected nor as failed, and add
        // nothing to the record totals.
        if (o.skipped) {
            ++skippedInstruments;
            continue;
        }
        o.collected ? ++collected : ++failed;
        sum.recordsRead += o.summary.recordsRead;
        sum.stored += o.summary.stored;
        sum.skipped += o.summary.skipped;
    }
    // Channels are closed once, after the last instrument.
    closeChannels();
    summaryLine(QStringLiteral("total: %1 collected, %2 failed, %3 not reachable from here; read "
                               "%4, stored %5, skipped %6 (already present), %7")
                    .arg(collected)
                    .arg(failed)
                    .arg(skippedInstruments)
                    .arg(sum.recordsRead)
                    .arg(sum.stored)
                    .arg(sum.skipped)
                    .arg(seconds(total.elapsed())));
    // Unreachable instruments alone still give exit 0; any failure, including a cancelled
    // instrument, gives 1.
    return failed == 0 ? kOk : kFailed;
}

} // namespace qv
