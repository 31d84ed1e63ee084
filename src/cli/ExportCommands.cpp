/*
 * Exports or summarizes the stored rows of one instrument from the command line, with no windows.
 * Both commands first parse the arguments into Options, then open the instrument's database in the
 * data folder, then build a GridQuery for the chosen table and period. Export streams the rows
 * through consultation::exportRows to a file or to standard output. Totals prints one block of
 * lines per column summary. Cancelling goes through the shared state().CancelaComm flag, which the
 * progress callback reads after each batch of rows. The exit status is 0 on success, 1 on a
 * failure reported on stderr, and 2 on a usage error.
 */
#include "cli/ExportCommands.h"

#include "cli/CliSignals.h"
#include "consultation/GridExport.h"
#include "consultation/GridTotals.h"
#include "consultation/GridValues.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/files/DatabaseFiles.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using consultation::ExportFormat;
using consultation::GridQuery;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The parsed command line. Table defaults to Medidas, format to CSV and the decimal separator to a
// point. An empty output means standard output, and an unset from or to leaves that end of the
// period open.
struct Options {
    QString ref;
    QString serie;
    QString table = QStringLiteral("Medidas");
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    ExportFormat format = ExportFormat::Csv;
    char decimal = '.';
    QString output;
};

int usageError(const QString& text, bool totals) {
    QTextStream(stderr) << text << '\n'
                        << (totals ? "usage: qvprog-cli totals REF SERIE [--table Medidas|CH] "
                                     "[--from \"yyyy-MM-dd HH:mm:ss\"] [--to ...]\n"
                                   : "usage: qvprog-cli export REF SERIE [--table Medidas|CH] "
                                     "[--from \"yyyy-MM-dd HH:mm:ss\"] [--to ...] "
                                     "[--format csv|txt|xlsx] [--decimal SEP] [--output FILE]\n");
    return kUsage;
}

int failure(const QString& text) {
    QTextStream(stderr) << text << '\n';
    return kFailed;
}

// Words not starting with "--" are collected as positional, and exactly two (REF SERIE) are
// required. Each option consumes the next word as its value, and a repeated option overwrites the
// earlier value. When totals is true, --format, --output and --decimal count as unknown options.
// On refusal the function returns nullopt with the reason in *error.
std::optional<Options> parse(const QStringList& args, bool totals, QString* error) {
    Options o;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        const bool takesValue =
            a == u"--table" || a == u"--from" || a == u"--to" ||
            (!totals && (a == u"--format" || a == u"--output" || a == u"--decimal"));
        if (!takesValue) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(a);
            return std::nullopt;
        }
        const QString v = args.at(++i);
        if (a == u"--table") {
            // The table name is matched without case but stored in its canonical spelling, because
            // queryFor compares it exactly against "CH".
            if (v.compare(QLatin1String("Medidas"), Qt::CaseInsensitive) == 0) {
                o.table = QStringLiteral("Medidas");
            } else if (v.compare(QLatin1String("CH"), Qt::CaseInsensitive) == 0) {
                o.table = QStringLiteral("CH");
            } else {
                *error = QStringLiteral("--table is Medidas or CH");
                return std::nullopt;
            }
        } else if (a == u"--from" || a == u"--to") {
            // The parse is strict, so a value without the seconds part, or with a different
            // separator, is invalid and refused.
            const QDateTime dt = QDateTime::fromString(v, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid()) {
                *error = QStringLiteral("%1 is \"yyyy-MM-dd HH:mm:ss\"").arg(a);
                return std::nullopt;
            }
            (a == u"--from" ? o.from : o.to) = dt;
        } else if (a == u"--format") {
            if (v == u"csv") {
                o.format = ExportFormat::Csv;
            } else if (v == u"txt") {
                o.format = ExportFormat::Text;
            } else if (v == u"xlsx") {
                o.format = ExportFormat::Xlsx;
            } else {
                *error = QStringLiteral("--format is csv, txt or xlsx");
                return std::nullopt;
            }
        } else if (a == u"--decimal") {
            // Only a single "." or "," passes, so converting the one character to char cannot lose
            // anything.
            if (v.size() != 1 || (v != u"." && v != u",")) {
                *error = QStringLiteral("--decimal is . or ,");
                return std::nullopt;
            }
            o.decimal = char(v.at(0).unicode());
        } else {
            // Only --output is left to reach this branch.
            o.output = v;
        }
    }
    if (positional.size() != 2) {
        *error = QStringLiteral("give REF SERIE");
        return std::nullopt;
    }
    o.ref = positional.at(0);
    o.serie = positional.at(1);
    return o;
}

