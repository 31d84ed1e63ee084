// Writing measurement rows on the database server: the engine layer (table
// recordset AddNew/Update and a bound INSERT through Database::execute)
// against plain libpq prepared inserts of the same rows into the same table,
// each in one transaction. The figure printed is the ratio engine / plain
// libpq measured in the same run. The server comes from QV_BENCH_PG (or
// QV_TEST_PG); without one the benchmark reports itself skipped.

#include "DbBenchSupport.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"

#include <libpq-fe.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <unistd.h>

namespace {

// Rows written by each variant in each round.
constexpr int kRows = 20000;

// A non-empty QV_BENCH_PG wins. Otherwise QV_TEST_PG is used. An empty result means no server, and
// the benchmark skips.
QString serverUrl() {
    const QString bench = qEnvironmentVariable("QV_BENCH_PG");
    return bench.isEmpty() ? qEnvironmentVariable("QV_TEST_PG") : bench;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const QDateTime kStart = kBenchStart;

// A fresh schema made from "MOV.DEF" by the engine, so every variant writes
// into the same table with the same indexes.
QString freshDatabase(const QTemporaryDir& dir, const char* name) {
    // Nothing is dropped here. Names stay distinct across rounds because of the server prefix the
    // caller sets before this runs.
    const QString db = dir.filePath(QString::fromLatin1(name));
    const QString def = dir.filePath(QStringLiteral("MOV.DEF"));
    if (!QFile::exists(def)) {
        writeText(def, movSchemaText());
    }
    return qv::db::CriaBanco(db, def) ? db : QString();
}

// Connects directly to the server and sets search_path to the schema the engine reports for this
// path, so the unqualified medidas resolves there. Connecting and setting the path happen before
// the clock starts.
double plainLibpq(const QString& path) {
    PGconn* c = PQconnectdb(serverUrl().toUtf8().constData());
    // The schema name is double-quoted, so it is taken exactly as given.
    const QByteArray setPath =
        "SET search_path TO \"" + qv::db::Engine::serverSchema(path).toUtf8() + "\", public";
    PQclear(PQexec(c, setPath.constData()));
    const auto t0 = std::chrono::steady_clock::now();
    PQclear(PQexec(c, "BEGIN"));
    // Prepared once inside the transaction. With no parameter types given, the server infers each
    // one from its column.
    PQclear(PQprepare(c, "ins",
                      "INSERT INTO medidas(cliente,data,codigo,freq,vr,vs,vt,cr,cs,ct,fpr,fps,fpt,"
                      "modo,tn,tp,ligacao) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,"
                      "$15,$16,$17)",
                      0, nullptr));
    // `text` owns the row's parameter bytes and `values` points into them. The pointers are
    // refreshed every row, after all reassignments and before PQexecPrepared reads them.
    QList<QByteArray> text(17);
    const char* values[17];
    for (int i = 0; i < kRows; ++i) {
        text[0] = "A00";
        text[1] =
            kStart.addSecs(i * 900LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        text[2] = "01";
        for (int k = 4; k <= 13; ++k) {
            // k runs 4 to 13 like the SQLite variant's parameter numbers, stored at index k − 1.
            // The 'g' format with 17 digits prints a double precisely enough to read back the same
            // value.
            text[k - 1] = QByteArray::number(double(float(220.0 + k + i % 7)), 'g', 17);
        }
        text[13] = "1";
        text[14] = "0";
        text[15] = "1";
        text[16] = "Y";
        for (int k = 0; k < 17; ++k) {
            values[k] = text[k].constData();
        }
        // All parameters are sent as text (null lengths and formats), and the result is requested
        // in text format.
        PQclear(PQexecPrepared(c, "ins", 17, values, nullptr, nullptr, 0));
    }
    PQclear(PQexec(c, "COMMIT"));
    const double took = secondsSince(t0);
    PQfinish(c);
    return took;
}

// Same loop as the file benchmark, but timed by wall clock only, since the work happens on the
// server.
double engineRecordset(const QString& path) {
    auto db = qv::db::Engine::open(path, false);
    auto rs = db->openTable(QStringLiteral("Medidas"));
    const auto t0 = std::chrono::steady_clock::now();
    db->beginTrans();
    for (int i = 0; i < kRows; ++i) {
        rs->addNew();
        setMeasurementRow(*rs, i);
        if (!rs->update()) {
            break;
        }
    }
    db->commitTrans();
    return secondsSince(t0);
}

double engineExecute(const QString& path) {
    auto db = qv::db::Engine::open(path, false);
    const QString sql = measurementInsertSql();
    const auto t0 = std::chrono::steady_clock::now();
    db->beginTrans();
    for (int i = 0; i < kRows; ++i) {
        if (!db->execute(sql, measurementRowValues(i))) {
            break;
        }
    }
    db->commitTrans();
    return secondsSince(t0);
}

// Counts Medidas through a new engine connection. It returns −1 when opening fails, which never
// equals kRows.
qint64 rowsIn(const QString& path) {
    auto db = qv::db::Engine::open(path, false);
    return db ? db->recordCount(QStringLiteral("Medidas")) : -1;
}

// Drops each round's three schemas, named from the prefix plus a lowercase file name. IF EXISTS
// tolerates a missing one, and CASCADE takes its tables with it.
void dropSchemas(const QString& prefix) {
    PGconn* c = PQconnectdb(serverUrl().toUtf8().constData());
    // Keeps the notice that IF EXISTS raises for a missing schema out of the output.
    PQclear(PQexec(c, "SET client_min_messages TO warning"));
    for (const char* name : {"plain.mdb", "rs.mdb", "exec.mdb"}) {
        const QByteArray drop = "DROP SCHEMA IF EXISTS \"" + prefix.toUtf8() + name + "\" CASCADE";
        PQclear(PQexec(c, drop.constData()));
    }
    PQfinish(c);
}

void BM_ServerInsertMeasurements(benchmark::State& state) {
    if (serverUrl().isEmpty()) {
        state.SkipWithError("no server: set QV_BENCH_PG (scripts/pg-cluster.sh start prints one)");
        return;
    }
    QTemporaryDir dir;
    double plain = 0;
    double rec = 0;
    double exec = 0;
    int round = 0;
    bool complete = true;
    for (auto _ : state) {
        state.PauseTiming();
        // The process id and round number make every round's schemas distinct, even with another
        // benchmark process on the same server.
        const QString prefix = QStringLiteral("bench%1_%2_").arg(::getpid()).arg(round);
        // The server is set before the three databases are made and cleared again before the drop
        // below.
        qv::db::Engine::setServer(serverUrl(), prefix);
        const QString a = freshDatabase(dir, "PLAIN.MDB");
        const QString b = freshDatabase(dir, "RS.MDB");
        const QString c = freshDatabase(dir, "EXEC.MDB");
        state.ResumeTiming();
        // Alternate the order so that no variant always meets a busy server.
        if (round++ % 2 == 0) {
            plain += plainLibpq(a);
            rec += engineRecordset(b);
            exec += engineExecute(c);
        } else {
            exec += engineExecute(c);
            rec += engineRecordset(b);
            plain += plainLibpq(a);
        }
        // Checking and cleanup are kept out of the measured time.
        state.PauseTiming();
        // `complete` accumulates over all rounds, so one short variant in any round fails the
        // whole benchmark.
        complete = complete && rowsIn(a) == kRows && rowsIn(b) == kRows && rowsIn(c) == kRows;
        qv::db::Engine::setServer({});
        dropSchemas(prefix);
        state.ResumeTiming();
    }
    if (!complete) {
        state.SkipWithError("a variant did not write every row");
        return;
    }
    state.counters["rows"] = kRows;
    state.counters["plain_ms"] = 1000.0 * plain / double(state.iterations());
    // The ratios divide summed seconds of all rounds.
    state.counters["recordset_ratio"] = rec / plain;
    state.counters["execute_ratio"] = exec / plain;
}
BENCHMARK(BM_ServerInsertMeasurements)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
