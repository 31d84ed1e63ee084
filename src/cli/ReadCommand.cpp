/*
 * Runs the `read` command by parsing its words into Options and loading the registered instrument
 * from the main database. It then applies the line options and drives an OnlineCycle inside a
 * local event loop, printing each cycleRead result as text or JSON on standard output. The loop
 * ends when the requested number of cycles has been printed, communication is disabled, or
 * communication is cancelled. The exit code is kOk only when every printed cycle was complete and
 * their count equals the request.
 */
#include "cli/ReadCommand.h"
#include "cli/CliUsage.h"

#include "cli/CliPanels.h"
#include "cli/LineOptions.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "core/ProgramState.h"
#include "online/OnlineCycle.h"
#include "shell/Startup.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using online::CycleResult;
using online::OnlineCycle;
using online::OnlineInstrument;

using cli::kFailed;
using cli::kOk;
using cli::kUsage;

// Passed with each error message to cli::usageError, which reports both.
const char kUsageText[] =
    "usage: qvprog-cli read REF SERIE [--format text|json] [--cycles N] [--interval SECONDS] "
    "[--port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]\n";

int usageError(const QString& text) {
    return cli::usageError(text, kUsageText);
}

// Defaults: one cycle, text format, 1.4 seconds between polls.
struct Options {
    QString ref;
    QString serie;
    bool json = false;
    int cycles = 1;
    double interval = 1.4;
    cli::LineOptions line;
};

std::optional<Options> parse(const QStringList& args, QString* error) {
    Options o;
    QStringList positional;
    // Returns true for the three options handled here, with *ok set by whether the value is valid.
    // Any other name goes to cli::takeLineOption, whose result is returned.
    const auto take = [&o](const QString& a, const QString& v, bool* ok) {
        if (a == u"--format") {
            *ok = v == u"text" || v == u"json";
            o.json = v == u"json";
        } else if (a == u"--cycles") {
            // The value must parse and be at least 1, so "--cycles 0" or "--cycles x" is rejected.
            o.cycles = v.toInt(ok);
            *ok = *ok && o.cycles >= 1;
        } else if (a == u"--interval") {
            // Zero is accepted; negative or non-numeric values are rejected.
            o.interval = v.toDouble(ok);
            *ok = *ok && o.interval >= 0;
        } else {
            return cli::takeLineOption(a, v, &o.line, ok);
        }
        return true;
    };
    if (!cli::parseCommandWords(args, &positional, {}, take, error)) {
        return std::nullopt;
    }
    // Exactly two positional words; one or three is a usage error.
    if (positional.size() != 2) {
        *error = QStringLiteral("give REF SERIE");
        return std::nullopt;
    }
    o.ref = positional.at(0);
    o.serie = positional.at(1);
    return o;
}

// Maps a port state character; any character other than '1', '0' or 'X' reads as "unknown".
QString stateText(QChar c) {
    return c == u'1'   ? QStringLiteral("on")
           : c == u'0' ? QStringLiteral("off")
           : c == u'X' ? QStringLiteral("absent")
                       : QStringLiteral("unknown");
}

// The cycle as ordered key/value pairs.
QList<QPair<QString, QString>> cycleValues(const CycleResult& r, const OnlineInstrument& in) {
    // Order: cycle, read, optional failure, present cells in cellKeys order, quantities, outputs,
    // then alarm. Text output keeps this order, but QJsonObject sorts its keys.
    QList<QPair<QString, QString>> v;
    v << qMakePair(QStringLiteral("cycle"), QString::number(r.cycle));
    v << qMakePair(QStringLiteral("read"),
                   r.complete ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!r.failure.isEmpty()) {
        // simplified() collapses line breaks and runs of spaces so the failure fits on one "key:
        // value" line.
        v << qMakePair(QStringLiteral("failure"), r.failure.simplified());
    }
    for (const auto& [cell, key] : online::cellKeys()) {
        if (r.reading.cells.contains(cell)) {
            v << qMakePair(key, r.reading.cells.value(cell).trimmed());
        }
    }
    if (r.quantitiesRead) {
        // The five leitura entries map by index to the four energies and then the monitor demand.
        const auto& l = r.monitor.leitura;
        v << qMakePair(QStringLiteral("period"),
                       r.monitor.peak ? QStringLiteral("peak") : QStringLiteral("off-peak"));
        v << qMakePair(QStringLiteral("energy.peak_active"), l[0].trimmed());
        v << qMakePair(QStringLiteral("energy.peak_reactive"), l[1].trimmed());
        v << qMakePair(QStringLiteral("energy.off_peak_active"), l[2].trimmed());
        v << qMakePair(QStringLiteral("energy.off_peak_reactive"), l[3].trimmed());
        v << qMakePair(QStringLiteral("demand.monitor"), l[4].trimmed());
    }
    // The reply's bank count wins when positive; otherwise the instrument's saidas is used, capped
    // at 16. For example, saidas 20 with no reply count prints output.1 to output.16, skipping
    // blank states.
    const int banks = r.ports.bankCount > 0 ? r.ports.bankCount : in.flags.saidas;
    for (int i = 0; i < std::min(banks, 16); ++i) {
        const QChar c = r.ports.banks[static_cast<std::size_t>(i)];
        if (c != u' ') {
            v << qMakePair(QStringLiteral("output.%1").arg(i + 1), stateText(c));
        }
    }
    if (r.ports.alarm != u' ') {
        v << qMakePair(QStringLiteral("alarm"), stateText(r.ports.alarm));
    }
    return v;
}

