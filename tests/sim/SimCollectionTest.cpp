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
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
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

// ---------------------------------------------------------------- every layout once

// One simulated instrument of any model on its own line and an empty database.
class SimModelCollection : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
    }

    void makeNative(const QString& ref, const QString& firmware, const qvsim::RecordSettings& s) {
        m_line = std::make_unique<qvsim::SerialLine>(
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Native), &m_endpoint);
        m_native = std::make_unique<qvsim::NativeInstrument>(qvsim::InstrumentIdentity{
            QStringLiteral("n"), ref, firmware, QStringLiteral("000500"), 1});
        m_line->addInstrument(m_native.get());
        m_nativeMemory = std::make_unique<qvsim::NativeRecordMemory>(*m_native, s);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 1));
        m_db = qvtest::newInstrumentDb(m_dir.filePath(QStringLiteral("native.MDB")));
        ASSERT_TRUE(m_db);
    }

    void makeModbus(const QString& ref, const QString& firmware, const qvsim::RecordSettings& s) {
        m_line = std::make_unique<qvsim::SerialLine>(
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus), &m_endpoint);
        m_meter = std::make_unique<qvsim::ModbusInstrument>(qvsim::InstrumentIdentity{
            QStringLiteral("m"), ref, firmware, QStringLiteral("000501"), 7});
        m_line->addInstrument(m_meter.get());
        // A probe word beyond the (empty) probe table is the range itself.
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 2, kProbeRange);
        m_meterMemory = std::make_unique<qvsim::ModbusRecordMemory>(*m_meter, s);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));
        m_db = qvtest::newInstrumentDb(m_dir.filePath(QStringLiteral("modbus.MDB")));
        ASSERT_TRUE(m_db);
    }

    static constexpr int kProbeRange = 1000;

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvsim::NativeInstrument> m_native;
    std::unique_ptr<qvsim::NativeRecordMemory> m_nativeMemory;
    std::unique_ptr<qvsim::ModbusInstrument> m_meter;
    std::unique_ptr<qvsim::ModbusRecordMemory> m_meterMemory;
    std::unique_ptr<qv::db::Database> m_db;
};

struct LayoutCase {
    const char* name;
    const char* ref;
    const char* firmware;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<LayoutCase>& info) {
    return info.param.name;
}

class SimNativeLayouts : public SimModelCollection,
                         public ::testing::WithParamInterface<LayoutCase> {};

// Binary records of 41, 43 and 55 bytes and text lines of groups 1 to 3: every
// `Medidas` and `CH` value the collection stores is the generated one.
TEST_P(SimNativeLayouts, StoreTheGeneratedValues) {
    const QString ref = QLatin1String(GetParam().ref);
    qvsim::RecordSettings s;
    s.plan.seed = 600;
    s.plan.start = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    s.plan.intervalSeconds = 600;
    s.records = 12;
    s.occurrences = 3;
    makeNative(ref, QLatin1String(GetParam().firmware), s);
    NativeCollector c(ref, QLatin1String(GetParam().firmware), *m_db);
    c.setTiming({1, 1, 5});
    c.setNow([] { return kNow; });
    const NativeCollectionResult r = c.run();
    ASSERT_TRUE(r.ok) << qPrintable(qv::commState().DescErroComm);

    if (m_nativeMemory->binary()) {
        const qvtest::NativeRows want = qvtest::nativeBinaryRows(*m_nativeMemory);
        expectRowsStored(*m_db, want.medidas);
        expectRowsStored(*m_db, want.ch, QStringLiteral("CH"));
        return;
    }
    // Text lines come newest first. Group 2 dates them back from its stop
    // line (the newest is the stop, code 27); groups 1 and 3 from the
    // computer's time plus ten minutes cut to whole ten minutes, less ten
    // minutes, then ten minutes apart.
    const int group = m_nativeMemory->group();
    QDateTime reference = kNow.addSecs(600);
    reference.setTime(QTime(reference.time().hour(), reference.time().minute() / 10 * 10));
    QList<qvtest::ExpectedRow> medidas;
    QList<qvtest::ExpectedRow> ch;
    for (int k = 0; k < s.records; ++k) {
        const qint64 index = s.records - 1 - k;
        const auto phases = m_nativeMemory->textValues(index);
        qvtest::ExpectedRow row = qvtest::textRow(group, phases, m_nativeMemory->voltageRatio());
        qvtest::ExpectedRow harmonics =
            qvtest::textChRow(group, phases, m_nativeMemory->harmonicMode());
        if (group == 2) {
            row.data = m_nativeMemory->textTime(index);
            row.codigo = k == 0 ? QStringLiteral("27") : QStringLiteral("01");
        } else {
            row.data = reference.addSecs(-600LL * (k + 1));
        }
        harmonics.data = row.data;
        medidas << row;
        ch << harmonics;
    }
    expectRowsStored(*m_db, medidas);
    expectRowsStored(*m_db, ch, QStringLiteral("CH"));
}

