// The grid over an instrument database of 5,000,000 `Medidas` rows against
// plain SQLite doing the same query on the same connection in the same run:
// first screen, exact count, last screen, a column total, and CSV export
// against the sqlite3 program's -csv output. Also the longest pause between
// the export's progress calls (the latency of a cancel) and the memory taken
// above the empty model while browsing and exporting.
//   QV_BENCH_ROWS=N    rows of the file (default 5,000,000)
//   QV_BENCH_DB=PATH   where the file is kept between runs
#include "DbBenchSupport.h"
#include "consultation/ChartSeriesReader.h"
#include "consultation/GridExport.h"
#include "consultation/GridTotals.h"
#include "consultation/KeyRangeModel.h"
#include "database/engine/Engine.h"
#include "database/engine/SqlValues.h"
#include "database/schema/SchemaFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace qv::consultation;
using Clock = std::chrono::steady_clock;

// Rows on one screen. It is also the model's page size and the LIMIT of the plain screen queries.
constexpr int kScreen = 50;
const QDateTime kStart(QDate(2015, 1, 1), QTime(0, 0));

// QV_BENCH_ROWS overrides the default. toLongLong gives 0 for text that is not a number.
qint64 rowsWanted() {
    const QByteArray env = qgetenv("QV_BENCH_ROWS");
    return env.isEmpty() ? 5000000 : env.toLongLong();
}

