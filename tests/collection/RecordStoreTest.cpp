/*
 * Runs RecordStore against a new instrument database on each of the two backends. The tests cover
 * the single positions row in [Reg~Pos], and storing batches into Medidas, CH and med_consumos
 * with rows already present skipped. A batch that fails leaves neither records nor position
 * behind. The run workflow is also covered: unassigned rows are split into runs and marked with
 * temporary client codes, unmarked when the dialog is cancelled, then assigned or discarded.
 * Location texts wait in Coletas until their runs are assigned.
 */
#include "collection/RecordStore.h"
#include "collection/CollectionTestSupport.h"
#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"
#include "support/ServerDatabase.h"

#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

// Each test gets its own database file in a temporary directory that the fixture owns, so no rows
// leak between tests.
class RecordStoreCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        // The backend has to be chosen before the database is created, or the file would be made
        // on the wrong engine.
        QV_SELECT_BACKEND();
        const QString path = m_dir.file(QStringLiteral("QV7450R123.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db) << qPrintable(qv::db::lastError().description);
    }

    // Returns the first column of the first row, for the COUNT(*) queries.
    qint64 count(const QString& sql, const QVariantList& params = {}) {
        return m_db->scalar(sql, params).toLongLong();
    }

    QVariant value(const QString& sql, const QVariantList& params = {}) {
        return m_db->scalar(sql, params);
    }

    // Builds a record by encoding a raw short-layout binary record and decoding it again, so the
    // stored values pass through the real decoder. The voltage is given in 64ths: 14112 / 64 =
    // 220.5, which the Vr check expects.
    static CollectedRecord nativeRecord(const QDateTime& when, int code, int volt64) {
        NativeBinaryRaw raw;
        const QByteArray d = recordDateBytes(when);
        for (int i = 0; i < 6; ++i) {
            raw.date[i] = static_cast<quint8>(d[i]);
        }
        raw.code = static_cast<quint8>(code);
        raw.volt = {static_cast<quint16>(volt64), 0, 0};
        raw.pf = {0xFF00, 0, 0};
        raw.harmC[0] = {7, 4, 2, 1};
        return decodeNativeBinary(encodeNativeBinary(raw, NativeBinaryLayout::Short),
                                  NativeBinaryLayout::Short);
    }

    qvtest::TempDir m_dir;
    std::unique_ptr<qv::db::Database> m_db;
};

const QDateTime kT0(QDate(2026, 6, 15), QTime(10, 0));

using RecordStoreTest = qvtest::OnBothBackends<RecordStoreCase>;
// Every TEST_P below runs once per backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(RecordStoreTest, PositionsRowIsCreatedAndReadBack) {
    RecordStore store(*m_db);
    RegPos pos;
    // On an empty database, loading creates the single positions row. Its points start at −1, its
    // dates at neverCollected(), and grandMDt starts invalid.
    ASSERT_TRUE(store.loadPositions(pos));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM [Reg~Pos]")), 1);
    EXPECT_EQ(pos.grand.lastRead.position, -1);
    EXPECT_EQ(pos.ch.newest.position, -1);
    EXPECT_EQ(pos.ocorre.lastReadDate, neverCollected());
    EXPECT_FALSE(pos.grandMDt.isValid());

    StoredPosition g{{2, 120}, kT0, {3, 7}, kT0.addSecs(60)};
    // An empty batch with only position fields writes the positions. The last argument of
    // positionFields becomes grandMDt.
    ASSERT_TRUE(store.store({}, RecordStore::positionFields(ModbusArea::Grand, g, kT0)));
    RegPos back;
    ASSERT_TRUE(store.loadPositions(back));
    EXPECT_EQ(back.grand.lastRead, (AreaPoint{2, 120}));
    EXPECT_EQ(back.grand.newest, (AreaPoint{3, 7}));
    EXPECT_EQ(back.grand.lastReadDate, kT0);
    EXPECT_EQ(back.grand.newestDate, kT0.addSecs(60));
    EXPECT_EQ(back.grandMDt, kT0);
    // The other areas are untouched.
    EXPECT_EQ(back.ocorre.lastRead.position, -1);
    // Storing positions updates the existing row rather than adding one.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM [Reg~Pos]")), 1);
}

