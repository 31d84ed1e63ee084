// The programming and maintenance windows offscreen against the real qvsim:
// receive, edit, send of the changed parameter only, what `Equip.Programa`
// keeps after a refused write, ".PRS" files through the window, and a
// maintenance command done only when acknowledged.
#include "programming/ui/frmProg.h"
#include "programming/ui/frmManut.h"

#include "ProgTestSupport.h"
#include "comm/CommFixture.h"
#include "core/Texts.h"
#include "database/engine/Recordset.h"
#include "sim/SimProcess.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace qv::programming;
using qvtest::SimProcess;

const char kConfig[] = R"(
[link bus]
type = pty
protocol = native
speed = 9
anyspeed = 1

[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201

[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
hr.7 = 90
nominal = 220
ct = 500
setpoint = 0.92
)";

class frmProgTest : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        qv::setMessages(&m_messages);
        ASSERT_TRUE(m_sim.start(m_simDir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
        m_db = qvtest::programmingDb(m_dataDir.path(),
                                     {{"QV7450R", "074501", "M", "7", "Subestação 1"},
                                      {"QV7200R", "007201", "S", "0", "Painel 2"},
                                      {"QV7450R", "074599", "M", "9", "Outro painel"}});
        ASSERT_TRUE(m_db);
    }
    void TearDown() override {
        EXPECT_TRUE(m_messages.allShown());
        CommFixture::TearDown();
    }

    QString programa(const char* serie) {
        return m_db
            ->scalar(QStringLiteral("SELECT Programa FROM Equip WHERE Serie=?"),
                     {QLatin1String(serie)})
            .toString();
    }

    QStringList writes(const char* name) {
        const QString line =
            m_sim.control(QStringLiteral("params %1 writes").arg(QLatin1String(name)));
        const QString list = line.section(QStringLiteral("writes="), 1);
        return list.isEmpty() ? QStringList{} : list.split(u'|');
    }

    // Opens the window on the ModBus instrument and receives its parameters.
    std::unique_ptr<frmProg> openReceived(const char* ref, const char* serie, const char* link) {
        qv::commState().serialDevice = m_sim.location(QLatin1String(link));
        auto w = std::make_unique<frmProg>(*m_db, nullptr, 0);
        EXPECT_GE(w->selectInstrument(QLatin1String(ref), QLatin1String(serie)), 0);
        w->tick(); // the instrument chosen and identified
        w->requestReceive();
        w->tick();
        EXPECT_EQ(w->panel(qv::kPanelStatus), qv::Texto(5210));
        EXPECT_TRUE(w->sourceText().startsWith(qv::Texto(9869)));
        return w;
    }

    qvtest::ScriptedMessages m_messages;
    qvtest::TempDir m_simDir;
    qvtest::TempDir m_dataDir;
    SimProcess m_sim;
    std::unique_ptr<qv::db::Database> m_db;
};

TEST_F(frmProgTest, ReceiveEditAndSendTheChangedParameterOnly) {
    auto w = openReceived("QV7450R", "074501", "mb");
    EXPECT_EQ(w->shownSet().value(6), 90);
    EXPECT_TRUE(w->isShown(kAddress));
    EXPECT_FALSE(w->isShown(kTemperature)) << "native only";
    // A receive into a blank `Equip.Programa` stores it.
    EXPECT_TRUE(programa("074501").contains(QStringLiteral("UPD1-6=90")));

    w->setShown(6, 85);
    w->requestSend();
    w->tick();
    EXPECT_EQ(w->panel(qv::kPanelStatus), qv::Texto(5225));
    EXPECT_EQ(writes("m74"), QStringList{QStringLiteral("7=85 ok")});
    EXPECT_TRUE(programa("074501").contains(QStringLiteral("UPD1-6=85|")));

    w->requestSend();
    w->tick();
    EXPECT_EQ(w->panel(qv::kPanelStatus), QStringLiteral("Sem alterações."));
    EXPECT_EQ(writes("m74").size(), 1);
}

// Without a receive the instrument is read first, and only the edited box
// is written, not every box whose default differs from the instrument.
TEST_F(frmProgTest, SendWithoutReceiveWritesTheEditOnly) {
    qv::commState().serialDevice = m_sim.location(QStringLiteral("mb"));
    frmProg w(*m_db, nullptr, 0);
    ASSERT_GE(w.selectInstrument(QStringLiteral("QV7450R"), QStringLiteral("074501")), 0);
    w.tick();
    w.setShown(6, 85);
    w.requestSend();
    w.tick();
    EXPECT_EQ(w.panel(qv::kPanelStatus), qv::Texto(5225));
    EXPECT_EQ(writes("m74"), QStringList{QStringLiteral("7=85 ok")});
}

// An address another registered ModBus instrument uses is refused before
// any question; another one is written only after a yes, and kept.
TEST_F(frmProgTest, AddressChangeIsCheckedAndAsked) {
    auto w = openReceived("QV7450R", "074501", "mb");
    w->setShown(kAddress, 9);
    m_messages.expect(qv::Texto(5230) + QStringLiteral("9"));
    m_messages.expect(qv::Texto(20302) + QStringLiteral("modbus_address"));
    w->requestSend();
    w->tick();
    EXPECT_TRUE(writes("m74").isEmpty());

    w->setShown(kAddress, 7);
    w->setShown(6, 85);
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m74"), QStringList{QStringLiteral("7=85 ok")});
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT ender FROM Equip WHERE Serie='074501'")).toInt(),
              7);
}

