/*
 * Runs ModbusCollector against a simulated ModBus instrument that holds encoded quantity,
 * occurrence and waveform records, on both database backends. The tests check what is stored, the
 * read positions saved for the next run, and how reruns, cut lines, erasure, banked memory and bad
 * dates are handled. SetUp opens a pseudo-terminal, puts a StoredRecordsMeter on a serial line
 * opened as ModBus, and creates an empty instrument database. Each collect call builds a fresh
 * collector with a fixed clock and a commit after every request. Between runs, state carries over
 * only through the database and the meter.
 */
#include "StoredRecordsMeter.h"
#include "collection/CollectionTestSupport.h"
#include "support/ServerDatabase.h"

#include "collection/ModbusCollector.h"
#include "comm/CommFixture.h"
#include "comm/CommState.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/schema/SchemaFiles.h"
#include "sim/ExpectedRows.h"
#include "sim/PtyEndpoint.h"
#include "sim/RecordEncoding.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::collection;
using qvtest::StoredRecordsMeter;

// kNow is the collector's clock. Quantity records are dated from kT0, midnight five days earlier,
// in 10-minute steps.
const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));
const QDateTime kT0(QDate(2026, 6, 15), QTime(0, 0));

// Record i of the quantity area: known values that change with i, served as
// the simulator encodes them.
qvsim::QuantityRecord grandValues(int i, int code = 1) {
    qvsim::QuantityRecord r;
    r.code = code;
    r.time = kT0.addSecs(600LL * i);
    r.phases = {qvsim::PhaseValues{200.0 + i % 50, i % 90 * 1.0, (900 + i % 100) / 1024.0},
                qvsim::PhaseValues{127, 10, 0.5}, qvsim::PhaseValues{127, 10, 0.5}};
    r.mode = 1;
    r.nominalCode = 220;
    r.voltageRatio = 1;
    return r;
}

QByteArray grandRecord(int i, int code = 1) {
    return qvsim::modbusQuantityBytes(grandValues(i, code));
}

// A 1000-count sine with a 3rd harmonic of 5 (i + 1) %.
qvsim::WaveformRecord waveformValues(int i, char phase) {
    qvsim::WaveformRecord w;
    w.time = kT0.addSecs(3600LL * i);
    w.phase = phase;
    w.samples = 64;
    w.fundamental = 1000;
    w.thirdPercent = 5.0 * (i + 1);
    return w;
}

QByteArray waveform(int i, char phase) {
    return qvsim::modbusWaveformBytes(waveformValues(i, phase));
}

class ModbusCollectorCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        qvsim::LineSettings line;
        line.name = QStringLiteral("mb");
        line.protocol = qvsim::LineSettings::Protocol::Modbus;
        line.speedCode = 9;
        line.ignoreMasterSpeed = true;
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        makeMeter(1);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));

        const QString path = m_dir.filePath(QStringLiteral("QV7450R000123.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);
    }

    // With more than one bank, the quantity area holds 5 records per bank; otherwise it holds
    // 2000. Occurrences start at 2001 and waveforms at 3001. Registers 1, 2 and 17 give nominal
    // 220, probe word 100 and ratio 1.
    void makeMeter(int banks) {
        qvsim::InstrumentIdentity id{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                     QStringLiteral("1.00"), QStringLiteral("000123"), 7};
        StoredRecordsMeter::Area grand{1, banks > 1 ? 5 : 2000, banks, 32, {}, 0};
        StoredRecordsMeter::Area ocorre{2001, 1000, 1, 32, {}, 0};
        StoredRecordsMeter::Area ch{3001, 500, 1, 136, {}, 0};
        m_meter = std::make_unique<StoredRecordsMeter>(id, grand, ocorre, ch);
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 1, 220);
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 2, 100);
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 17, 1);
        m_line->addInstrument(m_meter.get());
        // setup reads m_banks, so makeMeter must run before collect.
        m_banks = banks;
    }

    ModbusCollectionSetup setup(AreaChoice choice = AreaChoice::All) const {
        ModbusCollectionSetup s;
        s.ref = QStringLiteral("QV7450R");
        s.firmware = QStringLiteral("1.00");
        s.address = 7;
        // Mirrors the meter's areas: 1 and 2000, 2001 and 1000, 3001 and 500, then 64, the sample
        // count the waveforms are built with. grandQR becomes 5, the meter's records per bank,
        // when the meter is banked.
        s.model = {
            1, 2000, 2001, 1000, 3001, 500, 64, QStringLiteral("26"), QStringLiteral("27"), false};
        if (m_banks > 1) {
            s.model.grandQR = 5;
        }
        s.choice = choice;
        return s;
    }

    ModbusCollectionResult collect(AreaChoice choice = AreaChoice::All) {
        ModbusCollector c(setup(choice), *m_db, &m_panels);
        c.setNow([] { return kNow; });
        // Commit after every request, so a cut shows exactly where it fell.
        c.setCommitIntervalMs(0);
        return c.run();
    }

    qint64 rows(const char* table) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table))
            .toLongLong();
    }

    // The positions the next collection resumes from, as saved in the database. -1 marks an area
    // never read.
    qv::collection::RegPos positions() {
        RegPos p;
        RecordStore(*m_db).loadPositions(p);
        return p;
    }

    // Adds the records from `from` up to to - 1 in order, so the meter's record n is grandRecord(n
    // - 1).
    void addGrand(int from, int to) {
        for (int i = from; i < to; ++i) {
            m_meter->add(ModbusArea::Grand, grandRecord(i));
        }
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<StoredRecordsMeter> m_meter;
    std::unique_ptr<qv::db::Database> m_db;
    qvtest::RecordingPanels m_panels;
    int m_banks = 1;
};