TEST_P(RecordStoreTest, RecordsAreStoredOnceWithTheirValues) {
    RecordStore store(*m_db);
    RegPos pos;
    ASSERT_TRUE(store.loadPositions(pos));
    // Codes 26 and 1 at the same date both land in Medidas, which gives three rows, while CH gets
    // two.
    const QList<CollectedRecord> batch{nativeRecord(kT0, 1, 14112),
                                       nativeRecord(kT0.addSecs(600), 26, 8128),
                                       nativeRecord(kT0.addSecs(600), 1, 8128)};
    StoreCounts counts;
    ASSERT_TRUE(store.store(batch, {}, QStringLiteral("A00"), &counts));
    EXPECT_EQ(counts.stored, 3);
    EXPECT_EQ(counts.skipped, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 3);
    // One CH row per date.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 2);
    EXPECT_FLOAT_EQ(
        value(QStringLiteral("SELECT Vr FROM Medidas WHERE Data=? AND Codigo='01'"), {kT0})
            .toFloat(),
        220.5f);
    EXPECT_FLOAT_EQ(value(QStringLiteral("SELECT FPr FROM Medidas WHERE Data=?"), {kT0}).toFloat(),
                    0.25f);
    EXPECT_EQ(value(QStringLiteral("SELECT Cliente FROM Medidas WHERE Data=?"), {kT0}).toString(),
              QStringLiteral("A00"));
    EXPECT_EQ(value(QStringLiteral("SELECT Modo FROM Medidas WHERE Data=?"), {kT0}).toInt(), 1);
    EXPECT_FLOAT_EQ(value(QStringLiteral("SELECT CHC_TR FROM CH WHERE Data=?"), {kT0}).toFloat(),
                    3.5f);

    // Reading the same records again adds nothing.
    StoreCounts again;
    ASSERT_TRUE(store.store(batch, {}, QStringLiteral("A00"), &again));
    EXPECT_EQ(again.stored, 0);
    // A batch that was already stored is not an error. Every record counts as skipped.
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 2);
}

TEST_P(RecordStoreTest, AFailedBatchLeavesNeitherRecordsNorPosition) {
    RecordStore store(*m_db);
    RegPos pos;
    ASSERT_TRUE(store.loadPositions(pos));
    CollectedRecord broken = nativeRecord(kT0.addSecs(1200), 1, 100);
    broken.values << std::pair{QStringLiteral("NoSuchField"), QVariant(1)};
    const StoredPosition g{{0, 3}, kT0.addSecs(1200), {0, 3}, kT0.addSecs(1200)};
    // The two good records come before the broken one with an unknown column. The failure still
    // removes them and the position change, and it closes the transaction and leaves an error
    // number.
    EXPECT_FALSE(
        store.store({nativeRecord(kT0, 1, 100), nativeRecord(kT0.addSecs(600), 1, 100), broken},
                    RecordStore::positionFields(ModbusArea::Grand, g, kT0)));
    EXPECT_NE(qv::db::lastError().number, 0);
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 0);
    RegPos back;
    ASSERT_TRUE(store.loadPositions(back));
    EXPECT_EQ(back.grand.lastRead.position, -1);
    EXPECT_FALSE(back.grandMDt.isValid());
}

TEST_P(RecordStoreTest, BlankAndUndatedRecordsAreIgnored) {
    RecordStore store(*m_db);
    CollectedRecord empty;
    empty.kind = CollectedRecord::Kind::Empty;
    CollectedRecord undated = nativeRecord(kT0, 1, 100);
    undated.data = QDateTime();
    StoreCounts counts;
    ASSERT_TRUE(store.store({empty, undated}, {}, QStringLiteral("A00"), &counts));
    // Empty records and records without a date count as neither stored nor skipped.
    EXPECT_EQ(counts.stored + counts.skipped, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 0);
}

// Gives n samples of one cycle around 2048: a fundamental of amplitude 1000 plus a third harmonic
// of 1000 × third. The ratio `third` then shows up as a percentage, so 0.05 gives 5.
QList<quint16> sine(int n, double third) {
    QList<quint16> s;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        s << static_cast<quint16>(
            std::lround(2048 + 1000 * std::sin(a) + 1000 * third * std::sin(3 * a)));
    }
    return s;
}