// The default path sits in the temporary directory and carries the row count, so files of
// different sizes are kept apart and each is reused by later runs.
QString dbPath() {
    const QByteArray env = qgetenv("QV_BENCH_DB");
    return env.isEmpty()
               ? QDir::temp().filePath(QStringLiteral("qv-grid-bench-%1.MDB").arg(rowsWanted()))
               : QString::fromLocal8Bit(env);
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident memory in kB, parsed from the VmRSS line of /proc/self/status. For "VmRSS:   12345 kB",
// mid(6) drops the label, and trimming and splitting leave "12345". It returns 0 when the file or
// the line is missing.
qint64 rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// One-minute records, two codes at some minutes, made once and kept.
bool ensureDatabase(const QString& path) {
    // An existing file is reused as it is, whatever rows it holds.
    if (QFile::exists(path)) {
        return true;
    }
    const QString def = path + QStringLiteral(".DEF");
    writeText(def, movSchemaText());
    if (!qv::db::CriaBanco(path, def)) {
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The one-off fill runs without a journal or syncs, and all rows go in a single transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,"
                       "FPt,Modo,TN,TP,Ligacao) VALUES('',?,?,?,?,?,?,?,?,?,?,?,?,1,0,1,'Y')",
                       -1, &st, nullptr);
    // A fixed seed makes every build of the file hold the same values.
    QRandomGenerator rng(1);
    const qint64 n = rowsWanted();
    for (qint64 i = 0; i < n; ++i) {
        // Rows come in pairs per minute: i = 0 and 1 fall at 00:00, i = 2 and 3 at 00:01. Codigo
        // alternates between 01 and 51.
        const QByteArray when = qv::db::sql::dateText(kStart.addSecs(i / 2 * 60)).toLatin1();
        sqlite3_bind_text(st, 1, when.constData(), int(when.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, i % 2 == 0 ? "01" : "51", 2, SQLITE_STATIC);
        // Freq falls between 59.5 and 60.49.
        sqlite3_bind_double(st, 3, double(float(59.5 + rng.bounded(100) / 100.0)));
        for (int f = 4; f <= 12; ++f) {
            // Parameters 4 to 12 take values from 0 to 239.9999.
            sqlite3_bind_double(st, f, double(float(rng.bounded(2400000) / 10000.0)));
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Plain SQLite: prepare, bind the period, step every row reading each column.
double plainQuery(sqlite3* db, const char* sql, const QVariantList& params, qint64* rows) {
    // The span includes prepare and finalize. Every column of every row is converted through
    // sql::column, and DoNotOptimize keeps those values from being dropped.
    const auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (int i = 0; i < params.size(); ++i) {
        qv::db::sql::bind(st, i + 1, params.at(i));
    }
    qint64 n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            benchmark::DoNotOptimize(qv::db::sql::column(st, c));
        }
        ++n;
    }
    sqlite3_finalize(st);
    *rows = n;
    return seconds(t0);
}

// Takes a copy and sorts it. For an even count it returns the upper middle element. With three
// samples it is index 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Grid(benchmark::State& state) {
    const QString path = dbPath();
    if (!ensureDatabase(path)) {
        state.SkipWithError("cannot make the database");
        return;
    }
    auto db = qv::db::Engine::open(path, false);
    if (!db) {
        state.SkipWithError("cannot open the database");
        return;
    }
    // The period runs from a tenth of the file's time span to its end. With 5,000,000 rows, `from`
    // is 250,000 minutes after kStart and `to` is 2,500,000 minutes, one minute past the last row,
    // so about nine tenths of the rows fall inside.
    const QString from = qv::db::sql::dateText(kStart.addSecs(rowsWanted() / 2 * 60 / 10));
    const QString to = qv::db::sql::dateText(kStart.addSecs(rowsWanted() / 2 * 60));
    GridQuery q;
    q.table = QStringLiteral("Medidas");
    q.orderBy = {QStringLiteral("Data"), QStringLiteral("Codigo")};
    // The model gets the same two bounds that the plain queries bind through `period`.
    q.addCondition(QStringLiteral("Data>=?"), {from});
    q.addCondition(QStringLiteral("Data<=?"), {to});
    const QVariantList period{from, to};
    const char* cols = "Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,Modo,TN,TP,Ligacao";
    // rowid ends the ORDER BY so that rows sharing Data and Codigo still have a fixed order.
    const QByteArray firstSql =
        QByteArray("SELECT rowid,Data,Codigo,") + cols +
        " FROM Medidas WHERE Data>=? AND Data<=? ORDER BY Data,Codigo,rowid LIMIT 50";
    // Every ordering term is reversed, so SQLite returns the period's last 50 rows first.
    const QByteArray lastSql =
        QByteArray("SELECT rowid,Data,Codigo,") + cols +
        " FROM Medidas WHERE Data>=? AND Data<=? ORDER BY Data DESC,Codigo DESC,rowid DESC "
        "LIMIT 50";
    // The plain queries run on the engine's own connection handle.
    sqlite3* raw = db->handle();

    // One sample per round for each measurement. The counters report medians.
    std::vector<double> first, firstPlain, count, countPlain, last, lastPlain, total, totalPlain;
    qint64 memory = 0;
    double jumpSeconds = 0;
    for (auto _ : state) {
        // The window's model: it reads the table's field list on its first
        // query (timed apart) and keeps it for the next ones.
        const qint64 emptyRss = rssKb();
        // The memory baseline is read just before the model exists, so the memory figure counts
        // only what browsing adds.
        KeyRangeModel model(*db);
        model.setPageSize(kScreen);
        auto opened = Clock::now();
        model.setQuery(q);
        const double firstOpen = seconds(opened);
        // Three rounds. In each one the plain query runs right before the model's matching step.
        for (int round = 0; round < 3; ++round) {
            qint64 n = 0;
            firstPlain.push_back(plainQuery(raw, firstSql.constData(), period, &n));
            auto t0 = Clock::now();
            // The first screen read into the model (values are converted
            // for display when painted, as the plain query leaves them).
            model.setQuery(q);
            first.push_back(seconds(t0));

            countPlain.push_back(plainQuery(
                raw, "SELECT COUNT(*) FROM Medidas WHERE Data>=? AND Data<=?", period, &n));
            t0 = Clock::now();
            model.countRows();
            count.push_back(seconds(t0));

            lastPlain.push_back(plainQuery(raw, lastSql.constData(), period, &n));
            t0 = Clock::now();
            // Reads the row ids of the last kScreen positions counted back from rowCount().
            for (qint64 r = model.rowCount() - kScreen; r < model.rowCount(); ++r) {
                benchmark::DoNotOptimize(model.rowId(r));
            }
            last.push_back(seconds(t0));

            totalPlain.push_back(plainQuery(
                raw, "SELECT SUM(Vr) FROM Medidas WHERE Data>=? AND Data<=?", period, &n));
            t0 = Clock::now();
            ColumnTotal sum;
            totalColumn(*db, q, QStringLiteral("Vr"), &sum);
            total.push_back(seconds(t0));

            // Browsing: jumps all over the rows (each far jump walks the
            // ordering index from the nearest page read).
            QRandomGenerator rng(round);
            // Seeded by the round number, so each round jumps to different but repeatable rows.
            t0 = Clock::now();
            for (int j = 0; j < 10; ++j) {
                // The bound keeps every jump at least one screen before the end.
                const qint64 r = rng.bounded(qint64(model.rowCount() - kScreen));
                benchmark::DoNotOptimize(model.value(r, 3));
            }
            // Mean seconds per jump. It is overwritten each round, so it shows the last round
            // only.
            jumpSeconds = seconds(t0) / 10;
            // The largest rise over the baseline seen in any round.
            memory = std::max(memory, rssKb() - emptyRss);
        }

        // CSV: the sqlite3 program against the export, both to /dev/null.
        const QString sql = QStringLiteral("SELECT %1 FROM Medidas WHERE Data>='%2' AND "
                                           "Data<='%3' ORDER BY Data,Codigo,rowid")
                                .arg(QLatin1String(cols), from, to);
        auto t0 = Clock::now();
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/null"));
        // The sqlite3 program gets the period as literal dates in the SQL text, since it takes no
        // bound parameters. Waiting has no limit, and the span includes starting the process.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), path, sql});
        p.waitForFinished(-1);
        const double csvPlain = seconds(t0);

        // The export's memory is measured from just before it starts.
        const qint64 before = rssKb();
        QFile out(QStringLiteral("/dev/null"));
        out.open(QIODevice::WriteOnly);
        ExportOptions o;
        o.format = ExportFormat::Csv;
        double longestGap = 0;
        // The first gap counts from here, so it includes the setup before exportRows.
        auto lastCall = Clock::now();
        // Records the longest pause between successive progress calls. Returning true lets the
        // export go on.
        o.progress = [&](qint64) {
            longestGap = std::max(longestGap, seconds(lastCall));
            lastCall = Clock::now();
            return true;
        };
        ExportResult r;
        GridQuery all = q;
        t0 = Clock::now();
        // r.rows, the number of rows exported, becomes the "rows" counter.
        exportRows(*db, all, out, o, &r);
        const double csv = seconds(t0);
        memory = std::max(memory, rssKb() - before);

        // The chart page: three columns of the period folded into buckets,
        // against plain SQLite stepping the same columns in the same order.
        std::vector<double> chart, chartPlain;
        qint64 chartMemory = 0;
        for (int round = 0; round < 3; ++round) {
            qint64 n = 0;
            // The plain side steps only the chart's three fields plus Data, in the same order.
            chartPlain.push_back(plainQuery(raw,
                                            "SELECT Data,Vr,Cr,vS FROM Medidas WHERE Data>=? AND "
                                            "Data<=? ORDER BY Data,Codigo,rowid",
                                            period, &n));
            const qint64 rss = rssKb();
            ChartRequest cr;
            cr.table = QStringLiteral("Medidas");
            cr.fields = {QStringLiteral("Vr"), QStringLiteral("Cr"), QStringLiteral("vS")};
            // The where clause, parameters and order are taken from the grid query, so the chart
            // reads the same period in the same order.
            cr.where = q.whereClause();
            cr.params = q.params;
            cr.orderBy = q.orderBy;
            // Never cancels.
            cr.progress = [](int) { return true; };
            ChartPoints points;
            t0 = Clock::now();
            readChartPoints(*db, cr, &points);
            chart.push_back(seconds(t0));
            chartMemory = std::max(chartMemory, rssKb() - rss);
            benchmark::DoNotOptimize(points.points());
        }

        // Counters are set inside the loop. With one iteration they are written once.
        state.counters["rows"] = double(r.rows);
        state.counters["chart_ratio"] = median(chart) / median(chartPlain);
        state.counters["chart_s"] = median(chart);
        state.counters["chart_memory_MB"] = double(chartMemory) / 1024.0;
        state.counters["first_open_ms"] = firstOpen * 1000;
        state.counters["first_screen_ratio"] = median(first) / median(firstPlain);
        state.counters["count_ratio"] = median(count) / median(countPlain);
        state.counters["last_screen_ratio"] = median(last) / median(lastPlain);
        state.counters["total_ratio"] = median(total) / median(totalPlain);
        // Plain time is divided by export time here, so a value above 1 means the export was
        // faster.
        state.counters["csv_speed_ratio"] = csvPlain / csv;
        state.counters["csv_s"] = csv;
        state.counters["sqlite3_csv_s"] = csvPlain;
        state.counters["cancel_gap_ms"] = longestGap * 1000;
        state.counters["memory_MB"] = double(memory) / 1024.0;
        std::printf("jumps: %.3f s each\n", jumpSeconds);
        std::printf("first %.5f/%.5f s, count %.3f/%.3f s, last %.5f/%.5f s, total %.3f/%.3f s\n",
                    median(first), median(firstPlain), median(count), median(countPlain),
                    median(last), median(lastPlain), median(total), median(totalPlain));
    }
}

// One iteration. Repeat measurements come from the three internal rounds and their medians.
BENCHMARK(BM_Grid)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