using ModbusCollectorTest = qvtest::OnBothBackends<ModbusCollectorCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ModbusCollectorTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(ModbusCollectorTest, StoresEveryAreaOnceAndThenOnlyWhatIsNew) {
    addGrand(0, 20);
    for (int i = 0; i < 3; ++i) {
        m_meter->add(ModbusArea::Ocorre, grandRecord(100 + i, 23));
    }
    for (int i = 0; i < 2; ++i) {
        for (const char p : {'R', 'r', 'S', 's', 'T', 't'}) {
            m_meter->add(ModbusArea::CH, waveform(i, p));
        }
    }
    // 20 quantity records, 3 occurrence records coded 23, and 12 waveforms: six phases at each of
    // two times.
    ModbusCollectionResult r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm << qPrintable(log().right(2000));
    EXPECT_EQ(r.grand.counts.stored, 20);
    EXPECT_EQ(r.ocorre.counts.stored, 3);
    EXPECT_EQ(rows("Medidas"), 23);
    // The twelve waveforms make two CH rows: the six waveforms that share a time become one row.
    EXPECT_EQ(rows("CH"), 2);
    EXPECT_EQ(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='A00'")).toInt(),
        23);

    // Every stored field is the record's value: nominal voltage 220 and ratio 1
    // from registers 1 and 17, the probe word 100 beyond the (empty) probe
    // table, so currents are capped at 200 A.
    qvtest::ModbusScaling scaling;
    scaling.probeRange = 100;
    // The first, a middle and the last record. Rows are found by date alone, since every quantity
    // record has its own time.
    for (const int i : {0, 7, 19}) {
        const qvtest::ExpectedRow expected = qvtest::quantityRow(grandValues(i), scaling);
        for (const qvtest::ExpectedField& f : expected.fields) {
            const QVariant stored = m_db->scalar(
                QStringLiteral("SELECT %1 FROM Medidas WHERE Data=?").arg(f.name), {expected.data});
            EXPECT_TRUE(qvtest::matches(f, stored))
                << qPrintable(f.name) << " of record " << i << ": " << qPrintable(stored.toString())
                << " stored, " << qPrintable(f.value.toString()) << " generated";
        }
    }
    // The 3rd harmonic of the current of phase S: 10 % (within 2 % and 0.05).
    EXPECT_NEAR(m_db->scalar(QStringLiteral("SELECT CHC_3S FROM CH WHERE Data=?"),
                             {waveformValues(1, 's').time})
                    .toDouble(),
                10.0, 0.25);

    // Positions are record numbers: 20 quantity records end at 20, three occurrences at 2003 and
    // twelve waveforms at 3012. grandMDt is record 19's time, kT0 + 190 min.
    const RegPos p = positions();
    EXPECT_EQ(p.grand.lastRead.position, 20);
    EXPECT_EQ(p.grand.newest.position, 20);
    EXPECT_EQ(p.ocorre.lastRead.position, 2003);
    EXPECT_EQ(p.ch.lastRead.position, 3012);
    EXPECT_EQ(p.grandMDt, kT0.addSecs(600 * 19));

    // Nothing new: the areas are skipped after one check each.
    const int before = m_meter->readRequests();
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.grand.skipped);
    EXPECT_TRUE(r.ocorre.skipped);
    EXPECT_TRUE(r.ch.skipped);
    // Three requests in all, one per area, and nothing stored.
    EXPECT_EQ(m_meter->readRequests() - before, 3);

    // Five more: only those are added.
    addGrand(20, 25);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.grand.counts.stored, 5);
    // 20 + 3 + 5 = 28, so nothing stored earlier is stored again.
    EXPECT_EQ(rows("Medidas"), 28);
}

TEST_P(ModbusCollectorTest, OnlyTheChosenAreaIsReadAndMoves) {
    addGrand(0, 5);
    m_meter->add(ModbusArea::Ocorre, grandRecord(50, 23));
    m_meter->add(ModbusArea::Ocorre, qvsim::modbusLocationBytes(kT0.addSecs(600 * 51), "Loja 3"));
    // Only the occurrence area is read; the five quantity records stay on the meter.
    const ModbusCollectionResult r = collect(AreaChoice::Ocorre);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows("Medidas"), 2);
    EXPECT_EQ(r.locations.value(kT0.addSecs(600 * 51)), QStringLiteral("Loja 3"));
    const RegPos p = positions();
    // 2002 covers both occurrence records, the location one included. The other areas keep -1,
    // never read.
    EXPECT_EQ(p.ocorre.lastRead.position, 2002);
    EXPECT_EQ(p.grand.lastRead.position, -1);
    EXPECT_EQ(p.ch.lastRead.position, -1);
}