void printCycle(const CycleResult& r, const OnlineInstrument& in, bool json) {
    const auto values = cycleValues(r, in);
    QByteArray out;
    if (json) {
        QJsonObject o;
        o.insert(QStringLiteral("ref"), in.ref);
        o.insert(QStringLiteral("serie"), in.serie);
        for (const auto& [key, value] : values) {
            o.insert(key, value);
        }
        // Compact JSON plus a newline gives one object per line and cycle.
        out = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    } else {
        for (const auto& [key, value] : values) {
            out += (key + QStringLiteral(": ") + value + u'\n').toUtf8();
        }
        out += '\n';
    }
    // Flushing after each cycle makes it appear at once even when stdout is a pipe.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int runReadCommand(const QStringList& args) {
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o) {
        return usageError(error);
    }
    // The main database exists only after the --data start-up in main.
    if (!startupState().mainDb) {
        return usageError(QStringLiteral("read needs --data DIR"));
    }
    OnlineInstrument in;
    if (!online::loadOnlineInstrument(*startupState().mainDb, o->ref, o->serie, &in, &error)) {
        QTextStream(stderr) << error << '\n';
        return kFailed;
    }
    // Usage problems exit 2; line or connection failures exit 1.
    switch (cli::applyLineOptions(o->line, &in, &error)) {
    case cli::LineCheck::Usage:
        return usageError(error);
    case cli::LineCheck::Failed:
        QTextStream(stderr) << error << '\n';
        return kFailed;
    case cli::LineCheck::Ok:
        break;
    }
    // Progress texts go to standard error as they change.
    cli::CliPanels panels(true);
    panels.setPrefix(in.ref + u' ' + in.serie + QStringLiteral(": "));
    OnlineCycle cycle(in, &panels);
    // select can leave a non-empty message even when it succeeds; that message is printed as a
    // warning and the read goes on.
    if (!cycle.select(&error)) {
        QTextStream(stderr) << error << '\n';
        return kFailed;
    }
    if (!error.isEmpty()) {
        QTextStream(stderr) << error << '\n';
    }

    int done = 0;
    bool allRead = true;
    QEventLoop loop;
    QObject::connect(&cycle, &OnlineCycle::cycleRead, &loop, [&](const CycleResult& r) {
        printCycle(r, in, o->json);
        // Once any cycle is incomplete, allRead stays false.
        allRead = allRead && r.complete;
        ++done;
        // A failed identification stops polling: nothing more to read.
        if (done >= o->cycles || !cycle.communicationEnabled() || commCancelled()) {
            cycle.stop();
            loop.quit();
        }
    });
    // Seconds to milliseconds, truncated: 1.4 gives 1400.
    const int intervalMs = static_cast<int>(o->interval * 1000.0);
    cycle.start(0, intervalMs);
    loop.exec();
    cycle.stop();
    closeChannels();
    // An early stop fails even if every printed cycle was complete. For example, --cycles 3
    // stopped after 2 because communication was disabled gives done 2 ≠ 3, so kFailed.
    return allRead && done == o->cycles ? kOk : kFailed;
}

} // namespace qv
