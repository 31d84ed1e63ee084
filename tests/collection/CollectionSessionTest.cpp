// One instrument's whole collection (preparation, clock, reading, end of the
// collection, erase) against simulated instruments over a pseudo-terminal:
// every stored row is compared with the record the simulator's seed gives.
#include "collection/CollectionSession.h"
#include "collection/CollectionTestSupport.h"
#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"
#include "collection/RecordStore.h"
#include "comm/CommFixture.h"
#include "comm/CommState.h"
#include "comm/DeviceClock.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "sim/FaultSet.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"
#include "support/ScriptedMessages.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <tuple>

#include <functional>

namespace {

using namespace qv::collection;
using qvsim::RecordMemory;

// Records every host callback so the tests can inspect them. Without a `cancel` hook the
// collection is never cancelled, and without a `specify` hook every run specification is answered
// `Deferred`.
class TestHost : public CollectionHost {
public:
    void statusLine(const QString& text) override { statuses << text; }
    void progress(int done, int total) override { progressCalls << std::pair{done, total}; }
    qv::StatusPanels* panels() override { return &recording; }
    void log(const QString& text) override { logs << text; }
    bool cancelRequested() override { return cancel && cancel(); }
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override {
        ++specifyCalls;
        // `offered` is copied before `specify` edits the runs, so it keeps the runs as the
        // collection proposed them; the tests compare its size with the runs assigned.
        offered = runs;
        return specify ? specify(runs) : SpecificationAnswer::Deferred;
    }

    QStringList statuses;
    QStringList logs;
    std::function<bool()> cancel;
    std::function<SpecificationAnswer(QList<RunSpecification>&)> specify;
    QList<RunSpecification> offered;
    QList<std::pair<int, int>> progressCalls;
    int specifyCalls = 0;
    // The native test looks for the record-count status line in this panel history.
    qvtest::RecordingPanels recording;
};

// A data folder with the main database (catalogue rows installed), one line
// of simulated instruments and their registry rows.
class SessionTest : public qvtest::CommFixture {
protected:
    // The pseudo-terminal endpoint is opened here, before any test builds a line on it. The main
    // database is created in the data folder that the program state points to.
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        qv::dbfiles::resetDbFilesState();
        m_data = qv::state().dataPath;
        ASSERT_TRUE(qv::dbfiles::writeRecordedVersion(m_data, qv::dbfiles::programVersionText()));
        ASSERT_TRUE(qv::dbfiles::AsseguraBanco(m_main, m_data + QStringLiteral("TENORIX.MDB"),
                                               qv::shareFile(QStringLiteral("schema/TENORIX.DEF")),
                                               m_data));
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
    }
    // Channels are closed first, then the simulated line and the main database are released, and
    // the comm fixture is torn down last, in reverse order of setup.
    void TearDown() override {
        qv::closeChannels();
        m_line.reset();
        m_main.reset();
        CommFixture::TearDown();
    }

