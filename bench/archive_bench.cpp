// Archive packages, each figure a ratio to the plain tool doing the same work
// in the same run:
// - packaging a data folder (instrument databases of `Medidas` rows,
//   QV_BENCH_MB megabytes in all, 256 by default) against `gcab -c -z` of the
//   same files; the packaging runs in a child process so its peak resident
//   memory is its own;
// - restoring a dead-archive package of QV_BENCH_ROWS records (1,000,000 by
//   default) into an empty instrument database, the whole restore (checks,
//   extraction, adaptation, merge), against plain SQLite inserting the same
//   rows with INSERT OR IGNORE under a unique key; and the same restore
//   again, which writes nothing.

#include "archive/PackageWriter.h"
#include "archive/Restorer.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qv::archive;

// A set but non-numeric variable gives 0 from atoll, not the fallback. With QV_BENCH_MB at 0, only
// the first database is packaged.
qint64 envNumber(const char* name, qint64 fallback) {
    const char* env = std::getenv(name);
    return env != nullptr ? std::atoll(env) : fallback;
}

QString movDef() {
    return qv::shareFile(QStringLiteral("schema/MOV.DEF"));
}

// An instrument database of `rows` five-minute measurements.
bool buildInstrumentDb(const QString& path, qint64 rows) {
    // The file is created from the schema first because the open below only opens read-write and
    // does not create it.
    if (!qv::db::CriaBanco(path, movDef())) {
        return false;
    }
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    // One transaction around every row, so the rows are committed together rather than one by one;
    // the function's result is whether this final COMMIT succeeds.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Client, code and flags are literals. Only the date (parameter 1) and the ten measured values
    // (parameters 2 to 11) are bound per row.
    sqlite3_prepare_v2(h,
                       "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,"
                       "Modo,TN,TP,Ligacao) VALUES('A00',?,'01',?,?,?,?,?,?,?,?,?,?,1,0,1,'Y')",
                       -1, &st, nullptr);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (qint64 i = 0; i < rows; ++i) {
        // Five-minute steps from 2020-01-01: i = 288 is stored as the text "2020-01-02 00:00:00".
        const QByteArray date =
            start.addSecs(i * 300).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since `date` is destroyed at the end of
        // each pass.
        sqlite3_bind_text(st, 1, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        for (int c = 2; c <= 11; ++c) {
            // For i = 0 and c = 2 this is 100 + 7.4 + 2 × 0.1 = 107.6, rounded through float.
            sqlite3_bind_double(st, c, double(float(100.0 + c * 3.7 + (i * 7 + c) % 113 * 0.1)));
        }
        sqlite3_step(st);
        // Reset readies the statement for the next row; the bindings stay until rebound.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(h);
    return ok;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PackageVsGcab(benchmark::State& state) {
    QTemporaryDir dir;
    // Megabytes shifted into bytes: the default 256 becomes 268,435,456.
    const qint64 wanted = envNumber("QV_BENCH_MB", 256) << 20;
    // One database of about 64 MB, copied under instrument names up to the size.
    const QString first = dir.filePath(QStringLiteral("QV7200R0.MDB"));
    if (!buildInstrumentDb(first, 700000)) {
        state.SkipWithError("could not build the source database");
        return;
    }
    QStringList files{first};
    qint64 total = QFileInfo(first).size();
    // Copies are added until the running total reaches the wanted size, so the last one may
    // overshoot. If the first file already reaches it, only that file is packaged.
    for (int i = 1; total < wanted; ++i) {
        const QString copy = dir.filePath(QStringLiteral("QV7200R%1.MDB").arg(i));
        QFile::copy(first, copy);
        files << copy;
        total += QFileInfo(copy).size();
    }
    PackageWriter::Request r;
    r.kind = PackageKind::Backup;
    r.name = QStringLiteral("WB_261213_142530");
    r.outputDir = dir.filePath(QStringLiteral("out"));
    r.volumeLimit = PackageWriter::kCdromVolume;
    r.lastDate = QDate(2026, 12, 13);
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files[i]).fileName();
        r.sources.append({i + 1, files[i], QStringLiteral("C_TENORIX_") + name, name,
                          instrumentText(QStringLiteral("QV7200R"), QString::number(i))});
    }
    double ours = 0;
    double gcab = 0;
    long peakKb = 0;
    for (auto _ : state) {
        // Each iteration starts with an empty output folder and no plain.cab, so both tools write
        // from nothing.
        QDir(r.outputDir).removeRecursively();
        QDir().mkpath(r.outputDir);
        QFile::remove(dir.filePath(QStringLiteral("plain.cab")));
        // The pipe carries the child's peak resident size back to this process.
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        // The timed span covers the fork, the whole packaging in the child and the wait for it to
        // end.
        auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            PackageWriter writer;
            QString error;
            const bool ok = writer.write(r, {}, &error);
            // getrusage on RUSAGE_SELF in the child reports only the child's own peak, in
            // kilobytes, which is why the packaging is forked.
            rusage use{};
            ::getrusage(RUSAGE_SELF, &use);
            const long kb = ok ? use.ru_maxrss : -1;
            (void)!::write(pipeFd[1], &kb, sizeof kb);
            ::_exit(ok ? 0 : 1);
        }
        // If the child dies before writing, the value stays -1 and counts as a failed packaging.
        long kb = -1;
        (void)!::read(pipeFd[0], &kb, sizeof kb);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ours += seconds(t0);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        if (kb < 0) {
            state.SkipWithError("packaging failed");
            return;
        }
        // The largest peak over all iterations is the one reported.
        peakKb = std::max(peakKb, kb);

        QProcess p;
        p.setWorkingDirectory(dir.path());
        QStringList args{QStringLiteral("-c"), QStringLiteral("-z"), QStringLiteral("-n"),
                         dir.filePath(QStringLiteral("plain.cab"))};
        args += files;
        t0 = std::chrono::steady_clock::now();
        p.start(QStringLiteral("gcab"), args);
        p.waitForFinished(-1);
        gcab += seconds(t0);
        if (p.exitCode() != 0) {
            state.SkipWithError("gcab failed");
            return;
        }
    }
    qint64 packaged = 0;
    // The package may be split into several volumes under the volume limit, so every file in the
    // output folder is added up; the folder holds the last iteration's output.
    for (const QFileInfo& f : QDir(r.outputDir).entryInfoList(QDir::Files)) {
        packaged += f.size();
    }
    state.counters["data_mb"] = double(total) / 1e6;
    state.counters["package_mb"] = double(packaged) / 1e6;
    state.counters["gcab_mb"] = double(QFileInfo(dir.filePath(QStringLiteral("plain.cab"))).size()) / 1e6;
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["gcab_s"] = gcab / double(state.iterations());
    state.counters["peak_rss_mb"] = double(peakKb) / 1024.0;
    // Totals over the same iterations, so this equals the ratio of the two means.
    state.counters["ratio"] = ours / gcab;
}
// Real time, because the measured work runs in a child process and in gcab, not in this thread.
BENCHMARK(BM_PackageVsGcab)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Plain SQLite: the archived rows into an empty table with a unique key.
double insertOrIgnore(const QString& live, const QString& archived) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(live).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    // The unique index gives INSERT OR IGNORE a key to collide on, as the restore must not
    // duplicate rows.
    sqlite3_exec(h, "CREATE UNIQUE INDEX plain_key ON Medidas(Cliente,Data,Codigo)", nullptr,
                 nullptr, nullptr);
    const QByteArray attach = "ATTACH '" + QFile::encodeName(archived) + "' AS a";
    sqlite3_exec(h, attach.constData(), nullptr, nullptr, nullptr);
    // Only the transaction is timed; opening, creating the index and attaching come before it.
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    // SELECT * matches the columns by position. Both databases are created from the same MOV.DEF,
    // so their column order agrees.
    sqlite3_exec(h, "INSERT OR IGNORE INTO main.Medidas SELECT * FROM a.Medidas", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    const double s = seconds(t0);
    sqlite3_close_v2(h);
    return s;
}