INSTANTIATE_TEST_SUITE_P(Models, SimNativeLayouts,
                         ::testing::Values(LayoutCase{"binary41_QV7200R30", "QV7200R30", "2.20"},
                                           LayoutCase{"binary43_QV7300R", "QV7300R", "3.00"},
                                           LayoutCase{"binary55_QV7300R", "QV7300R", "3.10"},
                                           LayoutCase{"text1_QV3100C", "QV3100C", "4.00"},
                                           LayoutCase{"text2_QV7100R", "QV7100R", "2.10"},
                                           LayoutCase{"text3_QV3300C", "QV3300C", "4.00"}),
                         caseName);

class SimModbusModels : public SimModelCollection,
                        public ::testing::WithParamInterface<LayoutCase> {};

// The QV3500C layout, currents relative to the probe range and 120-point
// waveforms: every stored value is the generated one.
TEST_P(SimModbusModels, StoreTheGeneratedValues) {
    const QString ref = QLatin1String(GetParam().ref);
    const QString firmware = QLatin1String(GetParam().firmware);
    qvsim::RecordSettings s;
    s.plan.seed = 700;
    s.plan.start = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    s.records = 20;
    s.consumptionEvery = 6;
    s.occurrences = 4;
    s.harmonics = 12;
    makeModbus(ref, firmware, s);
    ModbusCollectionSetup setup;
    setup.ref = ref;
    setup.firmware = firmware;
    setup.address = 7;
    setup.model = {
        1, 2000, 2001, 1000, 3001, 500, 64, QStringLiteral("26"), QStringLiteral("27"), false};
    ModbusCollector c(setup, *m_db, nullptr);
    c.setNow([] { return kNow; });
    c.setCommitIntervalMs(0);
    ASSERT_TRUE(c.run().ok) << qPrintable(qv::commState().DescErroComm);

    // QV74??R from 2.00 and QV20??T above 3.00 give currents relative to the
    // probe range: word / 8 x range / 500.
    qvtest::ModbusScaling scaling;
    scaling.probeRange = kProbeRange;
    scaling.probeRelative = ref.startsWith(u"QV74") || ref.startsWith(u"QV20");
    const qvtest::ModbusRows want = qvtest::modbusRows(*m_meterMemory, scaling);
    ASSERT_EQ(want.ch.size(), 2);
    expectRowsStored(*m_db, want.medidas);
    expectRowsStored(*m_db, want.consumos, QStringLiteral("med_consumos"));
    expectRowsStored(*m_db, want.ch, QStringLiteral("CH"));
}

// A portable instrument whose register 44 says its records carry their own
// mode, nominal voltage, connection and voltage ratio.
TEST_F(SimModelCollection, RecordsWithTheirOwnSettings) {
    qvsim::RecordSettings s;
    s.plan.seed = 800;
    s.plan.start = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    s.records = 40;
    s.occurrences = 4;
    makeModbus(QStringLiteral("QV7450R"), QStringLiteral("1.00"), s);
    m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 44, 1);
    ModbusCollectionSetup setup;
    setup.ref = QStringLiteral("QV7450R");
    setup.firmware = QStringLiteral("1.00");
    setup.address = 7;
    setup.model = {1,   2000, 2001, 1000, 3001, 500, 64, QStringLiteral("26"), QStringLiteral("27"),
                   true};
    ModbusCollector c(setup, *m_db, nullptr);
    c.setNow([] { return kNow; });
    c.setCommitIntervalMs(0);
    ASSERT_TRUE(c.run().ok) << qPrintable(qv::commState().DescErroComm);

    qvtest::ModbusScaling scaling;
    scaling.probeRange = kProbeRange;
    scaling.perRecordSettings = true;
    expectRowsStored(*m_db, qvtest::modbusRows(*m_meterMemory, scaling).medidas);
    // The records' ratios 1, 2, 500 (from 800) and 1 (from 20000) all came.
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT TP) FROM Medidas")).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SimModbusModels,
    ::testing::Values(LayoutCase{"QV3500C", "QV3500C", "3.10"},
                      LayoutCase{"relative_120points_QV7450R", "QV7450R", "2.20"},
                      LayoutCase{"relative_120points_QV2050T", "QV2050T", "3.10"}),
    caseName);

} // namespace
