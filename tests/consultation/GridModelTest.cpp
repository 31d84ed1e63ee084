// The key-range model against plain SQLite and against the database server:
// the same rows in the same order whichever way it is walked (null keys
// first on both), an exact count by one statement, totals by one aggregate
// equal to the sqlite3 program's (or psql's) SUM, and filters that carry
// their values bound.
#include "consultation/GridQuery.h"
#include "consultation/GridTestSupport.h"
#include "consultation/GridTotals.h"
#include "consultation/KeyRangeModel.h"
#include "consultation/SeekChave.h"
#include "database/engine/SqlValues.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace qv::consultation;

// Counts the rows SQLite hands out from statements over `Medidas` (not the
// engine's own catalogue reads) while alive.
class RowCounter {
public:
    // SQLITE_TRACE_ROW calls onRow once for each result row of each statement. The destructor
    // removes the hook, so a counter must not outlive the connection.
    explicit RowCounter(sqlite3* db) : m_db(db) {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_ROW, &RowCounter::onRow, this);
    }
    ~RowCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    qint64 rows() const { return m_rows; }

private:
    // Only statements that start with SELECT and read the quoted Medidas table are counted; the
    // engine's own catalogue reads are left out. The trace callback's return value is ignored, so
    // 0 is returned.
    static int onRow(unsigned, void* self, void* stmt, void*) {
        const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        if (sql.startsWith(QStringLiteral("SELECT")) &&
            sql.contains(QStringLiteral("FROM \"Medidas\""))) {
            ++static_cast<RowCounter*>(self)->m_rows;
        }
        return 0;
    }
    sqlite3* m_db;
    qint64 m_rows = 0;
};

class GridModelCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        m_path = m_dir.file(QStringLiteral("QV7450R1.MDB"));
        m_db = gridtest::newInstrumentDb(m_path);
        ASSERT_TRUE(m_db);
        // 1,500 rows over a few days with repeated (Data, Codigo) keys, a few
        // null keys and clients, inserted out of order.
        ASSERT_TRUE(m_db->beginTrans());
        // A fixed seed gives the same rows on every run and on both backends.
        QRandomGenerator rng(11);
        for (int i = 0; i < 1500; ++i) {
            // Minutes spread over 6000 (about four days) across 1500 rows make repeated Data
            // values likely.
            const int minute = int(rng.bounded(6000));
            QVariant data = qv::db::sql::dateText(
                QDateTime(QDate(2026, 3, 1), QTime(0, 0)).addSecs(minute * 60));
            // About one code in three is "51" and the rest are "01", both padded to two digits.
            QVariant codigo =
                QStringLiteral("%1").arg(rng.bounded(3) == 0 ? 51 : 1, 2, 10, QChar(u'0'));
            // Null Data on every 97th row and null Codigo on every 89th row, row 0 taking both.
            // Every 5th row gets client A01, which makes 300 such rows.
            if (i % 97 == 0) {
                data = QVariant();
            }
            if (i % 89 == 0) {
                codigo = QVariant();
            }
            ASSERT_TRUE(m_db->execute(
                QStringLiteral("INSERT INTO Medidas(Cliente,Data,Codigo,Vr,Cr,Modo) "
                               "VALUES(?,?,?,?,?,?)"),
                {i % 5 == 0 ? QStringLiteral("A01") : QString(), data, codigo,
                 double(float(200 + rng.bounded(400) / 10.0)), double(float(i * 0.25)), i % 4}));
        }
        ASSERT_TRUE(m_db->commitTrans());
    }

    // Row ids in the order the backend itself gives for the same filter,
    // null keys first as in a file.
    QList<qint64> plainOrder(const GridQuery& q) {
        QList<qint64> ids;
        auto rs = m_db->openReadOnly(
            QStringLiteral("SELECT rowid FROM Medidas%1 ORDER BY Data NULLS FIRST, "
                           "Codigo NULLS FIRST, rowid")
                .arg(q.whereClause()),
            q.params);
        for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
            ids << rs->value(0).toLongLong();
        }
        return ids;
    }

    static GridQuery medidas() {
        GridQuery q;
        q.table = QStringLiteral("Medidas");
        q.fields = {QStringLiteral("Data"), QStringLiteral("Codigo"), QStringLiteral("Vr")};
        q.orderBy = {QStringLiteral("Data"), QStringLiteral("Codigo")};
        return q;
    }

    qvtest::TempDir m_dir;
    QString m_path;
    std::unique_ptr<qv::db::Database> m_db;
};

