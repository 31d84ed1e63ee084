// The collection's native reading against the simulator's stored records: a
// transfer cut at many points and collected again stores every record once,
// records added later are all that the next run stores, and an erase starts
// over without duplicates.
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
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));

class SimNativeCollection : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        qvsim::LineSettings line;
        line.protocol = qvsim::LineSettings::Protocol::Native;
        line.speedCode = 9;
        line.ignoreMasterSpeed = true;
        line.selectionRequired = false;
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
        qv::commState().serialDevice = m_endpoint.location();
        ASSERT_TRUE(qv::AbreSerial());
        qv::state().VelocSel = 9;
        qv::state().ProtSel = 1;
        const QString path = m_dir.filePath(QStringLiteral("QV7300R000321.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {}));
        m_db = qv::db::Engine::open(path, false);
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
    // Every stored field is the seed's.
    const CollectedRecord want = decodeNativeBinary(
        m_memory->binaryRecord(qvsim::RecordMemory::Area::Records, 17), NativeBinaryLayout::Long);
    for (const auto& [field, value] : want.values) {
        EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT %1 FROM Medidas WHERE Data=? AND Codigo='01'")
                                   .arg(field),
                               {want.data})
                      .toString(),
                  value.toString())
            << field.toStdString();
    }

    m_memory->add(qvsim::RecordMemory::Area::Records, 5);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 5);
    EXPECT_EQ(rows(), 39);

    m_memory->erase();
    m_memory->add(qvsim::RecordMemory::Area::Records, 3);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows(), 42);
    EXPECT_EQ(distinctRows(), 42);
}

} // namespace