    // Builds one simulated line of the given protocol on the endpoint; baud 0 is the default, and
    // `selectionRequired` is off for every line these tests build.
    void makeLine(bool modbus, int baud = 0) {
        qvsim::LineSettings line = qvtest::testLineSettings(
            modbus ? qvsim::LineSettings::Protocol::Modbus : qvsim::LineSettings::Protocol::Native);
        line.baud = baud;
        line.selectionRequired = false;
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), modbus ? 2 : 1));
    }

    // Registers the instrument, creates its database and reads its entry back.
    InstrumentEntry registerInstrument(const QString& ref, const QString& serie, bool modbus,
                                       int address = 1) {
        // `EXPECT` is used instead of `ASSERT` because fatal assertions cannot be used in a
        // function that returns a value; a failure still lets the caller go on with whatever entry
        // was read.
        EXPECT_TRUE(m_main->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Protocolo, "
                           "ender, Meio, Taxa) VALUES (?, ?, ?, ?, "
                           "'S', 9)"),
            {ref, serie, modbus ? QStringLiteral("M") : QStringLiteral("S"), address}));
        EXPECT_NE(qvtest::newInstrumentDb(instrumentDbPath(m_data, ref, serie)), nullptr);
        InstrumentEntry e;
        QString why;
        EXPECT_TRUE(loadInstrument(*m_main, ref, serie, &e, &why)) << qPrintable(why);
        return e;
    }

    // Wraps one collection with pauses of 1 ms so the tests run quickly; the commit interval comes
    // from `m_commitMs`, so a test can raise it before collecting.
    CollectionSummary collect(const InstrumentEntry& e, const QString& firmware,
                              CollectMode mode = CollectMode::Automatic) {
        CollectionRequest r;
        r.instrument = e;
        r.firmware = firmware;
        r.mode = mode;
        r.dataPath = m_data;
        r.mainDb = m_main.get();
        r.commitIntervalMs = m_commitMs;
        r.timing.native = {1, 1, 5};
        r.timing.eraseFirstPauseMs = 1;
        r.timing.eraseSecondPauseMs = 1;
        if (e.hasClock) {
            qv::LeRelogio(nullptr, e.protocol, e.ref, e.address);
        }
        return collectInstrument(r, m_host);
    }

    std::unique_ptr<qv::db::Database> openDb(const InstrumentEntry& e) {
        return qv::db::Engine::open(instrumentDbPath(m_data, e.ref, e.serie), false);
    }

    // Returns the first column of the query's result as a 64-bit count.
    static qint64 count(qv::db::Database& db, const QString& sql, const QVariantList& p = {}) {
        return db.scalar(sql, p).toLongLong();
    }

    // Every expected row is stored once, with its values, and nothing else is
    // in `table`.
    static void expectExactly(qv::db::Database& db, const QList<qvtest::ExpectedRow>& expected,
                              const QString& table = QStringLiteral("Medidas")) {
        qvtest::expectRowsStored(db, expected, table);
    }

    QString m_data;
    qv::dbfiles::DbHandle m_main;
    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    TestHost m_host;
    // Commit after every request, so a cut shows exactly where it fell.
    int m_commitMs = 0;
};

// ---------------------------------------------------------------- ModBus

class ModbusSessionCase : public SessionTest {
protected:
    // The ModBus meter is named "m" at address 7 and registered at that same address. Holding
    // register 2 is set to `kProbeWord`, and the record memory is built over the meter from the
    // given settings.
    void makeMeter(const QString& ref, const QString& firmware, const QString& serie,
                   const qvsim::RecordSettings& s, int baud = 0) {
        makeLine(true, baud);
        m_meter = std::make_unique<qvsim::ModbusInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("m"), ref, firmware, serie, 7});
        m_line->addInstrument(m_meter.get());
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 2, kProbeWord);
        m_settings = s;
        m_memory = std::make_unique<qvsim::ModbusRecordMemory>(*m_meter, s);
        m_entry = registerInstrument(ref, serie, true, 7);
        m_firmware = firmware;
    }

    // What the instrument holds now, from the values the simulator generated:
    // nominal voltage 220 (register 1), ratio 1 (register 17), a probe word
    // beyond the probe table, so the range is the word itself.
    void expectHeldStored() {
        // Expected rows are regenerated from the simulator memory as it is now, so after records
        // are added this checks the old and new ones together, in both `Medidas` and
        // `med_consumos`.
        qvtest::ModbusScaling scaling;
        scaling.probeRange = kProbeWord;
        const qvtest::ModbusRows want = qvtest::modbusRows(*m_memory, scaling);
        auto db = openDb(m_entry);
        ASSERT_TRUE(db);
        expectExactly(*db, want.medidas);
        expectExactly(*db, want.consumos, QStringLiteral("med_consumos"));
    }

    static constexpr int kProbeWord = 1000;
    std::unique_ptr<qvsim::ModbusInstrument> m_meter;
    std::unique_ptr<qvsim::ModbusRecordMemory> m_memory;
    qvsim::RecordSettings m_settings;
    InstrumentEntry m_entry;
    QString m_firmware;
};

// Seed 45, 60 records starting 1 March 2026, a consumption row every 7 records, 6 occurrences and
// 12 waveforms.
qvsim::RecordSettings fixedMeterRecords() {
    qvsim::RecordSettings s;
    s.plan.seed = 45;
    s.plan.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    s.records = 60;
    s.consumptionEvery = 7;
    s.occurrences = 6;
    s.harmonics = 12;
    return s;
}

