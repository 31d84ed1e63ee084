// The programming and maintenance windows offscreen against the real qvsim:
// receive, edit, send of the changed parameter only, what `Equip.Programa`
// keeps after a refused write, ".PRS" files through the window, and a
// maintenance command done only when acknowledged.
#include "programming/ui/frmProg.h"
#include "programming/ui/frmManut.h"

#include "ProgTestSupport.h"
#include "comm/CommFixture.h"
#include "comm/CommWait.h"
#include "core/Texts.h"
#include "database/engine/Recordset.h"
#include "sim/SimProcess.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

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

[m75]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074502
address = 8
hr.44 = 1
ct = 500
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
                                      {"QV7450R", "074599", "M", "9", "Outro painel"},
                                      {"QV7450R", "074502", "M", "8", "Painel 3"}});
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

// "Modo IU" takes the minimum current in amps up to 9999; "Modo TC" gives
// back the percentage up to 50.
TEST_F(frmProgTest, MeasurementModeSetsTheMinimumCurrentCaption) {
    auto w = openReceived("QV7450R", "074501", "mb");
    auto* caption = w->findChild<QLabel*>(QStringLiteral("lb_minimum_current"));
    auto* box = w->findChild<QSpinBox*>(QStringLiteral("EdBox_minimum_current"));
    ASSERT_TRUE(caption && box);
    w->setShown(kMeasureMode, 1);
    EXPECT_EQ(caption->text(), QStringLiteral("Corrente Mínima (A) :"));
    EXPECT_EQ(box->maximum(), 9999);
    w->setShown(kMeasureMode, 0);
    EXPECT_EQ(caption->text(), QStringLiteral("Corrente Mínima (%) :"));
    EXPECT_EQ(box->maximum(), 50);
}

// The schedule's end day never comes before its start day, and within one
// day its end time not before its start time; a time that is none is 00:00.
TEST_F(frmProgTest, ScheduleDaysAndTimesKeepTheirOrder) {
    auto w = openReceived("QV7450R", "074501", "mb");
    auto* startDay = w->findChild<QSpinBox*>(QStringLiteral("EdBox_schedule_start_day"));
    auto* endDay = w->findChild<QSpinBox*>(QStringLiteral("EdBox_schedule_end_day"));
    auto* startTime = w->findChild<QLineEdit*>(QStringLiteral("EdBox_schedule_start_time"));
    auto* endTime = w->findChild<QLineEdit*>(QStringLiteral("EdBox_schedule_end_time"));
    ASSERT_TRUE(startDay && endDay && startTime && endTime);
    startDay->setValue(10);
    endDay->setValue(20);
    endDay->setValue(5);
    EXPECT_EQ(endDay->value(), 10);
    startDay->setValue(25);
    EXPECT_EQ(endDay->value(), 25);

    struct Case {
        const char* start;
        const char* end;
        int endDay;
        const char* startShown;
        const char* endShown;
    } const cases[] = {
        {"08:30", "07:15", 25, "08:30", "08:30"}, // same day: the end follows the start
        {"08:30", "07:15", 26, "08:30", "07:15"}, // next day: any end time
        {"08:30", "25:10", 26, "08:30", "00:00"}, // no time
        {"12:60", "10:00", 25, "00:00", "10:00"}, {"09:05", "09:05", 25, "09:05", "09:05"},
    };
    for (const Case& c : cases) {
        endDay->setValue(c.endDay);
        startTime->setText(QString::fromLatin1(c.start));
        emit startTime->editingFinished();
        endTime->setText(QString::fromLatin1(c.end));
        emit endTime->editingFinished();
        EXPECT_EQ(startTime->text(), QLatin1String(c.startShown)) << c.start << " " << c.end;
        EXPECT_EQ(endTime->text(), QLatin1String(c.endShown)) << c.start << " " << c.end;
    }
}

// With "Usuário" a native instrument takes bank values in rising order only;
// a ModBus instrument takes them as typed.
TEST_F(frmProgTest, UserBankValuesStayInOrderOnNativeInstruments) {
    struct Case {
        const char* ref;
        const char* serie;
        const char* link;
        int bank;
        double typed; // KVAr
        double kept;
    } const cases[] = {
        {"QV7200R", "007201", "bus", 2, 25.0, 15.0}, // above bank 3
        {"QV7200R", "007201", "bus", 3, 2.0, 10.0},  // below bank 2
        {"QV7200R", "007201", "bus", 2, 12.5, 12.5},   {"QV7200R", "007201", "bus", 4, 12.0, 15.0},
        {"QV7200R", "007201", "bus", 4, 125.5, 125.5}, // the last bank's limit
        {"QV7450R", "074501", "mb", 2, 25.0, 25.0},
    };
    for (const Case& c : cases) {
        auto w = openReceived(c.ref, c.serie, c.link);
        w->setShown(kBankCount, 4);
        w->setShown(kSequence, 0);
        const double start[] = {5.0, 10.0, 15.0, 20.0};
        QDoubleSpinBox* boxes[4];
        // From the last bank down, so each value fits below the next one.
        for (int b = 4; b >= 1; --b) {
            boxes[b - 1] =
                w->findChild<QDoubleSpinBox*>(QStringLiteral("EdBox_bank%1_kvar").arg(b));
            ASSERT_TRUE(boxes[b - 1]);
            boxes[b - 1]->setValue(start[b - 1]);
            ASSERT_DOUBLE_EQ(boxes[b - 1]->value(), start[b - 1]);
        }
        boxes[c.bank - 1]->setValue(c.typed);
        EXPECT_DOUBLE_EQ(boxes[c.bank - 1]->value(), c.kept) << c.ref << " bank " << c.bank;
    }
}

