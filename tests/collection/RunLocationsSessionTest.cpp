// A portable analyzer's runs whose specification is left for later keep their
// locations: the text of a location record read by an earlier collection and
// what the user typed before cancelling come back in the next dialog.
#include "HandMadeMeter.h"
#include "collection/CollectionTestSupport.h"
#include "support/ServerDatabase.h"

#include "collection/CollectionSession.h"
#include "comm/CommFixture.h"
#include "comm/DeviceClock.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace qv::collection;
using qvtest::HandMadeMeter;
using qvtest::RecordBytes;

// A collection host that never cancels, ignores status and progress, keeps the log, and hands the
// run dialog to a function set by the test.
class RunsHost : public CollectionHost {
public:
    void statusLine(const QString&) override {}
    void progress(int, int) override {}
    qv::StatusPanels* panels() override { return &recording; }
    void log(const QString& text) override { logs << text; }
    bool cancelRequested() override { return false; }
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override {
        // The copy is taken before the answer can edit the runs, so `offered` shows what the
        // dialog received rather than what the user typed.
        offered = runs;
        return answer(runs);
    }

    // It must be set before each collect. Calling an empty std::function throws
    // std::bad_function_call.
    std::function<SpecificationAnswer(QList<RunSpecification>&)> answer;
    QList<RunSpecification> offered;
    QStringList logs;
    qvtest::RecordingPanels recording;
};

class RunLocationsCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        // The database-files state is reset and the recorded version written before the main
        // database is ensured from its schema definition.
        qv::dbfiles::resetDbFilesState();
        m_data = qv::state().dataPath;
        ASSERT_TRUE(qv::dbfiles::writeRecordedVersion(m_data, qv::dbfiles::programVersionText()));
        ASSERT_TRUE(qv::dbfiles::AsseguraBanco(m_main, m_data + QStringLiteral("TENORIX.MDB"),
                                               qv::shareFile(QStringLiteral("schema/TENORIX.DEF")),
                                               m_data));
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        // The serial line runs over the pseudo-terminal with Modbus settings. The line opened here
        // has the same number 2 that collect passes to LeRelogio.
        m_line = std::make_unique<qvsim::SerialLine>(
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Modbus), &m_endpoint);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 2));

        // A portable analyzer whose records may not be erased (register 36).
        m_meter = std::make_unique<HandMadeMeter>(
            qvsim::InstrumentIdentity{QStringLiteral("m"), QStringLiteral("QV3300C"),
                                      QStringLiteral("1.00"), QStringLiteral("033001"), 7},
            QList<HandMadeMeter::Area>{{1, 2000, 13, {}}, {2001, 1000, 14, {}}});
        m_meter->setValue(qvsim::ModbusInstrument::Table::Holding, 36, 1);
        m_line->addInstrument(m_meter.get());
        // The Equip row uses the simulated meter's reference, serial number and address 7, so
        // loadInstrument can find it.
        ASSERT_TRUE(m_main->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Protocolo, ender, Meio, Taxa) VALUES "
                           "('QV3300C', '033001', 'M', 7, 'S', 9)")));
        // The instrument database is created in advance at the path the collection will use.
        ASSERT_NE(qvtest::newInstrumentDb(instrumentDbPath(m_data, QStringLiteral("QV3300C"),
                                                           QStringLiteral("033001"))),
                  nullptr);
        QString why;
        ASSERT_TRUE(loadInstrument(*m_main, QStringLiteral("QV3300C"), QStringLiteral("033001"),
                                   &m_entry, &why))
            << qPrintable(why);
        // Only a portable instrument's records are split into runs and offered for specification.
        ASSERT_TRUE(m_entry.portable);
    }
    void TearDown() override {
        // Channels are closed before the line they use is destroyed, and the main database is
        // released last.
        qv::closeChannels();
        m_line.reset();
        m_main.reset();
        CommFixture::TearDown();
    }

    CollectionSummary collect() {
        CollectionRequest r;
        r.instrument = m_entry;
        r.firmware = QStringLiteral("1.00");
        r.mode = CollectMode::Automatic;
        r.dataPath = m_data;
        r.mainDb = m_main.get();
        r.commitIntervalMs = 0;
        // The clock is read first through LeRelogio, and then the automatic collection runs with
        // commits not held back (interval 0).
        qv::LeRelogio(nullptr, 2, m_entry.ref, m_entry.address);
        return collectInstrument(r, m_host);
    }

    QStringList offeredLocations() const {
        QStringList out;
        for (const RunSpecification& s : m_host.offered) {
            out << s.run.location;
        }
        return out;
    }

    QString m_data;
    qv::dbfiles::DbHandle m_main;
    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<HandMadeMeter> m_meter;
    InstrumentEntry m_entry;
    RunsHost m_host;
};