using ModbusSessionTest = qvtest::OnBothBackends<ModbusSessionCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ModbusSessionTest, qvtest::bothBackends(), qvtest::backendName);

// The first collection stores 60 + 6 + 12 = 78, a second finds nothing new, and after 9 records
// and 2 occurrences are added a third stores exactly 9 + 2 = 11.
TEST_P(ModbusSessionTest, FixedInstrumentStoresItsRecordsOnceThenOnlyWhatIsNew) {
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("074501"),
              fixedMeterRecords());
    ASSERT_FALSE(m_entry.portable);
    CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_FALSE(s.erased);
    EXPECT_EQ(s.stored, 60 + 6 + 12); // waveforms count one each
    expectHeldStored();
    {
        auto db = openDb(m_entry);
        // Fixed instruments' records belong to no client.
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente<>''")), 0);
        // `CH` holds 2 rows for this memory, both without a client.
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM CH WHERE Cliente=''")), 2);
    }
    // `Equip.Ligacao` is the connection letter of the last record.
    EXPECT_FALSE(
        m_main->scalar(QStringLiteral("SELECT Ligacao FROM Equip WHERE Ref='QV7450R'")).isNull());

    // Nothing was added, so the collection must start after what it already stored and store 0.
    s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.stored, 0);

    m_memory->add(RecordMemory::Area::Records, 9);
    m_memory->add(RecordMemory::Area::Occurrences, 2);
    s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.stored, 11);
    expectHeldStored();
}

// The line is cut after each listed number of record answers, then the collection is run again
// without faults; the database must end up holding each record exactly once.
TEST_P(ModbusSessionTest, ACollectionCutAnywhereAndRunAgainStoresEveryRecordOnce) {
    qvsim::RecordSettings s = fixedMeterRecords();
    s.records = 45; // 3 banks of 20: the reading wraps
    s.banks = 3;
    s.grandQR = 20;
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("074502"), s);
    const QString path = instrumentDbPath(m_data, m_entry.ref, m_entry.serie);
    // The line dies after N answers carrying records (7 quantity blocks, 6
    // occurrences, 12 waveforms), from an empty database each time.
    for (const int cut : {0, 1, 2, 3, 5, 6, 7, 8, 10, 12, 13, 16, 19, 22, 24}) {
        // The database is removed and recreated, so each cut starts from an empty one.
        ASSERT_TRUE(qv::db::Engine::remove(path));
        ASSERT_NE(qvtest::newInstrumentDb(path), nullptr);
        m_meter->setFaults(*qvsim::FaultSet::parse(QStringLiteral("cut:%1").arg(cut)));
        CollectionSummary r = collect(m_entry, m_firmware);
        EXPECT_FALSE(r.ok) << cut;
        EXPECT_TRUE(r.commError) << cut;
        m_meter->setFaults({});
        r = collect(m_entry, m_firmware);
        ASSERT_TRUE(r.ok) << cut << qPrintable(r.message);
        expectHeldStored();
        auto db = openDb(m_entry);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM CH")), 2) << cut;
        // Stops at the first cut that left a failure, naming that cut, instead of repeating the
        // same failure for every later cut.
        if (HasFailure()) {
            FAIL() << "cut after " << cut << " answers";
        }
    }

    // Cut after cut, with records written in between (the memory holds 60):
    // still each once.
    for (const int cut : {2, 3, 1, 4}) {
        // Four rounds of 3 records take the memory from 45 to 57, still within its 60, so no
        // record is overwritten before it is read.
        m_memory->add(RecordMemory::Area::Records, 3);
        m_meter->setFaults(*qvsim::FaultSet::parse(QStringLiteral("cut:%1").arg(cut)));
        // The summary of a cut run is not checked; only the final clean collection must leave
        // every held record stored.
        collect(m_entry, m_firmware);
        m_meter->setFaults({});
    }
    const CollectionSummary r = collect(m_entry, m_firmware);
    ASSERT_TRUE(r.ok) << qPrintable(r.message);
    expectHeldStored();
}

