/*
 * Supports tests that run either on file databases or on the PostgreSQL test server named by
 * QV_TEST_PG. use() picks the backend for the engine and gives each server case a schema prefix
 * that is unique by process and counter. useOwnDatabase() instead creates a whole database, for
 * cases that start other programs. psql() asks the server's own client about a schema. The
 * destructor sends the engine back to files, drops the own database, and drops every schema that
 * carries the prefix.
 */
#include "support/ServerDatabase.h"

#include "database/engine/Engine.h"

#include <QFileInfo>
#include <QProcess>

#include <libpq-fe.h>

#include <atomic>

#include <unistd.h>

namespace qvtest {

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::File ? "File" : "Server";
}

// Does nothing but point the engine at the case's backend, or skip the case.
void BackendOnly::SetUp() {
    QV_SELECT_BACKEND();
}

QString ServerDatabase::url() {
    return qEnvironmentVariable("QV_TEST_PG");
}

const char* ServerDatabase::skipReason() {
    return "QV_TEST_PG is not set: scripts/test.sh starts a PostgreSQL cluster for these cases";
}

bool ServerDatabase::use(Backend backend) {
    if (backend == Backend::File) {
        // An empty server string sends the engine back to files.
        qv::db::Engine::setServer({});
        return true;
    }
    if (url().isEmpty()) {
        return false;
    }
    static std::atomic<int> counter{0};
    // Example: the third server test of process 4321 gets the prefix t4321_3_. The process id
    // keeps parallel processes apart, and the counter keeps tests within one process apart.
    m_prefix = QStringLiteral("t%1_%2_").arg(::getpid()).arg(++counter);
    qv::db::Engine::setServer(url(), m_prefix);
    return true;
}

namespace {

// The test server's connection string with another database in it, as
// keywords (a URL and keywords cannot be mixed).
QString withDatabase(const QString& conninfo, const QString& database) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    // The error text is not used, only freed.
    PQfreemem(error);
    if (options == nullptr) {
        return {};
    }
    // Values go in single quotes, with backslashes and quotes escaped, so that spaces or quotes
    // inside a value survive as one keyword value.
    auto quoted = [](const QString& v) {
        QString q = v;
        q.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return u'\'' + q + u'\'';
    };
    QStringList parts;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // Only options that have a value are kept. The old dbname is left out and the new one is
        // added last.
        if (o->val != nullptr && qstrcmp(o->keyword, "dbname") != 0) {
            parts << QString::fromUtf8(o->keyword) + u'=' + quoted(QString::fromUtf8(o->val));
        }
    }
    PQconninfoFree(options);
    parts << QStringLiteral("dbname=") + quoted(database);
    return parts.join(u' ');
}

bool runOnTestServer(const QByteArray& sql) {
    PGconn* c = PQconnectdb(ServerDatabase::url().toUtf8().constData());
    bool ok = false;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, sql.constData());
        // Only a command status without rows counts as success.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(c);
    return ok;
}

} // namespace

QString ServerDatabase::useOwnDatabase() {
    if (url().isEmpty()) {
        return {};
    }
    static std::atomic<int> counter{0};
    // Example: qvown_4321_2. The name holds only letters, digits and underscores, so it goes into
    // the SQL unquoted.
    const QString name = QStringLiteral("qvown_%1_%2").arg(::getpid()).arg(++counter);
    if (!runOnTestServer("CREATE DATABASE " + name.toUtf8())) {
        return {};
    }
    m_ownDatabase = name;
    m_ownUrl = withDatabase(url(), name);
    // With the prefix cleared, the destructor drops no schemas and psql() uses the bare lowercased
    // file name as its schema.
    m_prefix.clear();
    qv::db::Engine::setServer(m_ownUrl);
    return m_ownUrl;
}

QString ServerDatabase::psql(const QString& path, const QString& sql) const {
    // Example: prefix t4321_3_ and path /tmp/x/Notes.db give schema t4321_3_notes.db. It is
    // double-quoted below, so the dot stays part of the name.
    const QString schema = m_prefix + QFileInfo(path).fileName().toLower();
    QProcess p;
    // -X skips the psqlrc file, -q -A -t give bare unaligned rows with no headers, and
    // ON_ERROR_STOP makes a failing statement end psql with a nonzero exit. The two -c commands
    // run in order in one session, so the search_path applies to sql.
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
             m_ownUrl.isEmpty() ? url() : m_ownUrl, QStringLiteral("-c"),
             QStringLiteral("SET search_path TO \"%1\"").arg(schema), QStringLiteral("-c"), sql});
    // A run over 60 seconds, a crash or a nonzero exit all give the empty string.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList ServerDatabase::programArguments() const {
    // On files a program needs no database argument.
    if (!qv::db::Engine::usesServer()) {
        return {};
    }
    // A schema prefix cannot be passed on: a program needs its own database.
    Q_ASSERT(!m_ownUrl.isEmpty());
    return {QStringLiteral("--database"), m_ownUrl};
}

ServerDatabase::~ServerDatabase() {
    // The engine is pointed back at files before its server database is dropped. WITH (FORCE) ends
    // any sessions still connected to it.
    qv::db::Engine::setServer({});
    if (!m_ownDatabase.isEmpty()) {
        runOnTestServer("DROP DATABASE IF EXISTS " + m_ownDatabase.toUtf8() + " WITH (FORCE)");
    }
    if (m_prefix.isEmpty()) {
        return;
    }
    PGconn* c = PQconnectdb(url().toUtf8().constData());
    if (PQstatus(c) == CONNECTION_OK) {
        // Quiets the notices that each cascading drop would otherwise send.
        PQclear(PQexec(c, "SET client_min_messages TO warning"));
        const QByteArray like = (m_prefix + QLatin1Char('%')).toUtf8();
        const char* values[] = {like.constData()};
        // The pattern is passed as a parameter. The schema names come back through quote_ident,
        // ready to be pasted into DROP SCHEMA.
        PGresult* r = PQexecParams(c,
                                   "SELECT quote_ident(nspname) FROM pg_namespace WHERE "
                                   "nspname LIKE $1",
                                   1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                const QByteArray drop =
                    QByteArray("DROP SCHEMA ") + PQgetvalue(r, i, 0) + " CASCADE";
                PQclear(PQexec(c, drop.constData()));
            }
        }
        PQclear(r);
    }
    PQfinish(c);
}

} // namespace qvtest
