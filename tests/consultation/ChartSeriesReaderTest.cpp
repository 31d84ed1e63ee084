// Folding records into a chart's buckets: worked by hand for the folding
// itself, and against the backend's own MIN/MAX over the same record ranges
// for reading a table, from a file and from the database server.

#include "consultation/ChartSeriesReader.h"
#include "database/engine/EngineError.h"
#include "database/engine/SqlValues.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace {

using namespace qv::consultation;

struct FoldCase {
    const char* name;
    int limit;
    std::vector<std::vector<std::optional<double>>> records; // per record, per series
    qint64 step;
    std::vector<std::vector<std::optional<double>>> points; // per series
    std::vector<int> pointRecords;                          // record whose date each point carries
};

TEST(MinMaxBucketsTest, FoldsByPairsAndKeepsTheOrderOfLowAndHigh) {
    const std::optional<double> no;
    const std::vector<FoldCase> cases = {
        // Fits: one point per record.
        {"fits", 4, {{2}, {8}, {5}}, 1, {{2, 8, 5}}, {0, 1, 2}},
        // 4 buckets of 1, joined into 2 of 2 at the fifth record, then into
        // 2 of 4 at the ninth: {5,1,7,3} {9,2,8,6} {4,0}. Low before high in
        // the first, high before low in the second and the third.
        {"twice folded",
         4,
         {{5}, {1}, {7}, {3}, {9}, {2}, {8}, {6}, {4}, {0}},
         4,
         {{1, 7, 9, 2, 4, 0}},
         {0, 3, 4, 7, 8, 9}},
        // Nulls are no value: a bucket without any draws nothing.
        {"nulls",
         2,
         {{1, no}, {3, 6}, {2, no}, {0, no}, {4, no}},
         4,
         {{3, 0, 4, 4}, {6, 6, no, no}},
         {0, 3, 4, 4}},
    };
    // Each case builds a fresh MinMaxBuckets with its own limit and feeds its records in order,
    // because the folding depends on the order of arrival. Take "twice folded": limit 4 gives
    // buckets of 1 at first, then step 2 at the fifth record and step 4 at the ninth. A bucket
    // gives two points, so its low and high keep the order in which they came.
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The series count is taken from the expected points, so every record row in a case must
        // hold exactly that many entries.
        const int series = int(c.points.size());
        MinMaxBuckets b(series, c.limit);
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            // Both arrays are rebuilt for each record. A missing value leaves 0.0 beside an ok
            // flag of 0, and that 0.0 must never show up as a point.
            std::vector<double> v(std::size_t(series), 0.0);
            std::vector<std::uint8_t> ok(std::size_t(series), 0);
            for (int s = 0; s < series; ++s) {
                if (c.records[r][std::size_t(s)]) {
                    v[std::size_t(s)] = *c.records[r][std::size_t(s)];
                    ok[std::size_t(s)] = 1;
                }
            }
            // Record r is dated minute r of 10:00, with two zero-padded digits. The date check at
            // the end relies on minute equal to record index, so a case may hold at most 60
            // records.
            const QByteArray date = QStringLiteral("2026-05-04 10:%1:00")
                                        .arg(int(r), 2, 10, QLatin1Char('0'))
                                        .toLatin1();
            // add receives the date as raw bytes plus a length, and one value and one ok flag per
            // series through plain pointers, so both arrays need size() == series.
            b.add(date.constData(), int(date.size()), v.data(), ok.data());
        }
        const ChartPoints p = chartPoints(b);
        EXPECT_EQ(p.step, c.step);
        // The record count covers every record added, even records whose values are all null.
        EXPECT_EQ(p.records, qint64(c.records.size()));
        // This is an ASSERT rather than an EXPECT, so the index loops below never run past the
        // points that actually exist.
        ASSERT_EQ(p.points(), int(c.pointRecords.size()));
        for (int s = 0; s < series; ++s) {
            for (int i = 0; i < p.points(); ++i) {
                const auto& want = c.points[std::size_t(s)][std::size_t(i)];
                // The valid flag is compared for every point, but the value only where one is
                // expected. An invalid point's value carries no meaning.
                EXPECT_EQ(p.valid[std::size_t(s)][std::size_t(i)] != 0, want.has_value())
                    << "series " << s << " point " << i;
                if (want) {
                    EXPECT_EQ(p.values[std::size_t(s)][std::size_t(i)], *want)
                        << "series " << s << " point " << i;
                }
            }
        }
        // A bucket's two points carry the dates of its first and last record, not the dates of its
        // low and high. In "twice folded" the second bucket spans records 4..7, so its points are
        // dated 10:04 and 10:07.
        for (int i = 0; i < p.points(); ++i) {
            EXPECT_EQ(p.dates[std::size_t(i)],
                      QDateTime(QDate(2026, 5, 4), QTime(10, c.pointRecords[std::size_t(i)])))
                << "point " << i;
        }
    }
}

class ChartReadCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        m_db = gridtest::newInstrumentDb(m_dir.file(QStringLiteral("QV7450R1.MDB")));
        ASSERT_TRUE(m_db);
        // 10,000 minutes inserted out of date order; Cr missing every
        // seventh minute. A hundred rows a statement.
        std::vector<int> minutes(10000);
        std::iota(minutes.begin(), minutes.end(), 0);
        // 7919 shares no factor with 10000, so (m * 7919) % 10000 is a distinct key for each
        // minute. The sort then puts all 10,000 minutes in a scrambled order.
        std::sort(minutes.begin(), minutes.end(),
                  [](int a, int b) { return (a * 7919) % 10000 < (b * 7919) % 10000; });
        const QDateTime start(QDate(2026, 5, 4), QTime(0, 0));
        ASSERT_TRUE(m_db->beginTrans());
        // Each pass binds 100 rows into one INSERT, giving 100 statements in total. The inner loop
        // assumes the minute count is a multiple of 100.
        for (size_t at = 0; at < minutes.size(); at += 100) {
            QStringList rows;
            QVariantList values;
            for (size_t i = at; i < at + 100; ++i) {
                const int m = minutes[i];
                rows << QStringLiteral("('A00',?,'01',?,?)");
                // Vr is 200 + (m * 7919) % 1000 / 10.0 and stays within 200..299.9. For m = 1:
                // 7919 % 1000 = 919, so Vr = 291.9. Cr is NULL when m % 7 == 0, otherwise m % 13.
                values << qv::db::sql::dateText(start.addSecs(qint64(m) * 60))
                       << 200 + (m * 7919) % 1000 / 10.0
                       << (m % 7 == 0 ? QVariant() : QVariant(m % 13));
            }
            ASSERT_TRUE(m_db->execute(
                QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr, Cr) VALUES ") +
                    rows.join(u','),
                values))
                << qPrintable(qv::db::lastError().description);
        }
        ASSERT_TRUE(m_db->commitTrans());
    }

    // Two series, rows from 02:00 onward, at most 64 buckets. Every row has Codigo '01', so
    // ordering by Data alone in the reference query matches this order.
    ChartRequest request() const {
        ChartRequest r;
        r.table = QStringLiteral("Medidas");
        r.fields = {QStringLiteral("Vr"), QStringLiteral("Cr")};
        r.where = QStringLiteral("WHERE Data >= ?");
        r.params = {QDateTime(QDate(2026, 5, 4), QTime(2, 0))};
        r.orderBy = {QStringLiteral("Data"), QStringLiteral("Codigo")};
        r.limit = 64;
        return r;
    }

    qvtest::TempDir m_dir;
    std::unique_ptr<qv::db::Database> m_db;
};

using ChartReadTest = qvtest::OnBothBackends<ChartReadCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ChartReadTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(ChartReadTest, EachBucketHoldsTheLowestAndHighestOfItsRecords) {
    ChartPoints p;
    ASSERT_TRUE(readChartPoints(*m_db, request(), &p));
    // 9,880 records from 02:00: by 256, 39 buckets (the last of 152).
    EXPECT_EQ(p.records, 9880);
    // Buckets double in size each time they fold. At 128 records a bucket, 9,880 records would
    // need 78 buckets, more than the limit of 64, so the step ends at 256.
    EXPECT_EQ(p.step, 256);
    ASSERT_EQ(p.points(), 78);
    for (int b = 0; b < 39; ++b) {
        // The reference takes the backend's own MIN and MAX over the same 256-row slice that
        // bucket b folded. MIN(Cr) and MAX(Cr) skip NULLs, just as the fold treats a null as no
        // value.
        const auto rs = m_db->openReadOnly(
            QStringLiteral("SELECT MIN(Vr), MAX(Vr), MIN(Cr), MAX(Cr), MIN(Data), MAX(Data) "
                           "FROM (SELECT * FROM Medidas WHERE Data >= '2026-05-04 02:00:00' "
                           "ORDER BY Data LIMIT 256 OFFSET ?)"),
            {b * 256});
        ASSERT_TRUE(rs);
        // Bucket b owns points 2b and 2b + 1. Their low/high order depends on which value came
        // first, so only their min and max are compared.
        const std::size_t i = std::size_t(2 * b);
        for (int s = 0; s < 2; ++s) {
            const double low = rs->value(2 * s).toDouble();
            const double high = rs->value(2 * s + 1).toDouble();
            const auto& v = p.values[std::size_t(s)];
            EXPECT_EQ(std::min(v[i], v[i + 1]), low) << "bucket " << b << " series " << s;
            EXPECT_EQ(std::max(v[i], v[i + 1]), high) << "bucket " << b << " series " << s;
        }
        // The first point's from and the second point's to together span the bucket, from its
        // earliest to its latest Data.
        EXPECT_EQ(p.from[i], rs->value(4).toDateTime());
        EXPECT_EQ(p.to[i + 1], rs->value(5).toDateTime());
    }
}

TEST_P(ChartReadTest, ProgressCanStopTheReadAndErrorsAreReported) {
    ChartRequest r = request();
    r.progressInterval = 0;
    std::vector<int> seen;
    // Returning true lets the read go on. Every reported percent is recorded so its order and its
    // final value can be checked.
    r.progress = [&](int percent) {
        seen.push_back(percent);
        return true;
    };
    ChartPoints p;
    ASSERT_TRUE(readChartPoints(*m_db, r, &p));
    EXPECT_FALSE(p.cancelled);
    // The share of the period read, never going back.
    ASSERT_GT(seen.size(), 2U);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.back(), 80);
    EXPECT_LE(seen.back(), 100);

    int calls = 0;
    // The third call returns false. The read still returns true, but it is marked cancelled and
    // keeps no points.
    r.progress = [&](int) { return ++calls < 3; };
    ASSERT_TRUE(readChartPoints(*m_db, r, &p));
    EXPECT_TRUE(p.cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(p.points(), 0);

    r = request();
    // An unknown table makes the read fail, and the backend's error description must not be empty.
    r.table = QStringLiteral("NoSuchTable");
    EXPECT_FALSE(readChartPoints(*m_db, r, &p));
    EXPECT_FALSE(qv::db::lastError().description.isEmpty());
}

} // namespace