TEST_P(ModbusCollectorTest, ACutLineResumesWhereTheStoredPositionSays) {
    addGrand(0, 40); // 6 requests of up to 7 records
    for (const int cut : {0, 1, 3, 5}) {
        // Fresh database per cut point.
        m_db.reset();
        const QString path = m_dir.filePath(QStringLiteral("cut%1.MDB").arg(cut));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);

        // A first collection to set the position check in motion, then the cut.
        m_meter->silenceAfterReads(m_meter->readRequests() + cut);
        const ModbusCollectionResult cutRun = collect(AreaChoice::Grand);
        EXPECT_FALSE(cutRun.ok) << "cut " << cut;
        const qint64 kept = rows("Medidas");
        EXPECT_EQ(kept, std::min(7 * cut, 40)) << "cut " << cut;
        const RegPos p = positions();
        if (kept > 0) {
            // The saved position equals the rows kept, since record n sits at position n.
            EXPECT_EQ(p.grand.lastRead.position, kept) << "cut " << cut;
        }
        // -1 lets the meter answer again. The rerun must add the rest without duplicates, which
        // the distinct count checks.
        m_meter->silenceAfterReads(-1);
        const ModbusCollectionResult again = collect(AreaChoice::Grand);
        ASSERT_TRUE(again.ok) << "cut " << cut;
        EXPECT_EQ(rows("Medidas"), 40) << "cut " << cut;
        EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT Data, "
                                              "Codigo FROM Medidas)"))
                      .toInt(),
                  40);
    }
}

TEST_P(ModbusCollectorTest, AnErasedInstrumentIsReadFromTheBeginning) {
    addGrand(0, 10);
    ASSERT_TRUE(collect(AreaChoice::Grand).ok);
    // After erase, the meter holds only records 10 to 12, as its records 1 to 3. The collector
    // must start again from 1 rather than keep position 10.
    m_meter->erase();
    addGrand(10, 13);
    const ModbusCollectionResult r = collect(AreaChoice::Grand);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.grand.counts.stored, 3);
    EXPECT_EQ(r.grand.counts.skipped, 0);
    EXPECT_EQ(rows("Medidas"), 13);
    EXPECT_EQ(positions().grand.lastRead.position, 3);
}

TEST_P(ModbusCollectorTest, BankedMemoryIsReadRoundTheBanks) {
    // The line is dropped before the meter it was given a pointer to. Both are then rebuilt with
    // three banks.
    m_line.reset();
    m_meter.reset();
    const qvsim::LineSettings line =
        qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus);
    m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
    makeMeter(3); // 3 banks of 5 records
    addGrand(0, 12);
    ModbusCollectionResult r = collect(AreaChoice::Grand);
    ASSERT_TRUE(r.ok) << qPrintable(log().right(3000));
    EXPECT_EQ(rows("Medidas"), 12);
    RegPos p = positions();
    // AreaPoint pairs bank and position. Records 0 to 4 fill bank 0 and 5 to 9 fill bank 1.
    // Records 10 and 11 are positions 1 and 2 of bank 2, giving {2, 2}.
    EXPECT_EQ(p.grand.lastRead, (AreaPoint{2, 2}));

    // Wrapping past the last bank overwrites the oldest records.
    addGrand(12, 17);
    r = collect(AreaChoice::Grand);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.grand.counts.stored, 5);
    EXPECT_EQ(rows("Medidas"), 17);
    p = positions();
    // Records 12 to 14 fill bank 2 up to position 5. Records 15 and 16 wrap to positions 1 and 2
    // of bank 0, giving {0, 2}.
    EXPECT_EQ(p.grand.lastRead, (AreaPoint{0, 2}));
}

TEST_P(ModbusCollectorTest, FutureAndAncientRecordsAreNotStored) {
    qvsim::QuantityRecord future;
    future.time = kNow.addDays(2);
    qvsim::QuantityRecord ancient;
    ancient.time = QDateTime(QDate(2099, 1, 1), QTime(0, 0)); // 99 in two digits: the future too
    m_meter->add(ModbusArea::Grand, grandRecord(0));
    m_meter->add(ModbusArea::Grand, qvsim::modbusQuantityBytes(future));
    m_meter->add(ModbusArea::Grand, qvsim::modbusQuantityBytes(ancient));
    m_meter->add(ModbusArea::Grand, grandRecord(1));
    const ModbusCollectionResult r = collect(AreaChoice::Grand);
    ASSERT_TRUE(r.ok);
    // Only records 0 and 1 are stored; invalidDates reports the other two.
    EXPECT_TRUE(r.invalidDates);
    EXPECT_EQ(rows("Medidas"), 2);
    // The newest stored date is a real one: a future record blocks nothing.
    EXPECT_EQ(positions().grandMDt, kT0.addSecs(600));
}

} // namespace
