// Adapting an instrument database of 1,000,000 `Medidas` rows to a schema with
// one more field, against copying the same file with VACUUM INTO. The figure
// printed is the ratio adaptation / VACUUM INTO measured in the same run:
// the way the program takes (fields added on a copy of the file), and the
// rebuild of every table that other schema changes take.

#include "DbBenchSupport.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Rows in the source file: QV_BENCH_ROWS when it is set, otherwise 1,000,000. atoi turns text that
// is not a number into 0, which leaves Medidas empty.
int rowCount() {
    const char* env = std::getenv("QV_BENCH_ROWS");
    return env != nullptr ? std::atoi(env) : 1000000;
}

// Creates the database from the first definition and then fills Medidas. The result reflects
// CriaBanco and the final COMMIT only.
bool buildSource(const QString& db, const QString& def) {
    if (!qv::db::CriaBanco(db, def)) {
        return false;
    }
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    // One transaction around every insert, so the whole fill is a single commit instead of one
    // commit per row.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Client, Codigo, Modo, TN, TP and Ligacao are literals in the SQL. Only the date (parameter
    // 1) and the ten measurement columns (2 to 11) are bound.
    sqlite3_prepare_v2(h,
                       "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,"
                       "Modo,TN,TP,Ligacao) VALUES('A00',?,'01',?,?,?,?,?,?,?,?,?,?,1,0,1,'Y')",
                       -1, &st, nullptr);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        // Rows are 300 seconds apart, so row 12 is dated 2020-01-01 01:00:00, and Data rises with
        // i.
        const QByteArray date =
            start.addSecs(i * 300LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because `date` is destroyed at the end of
        // each pass.
        sqlite3_bind_text(st, 1, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        for (int c = 2; c <= 11; ++c) {
            // Each column gets 100 + c·3.7 plus i % 13, rounded through float. For c = 2 and i =
            // 14 that is 100 + 7.4 + 1 = 108.4.
            sqlite3_bind_double(st, c, double(float(100.0 + c * 3.7 + i % 13)));
        }
        sqlite3_step(st);
        // The reset lets the one prepared statement take the next row's bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(h);
    return ok;
}

double vacuumInto(const QString& from, const QString& to) {
    // VACUUM INTO will not write over an existing non-empty file, so the previous iteration's copy
    // is removed first.
    QFile::remove(to);
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(from).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    // The target path is pasted into the SQL between single quotes.
    const QByteArray sql = "VACUUM INTO '" + QFile::encodeName(to) + "'";
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sqlite3_close_v2(h);
    return s;
}

// Seconds to flush a file to the disk.
double flush(const QString& path) {
    // The span covers open, fsync and close. If open fails, only the failed open is timed, giving
    // a figure near zero.
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AdaptOneMoreField(benchmark::State& state) {
    // 1 asks AdaptaEstrutura to adapt in place and 0 asks for the rebuild. Both are registered
    // below.
    const bool inPlace = state.range(0) != 0;
    // Everything made here (both definitions, the source, the work file and the copy) lives in
    // this directory and goes when the function returns.
    QTemporaryDir dir;
    const QString def1 = dir.filePath(QStringLiteral("MOV.DEF"));
    const QString def2 = dir.filePath(QStringLiteral("MOV2.DEF"));
    writeText(def1, movSchemaText());
    writeText(def2, movSchemaWithExtraField());
    const QString source = dir.filePath(QStringLiteral("SOURCE.MDB"));
    if (!buildSource(source, def1)) {
        state.SkipWithError("could not build the source database");
        return;
    }
    // Each iteration overwrites this path with a fresh copy of the source, so no pass adapts a
    // file that an earlier pass has already changed.
    const QString work = dir.filePath(QStringLiteral("QV7200R1.MDB"));
    double adapt = 0;
    double vacuum = 0;
    double durable = 0;
    for (auto _ : state) {
        // The library's clock is stopped while the work file is restored and the VACUUM INTO
        // reference runs. That reference is timed by hand instead.
        state.PauseTiming();
        QFile::remove(work);
        // Also removes the work file's ANT sibling, so a leftover from the previous pass cannot
        // affect this one.
        QFile::remove(qv::db::siblingPath(work, QStringLiteral("ANT")));
        QFile::copy(source, work);
        // The fresh copy is flushed before timing resumes, so its pending writes are not charged
        // to the adaptation.
        flush(work);
        const QString copy = dir.filePath(QStringLiteral("COPY.MDB"));
        // VACUUM INTO reads the source, not the work file, so the work file stays exactly as
        // copied.
        const double v = vacuumInto(source, copy);
        // The adaptation makes its result durable before it replaces the
        // original; the copy's flush is timed so that both can be compared.
        const double f = flush(copy);
        vacuum += v;
        durable += v + f;
        state.ResumeTiming();
        // The adaptation is also timed by hand with steady_clock, so the ratios compare like with
        // like.
        const auto t0 = std::chrono::steady_clock::now();
        qv::db::AdaptMethod used = qv::db::AdaptMethod::None;
        if (!qv::db::AdaptaEstrutura(work, def2, false, inPlace, &used)) {
            state.SkipWithError("adaptation failed");
            return;
        }
        // A pass that took a different way than the one requested is reported as an error rather
        // than counted under the wrong label.
        if (used != (inPlace ? qv::db::AdaptMethod::InPlace : qv::db::AdaptMethod::Rebuilt)) {
            state.SkipWithError("the adaptation did not take the way measured");
            return;
        }
        adapt += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Sizes come from the files left by the last iteration.
    state.counters["adapted_mb"] = double(QFileInfo(work).size()) / 1e6;
    state.counters["copy_mb"] =
        double(QFileInfo(dir.filePath(QStringLiteral("COPY.MDB"))).size()) / 1e6;
    state.counters["rows"] = rowCount();
    state.counters["vacuum_s"] = vacuum / double(state.iterations());
    state.counters["vacuum_fsync_s"] = durable / double(state.iterations());
    state.counters["adapt_s"] = adapt / double(state.iterations());
    // Ratios divide sums over the same iterations. For example, 6 s of adapting against 2 s of
    // VACUUM INTO over 3 passes gives a ratio of 3.
    state.counters["ratio"] = adapt / vacuum;
    state.counters["ratio_to_durable_copy"] = adapt / durable;
}
// Registered for in_place = 1 and then 0. Each run is fixed at 3 iterations rather than a count
// the library picks.
BENCHMARK(BM_AdaptOneMoreField)
    ->ArgName("in_place")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