// Five banks of 2000 hold exactly the 10000 records. The line runs at 2,000,000 baud, and commits
// every 2000 ms instead of after every request, to keep the run short.
TEST_P(ModbusSessionTest, TenThousandRecordsAreStoredRowByRow) {
    qvsim::RecordSettings s;
    s.plan.seed = 10000;
    s.plan.start = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    s.plan.intervalSeconds = 300;
    s.records = 10000;
    s.banks = 5;
    s.grandQR = 2000;
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("010000"), s,
              2000000);
    m_commitMs = 2000;
    const CollectionSummary r = collect(m_entry, m_firmware);
    ASSERT_TRUE(r.ok) << qPrintable(r.message);
    EXPECT_EQ(r.stored, 10000);
    expectHeldStored();
}

// 40 records and 8 occurrences, which the portable tests see as 48 rows in `Medidas`.
qvsim::RecordSettings portableRecords() {
    qvsim::RecordSettings s;
    s.plan.seed = 76;
    s.plan.start = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
    s.records = 40;
    s.occurrences = 8; // 26 27 30 31: two runs opened and closed
    return s;
}

// Every offered run is given client "001" and location "Sala 2" and confirmed; the instrument is
// then erased, so its record area holds none.
TEST_P(ModbusSessionTest, PortableRunsAreSpecifiedAssignedAndThenTheInstrumentErased) {
    makeMeter(QStringLiteral("QV7600R"), QStringLiteral("4.00"), QStringLiteral("076001"),
              portableRecords());
    ASSERT_TRUE(m_entry.portable);
    m_host.specify = [](QList<RunSpecification>& runs) {
        for (RunSpecification& r : runs) {
            r.client = QStringLiteral("001");
            r.run.location = QStringLiteral("Sala 2");
        }
        return SpecificationAnswer::Confirmed;
    };
    CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    ASSERT_GE(m_host.offered.size(), 1);
    EXPECT_EQ(s.runsAssigned, m_host.offered.size());
    EXPECT_TRUE(s.erased);
    EXPECT_EQ(m_memory->count(RecordMemory::Area::Records).held, 0);
    auto db = openDb(m_entry);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='001' AND "
                                        "Local='Sala 2'")),
              m_host.offered.size());
    // Every run's records went to the client; rows outside every run wait
    // unassigned, none was deleted.
    const qint64 assigned =
        count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='001'"));
    EXPECT_GT(assigned, 0);
    // 40 records + 8 occurrences = 48 rows, each either assigned to "001" or left with "A00".
    EXPECT_EQ(assigned + count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE "
                                                   "Cliente='A00'")),
              48);
    // Inside each run's span, every row apart from those with `Codigo` '54' must belong to the
    // client.
    for (const RunSpecification& spec : m_host.offered) {
        EXPECT_EQ(count(*db,
                        QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Data BETWEEN ? AND ? "
                                       "AND Cliente<>'001' AND Codigo<>'54'"),
                        {spec.run.start, spec.run.end}),
                  0);
    }
    // The database is closed before the next collection opens it again.
    db.reset();

    // After the erase the memory starts over: the next collection reads only
    // the new records, from the start of the areas.
    m_memory->add(RecordMemory::Area::Records, 5);
    // With no hook the new records' runs are deferred; the 5 stored with none skipped show that
    // reading started over at the beginning of the areas.
    m_host.specify = nullptr;
    s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.stored, 5);
    EXPECT_EQ(s.skipped, 0);
}

