// The ModBus collection's parameter reading and its reports, against an
// instrument that serves records written byte by byte: the stored values are
// worked out by hand from those bytes and the registers the instrument was
// given, not by the record decoders.
#include "HandMadeMeter.h"
#include "collection/CollectionTestSupport.h"
#include "support/ServerDatabase.h"

#include "collection/ModbusCollector.h"
#include "comm/CommFixture.h"
#include "core/Texts.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;
using qvsim::ModbusInstrument;
using qvtest::HandMadeMeter;
using qvtest::RecordBytes;

// kNow is the clock every collector in this file gets through setNow; kT0, five days earlier,
// dates the hand-written records.
const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));
const QDateTime kT0(QDate(2026, 6, 15), QTime(10, 0));

// These index the meter's area list in the order SetUp gives it: GrandArea is the area from record
// 1 with write register 13, and OcorreArea is the one from 2001 with register 14.
enum AreaIndex { GrandArea, OcorreArea };

class ModbusParametersCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        m_line = std::make_unique<qvsim::SerialLine>(
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus), &m_endpoint);
        // Identity address 7 and reference QV7450R match what collect puts in the setup. Each area
        // starts empty, so its write register reads 0 until add is called.
        m_meter = std::make_unique<HandMadeMeter>(
            qvsim::InstrumentIdentity{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                      QStringLiteral("2.10"), QStringLiteral("000321"), 7},
            QList<HandMadeMeter::Area>{{1, 200, 13, {}}, {2001, 100, 14, {}}});
        // Nominal voltage 220 V, probe code 2, voltage ratio 2.
        m_meter->setValue(ModbusInstrument::Table::Holding, 1, 220);
        m_meter->setValue(ModbusInstrument::Table::Holding, 2, 2);
        m_meter->setValue(ModbusInstrument::Table::Holding, 17, 2);
        // The meter joins the line before the port is opened as ModBus (protocol 2).
        m_line->addInstrument(m_meter.get());
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));
        m_db = qvtest::newInstrumentDb(m_dir.filePath(QStringLiteral("QV7450R000321.MDB")));
        ASSERT_TRUE(m_db);
    }

    ModbusCollectionResult collect(AreaChoice choice, bool portable = false) {
        ModbusCollectionSetup s;
        s.ref = QStringLiteral("QV7450R");
        s.firmware = QStringLiteral("2.10");
        s.address = 7;
        // The first record and size of both areas equal the meter's: 1 and 200, and 2001 and 100.
        // The last member is the portable flag.
        s.model = {1,       200, 2001, 100, 0, 0, 0, QStringLiteral("26"), QStringLiteral("27"),
                   portable};
        s.choice = choice;
        // Probe code 2 is the 200 A probe.
        s.probeTable = {5, 100, 200};
        ModbusCollector c(s, *m_db, &m_panels);
        // A fixed now keeps the date checks on the kT0 records the same on whatever day the test
        // runs. Commit interval 0 commits after every request.
        c.setNow([] { return kNow; });
        c.setCommitIntervalMs(0);
        return c.run();
    }

    QVariant stored(const QString& sql, const QVariantList& params = {}) {
        return m_db->scalar(sql, params);
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<HandMadeMeter> m_meter;
    std::unique_ptr<qv::db::Database> m_db;
    qvtest::RecordingPanels m_panels;
};

using ModbusParametersTest = qvtest::OnBothBackends<ModbusParametersCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ModbusParametersTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(ModbusParametersTest, OccurrencesAloneAreScaledWithTheInstrumentsSettings) {
    // Half an hour after kT0, under code 23. The stored row is looked up by this time and code.
    const QDateTime when = kT0.addSecs(1800);
    m_meter->add(OcorreArea, RecordBytes(23, when)
                                 .put(8, 240)       // 60 Hz
                                 .word(9, 127 * 64) // phase R 127 V
                                 .word(11, 4000)
                                 .word(13, 2000)
                                 .word(15, 130 * 64)
                                 .word(17, 1000)
                                 .word(19, 64600)
                                 .word(21, 125 * 64)
                                 .word(23, 2500)
                                 .word(25, 900)
                                 .put(30, 'Y')
                                 .bytes());
    // A quantity record the choice leaves on the instrument.
    m_meter->add(GrandArea, RecordBytes(1, kT0).word(9, 127 * 64).bytes());

    // Only the occurrence area is chosen, so the single Medidas row must come from the code-23
    // record.
    const ModbusCollectionResult r = collect(AreaChoice::Ocorre);
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm << qPrintable(log().right(2000));
    EXPECT_FALSE(r.grand.read);
    ASSERT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 1);

    // Voltages: word / 64 times the ratio 2 (127 V is below 2 x 220 x 2).
    // Currents of the 200 A probe: word x 200 / 5 / 100 / 8, at most 400 A.
    // Power factors: 1024 to 64512 give 1; 64600 is -936 / 1024; 900 / 1024,
    // both cut to three decimals.
    const struct {
        const char* field;
        double value;
    } expected[] = {{"Vr", 254}, {"vS", 260}, {"Vt", 250},     {"Cr", 200},    {"CS", 50},
                    {"ct", 125}, {"FPr", 1},  {"FPs", -0.914}, {"FPt", 0.878}, {"TN", 220},
                    {"TP", 2},   {"Modo", 1}, {"Freq", 60}};
    // Worked through: 127 x 64 / 64 x 2 = 254 for Vr. Cr is 4000 x 200 / 5 / 100 / 8 = 200, and CS
    // from 1000 is 50. FPs is 64600 - 65536 = -936, and -936 / 1024 = -0.914. FPt is 900 / 1024 =
    // 0.8789, cut to 0.878. Byte 240 comes out as Freq 60.
    for (const auto& e : expected) {
        EXPECT_NEAR(stored(QStringLiteral("SELECT %1 FROM Medidas WHERE Data=? AND Codigo='23'")
                               .arg(QLatin1String(e.field)),
                           {when})
                        .toDouble(),
                    e.value, 1e-5)
            << e.field;
    }
    // Byte 30 of the record, 'Y', is what lands in Ligacao.
    EXPECT_EQ(stored(QStringLiteral("SELECT Ligacao FROM Medidas")).toString(),
              QStringLiteral("Y"));
}