using GridModelTest = qvtest::OnBothBackends<GridModelCase>;
INSTANTIATE_TEST_SUITE_P(Backends, GridModelTest, qvtest::bothBackends(), qvtest::backendName);

// Rows a statement over `Medidas` hands out, counted on a file (SQLite's
// trace); the server has no such hook, so its cases check the results only.
std::unique_ptr<RowCounter> countRows(qv::db::Database& db) {
    // Only a file database exposes an SQLite handle; on the server the counter is null and the
    // callers skip the row-count checks.
    return db.handle() != nullptr ? std::make_unique<RowCounter>(db.handle()) : nullptr;
}

TEST_P(GridModelTest, EveryWalkGivesPlainSqlitesRowsInItsOrderWithinTheCellBudget) {
    struct Case {
        const char* name;
        bool filtered;
    };
    for (const Case c : {Case{"all rows", false}, Case{"period", true}}) {
        SCOPED_TRACE(c.name);
        GridQuery q = medidas();
        if (c.filtered) {
            addPeriod(q, QDateTime(QDate(2026, 3, 2), QTime(6, 0)),
                      QDateTime(QDate(2026, 3, 4), QTime(12, 0)));
        }
        const QList<qint64> expected = plainOrder(q);
        ASSERT_GT(expected.size(), 300);

        KeyRangeModel model(*m_db);
        // Pages of 7 rows with 3 fields give 21 cells per page, so a budget of 7·3·5 = 105 cells
        // holds at most five pages.
        model.setPageSize(7);
        model.setCellBudget(7 * 3 * 5); // five pages
        ASSERT_TRUE(model.setQuery(q));
        ASSERT_TRUE(model.countRows());
        ASSERT_EQ(model.rowCount(), expected.size());

        // From the end backwards, then jumps all over, then forwards.
        QList<qint64> order;
        // Every third row from the end, then 300 random rows, then every row in order, so pages
        // are dropped and read again many times.
        for (qint64 r = expected.size() - 1; r >= 0; r -= 3) {
            order << r;
        }
        QRandomGenerator rng(5);
        for (int i = 0; i < 300; ++i) {
            order << rng.bounded(qint64(expected.size()));
        }
        for (qint64 r = 0; r < expected.size(); ++r) {
            order << r;
        }
        int wrong = 0;
        for (const qint64 r : order) {
            // Every mismatch is counted, but only the first five are reported.
            if (model.rowId(r) != expected.at(r) && wrong++ < 5) {
                ADD_FAILURE() << "row " << r << ": " << model.rowId(r) << " != " << expected.at(r);
            }
            EXPECT_LE(model.cachedPages(), 5);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_P(GridModelTest, TheFirstScreenComesBeforeTheCountAndTheCountIsOneStatement) {
    KeyRangeModel model(*m_db);
    model.setPageSize(20);
    {
        const auto counter = countRows(*m_db);
        ASSERT_TRUE(model.setQuery(medidas()));
        if (counter) {
            // Opening reads one page of 20 rows. Until the count is taken, rowCount reports only
            // the rows read so far.
            EXPECT_EQ(counter->rows(), 20) << "only the first page is read on opening";
        }
    }
    EXPECT_FALSE(model.countKnown());
    EXPECT_EQ(model.rowCount(), 20);
    const auto counter = countRows(*m_db);
    ASSERT_TRUE(model.countRows());
    if (counter) {
        // The single row counted is the COUNT(*) result.
        EXPECT_EQ(counter->rows(), 1) << "COUNT(*), not a walk over the rows";
    }
    EXPECT_EQ(model.rowCount(), 1500);
}

TEST_P(GridModelTest, TotalsAreOneAggregateEqualToTheSqlite3ProgramsSum) {
    struct Case {
        const char* field;
        const char* where;
    };
    m_db->idle();
    for (const Case c : {Case{"Vr", ""}, Case{"Cr", "Cliente='A01'"}, Case{"Modo", ""}}) {
        SCOPED_TRACE(c.field);
        GridQuery q = medidas();
        // An empty where string means no filter; otherwise the model and the reference program get
        // the same client filter.
        if (*c.where != 0) {
            addClient(q, QStringLiteral("A01"));
        }
        const QString where =
            *c.where != 0 ? QStringLiteral(" WHERE ") + QLatin1String(c.where) : QString();
        // Both programs print the shortest text that reads back as the sum.
        const QString text =
            onServer()
                ? server.psql(m_path, QStringLiteral("SELECT SUM(%1)::float8 FROM Medidas%2")
                                          .arg(QLatin1String(c.field), where))
                : gridtest::sqlite3Cli(m_path, QStringLiteral("SELECT printf('%!.17g', SUM(%1)) "
                                                              "FROM Medidas%2")
                                                   .arg(QLatin1String(c.field), where));
        ASSERT_FALSE(text.isEmpty());
        const double expected = text.toDouble();
        ColumnTotal total;
        const auto counter = countRows(*m_db);
        ASSERT_TRUE(totalColumn(*m_db, q, QLatin1String(c.field), &total));
        if (counter) {
            EXPECT_EQ(counter->rows(), 1) << "one aggregate row, no walk";
        }
        EXPECT_FALSE(total.split);
        // Exact equality: the model's single aggregate must give the same double as the reference
        // program's SUM.
        EXPECT_EQ(total.sum, expected);
    }
    // Text and date columns cannot be totalled; a single-precision number can.
    EXPECT_FALSE(isTotalizable(qv::db::dbText));
    EXPECT_FALSE(isTotalizable(qv::db::dbDate));
    EXPECT_TRUE(isTotalizable(qv::db::dbSingle));
}

TEST_P(GridModelTest, FilterValuesAreBoundSoQuotesInThemSelectNothingMore) {
    // A client code and dates carrying SQL: spliced into the text they would
    // widen the filter to every row or break it.
    for (const QString& cliente : {QStringLiteral("x' OR 'a'='a"), QStringLiteral("A01' --")}) {
        SCOPED_TRACE(qPrintable(cliente));
        GridQuery q = medidas();
        addClient(q, cliente);
        // addClient binds the value as a parameter and does not put it into the where text.
        EXPECT_FALSE(q.where.contains(cliente));
        KeyRangeModel model(*m_db);
        ASSERT_TRUE(model.setQuery(q)) << qPrintable(qv::db::lastError().description);
        ASSERT_TRUE(model.countRows());
        EXPECT_EQ(model.rowCount(), 0);
    }
    GridQuery q = medidas();
    addClient(q, QStringLiteral("A01"));
    KeyRangeModel model(*m_db);
    ASSERT_TRUE(model.setQuery(q));
    ASSERT_TRUE(model.countRows());
    // Every 5th of the 1500 rows carries A01, so 1500 / 5 = 300.
    EXPECT_EQ(model.rowCount(), 300);
}

TEST_P(GridModelTest, TheKeyedSeekStandsOnTheRowAndPutsTheSetsIndexBack) {
    // Takes the last A01 row whose two key columns are both set, so all three seek keys are
    // non-null.
    const qint64 id = m_db->scalar(QStringLiteral("SELECT rowid FROM Medidas WHERE Cliente='A01' "
                                                  "AND Data IS NOT NULL AND Codigo IS NOT NULL "
                                                  "ORDER BY rowid DESC LIMIT 1"))
                          .toLongLong();
    const QVariant data =
        m_db->scalar(QStringLiteral("SELECT Data FROM Medidas WHERE rowid=?"), {id});
    const QVariant codigo =
        m_db->scalar(QStringLiteral("SELECT Codigo FROM Medidas WHERE rowid=?"), {id});
    const double vr =
        m_db->scalar(QStringLiteral("SELECT Vr FROM Medidas WHERE rowid=?"), {id}).toDouble();
    auto rs = m_db->openTable(QStringLiteral("Medidas"));
    ASSERT_TRUE(rs && rs->setIndex(QStringLiteral("Ordem2")));
    // The client key is given in lower case while A01 is stored; the seek is expected to find the
    // row anyway and to leave Ordem2 as the index afterwards.
    ASSERT_TRUE(SeekChave(*rs, QStringLiteral("Ordem1"), {QStringLiteral("a01"), data, codigo}));
    EXPECT_EQ(rs->index(), QStringLiteral("Ordem2"));
    EXPECT_FLOAT_EQ(float(rs->value(QStringLiteral("Vr")).toDouble()), float(vr));

    // A failed seek also puts back the index that was set before it.
    EXPECT_FALSE(SeekChave(*rs, QStringLiteral("Ordem1"), {QStringLiteral("ZZZ"), data, codigo}));
    EXPECT_EQ(rs->index(), QStringLiteral("Ordem2"));
    auto empty = m_db->openTable(QStringLiteral("CH"));
    // The CH table holds no rows here, so the seek finds nothing.
    EXPECT_FALSE(SeekChave(*empty, QStringLiteral("Ordem2"), {data}));
}

} // namespace