// In manual mode a cancelled specification shows text 1740, leaves every row with "A00" and no
// `Coletas` row, and skips the erase, so the instrument keeps all 40 records.
TEST_P(ModbusSessionTest, ACancelledSpecificationKeepsTheRecordsForTheNextOne) {
    makeMeter(QStringLiteral("QV7600R"), QStringLiteral("4.00"), QStringLiteral("076002"),
              portableRecords());
    qvtest::ScriptedMessages messages;
    messages.expect(qv::Texto(1740));
    m_host.specify = [](QList<RunSpecification>&) { return SpecificationAnswer::Cancelled; };
    CollectionSummary s = collect(m_entry, m_firmware, CollectMode::Manual);
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_TRUE(s.assignmentPending);
    EXPECT_FALSE(s.erased);
    EXPECT_TRUE(messages.allShown());
    EXPECT_EQ(m_memory->count(RecordMemory::Area::Records).held, 40);
    const int runs = static_cast<int>(m_host.offered.size());
    ASSERT_GE(runs, 1);
    {
        auto db = openDb(m_entry);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente<>'A00'")),
                  0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM CH WHERE Cliente<>'A00'")), 0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Coletas")), 0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 48);
    }

    // Nothing new on the instrument: the next dialog offers the same runs,
    // and this time they are assigned; the manual erase question says no.
    messages.expect(qv::Texto(1620), qv::MsgAnswer::No);
    m_host.specify = [](QList<RunSpecification>& runs) {
        for (RunSpecification& r : runs) {
            r.client = QStringLiteral("002");
            r.run.location = QStringLiteral("Obra");
        }
        return SpecificationAnswer::Confirmed;
    };
    s = collect(m_entry, m_firmware, CollectMode::Manual);
    ASSERT_TRUE(s.ok);
    // Nothing new is read, yet the same number of runs is offered, because they are rebuilt from
    // the rows still unassigned in the database.
    EXPECT_EQ(s.stored, 0);
    EXPECT_EQ(m_host.offered.size(), runs);
    EXPECT_EQ(s.runsAssigned, runs);
    EXPECT_FALSE(s.erased);
    EXPECT_TRUE(messages.allShown());
    auto db = openDb(m_entry);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='002'")), runs);
}

// With no hook the runs are deferred. The test then marks runs by hand, as a specification broken
// off half-way would leave them: `splitModbus` splits on codes "26" and "27", and `markRuns` gives
// the rows a client above "A00".
TEST_P(ModbusSessionTest, DeferredRecordsStayUnassignedAndAnInterruptedSpecificationLosesNone) {
    makeMeter(QStringLiteral("QV7600R"), QStringLiteral("4.00"), QStringLiteral("076003"),
              portableRecords());
    CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.assignmentPending);
    // Automatic mode erases once the records are stored, even unassigned.
    EXPECT_TRUE(s.erased);
    {
        // A specification broken off half-way (runs marked, process gone).
        auto db = openDb(m_entry);
        RecordStore store(*db);
        QList<RunRow> rows;
        ASSERT_TRUE(store.unassignedRows(rows));
        ASSERT_EQ(rows.size(), 48);
        ASSERT_TRUE(
            store.markRuns(rows, splitModbus(rows, QStringLiteral("26"), QStringLiteral("27"))));
        EXPECT_GT(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente>'A00'")),
                  0);
    }
    // After 3 new records, all 48 + 3 = 51 rows must be back with "A00", so the collection returns
    // rows left marked but unassigned to the unassigned client.
    m_memory->add(RecordMemory::Area::Records, 3);
    s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.stored, 3);
    auto db = openDb(m_entry);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='A00'")), 51);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 51);
}

TEST_P(ModbusSessionTest, AutomaticModeSetsAWrongClockWithoutAsking) {
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("074503"),
              fixedMeterRecords());
    // The meter's clock is set 300 s slow; automatic mode must correct it to within 10 s without
    // showing any message.
    m_meter->clock().setOffsetMs(-300 * 1000);
    qvtest::ScriptedMessages messages; // any message fails the test
    const CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.clockSet);
    EXPECT_LE(std::abs(m_meter->clock().offsetMs()), 10000);
    // The clock value kept in the comm state after the collection must also be acceptable against
    // the computer's time.
    EXPECT_TRUE(qv::relogioAceitavel(qv::commState().RelogioEquip, QDateTime::currentDateTime()));
}