TEST_P(RecordStoreTest, SixWaveformsOfOneTimeStampFillOneChRow) {
    RecordStore store(*m_db);
    QList<CollectedRecord> batch;
    const QByteArray d = recordDateBytes(kT0);
    double third = 0.05;
    // The phases get third-harmonic ratios 0.05 through 0.30 in turn. R (0.05) gives CHV_3R ≈ 5, r
    // (0.10) gives CHC_3R ≈ 10, and t (0.30) gives CHC_3T ≈ 30. Upper-case phases fill the voltage
    // columns and lower-case ones the current columns, and the fundamental reads 100.
    for (const char phase : {'R', 'r', 'S', 's', 'T', 't'}) {
        HarmonicRaw raw;
        for (int i = 0; i < 6; ++i) {
            raw.date[i] = static_cast<quint8>(d[i]);
        }
        raw.phase = phase;
        raw.samples = sine(64, third);
        third += 0.05;
        batch << decodeHarmonicRecord(encodeHarmonic(raw), 64);
    }
    StoreCounts counts;
    ASSERT_TRUE(store.store(batch, {}, QStringLiteral("A00"), &counts));
    EXPECT_EQ(counts.stored, 6);
    // The six waveforms share one date, so they merge into a single CH row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 1);
    EXPECT_NEAR(value(QStringLiteral("SELECT CHV_3R FROM CH")).toFloat(), 5.0f, 0.3f);
    EXPECT_NEAR(value(QStringLiteral("SELECT CHC_3R FROM CH")).toFloat(), 10.0f, 0.3f);
    EXPECT_NEAR(value(QStringLiteral("SELECT CHC_3T FROM CH")).toFloat(), 30.0f, 0.5f);
    EXPECT_FLOAT_EQ(value(QStringLiteral("SELECT CHV_1S FROM CH")).toFloat(), 100.0f);

    // The same waveforms again change nothing and count as present.
    StoreCounts again;
    ASSERT_TRUE(store.store(batch, {}, QStringLiteral("A00"), &again));
    EXPECT_EQ(again.stored, 0);
    EXPECT_EQ(again.skipped, 6);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 1);
}

TEST_P(RecordStoreTest, ConsumptionRecordsGoToTheirTable) {
    RecordStore store(*m_db);
    ConsumptionRaw raw;
    raw.date = {1, 7, 26, 0, 15, 0};
    raw.at = 74565;
    raw.tc = 50;
    raw.tp = 2;
    ModbusRecordContext c;
    c.ref = QStringLiteral("QV7450R");
    const CollectedRecord r = decodeModbusRecord(encodeConsumption(raw), ModbusArea::Grand, c);
    // The same consumption record twice in one batch gives one row, in med_consumos only, with
    // code "72".
    ASSERT_TRUE(store.store({r, r}, {}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM med_consumos")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 0);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT Consumo_at FROM med_consumos")).toDouble(),
                     74565.0);
    EXPECT_EQ(value(QStringLiteral("SELECT Codigo FROM med_consumos")).toString(),
              QStringLiteral("72"));
}

TEST_P(RecordStoreTest, FixedInstrumentRecordsLoseTheUnassignedCode) {
    RecordStore store(*m_db);
    ASSERT_TRUE(store.store({nativeRecord(kT0, 1, 100)}, {}, QStringLiteral("001")));
    // The second record is stored without a client code, so it is left unassigned. Assigning to a
    // fixed instrument gives it, and its CH row, the empty client, while the "001" row stays as it
    // is.
    ASSERT_TRUE(store.store({nativeRecord(kT0.addSecs(600), 1, 100)}, {}));
    ASSERT_TRUE(store.assignToFixedInstrument());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente=''")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='001'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH WHERE Cliente=''")), 1);
}

TEST_P(RecordStoreTest, RunsAreMarkedAssignedOrDiscarded) {
    RecordStore store(*m_db);
    QList<CollectedRecord> batch;
    const int codes[] = {1, 1, 26, 1, 1};
    for (int i = 0; i < 5; ++i) {
        batch << nativeRecord(kT0.addSecs(600 * i), codes[i], 100 + i);
    }
    ASSERT_TRUE(store.store(batch, {}));
    QList<RunRow> rows;
    ASSERT_TRUE(store.unassignedRows(rows));
    ASSERT_EQ(rows.size(), 5);
    // The "26" record starts a new run, so the five rows split into the first two and the last
    // three.
    const RunSplit split = splitNative(rows);
    ASSERT_EQ(split.runs.size(), 2);
    ASSERT_TRUE(store.markRuns(rows, split));
    // Marking gives each run its own temporary code, in both tables: A01 on the first run's two
    // rows and B01 on the second run's three.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='B01'")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH WHERE Cliente='A01'")), 2);

    // Cancelling the dialog puts everything back, unassigned.
    ASSERT_TRUE(store.unmarkRuns());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='A00'")), 5);
    // Marking alone writes nothing to Coletas, and unmarking returns every row to A00.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas")), 0);

    // Confirmed: the first run to client 001, the second discarded.
    ASSERT_TRUE(store.markRuns(rows, split));
    qv::collection::Run first = split.runs[0];
    first.location = QStringLiteral("Sala 1");
    ASSERT_TRUE(
        store.assignRuns({{first, QStringLiteral("001")}, {split.runs[1], QStringLiteral("***")}}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='001'")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CH")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='001' AND "
                                   "Local='Sala 1' AND Data=? AND Data2=? AND Ligacao=' '"),
                    {kT0, kT0.addSecs(600)}),
              1);
}