TEST_P(ModbusParametersTest, EveryConsumptionRecordReadIsWrittenToTheLog) {
    // A code-1 quantity record ahead of the code-72 one, to show that it stays out of the log.
    m_meter->add(GrandArea, RecordBytes(1, kT0.addSecs(-600)).word(9, 127 * 64).bytes());
    m_meter->add(GrandArea, RecordBytes(72, kT0)
                                .word(9, 1000)
                                .word(11, 0x0001)
                                .word(13, 0x2345)
                                .word(17, 0xFF00)
                                .word(21, 0x0102)
                                .put(27, 40)
                                .put(28, 2)
                                .put(29, 220)
                                .put(30, 'Y')
                                .word(31, 1)
                                .bytes());
    const ModbusCollectionResult r = collect(AreaChoice::Grand);
    ASSERT_TRUE(r.ok) << qPrintable(log().right(2000));
    // Words 11 and 13 make one 32-bit count, high word first: 0x0001 and 0x2345 give 0x12345,
    // which is 74565.
    EXPECT_EQ(stored(QStringLiteral("SELECT Consumo_at FROM med_consumos")).toLongLong(), 74565);
    // Each of the 32 record bytes is shown as three decimal digits, in order. 072 is the code and
    // 015,006,026 the date. 003,232 is the word 1000, 035,069 the word 0x2345, 255,000 the word
    // 0xFF00, and 089 the 'Y'.
    const QString line = QStringLiteral(
        "  15/06/2026 10:00:00, 72   "
        "072,015,006,026,010,000,000,000,003,232,000,001,035,069,000,000,255,000,000,000,001,002,"
        "000,000,000,000,040,002,220,089,000,001,\n");
    // Exactly once, so a record written twice would also fail here.
    EXPECT_EQ(log().count(line), 1) << qPrintable(log().right(3000));
    // Only consumption records are written there.
    EXPECT_EQ(log().count(QStringLiteral(", 01   ")), 0);
}

TEST_P(ModbusParametersTest, ARefusedTransferCoilIsReportedAndTheCollectionGoesOn) {
    // Register 36 is set to 1, and each pass expects eraseForbidden to be 1 with it.
    m_meter->setValue(ModbusInstrument::Table::Holding, 36, 1);
    m_meter->add(GrandArea, RecordBytes(1, kT0).word(9, 127 * 64).bytes());
    bool refuse = false;
    // Coil 2 always reads 0. A write to it is accepted while refuse is false, and the loop flips
    // refuse through the captured reference.
    m_meter->addHook(
        ModbusInstrument::Table::Coil, 2, 1, [](int) { return quint16(0); },
        [&refuse](int, quint16) { return !refuse; });
    // Both passes use the same meter and database. m_panels is cleared each time, so beeps and
    // history count one pass only.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        refuse = refused;
        m_panels = {};
        const ModbusCollectionResult r = collect(AreaChoice::All, true);
        ASSERT_TRUE(r.ok) << qPrintable(log().right(2000));
        EXPECT_EQ(r.transferCoilRefused, refused);
        EXPECT_EQ(r.eraseForbidden, 1);
        // The refusal (exception 3) shows as a read failure, once.
        EXPECT_EQ(m_panels.beeps, refused ? 1 : 0);
        EXPECT_EQ(m_panels.history.contains(QStringLiteral("stat=") + qv::Texto(1590) +
                                            QStringLiteral(" 3-")),
                  refused);
    }
    // After two full collections, the one quantity record is still a single row.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 1);
}

} // namespace