// The records fall at −23, −17, −11, −5, +1 and +7 hours from now, so the last two are in the
// future and 4 are stored. Manual mode shows texts 1700 and 1705, while automatic mode only logs
// 1700.
TEST_P(ModbusSessionTest, RecordsDatedInTheFutureAreReportedAndTheClockSet) {
    qvsim::RecordSettings s;
    s.plan.seed = 9;
    s.plan.start = QDateTime::currentDateTime().addSecs(-23 * 3600);
    s.plan.intervalSeconds = 6 * 3600; // the last two lie ahead of the computer
    s.records = 6;
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("074505"), s);
    for (const CollectMode mode : {CollectMode::Manual, CollectMode::Automatic}) {
        qvtest::ScriptedMessages messages;
        if (mode == CollectMode::Manual) {
            messages.expect(qv::Texto(1700)).expect(qv::Texto(1705));
        }
        m_host.logs.clear();
        // From an empty database each time.
        const QString path = instrumentDbPath(m_data, m_entry.ref, m_entry.serie);
        ASSERT_TRUE(qv::db::Engine::remove(path));
        ASSERT_NE(qvtest::newInstrumentDb(path), nullptr);
        const CollectionSummary r = collect(m_entry, m_firmware, mode);
        ASSERT_TRUE(r.ok) << qPrintable(r.message);
        EXPECT_TRUE(r.invalidDates);
        EXPECT_TRUE(r.clockSet);
        EXPECT_TRUE(messages.allShown());
        EXPECT_EQ(m_host.logs.contains(qv::Texto(1700)), mode == CollectMode::Automatic);
        auto db = openDb(m_entry);
        // Only the records dated up to now are stored.
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Data>?"),
                        {QDateTime::currentDateTime().addSecs(90)}),
                  0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 4);
    }
}

// `cancelRequested` returns true from its 13th poll on. The rows written before that must all have
// client "A00" or above, and add up to `stored`; the next uncancelled collection must complete
// them without duplicates.
TEST_P(ModbusSessionTest, CancellingKeepsWhatWasReadAndAssignsNothing) {
    makeMeter(QStringLiteral("QV7450R"), QStringLiteral("1.00"), QStringLiteral("074504"),
              fixedMeterRecords());
    int polls = 0;
    m_host.cancel = [&polls] { return ++polls > 12; };
    CollectionSummary s = collect(m_entry, m_firmware);
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(s.ok);
    {
        auto db = openDb(m_entry);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente<'A00'")),
                  0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")) +
                      count(*db, QStringLiteral("SELECT COUNT(*) FROM med_consumos")) +
                      count(*db, QStringLiteral("SELECT COUNT(*) FROM CH")),
                  s.stored);
    }
    m_host.cancel = nullptr;
    s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok);
    expectHeldStored();
}

// ---------------------------------------------------------------- native

struct NativeCase {
    // `name` is the readable case name, printed by `PrintTo` and used in the generated test names.
    const char* name;
    const char* ref;
    const char* firmware;
    int records;
    int occurrences;
};

void PrintTo(const NativeCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeSessionCase : public SessionTest {
protected:
    // The native instrument is named "n" at address 1, matching `registerInstrument`'s default.
    // The seed is 300 plus the record count (320 for 20 records), and records are 600 s apart.
    void makeNative(const NativeCase& c, const QString& serie) {
        makeLine(false);
        m_instrument = std::make_unique<qvsim::NativeInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("n"), QString::fromLatin1(c.ref),
                                      QString::fromLatin1(c.firmware), serie, 1});
        m_line->addInstrument(m_instrument.get());
        qvsim::RecordSettings s;
        s.plan.seed = 300 + c.records;
        s.plan.start = QDateTime(QDate(2026, 5, 1), QTime(0, 0));
        s.plan.intervalSeconds = 600;
        s.records = c.records;
        s.occurrences = c.occurrences;
        m_memory = std::make_unique<qvsim::NativeRecordMemory>(*m_instrument, s);
        m_entry = registerInstrument(QString::fromLatin1(c.ref), serie, false);
        m_firmware = QString::fromLatin1(c.firmware);
    }

    // The binary records the instrument holds, from the generated values.
    QList<qvtest::ExpectedRow> heldBinary() const {
        return qvtest::nativeBinaryRows(*m_memory).medidas;
    }

    std::unique_ptr<qvsim::NativeInstrument> m_instrument;
    std::unique_ptr<qvsim::NativeRecordMemory> m_memory;
    InstrumentEntry m_entry;
    QString m_firmware;
};

// Every model group on both backends.
class NativeSessionTest
    : public NativeSessionCase,
      public ::testing::WithParamInterface<std::tuple<NativeCase, qvtest::Backend>> {
protected:
    // The backend comes from the second element of the tuple parameter rather than from a
    // parameter of its own.
    qvtest::Backend backend() const override { return std::get<1>(GetParam()); }
};