using RunLocationsTest = qvtest::OnBothBackends<RunLocationsCase>;
INSTANTIATE_TEST_SUITE_P(Backends, RunLocationsTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(RunLocationsTest, LocationsOfRunsLeftForLaterComeBackInTheNextDialog) {
    // Two runs: the first names its location in a location record ("54",
    // text from byte 9 up to "#"), the second has none.
    const QDateTime t0 = QDateTime(QDate::currentDate().addDays(-2), QTime(8, 0));
    const int codes[] = {26, 1, 54, 1, 27, 26, 1, 1};
    for (int i = 0; i < 8; ++i) {
        RecordBytes r(codes[i], t0.addSecs(600 * i));
        if (codes[i] == 54) {
            r.text(9, "Loja 3#");
        } else {
            r.put(8, 240).word(9, 127 * 64).put(30, 'Y');
        }
        // All eight records go to the meter's first area, ten minutes apart from t0.
        m_meter->add(0, r.bytes());
    }

    // No one to ask (the command line): the records wait unassigned.
    m_host.answer = [](QList<RunSpecification>&) { return SpecificationAnswer::Deferred; };
    // A deferred answer stores the records but leaves them unassigned, and the summary says so.
    CollectionSummary s = collect();
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_TRUE(s.assignmentPending);
    EXPECT_EQ(offeredLocations(), (QStringList{QStringLiteral("Loja 3"), QString()}));

    // Nothing new is read this time; the user types a location for the
    // second run and cancels the dialog.
    m_host.answer = [](QList<RunSpecification>& runs) {
        runs[1].run.location = QStringLiteral("Obra 9");
        return SpecificationAnswer::Cancelled;
    };
    s = collect();
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_EQ(s.stored, 0);
    // The location typed into the answer does not show here, because `offered` was copied before
    // the answer ran.
    EXPECT_EQ(offeredLocations(), (QStringList{QStringLiteral("Loja 3"), QString()}));

    // The next dialog shows both; confirmed as shown, they become periods.
    m_host.answer = [](QList<RunSpecification>& runs) {
        for (RunSpecification& r : runs) {
            r.client = QStringLiteral("001");
        }
        return SpecificationAnswer::Confirmed;
    };
    s = collect();
    ASSERT_TRUE(s.ok) << qPrintable(s.message);
    // The next dialog receives the location typed before the cancel.
    EXPECT_EQ(offeredLocations(),
              (QStringList{QStringLiteral("Loja 3"), QStringLiteral("Obra 9")}));
    EXPECT_EQ(s.runsAssigned, 2);
    auto db = qv::db::Engine::open(instrumentDbPath(m_data, m_entry.ref, m_entry.serie), false);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Coletas")).toInt(), 2);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Local FROM Coletas WHERE Data=?"), {t0}).toString(),
              QStringLiteral("Loja 3"));
    // The second run opens with the record at index 5, which is t0 + 5 × 600 = 3000 s.
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT Local FROM Coletas WHERE Data=?"), {t0.addSecs(3000)})
            .toString(),
        QStringLiteral("Obra 9"));
}

} // namespace
