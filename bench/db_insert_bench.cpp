// Writing measurement rows: the engine layer (recordset AddNew/Update and a
// bound INSERT through Database::execute) against plain SQLite prepared
// inserts into the same table, each in one transaction. The figure printed is
// the ratio engine / plain SQLite measured in the same run.

#include "DbBenchSupport.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

// Rows written by each variant in each iteration.
constexpr int kRows = 20000;

// Wall and CPU seconds of one run. The CPU time shows the layer's own cost;
// the wall time also holds the disk's flushes, which other work on the
// machine makes noisy.
struct Took {
    // Wall seconds measured with steady_clock.
    double wall = 0;
    double cpu = 0;
};

// The thread CPU clock counts only this thread's running time. Time spent waiting for the disk
// does not enter it.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Both clocks start at construction. Each call to took() measures from that point, so it can be
// read more than once.
class Stopwatch {
public:
    Stopwatch() : m_wall(std::chrono::steady_clock::now()), m_cpu(cpuNow()) {}
    Took took() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count(),
                cpuNow() - m_cpu};
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

QString freshDatabase(const QTemporaryDir& dir, const char* name) {
    const QString db = dir.filePath(QString::fromLatin1(name));
    const QString def = dir.filePath(QStringLiteral("MOV.DEF"));
    QFile::remove(db);
    if (!QFile::exists(def)) {
        writeText(def, movSchemaText());
    }
    return qv::db::CriaBanco(db, def) ? db : QString();
}

const QDateTime kStart = kBenchStart;

Took plainSqlite(const QString& path) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(h, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    const Stopwatch watch;
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,"
                       "Modo,TN,TP,Ligacao) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        // Rows are 900 seconds apart, so row 4 is dated one hour after kStart.
        const QByteArray date =
            kStart.addSecs(i * 900LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // SQLITE_STATIC is enough for string literals, which outlive the statement.
        sqlite3_bind_text(st, 1, "A00", 3, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, "01", 2, SQLITE_STATIC);
        for (int c = 4; c <= 13; ++c) {
            // Parameters 4 to 13 get 220 + c + i % 7. For c = 4 and i = 9 that is 226.
            sqlite3_bind_double(st, c, double(float(220.0 + c + i % 7)));
        }
        sqlite3_bind_int(st, 14, 1);
        sqlite3_bind_int(st, 15, 0);
        sqlite3_bind_int(st, 16, 1);
        sqlite3_bind_text(st, 17, "Y", 1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    const Took t = watch.took();
    sqlite3_close_v2(h);
    return t;
}

Took engineRecordset(const QString& path) {
    auto db = qv::db::Engine::open(path, false);
    auto rs = db->openTable(QStringLiteral("Medidas"));
    const Stopwatch watch;
    db->beginTrans();
    for (int i = 0; i < kRows; ++i) {
        rs->addNew();
        setMeasurementRow(*rs, i);
        // The loop stops at the first failed update, but the transaction is still committed. The
        // time returned then covers fewer than kRows rows.
        if (!rs->update()) {
            break;
        }
    }
    db->commitTrans();
    return watch.took();
}

Took engineExecute(const QString& path) {
    auto db = qv::db::Engine::open(path, false);
    // The SQL text is built once, outside the timed span. Only the values change per row.
    const QString sql = measurementInsertSql();
    const Stopwatch watch;
    db->beginTrans();
    for (int i = 0; i < kRows; ++i) {
        if (!db->execute(sql, measurementRowValues(i))) {
            break;
        }
    }
    db->commitTrans();
    return watch.took();
}

void BM_InsertMeasurements(benchmark::State& state) {
    QTemporaryDir dir;
    Took plain;
    Took rec;
    Took exec;
    // Adds one run's wall and CPU seconds into a running total.
    auto add = [](Took& sum, const Took& t) {
        sum.wall += t.wall;
        sum.cpu += t.cpu;
    };
    int round = 0;
    for (auto _ : state) {
        // Fresh files are made outside timing each iteration, so every variant inserts into an
        // empty table.
        state.PauseTiming();
        const QString a = freshDatabase(dir, "PLAIN.MDB");
        const QString b = freshDatabase(dir, "RS.MDB");
        const QString c = freshDatabase(dir, "EXEC.MDB");
        state.ResumeTiming();
        // Alternate the order so that no variant always meets a busy disk.
        if (round++ % 2 == 0) {
            add(plain, plainSqlite(a));
            add(rec, engineRecordset(b));
            add(exec, engineExecute(c));
        } else {
            add(exec, engineExecute(c));
            add(rec, engineRecordset(b));
            add(plain, plainSqlite(a));
        }
    }
    state.counters["rows"] = kRows;
    // Mean wall milliseconds of the plain variant per iteration. The ratios divide summed totals.
    state.counters["plain_ms"] = 1000.0 * plain.wall / double(state.iterations());
    state.counters["recordset_ratio"] = rec.wall / plain.wall;
    state.counters["execute_ratio"] = exec.wall / plain.wall;
    // The CPU ratios leave out disk waits, which the wall ratios include.
    state.counters["recordset_cpu_ratio"] = rec.cpu / plain.cpu;
    state.counters["execute_cpu_ratio"] = exec.cpu / plain.cpu;
}
// An even iteration count gives both run orders equal weight.
BENCHMARK(BM_InsertMeasurements)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