// Seconds since the restore started at which it passed its stages (the
// engine's interruption points serve as marks).
std::chrono::steady_clock::time_point g_start;
double g_extracted = 0;
double g_adapted = 0;
// A plain function installed as the engine's hook, so it writes into globals instead of capturing.
// Point names other than the two stages are ignored.
void markStage(const char* point) {
    const double t = seconds(g_start);
    if (std::strcmp(point, "restore:extracted") == 0) {
        g_extracted = t;
    } else if (std::strcmp(point, "restore:adapted") == 0) {
        g_adapted = t;
    }
}

void BM_MergeRestoreVsInsertOrIgnore(benchmark::State& state) {
    // The console messages object is in place only for this benchmark and is removed after the
    // loop.
    qv::ConsoleMessages quiet;
    qv::setMessages(&quiet);
    QTemporaryDir dir;
    const qint64 rows = envNumber("QV_BENCH_ROWS", 1000000);
    const QString archived = dir.filePath(QStringLiteral("source.MDB"));
    if (!buildInstrumentDb(archived, rows)) {
        state.SkipWithError("could not build the archived database");
        return;
    }
    PackageWriter writer;
    PackageWriter::Request r;
    // The dead-archive package is built once, outside the timed loop; every iteration restores the
    // same package.
    r.kind = PackageKind::Dead;
    r.name = QStringLiteral("WD_261213_");
    r.outputDir = dir.path();
    r.volumeLimit = PackageWriter::kCdromVolume;
    r.lastDate = QDate(2026, 12, 13);
    r.counts = {rows, 0, 0, 0};
    r.sources = {{1, archived, QStringLiteral("WD_261213__QV7200R1.MDB"),
                  QStringLiteral("QV7200R1.MDB"), instrumentText("QV7200R", "1")}};
    QString error;
    if (!writer.write(r, {}, &error)) {
        state.SkipWithError("packaging failed");
        return;
    }
    double ours = 0;
    double again = 0;
    double plain = 0;
    double extract = 0;
    double adapt = 0;
    for (auto _ : state) {
        const QString data = dir.filePath(QStringLiteral("data"));
        // A fresh data folder with an empty live database each iteration, so the first restore
        // writes every archived row.
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        const QString live = data + QStringLiteral("/QV7200R1.MDB");
        qv::db::CriaBanco(live, movDef());
        Restorer::Request rr;
        rr.kind = PackageKind::Dead;
        rr.dataDir = data;
        rr.indexPath = writer.indexPath();
        Restorer restorer;
        auto t0 = std::chrono::steady_clock::now();
        g_start = t0;
        // The hook is installed only around the first restore, so the stage marks belong to it and
        // not to the second run.
        qv::db::Engine::setFaultHook(markStage);
        const bool restored =
            restorer.run(rr, {}, &error) == Restorer::Outcome::Done && restorer.counts()[0] == rows;
        qv::db::Engine::setFaultHook(nullptr);
        if (!restored) {
            state.SkipWithError("restore failed");
            return;
        }
        ours += seconds(t0);
        extract += g_extracted;
        // Adaptation is the span between the two marks: extracted at 2.0 s and adapted at 3.5 s
        // gives 1.5 s.
        adapt += g_adapted - g_extracted;
        t0 = std::chrono::steady_clock::now();
        // The second restore of the same package into the now-filled database must write nothing.
        if (restorer.run(rr, {}, &error) != Restorer::Outcome::Done || restorer.counts()[0] != 0) {
            state.SkipWithError("second restore wrote");
            return;
        }
        again += seconds(t0);

        const QString plainLive = dir.filePath(QStringLiteral("plain.MDB"));
        QFile::remove(plainLive);
        // The plain baseline also starts from a fresh database of the same schema each iteration.
        qv::db::CriaBanco(plainLive, movDef());
        plain += insertOrIgnore(plainLive, archived);
    }
    qv::setMessages(nullptr);
    state.counters["rows"] = double(rows);
    state.counters["restore_s"] = ours / double(state.iterations());
    state.counters["again_s"] = again / double(state.iterations());
    state.counters["extract_s"] = extract / double(state.iterations());
    state.counters["adapt_s"] = adapt / double(state.iterations());
    state.counters["plain_s"] = plain / double(state.iterations());
    // Both ratios compare totals over the same iterations against the plain insert.
    state.counters["ratio"] = ours / plain;
    state.counters["ratio_again"] = again / plain;
}
BENCHMARK(BM_MergeRestoreVsInsertOrIgnore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
