#include "support/ServerDatabase.h"

#include "database/engine/Engine.h"

#include <libpq-fe.h>

#include <atomic>

#include <unistd.h>

namespace qvtest {

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::File ? "File" : "Server";
}

QString ServerDatabase::url() {
    return qEnvironmentVariable("QV_TEST_PG");
}

const char* ServerDatabase::skipReason() {
    return "QV_TEST_PG is not set: scripts/test.sh starts a PostgreSQL cluster for these cases";
}

bool ServerDatabase::use(Backend backend) {
    if (backend == Backend::File) {
        qv::db::Engine::setServer({});
        return true;
    }
    if (url().isEmpty()) {
        return false;
    }
    static std::atomic<int> counter{0};
    m_prefix = QStringLiteral("t%1_%2_").arg(::getpid()).arg(++counter);
    qv::db::Engine::setServer(url(), m_prefix);
    return true;
}

ServerDatabase::~ServerDatabase() {
    qv::db::Engine::setServer({});
    if (m_prefix.isEmpty()) {
        return;
    }
    PGconn* c = PQconnectdb(url().toUtf8().constData());
    if (PQstatus(c) == CONNECTION_OK) {
        PQclear(PQexec(c, "SET client_min_messages TO warning"));
        const QByteArray like = (m_prefix + QLatin1Char('%')).toUtf8();
        const char* values[] = {like.constData()};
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