TEST_P(NativeSessionTest, EachGroupStoresItsRecordsAndErasesWhereItMay) {
    const NativeCase c = std::get<0>(GetParam());
    makeNative(c, QStringLiteral("000777"));
    // Taken before collecting, because the collection may erase the memory these rows are computed
    // from.
    QList<qvtest::ExpectedRow> binary;
    if (m_memory->binary()) {
        binary = heldBinary();
    }
    CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok) << qPrintable(s.message) << qPrintable(log().right(1500));
    // Records plus occurrences, for example 30 + 4 = 34 for "QV7300R" at "3.10".
    EXPECT_EQ(s.stored, c.records + c.occurrences);
    // The window's progress bar and record count follow the transfer.
    ASSERT_FALSE(m_host.progressCalls.isEmpty());
    for (const auto& [done, total] : m_host.progressCalls) {
        EXPECT_GT(total, 0);
        EXPECT_LE(done, total);
    }
    EXPECT_EQ(m_host.progressCalls.last().first, m_host.progressCalls.last().second)
        << "a finished transfer fills the bar";
    // The status panel must have shown text 1610 followed by the record count and ")".
    EXPECT_TRUE(m_host.recording.history.contains(QStringLiteral("stat=") + qv::Texto(1610) +
                                                  QString::number(c.records) + u')'));
    // Automatic mode erases the models with a clock once everything is read.
    EXPECT_EQ(s.erased, m_entry.hasClock);
    // Models with a clock are erased and left holding 0 records; the others keep all of theirs.
    EXPECT_EQ(m_memory->count(RecordMemory::Area::Records).held, m_entry.hasClock ? 0 : c.records);
    auto db = openDb(m_entry);
    ASSERT_TRUE(db);
    // Portable instruments' rows wait under "A00", fixed ones under an empty client.
    const QString client = m_entry.portable ? QStringLiteral("A00") : QString();
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente=?"), {client}),
              c.records + c.occurrences);
    if (m_memory->binary()) {
        expectExactly(*db, binary);
    } else {
        // Text lines come newest first, ten minutes apart; their values are
        // the lines' own.
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT Data FROM "
                                            "Medidas)")),
                  c.records);
        const int group = nativeGroup(m_entry.ref);
        const auto rs =
            db->openReadOnly(QStringLiteral("SELECT * FROM Medidas ORDER BY Data DESC"));
        ASSERT_TRUE(rs && rs->moveFirst());
        for (int k = 0; k < c.records && !rs->isEOF(); ++k) {
            const qvtest::ExpectedRow want = qvtest::textRow(
                group, m_memory->textValues(c.records - 1 - k), m_memory->voltageRatio());
            for (const qvtest::ExpectedField& f : want.fields) {
                EXPECT_TRUE(qvtest::matches(f, rs->value(f.name)))
                    << qPrintable(f.name) << " of line " << k << ": "
                    << qPrintable(rs->value(f.name).toString()) << " stored, "
                    << qPrintable(f.value.toString()) << " generated";
            }
            ASSERT_TRUE(rs->moveNext());
        }
    }
    db.reset();

    const bool textDump = !m_memory->binary();
    // Clock models go to the first branch, unless they are text dumps outside group 2; those, and
    // models without a clock, take the second branch.
    if (m_entry.hasClock && !(textDump && nativeGroup(m_entry.ref) != 2)) {
        // An erase followed by new records: only those are stored.
        m_memory->add(RecordMemory::Area::Records, 5);
        s = collect(m_entry, m_firmware);
        ASSERT_TRUE(s.ok) << qPrintable(s.message);
        EXPECT_EQ(s.stored, 5);
        db = openDb(m_entry);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")),
                  c.records + c.occurrences + 5);
    } else {
        // Dumps dated from the computer's clock: a second collection within
        // ten minutes reads nothing.
        m_memory->add(RecordMemory::Area::Records, 5);
        s = collect(m_entry, m_firmware);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.recordsRead, 0);
    }
}

