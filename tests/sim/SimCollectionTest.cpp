// The collection's native and ModBus reading against the simulator's stored records: a
// transfer cut at many points and collected again stores every record once,
// records added later are all that the next run stores, and an erase starts
// over without duplicates. Stored rows are compared with the values the
// simulator generated (ExpectedRows.h), never with a decode of its bytes.
#include "collection/CollectionTestSupport.h"
#include "collection/ModbusCollector.h"
#include "collection/NativeCollector.h"
#include "collection/RecordStore.h"
#include "comm/CommFixture.h"
#include "comm/CommState.h"
#include "comm/modComm.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "shell/Paths.h"
#include "shell/ProgramState.h"
#include "sim/FaultSet.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;
using qvsim::RecordMemory;
using qvtest::expectRowsStored;

const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));

class SimNativeCollection : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        const qvsim::LineSettings line =
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Native);
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        m_instrument = std::make_unique<qvsim::NativeInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("n"), QStringLiteral("QV7300R"),
                                      QStringLiteral("3.10"), QStringLiteral("000321"), 1});
        m_line->addInstrument(m_instrument.get());
        qvsim::RecordSettings s;
        s.plan.seed = 11;
        s.plan.start = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
        s.records = 30;
        s.occurrences = 4;
        m_plan = s.plan;
        m_memory = std::make_unique<qvsim::NativeRecordMemory>(*m_instrument, s);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 1));
        const QString path = m_dir.filePath(QStringLiteral("QV7300R000321.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);
    }

    NativeCollectionResult collect() {
        NativeCollector c(QStringLiteral("QV7300R"), QStringLiteral("3.10"), *m_db);
        c.setTiming({1, 1});
        c.setNow([] { return kNow; });
        return c.run();
    }

    qint64 rows(const QString& where = {}) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas") + where).toLongLong();
    }
    qint64 distinctRows() {
        return m_db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT Data, Codigo FROM "
                                    "Medidas)"))
            .toLongLong();
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvsim::NativeInstrument> m_instrument;
    std::unique_ptr<qvsim::NativeRecordMemory> m_memory;
    qvsim::RecordPlan m_plan;
    std::unique_ptr<qv::db::Database> m_db;
};

TEST_F(SimNativeCollection, CutsAddsAndEraseStoreEveryRecordOnce) {
    // The line dies after N records, N across the measurement and occurrence
    // transfers; each run after a cut stores what was missing.
    for (const int cut : {0, 7, 29, 31}) {
        m_instrument->setFaults(*qvsim::FaultSet::parse(QStringLiteral("cut:%1").arg(cut)));
        EXPECT_FALSE(collect().ok) << cut;
        m_instrument->setFaults({});
    }
    NativeCollectionResult r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm;
    EXPECT_EQ(rows(), 34);
    EXPECT_EQ(distinctRows(), 34);
    // Every stored value is the generated one, and so are the harmonic
    // contents: current and voltage, total, 3rd, 5th and 7th of each phase.
    qvtest::NativeRows want = qvtest::nativeBinaryRows(*m_memory);
    expectRowsStored(*m_db, want.medidas);
    expectRowsStored(*m_db, want.ch, QStringLiteral("CH"));

    m_memory->add(RecordMemory::Area::Records, 5);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 5);
    EXPECT_EQ(rows(), 39);

    m_memory->erase();
    m_memory->add(RecordMemory::Area::Records, 3);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows(), 42);
    EXPECT_EQ(distinctRows(), 42);
    want = qvtest::nativeBinaryRows(*m_memory, true);
    expectRowsStored(*m_db, want.medidas);
    expectRowsStored(*m_db, want.ch, QStringLiteral("CH"));
}

class SimModbusCollection : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        const qvsim::LineSettings line =
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus);
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        m_meter = std::make_unique<qvsim::ModbusInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                      QStringLiteral("1.00"), QStringLiteral("000123"), 7});
        m_line->addInstrument(m_meter.get());
        // A probe word beyond the (empty) probe table is the range itself: 1000 A.
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 2, 1000);
        qvsim::RecordSettings s;
        s.plan.seed = 21;
        s.plan.start = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
        s.records = 25; // 30 places in 3 banks of 10
        s.banks = 3;
        s.grandQR = 10;
        s.consumptionEvery = 5;
        s.occurrences = 3;
        s.harmonics = 6;
        m_memory = std::make_unique<qvsim::ModbusRecordMemory>(*m_meter, s);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));
        const QString path = m_dir.filePath(QStringLiteral("QV7450R000123.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);
    }

    ModbusCollectionResult collect() {
        ModbusCollectionSetup s;
        s.ref = QStringLiteral("QV7450R");
        s.firmware = QStringLiteral("1.00");
        s.address = 7;
        s.model = {
            1, 2000, 2001, 1000, 3001, 500, 64, QStringLiteral("26"), QStringLiteral("27"), false};
        ModbusCollector c(s, *m_db, nullptr);
        c.setNow([] { return kNow; });
        c.setCommitIntervalMs(0);
        return c.run();
    }

    qint64 rows(const char* table) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table))
            .toLongLong();
    }

    // Every record the meter ever wrote is stored with the generated values:
    // nominal voltage 220 (register 1), ratio 1 (register 17), currents as
    // they come (QV7450R below 2.00 is not probe-relative), capped at twice
    // the 1000 A range.
    void expectStored() {
        qvtest::ModbusScaling scaling;
        scaling.probeRange = 1000;
        const qvtest::ModbusRows want = qvtest::modbusRows(*m_memory, scaling, true);
        expectRowsStored(*m_db, want.medidas);
        expectRowsStored(*m_db, want.consumos, QStringLiteral("med_consumos"));
        expectRowsStored(*m_db, want.ch, QStringLiteral("CH"));
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvsim::ModbusInstrument> m_meter;
    std::unique_ptr<qvsim::ModbusRecordMemory> m_memory;
    std::unique_ptr<qv::db::Database> m_db;
};

TEST_F(SimModbusCollection, CutsWrapAndEraseStoreEveryRecordOnce) {
    for (const int cut : {0, 2, 4}) {
        m_meter->setFaults(*qvsim::FaultSet::parse(QStringLiteral("cut:%1").arg(cut)));
        EXPECT_FALSE(collect().ok) << cut;
        m_meter->setFaults({});
    }
    ModbusCollectionResult r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm;
    // 25 quantity records, every fifth a consumption record, and 3 occurrences.
    EXPECT_EQ(rows("Medidas"), 20 + 3);
    EXPECT_EQ(rows("med_consumos"), 5);
    // The six waveforms (R S T r s t) share one time stamp: one CH row.
    EXPECT_EQ(rows("CH"), 1);
    expectStored();

    // Eight more: the memory wraps into bank 0; only the new ones are stored.
    m_memory->add(qvsim::RecordMemory::Area::Records, 8);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows("Medidas") + rows("med_consumos"), 25 + 3 + 8);
    expectStored();

    m_memory->erase();
    m_memory->add(qvsim::RecordMemory::Area::Records, 4);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows("Medidas") + rows("med_consumos"), 25 + 3 + 8 + 4);
    expectStored();
}

} // namespace