TEST_F(frmProgTest, RefusedWriteIsReportedAndNotStored) {
    auto w = openReceived("QV7200R", "007201", "bus");
    m_sim.control(QStringLiteral("params c72 refuse P10"));
    const int before = w->shownSet().value(8);
    w->setShown(8, 130);
    w->setShown(9, 5);
    m_messages.expect(qv::Texto(20300));
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("c72"), (QStringList{"P10130 refused", "P0805 ok"}));
    const QString stored = programa("007201");
    EXPECT_TRUE(stored.contains(QStringLiteral("UPD1-8=%1|").arg(before))) << qPrintable(stored);
    EXPECT_TRUE(stored.contains(QStringLiteral("UPD1-9=5|"))) << qPrintable(stored);
}

TEST_F(frmProgTest, FileSavedAndLoadedCountsAsEdits) {
    auto w = openReceived("QV7450R", "074501", "mb");
    const QString path = m_simDir.file(QStringLiteral("m74.PRS"));
    m_messages.expect(path);
    ASSERT_TRUE(w->saveFile(path));
    m_sim.control(QStringLiteral("params m74 set 7=88"));
    w->requestReceive();
    w->tick();
    EXPECT_EQ(w->shownSet().value(6), 88);
    ASSERT_TRUE(w->loadFile(path));
    EXPECT_TRUE(w->sourceText().startsWith(qv::Texto(9872)));
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m74"), QStringList{QStringLiteral("7=90 ok")});

    // A file out of the model's range changes nothing shown.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    bytes.replace("UPD1-3=", "UPD1-3=1");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    m_messages.expect(QStringLiteral("set_point"));
    EXPECT_FALSE(w->loadFile(path));
    EXPECT_EQ(w->shownSet().value(6), 90);
}

TEST_F(frmProgTest, MaintenanceCommandDoneOnlyWhenAcknowledged) {
    qv::commState().serialDevice = m_sim.location(QStringLiteral("bus"));
    frmManut w(*m_db, nullptr, 0);
    ASSERT_GE(w.selectInstrument(QStringLiteral("QV7200R"), QStringLiteral("007201")), 0);
    w.tick();
    EXPECT_EQ(w.commandTexts(), (QStringList{QStringLiteral("Apagar ocorrências"),
                                             QStringLiteral("Apagar registros")}));
    // "Apagar ocorrências" ("PLO") is answered "OK".
    w.execute(0);
    w.tick();
    EXPECT_TRUE(w.lastDone());
    EXPECT_EQ(w.panel(qv::kPanelStatus), qv::Texto(4130));
    // A silent instrument leaves it not done.
    m_sim.control(QStringLiteral("fault c72 silence"));
    w.execute(0);
    w.tick();
    EXPECT_FALSE(w.lastDone());
    EXPECT_NE(w.panel(qv::kPanelStatus), qv::Texto(4130));
}

TEST_F(frmProgTest, ModbusMaintenanceCoilDoneOnlyOnItsEcho) {
    qv::commState().serialDevice = m_sim.location(QStringLiteral("mb"));
    frmManut w(*m_db, nullptr, 0);
    ASSERT_GE(w.selectInstrument(QStringLiteral("QV7450R"), QStringLiteral("074501")), 0);
    w.tick();
    const QStringList commands = w.commandTexts();
    ASSERT_EQ(commands.size(), 4);
    EXPECT_EQ(commands.last(), QStringLiteral("Zerar dados de manutenção dos bancos"));
    w.execute(3);
    w.tick();
    EXPECT_TRUE(w.lastDone());
    // An exception answer is no acknowledgement.
    m_sim.control(QStringLiteral("fault m74 exception:4*3"));
    w.execute(3);
    w.tick();
    EXPECT_FALSE(w.lastDone());
}

} // namespace
