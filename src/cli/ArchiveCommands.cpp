/*
 * Runs the archive and restore commands of the command-line tool. Each command parses its
 * arguments into an Archiver or Restorer request and rejects bad combinations with the usage text
 * and exit code 2. It then finds the data folder, closes the start-up databases and runs the job
 * with a ProgressPrinter as its progress callback. Stages go to stderr and results to stdout. A
 * run stops once state().CancelaComm is set, because the printer then returns false; the flag is
 * cleared just before each run.
 */
#include "cli/ArchiveCommands.h"

#include "archive/Archiver.h"
#include "archive/PackageWriter.h"
#include "archive/Restorer.h"
#include "cli/CliSignals.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace qv {

namespace {

using archive::PackageKind;

// Exit code 2 marks bad usage, apart from code 1 for a run that failed or was cancelled.
int usageError(const QString& why) {
    QTextStream err(stderr);
    err << why << "\n"
        << "usage: qvprog-cli --data DIR archive --kind backup|transport|dead "
           "[--volume-size BYTES] --output DIR [--equip REF SERIE]... [--from yyyy-MM-dd] "
           "[--to yyyy-MM-dd] [--collection CLIENT START END]...\n"
           "       qvprog-cli --data DIR restore PACKAGE [--replace]\n";
    return 2;
}

// The data folder is the main database's folder, or empty when start-up found no main database.
QString dataFolder() {
    const QString main = startupState().mainDbPath;
    return main.isEmpty() ? QString() : QFileInfo(main).absolutePath();
}

// Prints a stage when it changes and its share of the work in steps of 10%.
class ProgressPrinter {
public:
    // False once SIGINT or SIGTERM came: the run stops at its next step.
    // The signal is looked at before the stage is printed: once a stage is
    // shown, it runs.
    bool operator()(const QString& stage, qint64 done, qint64 total) {
        // Pending events are handled first, so anything queued can run before the cancel flag is
        // read.
        QCoreApplication::processEvents();
        if (state().CancelaComm) {
            return false;
        }
        // With 37 of 100 done, tenth is 3 and "30%" is printed. A total of 0 gives -1: the stage
        // is printed only when it changes, with no percentage.
        const int tenth = total > 0 ? int(done * 10 / total) : -1;
        if (stage != m_stage || (tenth != m_tenth && tenth >= 0)) {
            QTextStream err(stderr);
            err << stage;
            if (tenth >= 0) {
                err << " " << tenth * 10 << "%";
            }
            err << "\n";
            m_stage = stage;
            m_tenth = tenth;
        }
        return true;
    }

private:
    QString m_stage;
    // -2 differs from every tenth reachable in operator(), including -1, so the first call with a
    // known total always prints.
    int m_tenth = -2;
};

void printCounts(QTextStream& out, const std::array<qint64, 4>& c) {
    out << "Medidas: " << c[0] << "\nCH: " << c[1] << "\nColetas: " << c[2]
        << "\nCadastros: " << c[3] << "\n";
}

} // namespace

int runArchiveCommand(const QStringList& args) {
    archive::Archiver::Request r;
    QString kind;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An option without enough arguments after it falls through to "unknown argument".
        const bool hasValue = i + 1 < args.size();
        if (a == u"--kind" && hasValue) {
            kind = args.at(++i);
        } else if (a == u"--output" && hasValue) {
            r.outputDir = args.at(++i);
        } else if (a == u"--volume-size" && hasValue) {
            bool ok = false;
            r.volumeLimit = args.at(++i).toLongLong(&ok);
            if (!ok || r.volumeLimit <= 0) {
                return usageError(QStringLiteral("archive: --volume-size takes a number of bytes"));
            }
        } else if (a == u"--equip" && i + 2 < args.size()) {
            r.instruments.append({args.at(i + 1), args.at(i + 2)});
            i += 2;
        } else if (a == u"--collection" && i + 3 < args.size()) {
            // Collection limits include the time, unlike --from and --to. An unparsable limit
            // gives a usage error.
            const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
            const archive::Archiver::Collection c{args.at(i + 1),
                                                  QDateTime::fromString(args.at(i + 2), format),
                                                  QDateTime::fromString(args.at(i + 3), format)};
            if (!c.start.isValid() || !c.end.isValid()) {
                return usageError(QStringLiteral(
                    "archive: --collection CLIENT \"yyyy-MM-dd HH:mm:ss\" \"yyyy-MM-dd "
                    "HH:mm:ss\""));
            }
            r.collections.append(c);
            i += 3;
        } else if ((a == u"--from" || a == u"--to") && hasValue) {
            const QDate d = QDate::fromString(args.at(++i), QStringLiteral("yyyy-MM-dd"));
            if (!d.isValid()) {
                return usageError(QStringLiteral("archive: %1 takes a date yyyy-MM-dd").arg(a));
            }
            (a == u"--from" ? r.from : r.to) = d;
        } else {
            return usageError(QStringLiteral("archive: unknown argument %1").arg(a));
        }
    }
    if (kind == u"backup") {
        r.kind = PackageKind::Backup;
    } else if (kind == u"transport") {
        r.kind = PackageKind::Transport;
    } else if (kind == u"dead") {
        r.kind = PackageKind::Dead;
    } else {
        return usageError(QStringLiteral("archive: --kind backup|transport|dead"));
    }
    if (r.outputDir.isEmpty()) {
        return usageError(QStringLiteral("archive: --output DIR"));
    }
    // A backup cannot be narrowed to instruments or a period.
    if (r.kind == PackageKind::Backup &&
        (!r.instruments.isEmpty() || r.from.isValid() || r.to.isValid())) {
        return usageError(QStringLiteral("archive: a backup takes every database whole"));
    }
    // Collections need exactly one --equip, no period and a kind other than backup.
    if (!r.collections.isEmpty() && (r.kind == PackageKind::Backup || r.instruments.size() != 1 ||
                                     r.from.isValid() || r.to.isValid())) {
        return usageError(QStringLiteral("archive: --collection takes one --equip and no period"));
    }
    r.dataDir = dataFolder();
    if (r.dataDir.isEmpty()) {
        return usageError(QStringLiteral("archive: no data folder (use --data DIR)"));
    }
    // The archive holds the databases exclusively.
    closeStartupDatabases();
    archive::Archiver archiver;
    QString error;
    ProgressPrinter printer;
    // Ctrl-C or SIGTERM stops it at the next step; see Archiver::cancelled().
    AbortOnSignal abort;
    // Cleared so a cancel left over from earlier does not stop this run at once.
    state().CancelaComm = false;
    // std::ref passes the same printer on each call, so m_stage and m_tenth carry over between
    // reports even if the callback is copied.
    const bool ok = archiver.run(r, std::ref(printer), &error);
    QTextStream out(stdout);
    if (!ok) {
        QTextStream(stderr) << "archive: " << error << "\n";
        const auto d = archiver.deleted();
        // Printed only when a cancelled run had already written its index; d sums the deleted
        // records of the three tables.
        if (archiver.cancelled() && !archiver.indexPath().isEmpty()) {
            // A dead archive stopped while deleting: its package stays, with
            // the records of the instruments it had finished.
            out << "package: " << archiver.indexPath() << "\ndeleted: " << d[0] + d[1] + d[2]
                << "\n";
        }
        return 1;
    }
    out << "package: " << archiver.indexPath() << "\nvolumes: " << archiver.volumes() << "\n";
    printCounts(out, archiver.counts());
    if (r.kind == PackageKind::Dead) {
        const auto d = archiver.deleted();
        out << "deleted: " << d[0] + d[1] + d[2] << "\n";
    }
    return 0;
}