// Five model cases times two backends give ten tests, named like "group4_QV7300R_File".
INSTANTIATE_TEST_SUITE_P(
    Groups, NativeSessionTest,
    ::testing::Combine(
        ::testing::Values(NativeCase{"group1_QV3100C", "QV3100C", "4.00", 20, 0},
                          NativeCase{"group2_QV7100R", "QV7100R", "2.10", 25, 0},
                          NativeCase{"group3_text_QV7200R", "QV7200R", "2.20", 15, 0},
                          NativeCase{"group3_binary_QV7200R30", "QV7200R30", "3.02", 30, 4},
                          NativeCase{"group4_QV7300R", "QV7300R", "3.10", 30, 4}),
        qvtest::bothBackends()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == qvtest::Backend::File ? "_File" : "_Server");
    });

using NativeCutTest = qvtest::OnBothBackends<NativeSessionCase>;
INSTANTIATE_TEST_SUITE_P(Backends, NativeCutTest, qvtest::bothBackends(), qvtest::backendName);

// Unlike the ModBus cut test, the database is not reset between cuts, so partial transfers pile
// up. The final clean collection must still hold each record once and only then erase.
TEST_P(NativeCutTest, ABinaryTransferCutAnywhereAndRunAgainStoresEveryRecordOnce) {
    makeNative(NativeCase{"g4", "QV7300R", "3.10", 30, 4}, QStringLiteral("000778"));
    const QList<qvtest::ExpectedRow> want = heldBinary();
    for (const int cut : {0, 1, 2, 6, 15, 29, 30, 31, 33}) {
        m_instrument->setFaults(*qvsim::FaultSet::parse(QStringLiteral("cut:%1").arg(cut)));
        const CollectionSummary s = collect(m_entry, m_firmware);
        EXPECT_FALSE(s.ok) << cut;
        EXPECT_FALSE(s.erased) << cut;
        m_instrument->setFaults({});
    }
    const CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_TRUE(s.erased);
    auto db = openDb(m_entry);
    expectExactly(*db, want);
}

// The erase question (title text 1625) is answered No and then Yes. The first run keeps the 10
// records on the instrument, and the second stores nothing twice, so the database holds 10 rows at
// the end.
TEST_P(NativeCutTest, InManualModeTheUserDecidesTheErase) {
    makeNative(NativeCase{"g2", "QV7100R", "2.10", 10, 0}, QStringLiteral("000780"));
    for (const qv::MsgAnswer answer : {qv::MsgAnswer::No, qv::MsgAnswer::Yes}) {
        qvtest::ScriptedMessages messages;
        messages.expect(qv::Texto(1620), answer);
        const CollectionSummary s = collect(m_entry, m_firmware, CollectMode::Manual);
        ASSERT_TRUE(s.ok) << qPrintable(s.message);
        EXPECT_TRUE(messages.allShown());
        EXPECT_EQ(messages.titles().value(0), qv::Texto(1625));
        EXPECT_EQ(s.erased, answer == qv::MsgAnswer::Yes);
        EXPECT_EQ(m_memory->count(RecordMemory::Area::Records).held,
                  answer == qv::MsgAnswer::Yes ? 0 : 10);
    }
    auto db = openDb(m_entry);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 10);
}

// A portable analyzer's 12 text lines form a single run. Its `Coletas` row gets a blank connection
// letter, and every line goes to client "003".
TEST_P(NativeCutTest, APortableAnalyzersTextRunsAreAssigned) {
    makeNative(NativeCase{"g3", "QV3300C", "4.00", 12, 0}, QStringLiteral("000779"));
    ASSERT_TRUE(m_entry.portable);
    m_host.specify = [](QList<RunSpecification>& runs) {
        for (RunSpecification& r : runs) {
            r.client = QStringLiteral("003");
            r.run.location = QStringLiteral("Campo");
        }
        return SpecificationAnswer::Confirmed;
    };
    const CollectionSummary s = collect(m_entry, m_firmware);
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    ASSERT_EQ(m_host.offered.size(), 1);
    EXPECT_EQ(s.runsAssigned, 1);
    auto db = openDb(m_entry);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='003'")), 12);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente='003' AND "
                                        "Ligacao=' '")),
              1);
}

} // namespace