// Rows of a portable analyzer's collection: a run opened by "26" with a
// location record, closed by "27", and a second run without a location.
QList<CollectedRecord> runRecords() {
    // Only the date, the code and, for code 54, the location are set. The dates are 600 s apart,
    // so index i is at kT0 + 600·i.
    QList<CollectedRecord> out;
    const int codes[] = {26, 1, 54, 1, 27, 26, 1, 1};
    for (int i = 0; i < 8; ++i) {
        CollectedRecord r;
        r.data = kT0.addSecs(600 * i);
        r.codigo = recordCode(codes[i]);
        if (codes[i] == 54) {
            r.location = QStringLiteral("Loja 3");
        }
        out << r;
    }
    return out;
}

TEST_P(RecordStoreTest, LocationTextsWaitInColetasUntilTheirRunsAreAssigned) {
    ASSERT_TRUE(RecordStore(*m_db).store(runRecords(), {}));
    // Reads the unassigned rows, splits them on "26" opening and "27" closing, then fills each
    // run's location from the database.
    const auto split = [this](RecordStore& store) {
        QList<RunRow> rows;
        EXPECT_TRUE(store.unassignedRows(rows));
        RunSplit s = splitModbus(rows, QStringLiteral("26"), QStringLiteral("27"));
        EXPECT_TRUE(store.recallLocations(s.runs));
        return std::pair{rows, s};
    };

    // A later collection reads nothing new: the location record's text comes
    // from the database, not from this collection's reading.
    RecordStore later(*m_db);
    auto [rows, first] = split(later);
    ASSERT_EQ(first.runs.size(), 2);
    EXPECT_EQ(first.runs[0].location, QStringLiteral("Loja 3"));
    EXPECT_EQ(first.runs[1].location, QString());

    // The dialog is cancelled after a location was typed for the second run.
    QList<qv::collection::Run> edited = first.runs;
    edited[1].location = QStringLiteral("Obra 9");
    ASSERT_TRUE(later.markRuns(rows, first));
    ASSERT_TRUE(later.unmarkRuns());
    // After cancelling, the typed locations are saved to Coletas under the waiting client code, so
    // the next split recalls them.
    ASSERT_TRUE(later.keepLocations(edited));
    auto [rows2, second] = split(later);
    ASSERT_EQ(second.runs.size(), 2);
    EXPECT_EQ(second.runs[0].location, QStringLiteral("Loja 3"));
    EXPECT_EQ(second.runs[1].location, QStringLiteral("Obra 9"));
    // Kept again (a second cancel): replaced, not doubled.
    ASSERT_TRUE(later.keepLocations(second.runs));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='A00'")), 2);

    // Confirmed with the first run assigned and the second left without a
    // client: the periods are written, the location texts leave Coletas but
    // for the run still waiting.
    ASSERT_TRUE(later.markRuns(rows2, second));
    ASSERT_TRUE(later.assignRuns(
        {{second.runs[0], QStringLiteral("001")}, {second.runs[1], second.runs[1].code}}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='001' AND "
                                   "Local='Loja 3' AND Data=?"),
                    {kT0}),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente>='A00'")), 1);
    auto [rows3, third] = split(later);
    ASSERT_EQ(third.runs.size(), 1);
    EXPECT_EQ(third.runs[0].location, QStringLiteral("Obra 9"));

    // A fixed instrument has no runs: nothing of the kind is left.
    ASSERT_TRUE(later.assignToFixedInstrument());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente>='A00'")), 0);
}

} // namespace