// The instrument's database, opened shared through the program's guarded open.
bool openInstrument(const Options& o, dbfiles::DbHandle& db) {
    if (state().dataPath.isEmpty()) {
        failure(QStringLiteral("no data folder: give --data DIR"));
        return false;
    }
    // The file is looked up by name without regard to case in the data folder. Checking that it
    // exists first gives a plain "no instrument database" message instead of an engine error.
    const QString path = findFileNoCase(state().dataPath, instrumentDbFileName(o.ref, o.serie));
    if (!db::Engine::exists(path)) {
        failure(QStringLiteral("%1 %2: no instrument database (%3)")
                    .arg(o.ref, o.serie, QDir::toNativeSeparators(path)));
        return false;
    }
    if (!dbfiles::AbreBanco(db, path, shareFile(QStringLiteral("schema/MOV.DEF")), false,
                            state().dataPath)) {
        failure(QStringLiteral("%1 %2: %3").arg(o.ref, o.serie, db::lastError().description));
        return false;
    }
    return true;
}

// Either end of the period may be absent, and addPeriod receives both optionals as they are. CH
// rows are ordered by Data alone, while Medidas rows are ordered by Data and then Codigo.
GridQuery queryFor(const Options& o) {
    GridQuery q;
    q.table = o.table;
    consultation::addPeriod(q, o.from, o.to);
    q.orderBy = o.table == u"CH" ? QStringList{QStringLiteral("Data")}
                                 : QStringList{QStringLiteral("Data"), QStringLiteral("Codigo")};
    return q;
}

} // namespace

int runExportCommand(const QStringList& args) {
    QString error;
    const std::optional<Options> o = parse(args, false, &error);
    if (!o) {
        return usageError(error, false);
    }
    dbfiles::DbHandle db;
    if (!openInstrument(*o, db)) {
        return kFailed;
    }
    // The instrument is opened before the output, so an unknown instrument never truncates an
    // existing output file.
    QFile out;
    const bool toFile = !o->output.isEmpty();
    if (toFile) {
        out.setFileName(o->output);
        // Truncate means an existing file is overwritten from its start.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return failure(QStringLiteral("%1: %2").arg(o->output, out.errorString()));
        }
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return failure(out.errorString());
    }
    // Ctrl-C stops the export between rows; what was written stays.
    AbortOnSignal abort;
    // The flag is cleared before the export starts, so a value left set earlier cannot stop it at
    // its first progress call.
    state().CancelaComm = false;
    consultation::ExportOptions options;
    options.format = o->format;
    options.decimal = o->decimal;
    // Processing events lets a pending cancel set CancelaComm. Returning false tells exportRows to
    // stop.
    options.progress = [](qint64) {
        QCoreApplication::processEvents();
        return !state().CancelaComm;
    };
    consultation::ExportResult result;
    const bool ok = consultation::exportRows(*db, queryFor(*o), out, options, &result);
    // The output and the database are both closed before the result is judged, so partial output
    // is flushed even on failure.
    out.close();
    dbfiles::FechaBanco(db);
    if (!ok) {
        return failure(db::lastError().description);
    }
    if (toFile) {
        // The row count is printed only when writing to a file, because on standard output it
        // would mix with the exported data.
        std::printf("rows: %lld\n", static_cast<long long>(result.rows));
    }
    // A cancelled export exits with 1 even though the rows written so far stay in the output.
    if (result.cancelled) {
        return failure(QStringLiteral("cancelled after %1 rows").arg(result.rows));
    }
    return kOk;
}

int runTotalsCommand(const QStringList& args) {
    QString error;
    const std::optional<Options> o = parse(args, true, &error);
    if (!o) {
        return usageError(error, true);
    }
    dbfiles::DbHandle db;
    if (!openInstrument(*o, db)) {
        return kFailed;
    }
    QList<consultation::ColumnSummary> sums;
    const bool ok = consultation::summarizeColumns(*db, queryFor(*o), &sums);
    // The database is closed before anything is printed, so the printing depends only on the
    // summaries already collected.
    dbfiles::FechaBanco(db);
    if (!ok) {
        return failure(db::lastError().description);
    }
    QTextStream out(stdout);
    const auto n = [](double v, int type) { return consultation::numberText(v, type); };
    for (const consultation::ColumnSummary& s : sums) {
        // Sums and means are doubles; the extremes are stored values.
        out << s.field << ".count: " << s.count << '\n';
        out << s.field << ".sum: " << n(s.sum, 7) << '\n';
        // With no counted values, min, max and mean are printed empty. The sum is printed in every
        // case.
        out << s.field << ".min: " << (s.count > 0 ? n(s.min, s.type) : QString()) << '\n';
        out << s.field << ".max: " << (s.count > 0 ? n(s.max, s.type) : QString()) << '\n';
        out << s.field << ".mean: " << (s.count > 0 ? n(s.mean, 7) : QString()) << '\n';
    }
    return kOk;
}

} // namespace qv
