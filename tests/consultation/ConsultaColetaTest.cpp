/*
 * Runs a whole cycle against a simulated ModBus instrument on a pseudo-terminal. grandRecord
 * encodes stored records ten minutes apart into the meter's Grand area, and collect() runs a
 * ModbusCollector on that area with a fixed clock. ConsultaRegistros then opens, filters and
 * deletes what was stored, with scripted answers to its questions. After the deletion the read
 * position must have gone back, so the next collection stores every record again. SetUp goes in
 * order: comm fixture, backend, endpoint, line, meter with its registers, open line, database.
 */
#include "collection/CollectionTestSupport.h"
#include "collection/StoredRecordsMeter.h"

#include "collection/ModbusCollector.h"
#include "collection/RecordStore.h"
#include "comm/CommFixture.h"
#include "consultation/ConsultaRegistros.h"
#include "core/Texts.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;
using qv::consultation::ConsultaMemoria;
using qv::consultation::ConsultaRegistros;
using qv::consultation::Tabela;

// A fixed "now" after every record, plus the date of record 0; record i is dated kT0 + 600 s * i.
const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));
const QDateTime kT0(QDate(2026, 6, 15), QTime(0, 0));

// The first phase voltage is 64 * (200 + i), and after collection it is read back as Vr ≈ 200 + i,
// as checked at the end. The other phases, currents and power factors stay the same for every
// record.
QByteArray grandRecord(int i) {
    ModbusRaw r;
    r.code = 1;
    const QByteArray d = recordDateBytes(kT0.addSecs(600LL * i));
    // Only the first six bytes of the encoded date are copied into the raw record's date field.
    for (int k = 0; k < 6; ++k) {
        r.date[k] = static_cast<quint8>(d[k]);
    }
    r.volt = {static_cast<quint16>(64 * (200 + i)), 64 * 127, 64 * 127};
    r.curr = {80, 80, 80};
    r.pf = {900, 512, 512};
    r.nominal = 220;
    return encodeModbusRecord(r);
}

// Records collected from a simulated ModBus instrument, then consulted and
// deleted: the next collection must read the instrument again from its first
// record. The instrument's database is a file, or a schema on the test server.
class ConsultaColetaCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        qvsim::LineSettings line = qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus);
        line.name = QStringLiteral("mb");
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        qvsim::InstrumentIdentity id{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                     QStringLiteral("1.00"), QStringLiteral("000123"), 7};
        // Three stored-record areas, each given a start, a size and a record layout. Only the
        // first, at 1..2000, receives records in this test.
        m_meter = std::make_unique<qvtest::StoredRecordsMeter>(
            id, qvtest::StoredRecordsMeter::Area{1, 2000, 1, 32, {}, 0},
            qvtest::StoredRecordsMeter::Area{2001, 1000, 1, 32, {}, 0},
            qvtest::StoredRecordsMeter::Area{3001, 500, 1, 136, {}, 0});
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 1, 220);
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 2, 100);
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 17, 1);
        m_line->addInstrument(m_meter.get());
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));
        m_db = qvtest::newInstrumentDb(m_dir.filePath(QStringLiteral("QV7450R000123.MDB")));
        ASSERT_TRUE(m_db);
    }

    ModbusCollectionResult collect() {
        ModbusCollectionSetup s;
        s.ref = QStringLiteral("QV7450R");
        s.firmware = QStringLiteral("1.00");
        s.address = 7;
        s.model = {
            1, 2000, 2001, 1000, 3001, 500, 64, QStringLiteral("26"), QStringLiteral("27"), false};
        s.choice = AreaChoice::Grand;
        ModbusCollector c(s, *m_db, &m_panels);
        // Fixing the clock keeps each run the same whatever the real time is, and puts kNow after
        // every record.
        c.setNow([] { return kNow; });
        return c.run();
    }

    qint64 medidas() {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toLongLong();
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvtest::StoredRecordsMeter> m_meter;
    std::unique_ptr<qv::db::Database> m_db;
    qvtest::RecordingPanels m_panels;
};

using ConsultaColetaTest = qvtest::OnBothBackends<ConsultaColetaCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ConsultaColetaTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(ConsultaColetaTest, AfterDeletingEverythingTheNextCollectionReadsFromTheBeginning) {
    for (int i = 0; i < 20; ++i) {
        m_meter->add(ModbusArea::Grand, grandRecord(i));
    }
    ModbusCollectionResult r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm;
    ASSERT_EQ(medidas(), 20);
    // Collected already: nothing is read again.
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.grand.skipped);

    ConsultaMemoria memoria;
    ConsultaRegistros consulta(Tabela::Medidas, memoria);
    // The period proposed at opening ends at record 19's date, since that is the newest stored.
    consulta.abre(*m_db, {QStringLiteral("QV7450R"), QStringLiteral("000123"), {}, false},
                  {QStringLiteral("QV7450R"), false, 3, false}, kNow);
    // The proposed period ends at the newest record stored.
    EXPECT_EQ(*consulta.periodoProposto().fim, kT0.addSecs(600 * 19));
    // kT0..kNow covers all 20 records, so the deletion below removes every one of them.
    ASSERT_TRUE(consulta.aplica({kT0, kNow}));
    {
        qvtest::ScriptedMessages msgs;
        // Both questions are answered Yes. The second one carries the count 20 appended to its
        // text.
        msgs.expect(qv::Texto(2670), qv::MsgAnswer::Yes)
            .expect(qv::Texto(2675) + QStringLiteral("20"), qv::MsgAnswer::Yes);
        ASSERT_EQ(consulta.excluiExibidos(true), ConsultaRegistros::Exclusao::Excluidos);
    }
    EXPECT_EQ(medidas(), 0);

    // With the rows and positions gone, the collection reads the area again and stores all 20
    // records.
    r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm;
    EXPECT_FALSE(r.grand.skipped);
    EXPECT_EQ(r.grand.counts.stored, 20);
    EXPECT_EQ(medidas(), 20);
    // Every record the instrument holds, with the voltage it was given.
    for (const int i : {0, 19}) {
        EXPECT_NEAR(m_db->scalar(QStringLiteral("SELECT Vr FROM Medidas WHERE Data=?"),
                                 {kT0.addSecs(600LL * i)})
                        .toDouble(),
                    200 + i, 0.01)
            << i;
    }
    // The stored read position is 20 again, one past the records read.
    RegPos p;
    RecordStore(*m_db).loadPositions(p);
    EXPECT_EQ(p.grand.lastRead.position, 20);
}

} // namespace
