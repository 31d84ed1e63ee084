/*
 * Entry point of the command-line program. It builds a table of commands (name, one-line summary,
 * runner), including the diagnostic commands, and consumes the global options placed before the
 * command word. The serve-call worker and migrate are sent off before any start-up. When a data
 * folder was given, the windowless start-up runs on it. The next word is then matched against the
 * table, and the start-up databases are closed after the chosen command returns.
 */
#include "cli/ArchiveCommands.h"
#include "cli/CollectCommands.h"
#include "cli/ConfigCommands.h"
#include "cli/DiagCommands.h"
#include "cli/EquipCommands.h"
#include "cli/ExportCommands.h"
#include "cli/GatewayCommands.h"
#include "cli/MigrateCommand.h"
#include "cli/ModemCommand.h"
#include "cli/ParamsCommands.h"
#include "cli/ReadCommand.h"
#include "cli/ServeCommand.h"
#include "core/Messages.h"
#include "database/engine/Engine.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

// name must equal the command word exactly; summary is the text shown in the usage list.
struct Command {
    const char* name;
    const char* summary;
    std::function<int(const QStringList&)> run;
};

// Commands are listed in the order they were added to the vector.
void printUsage(QTextStream& to, const std::vector<Command>& commands) {
    to << "usage: qvprog-cli [--yes] [--data DIR] [--database URL] [COMMAND [options]]\n\n"
          "--database URL keeps the databases on a PostgreSQL server for this run (the\n"
          "password from PGPASSWORD or ~/.pgpass)\n\ncommands:\n";
    for (const Command& c : commands) {
        to << "  " << c.name << "\t" << c.summary << "\n";
    }
}

