/*
 * Parses the migrate command's words and runs a ServerMigration in the chosen direction. It prints
 * the migration's log and turns its result into an exit status.
 */
#include "cli/MigrateCommand.h"

#include "database/files/ServerMigration.h"

#include <QTextStream>

namespace qv {

namespace {
int usageError(const QString& why) {
    QTextStream err(stderr);
    err << "migrate: " << why << "\n"
        << "usage: qvprog-cli --data DIR migrate --to URL [--replace]\n"
           "       qvprog-cli --data DIR migrate --from URL [--replace]\n"
           "URL is a PostgreSQL connection string; the password comes from PGPASSWORD or "
           "~/.pgpass.\n";
    return 2;
}
} // namespace

int runMigrateCommand(const QString& dataFolder, const QStringList& args) {
    QString to;
    QString from;
    bool replace = false;
    // A repeated --to or --from keeps its last value. One given as the last word, with no value
    // after it, falls through to the unknown-argument error.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if ((a == u"--to" || a == u"--from") && i + 1 < args.size()) {
            (a == u"--to" ? to : from) = args.at(++i);
        } else if (a == u"--replace") {
            replace = true;
        } else {
            return usageError(QStringLiteral("unknown argument %1").arg(a));
        }
    }
    if (dataFolder.isEmpty()) {
        return usageError(QStringLiteral("no data folder (use --data DIR)"));
    }
    // Equal emptiness means both or neither were given, and both cases are refused.
    if (to.isEmpty() == from.isEmpty()) {
        return usageError(QStringLiteral("give either --to URL or --from URL"));
    }
    // A connection string containing "password", in any letter case, is refused, so passwords come
    // only from PGPASSWORD or the password file.
    if (to.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
        from.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
        return usageError(QStringLiteral("no password on the command line: use PGPASSWORD or "
                                         "~/.pgpass"));
    }
    dbfiles::ServerMigration migration(dataFolder, to.isEmpty() ? from : to);
    const bool ok = to.isEmpty() ? migration.fromServer(replace) : migration.toServer(replace);
    // The log goes to standard output on success and to standard error on failure.
    QTextStream out(ok ? stdout : stderr);
    for (const QString& line : migration.log()) {
        out << line << "\n";
    }
    return ok ? 0 : 1;
}

} // namespace qv