int runRestoreCommand(const QStringList& args) {
    archive::Restorer::Request r;
    for (const QString& a : args) {
        if (a == u"--replace") {
            r.replace = true;
        } else if (!a.startsWith(QStringLiteral("--")) && r.indexPath.isEmpty()) {
            r.indexPath = a;
        } else {
            return usageError(QStringLiteral("restore: unknown argument %1").arg(a));
        }
    }
    if (r.indexPath.isEmpty()) {
        return usageError(QStringLiteral("restore: the package's index file"));
    }
    // The kind comes from the index file's extension, compared in upper case so ".ddb" is accepted
    // too.
    const QString ext = QFileInfo(r.indexPath).suffix().toUpper();
    if (ext == u"DDB") {
        r.kind = PackageKind::Backup;
    } else if (ext == u"DDT") {
        r.kind = PackageKind::Transport;
    } else if (ext == u"DDD") {
        r.kind = PackageKind::Dead;
    } else {
        return usageError(QStringLiteral("restore: not a package index (.DDB, .DDT, .DDD)"));
    }
    // Only a backup can replace the databases.
    if (r.replace && r.kind != PackageKind::Backup) {
        return usageError(QStringLiteral("restore: --replace takes a backup"));
    }
    r.dataDir = dataFolder();
    if (r.dataDir.isEmpty()) {
        return usageError(QStringLiteral("restore: no data folder (use --data DIR)"));
    }
    if (r.replace) {
        // "Deseja excluir Banco de Dados atual?" ... "'.Original'."
        r.dropReplaced =
            messages().show(Texto(6165) + QStringLiteral("\n\n") + Texto(6170), MsgButtons::YesNo,
                            MsgIcon::Question, Texto(5915)) == MsgAnswer::Yes;
    } else {
        // Unlike the wizard, this question is asked for every merging restore, without looking at
        // the index's first entry.
        r.restoreCompany = messages().show(Texto(6190), MsgButtons::YesNo, MsgIcon::Question,
                                           Texto(5915)) == MsgAnswer::Yes;
    }
    closeStartupDatabases();
    archive::Restorer restorer;
    QString error;
    ProgressPrinter printer;
    // Ctrl-C or SIGTERM stops it between tables: what was merged stays and is
    // reported below.
    AbortOnSignal abort;
    state().CancelaComm = false;
    const auto outcome = restorer.run(r, std::ref(printer), &error);
    // A failure prints only the error. A cancel still prints the counts, since merged records
    // stay, but exits with 1.
    if (outcome == archive::Restorer::Outcome::Failed) {
        QTextStream(stderr) << "restore: " << error << "\n";
        return 1;
    }
    if (outcome == archive::Restorer::Outcome::Cancelled) {
        QTextStream(stderr) << "restore: cancelled\n";
    }
    QTextStream out(stdout);
    printCounts(out, restorer.counts());
    out << "changed: " << restorer.changed().join(QStringLiteral(", ")) << "\n";
    return outcome == archive::Restorer::Outcome::Done ? 0 : 1;
}

} // namespace qv