// Usage on standard error with exit 2; --help prints the same text to stdout with exit 0.
int usage(const std::vector<Command>& commands) {
    QTextStream err(stderr);
    printUsage(err, commands);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVPROG"));
    // The console object stays alive for the whole of main while setMessages holds its address.
    qv::ConsoleMessages console;
    qv::setMessages(&console);

    std::vector<Command> commands = {
        {"version", "print the program version",
         [](const QStringList&) {
             std::printf("version: %d.%d.%d\n", QV_VERSION_MAJOR, QV_VERSION_MINOR,
                         QV_VERSION_PATCH);
             return 0;
         }},
    };
    commands.push_back({"equip", "the equipment registry: list, add, delete, import",
                        [](const QStringList& a) { return qv::runEquipCommand(a); }});
    commands.push_back({"collect",
                        "collect stored records: collect REF SERIE | collect --all "
                        "[--port DEVICE] [--modbus-port DEVICE] [--tcp HOST:PORT]",
                        [](const QStringList& a) { return qv::runCollectCommand(a); }});
    commands.push_back({"read",
                        "poll an instrument's live quantities: read REF SERIE [--format "
                        "text|json] [--cycles N] [--interval SECONDS] [--port DEVICE] "
                        "[--tcp HOST:PORT]",
                        [](const QStringList& a) { return qv::runReadCommand(a); }});
    commands.push_back({"params",
                        "installation parameters: params read REF SERIE [--output FILE.PRS] | "
                        "params write REF SERIE FILE.PRS [--dry-run] | params diff REF SERIE "
                        "FILE.PRS [--port DEVICE] [--tcp HOST:PORT]",
                        [](const QStringList& a) { return qv::runParamsCommand(a); }});
    commands.push_back({"config", "read or write a setting: config get|set SECTION/KEY [VALUE]",
                        [](const QStringList& a) { return qv::runConfigCommand(a); }});
    commands.push_back({"password",
                        "the access password: password set (read from standard input) | "
                        "password clear",
                        [](const QStringList& a) { return qv::runPasswordCommand(a); }});
    commands.push_back({"export",
                        "an instrument's rows: export REF SERIE [--table Medidas|CH] [--from T] "
                        "[--to T] [--format csv|txt|xlsx] [--output FILE]",
                        [](const QStringList& a) { return qv::runExportCommand(a); }});
    commands.push_back({"totals",
                        "count, sum, min, max, mean of each numeric column: totals REF SERIE "
                        "[--table Medidas|CH] [--from T] [--to T]",
                        [](const QStringList& a) { return qv::runTotalsCommand(a); }});
    commands.push_back({"migrate",
                        "copy the data folder's databases to a database server or back: "
                        "migrate --to URL | --from URL [--replace]",
                        [](const QStringList& a) { return qv::runMigrateCommand({}, a); }});
    commands.push_back({"archive",
                        "make a package: archive --kind backup|transport|dead [--volume-size "
                        "BYTES] --output DIR [--equip REF SERIE]... [--from yyyy-MM-dd] [--to "
                        "yyyy-MM-dd] [--collection CLIENT START END]...",
                        [](const QStringList& a) { return qv::runArchiveCommand(a); }});
    commands.push_back({"restore", "restore a package: restore PACKAGE [--replace]",
                        [](const QStringList& a) { return qv::runRestoreCommand(a); }});
    commands.push_back({"serve",
                        "collect the gateways and GPRS modems that call, until SIGTERM: serve "
                        "[--listen-address ADDR] [--base-port N]",
                        [](const QStringList& a) { return qv::runServeCommand(a); }});
    commands.push_back({"modem",
                        "the GPRS modem on its serial port: modem read | modem program [--ip IP] "
                        "[--user USER] [--apn APN] [--pin PIN] [--call-port N] [--repeat S] "
                        "[--timeout T] [--password-stdin] [--save] [--port DEVICE]",
                        [](const QStringList& a) { return qv::runModemCommand(a); }});
    commands.push_back({"gateway",
                        "ModBus-TCP gateways: gateway find|read|write|list|test|rebuild|qualify|"
                        "remove (gateway --help for the options)",
                        [](const QStringList& a) { return qv::runGatewayCommand(a); }});
    // The diagnostic commands come after the fixed ones, both in the usage list and in matching.
    for (const qv::DiagCommand& d : qv::diagCommands()) {
        commands.push_back({d.name, d.summary, d.run});
    }

    QStringList args = app.arguments().mid(1);
    // Global options before the command: --yes answers questions with Yes;
    // --data DIR stores DIR as the data folder and runs the windowless start-up
    // on it (databases opened, created when missing).
    QString dataFolder;
    // Only leading words starting with "--" are global options; the first other word ends the
    // loop. A bare "--data" or "--database" with nothing after it is a usage error.
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QStringLiteral("--help")) {
            QTextStream out(stdout);
            printUsage(out, commands);
            return 0;
        }
        if (opt == QStringLiteral("--yes")) {
            console.setQuestionAnswer(qv::MsgAnswer::Yes);
        } else if (opt == QStringLiteral("--data") && !args.isEmpty()) {
            dataFolder = args.takeFirst();
        } else if (opt.startsWith(QStringLiteral("--data="))) {
            // "--data=" is 7 characters, so "--data=/srv/q" gives "/srv/q".
            dataFolder = opt.mid(7);
        } else if (opt == QStringLiteral("--database") && !args.isEmpty()) {
            qv::db::Engine::setServer(args.takeFirst());
        } else if (opt.startsWith(QStringLiteral("--database="))) {
            // "--database=" is 11 characters long.
            qv::db::Engine::setServer(opt.mid(11));
        } else {
            return usage(commands);
        }
    }
    // A call worker uses the folder the service started on, as it stands.
    if (!args.isEmpty() && args.first() == QStringLiteral("serve-call")) {
        return qv::runServeCall(dataFolder, args.mid(1));
    }
    // Migration copies the folder's files as they are: no start-up on them.
    if (!args.isEmpty() && args.first() == QStringLiteral("migrate")) {
        return qv::runMigrateCommand(dataFolder, args.mid(1));
    }
    // singleInstance is false, so several command-line runs can share a folder. Any start-up
    // result other than Started exits 1 before the command runs.
    if (!dataFolder.isEmpty()) {
        qv::ConsoleStartupHost host;
        qv::StartupOptions options;
        options.dataFolder = dataFolder;
        options.singleInstance = false;
        if (qv::Main(host, options) != qv::StartupResult::Started) {
            return 1;
        }
    }
    if (args.isEmpty()) {
        // "--data DIR" alone runs the start-up on DIR and exits 0; no arguments at all prints
        // usage.
        return dataFolder.isEmpty() ? usage(commands) : 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands) {
        if (name == QLatin1String(c.name)) {
            // The start-up databases are closed only here, after a table command; the early
            // returns above skip this.
            const int rc = c.run(args);
            qv::closeStartupDatabases();
            return rc;
        }
    }
    // An unknown command word prints usage and exits 2.
    return usage(commands);
}
