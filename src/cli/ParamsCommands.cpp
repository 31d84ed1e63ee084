/*
 * Reads, compares or writes an instrument's parameters from the command line. The instrument is
 * loaded from the main database, an optional parameter file is validated, the line options are
 * applied, and a ProgrammingSession selects, identifies and receives from the instrument. read
 * prints what came back and may save it; diff and write --dry-run print the changes the file would
 * make. write sends those changes, stores the result and reads the instrument back to confirm.
 */
#include "cli/ParamsCommands.h"
#include "cli/CliUsage.h"

#include "cli/CliPanels.h"
#include "cli/LineOptions.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "core/Texts.h"
#include "programming/ParameterFile.h"
#include "programming/ProgrammingSession.h"
#include "shell/Startup.h"

#include <QHash>
#include <QTextStream>

#include <optional>

namespace qv {

namespace {

using namespace programming;

using cli::kFailed;
using cli::kOk;
using cli::kUsage;

const char kUsageText[] = "usage: qvprog-cli params read REF SERIE [--output FILE.PRS]\n"
                          "       qvprog-cli params write REF SERIE FILE.PRS [--dry-run]\n"
                          "       qvprog-cli params diff REF SERIE FILE.PRS\n"
                          "  options: [--port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]\n";

int usageError(const QString& text) {
    return cli::usageError(text, kUsageText);
}

struct Options {
    QString verb;
    QString ref;
    QString serie;
    QString file;
    QString output;
    bool dryRun = false;
    cli::LineOptions line;
};

std::optional<Options> parse(const QStringList& args, QString* error) {
    Options o;
    QStringList positional;
    // --dry-run is the only flag. Any other "--" word goes to take with the word after it as its
    // value.
    const auto flag = [&o](const QString& a) {
        o.dryRun = o.dryRun || a == u"--dry-run";
        return a == u"--dry-run";
    };
    const auto take = [&o](const QString& a, const QString& v, bool* ok) {
        if (a == u"--output") {
            o.output = v;
            return true;
        }
        // Besides --output, the shared line options are accepted, --tcp included.
        return cli::takeLineOption(a, v, &o.line, ok);
    };
    if (!cli::parseCommandWords(args, &positional, flag, take, error)) {
        return std::nullopt;
    }
    o.verb = positional.value(0);
    const bool withFile = o.verb == u"write" || o.verb == u"diff";
    // read takes REF SERIE, while write and diff also take FILE, so there are 3 or 4 positional
    // words counting the verb.
    if ((o.verb != u"read" && !withFile) || positional.size() != (withFile ? 4 : 3)) {
        *error = QStringLiteral("give read REF SERIE, write REF SERIE FILE or diff REF SERIE FILE");
        return std::nullopt;
    }
    if (o.dryRun && o.verb != u"write") {
        *error = QStringLiteral("--dry-run goes with write");
        return std::nullopt;
    }
    o.ref = positional.at(1);
    o.serie = positional.at(2);
    o.file = positional.value(3);
    return o;
}

QString valueText(const ParameterSet& s, int id) {
    // "?" marks a parameter that the set does not hold.
    return s.has(id) ? boxText(id, s.value(id)) : QStringLiteral("?");
}

void printSet(const ParameterSet& s, const ModelInfo& m) {
    QTextStream out(stdout);
    for (const ParameterDef& p : parameterDefs()) {
        // Only parameters that are held and available for this model, mode index and measure mode
        // are printed.
        if (s.has(p.id) && available(p.id, m, s.modeIndex(), s.measureMode())) {
            out << p.name << ": " << boxText(p.id, s.value(p.id)) << '\n';
        }
    }
}

// The file's values over the instrument's: what is to be written.
ParameterSet wantedFrom(const ParameterSet& instrument, const ParameterFile& file) {
    ParameterSet w = instrument;
    // Each value the file holds replaces the instrument's value; all other parameters keep what
    // was read.
    for (auto it = file.values.values().cbegin(); it != file.values.values().cend(); ++it) {
        w.set(it.key(), it.value());
    }
    return w;
}

} // namespace

int runParamsCommand(const QStringList& args) {
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o) {
        return usageError(error);
    }
    if (!startupState().mainDb) {
        return usageError(QStringLiteral("params needs --data DIR"));
    }
    db::Database& mainDb = *startupState().mainDb;
    ProgInstrument in;
    if (!loadProgInstrument(mainDb, o->ref, o->serie, &in, &error)) {
        return cli::failure(error);
    }
    ParameterFile file;
    if (!o->file.isEmpty()) {
        if (!file.load(o->file, &error)) {
            return cli::failure(error);
        }
        // Checked with what the registry knows before the line is opened.
        ModelInfo known = in.model;
        // When the registry has no version, the file's own version is used, so this first check
        // has a version to go by.
        if (known.version.isEmpty()) {
            known.version = file.values.version;
        }
        const QString why = file.validate(in.ref, known);
        if (!why.isEmpty()) {
            return cli::failure(why);
        }
    }
    switch (cli::applyLineOptions(o->line, &in, &error)) {
    case cli::LineCheck::Usage:
        return usageError(error);
    case cli::LineCheck::Failed:
        return cli::failure(error);
    case cli::LineCheck::Ok:
        break;
    }
    // Progress texts go to standard error as they change.
    cli::CliPanels panels(true);
    ProgrammingSession session(in, &panels);
    // Every return after the session starts goes through finish, so the channels get closed.
    const auto finish = [](int rc) {
        closeChannels();
        return rc;
    };
    if (!session.select(&error) || !session.identify(&error)) {
        return finish(cli::failure(error));
    }
    if (!o->file.isEmpty()) {
        // Again with the version and registers the instrument reported.
        const QString why = file.validate(in.ref, session.model());
        if (!why.isEmpty()) {
            return finish(cli::failure(why));
        }
    }
    if (!session.receive(&error)) {
        return finish(cli::failure(error));
    }
    const ParameterSet& read = session.instrumentSet();
    if (o->verb == u"read") {
        printSet(read, session.model());
        // The read set is stored in the database only when the instrument's stored programa yields
        // an empty set.
        if (ParameterSet::fromPrograma(session.instrument().programa).isEmpty()) {
            session.store(mainDb);
        }
        if (!o->output.isEmpty()) {
            ParameterFile out;
            out.ref = session.instrument().ref;
            out.serie = session.instrument().serie;
            out.values = read;
            out.values.version = session.model().version;
            // Stamped with the communication clock as day/month/year and the time to the second.
            out.values.dataProg =
                commTiming().now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            QString saved;
            if (!out.save(o->output, &error, &saved)) {
                return finish(cli::failure(error));
            }
            // The saved file's name goes to standard error, which keeps standard output for the
            // parameter list.
            QTextStream(stderr) << saved << '\n';
        }
        return finish(kOk);
    }
    const ParameterSet wanted = wantedFrom(read, file);
    const QList<int> changes = read.changesTo(wanted, session.model());
    QTextStream out(stdout);
    // One line per change in the form "name: old -> new", with "?" on a side that has no value.
    for (const int id : changes) {
        out << parameterDef(id)->name << ": " << valueText(read, id) << " -> "
            << valueText(wanted, id) << '\n';
    }
    out.flush();
    // As with a diff tool, the result is kOk when nothing would change and kFailed when something
    // would.
    if (o->verb == u"diff" || o->dryRun) {
        if (changes.isEmpty()) {
            QTextStream(stderr) << Texto(5240) << '\n';
        }
        return finish(changes.isEmpty() ? kOk : kFailed);
    }
    const WriteReport report = session.send(wanted, &mainDb);
    QString stored;
    // Stored before the report is looked at, so this also runs after a partial write.
    session.store(mainDb, &stored);
    if (!report.complete()) {
        // An incomplete report that changed nothing ends in success; otherwise its message becomes
        // the failure.
        return finish(report.nothingChanged ? kOk : cli::failure(report.message()));
    }
    // Completion is what the instrument holds now, not what it answered.
    if (!session.receive(&error)) {
        return finish(cli::failure(error));
    }
    // Parameters that still differ from the wanted set after the re-read are named in the failure.
    const QList<int> left = session.instrumentSet().changesTo(wanted, session.model());
    if (!left.isEmpty()) {
        return finish(cli::failure(QStringLiteral("read back differs: ") + parameterNames(left)));
    }
    return finish(kOk);
}

} // namespace qv