// Choosing an operating mode sends the harmonic choice with it: back in
// "Modo 1" the collection is written again though its value stayed.
TEST_F(frmProgTest, OperatingModeGoesOutWithWhatItSwitches) {
    auto w = openReceived("QV7450R", "074502", "mb");
    ASSERT_TRUE(w->isShown(kMode));
    ASSERT_TRUE(w->isShown(kHarmonic));
    const int harmonic = w->shownSet().value(kHarmonic);
    w->setShown(kMode, 1);
    EXPECT_FALSE(w->isShown(kHarmonic));
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m75"), QStringList{QStringLiteral("45=2 ok")});
    w->setShown(kMode, 0);
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m75"), (QStringList{QStringLiteral("45=2 ok"), QStringLiteral("45=1 ok"),
                                          QStringLiteral("16=%1 ok").arg(harmonic)}));
    // Sent once: a further send has nothing to write.
    w->requestSend();
    w->tick();
    EXPECT_EQ(w->panel(qv::kPanelStatus), QStringLiteral("Sem alterações."));
}

// A file that brings the mode back sends what the mode switches with it, as
// choosing it by hand does.
TEST_F(frmProgTest, ModeFromAFileGoesOutWithWhatItSwitches) {
    auto w = openReceived("QV7450R", "074502", "mb");
    const int harmonic = w->shownSet().value(kHarmonic);
    const QString path = m_simDir.file(QStringLiteral("m75.PRS"));
    m_messages.expect(path);
    ASSERT_TRUE(w->saveFile(path)); // "Modo 1"
    w->setShown(kMode, 1);
    w->requestSend();
    w->tick();
    ASSERT_EQ(writes("m75"), QStringList{QStringLiteral("45=2 ok")});
    ASSERT_TRUE(w->loadFile(path));
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m75"), (QStringList{QStringLiteral("45=2 ok"), QStringLiteral("45=1 ok"),
                                          QStringLiteral("16=%1 ok").arg(harmonic)}));
}

// On "Yes" the new address is written, the instrument answers there from then
// on, and the registry keeps it.
TEST_F(frmProgTest, AddressChangeOnYesMovesTheInstrument) {
    auto w = openReceived("QV7450R", "074501", "mb");
    w->setShown(kAddress, 12);
    m_messages.expect(qv::Texto(5235), qv::MsgAnswer::Yes);
    w->requestSend();
    w->tick();
    EXPECT_EQ(w->panel(qv::kPanelStatus), qv::Texto(5225));
    EXPECT_EQ(writes("m74"), QStringList{QStringLiteral("4=12 ok")});
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT ender FROM Equip WHERE Serie='074501'")).toInt(),
              12);
    // The next write reaches the instrument at its new address.
    w->setShown(6, 85);
    w->requestSend();
    w->tick();
    EXPECT_EQ(writes("m74"), (QStringList{QStringLiteral("4=12 ok"), QStringLiteral("7=85 ok")}));
}

// "< <" sets the instrument clock to the computer's and shows it read back.
TEST_F(frmProgTest, ClockButtonSetsTheInstrumentClock) {
    m_sim.control(QStringLiteral("clock m74 2030-01-01 00:00:00"));
    qv::commTiming().clock = [] { return QDateTime(QDate(2027, 3, 4), QTime(5, 6, 0)); };
    qv::commState().serialDevice = m_sim.location(QStringLiteral("mb"));
    frmProg w(*m_db, nullptr, 0);
    ASSERT_GE(w.selectInstrument(QStringLiteral("QV7450R"), QStringLiteral("074501")), 0);
    w.tick();
    auto* shown = w.findChild<QLabel*>(QStringLiteral("lbClock_0"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), QStringLiteral("01/01/2030 00:00"));
    w.findChild<QPushButton*>(QStringLiteral("botClock"))->click();
    w.tick();
    EXPECT_EQ(shown->text(), QStringLiteral("04/03/2027 05:06"));
}

// A native instrument gets one command per edited parameter and the window
// keeps what it acknowledged.
TEST_F(frmProgTest, NativeSendWritesOneCommandPerEdit) {
    auto w = openReceived("QV7200R", "007201", "bus");
    ASSERT_NE(w->shownSet().value(8), 135);
    w->setShown(8, 135);
    w->setShown(9, 7);
    w->requestSend();
    w->tick();
    EXPECT_EQ(w->panel(qv::kPanelStatus), qv::Texto(5225));
    EXPECT_EQ(writes("c72"), (QStringList{"P10135 ok", "P0807 ok"}));
    const QString stored = programa("007201");
    EXPECT_TRUE(stored.contains(QStringLiteral("UPD1-8=135|"))) << qPrintable(stored);
    EXPECT_TRUE(stored.contains(QStringLiteral("UPD1-9=7|"))) << qPrintable(stored);
    w->requestReceive();
    w->tick();
    EXPECT_EQ(w->shownSet().value(8), 135);
    EXPECT_EQ(w->shownSet().value(9), 7);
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
    // The load pauses with the window live and CancelaComm set, and ends
    // with it cleared.
    bool cancelledInPause = false;
    QTimer::singleShot(0, [&] { cancelledInPause = qv::commCancelled(); });
    ASSERT_TRUE(w->loadFile(path));
    EXPECT_TRUE(cancelledInPause);
    EXPECT_FALSE(qv::commCancelled());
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
