// The online window on the offscreen platform against the real qvsim over
// its pseudo-terminals. The simulator's values are pinned; every expected text
// is worked from the configured value: the native items as sent (a blank
// first), the ModBus registers by the instrument's steps (1/64 V, 1/8 A,
// 1/32 kW, 1/1024 of a power factor) in the window's formats.
#include "online/ui/frmOnLine.h"

#include "online/OnlineReadings.h"

#include "comm/CommFixture.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/files/DbFilesState.h"
#include "database/files/InstallRows.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "registry/InstrumentDatabases.h"
#include "sim/SimProcess.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace qv::online;
using qvtest::ScriptedMessages;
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

; group B three-phase controller
[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
live = pinned
volts = 220.5,221,219.5
amps = 12.5,13,12
hz = 60
kw = 2.5,2.6,2.3
kvar = 1.1,1.3,1.4
kva = 2.8,2.9,2.6
pf = 0.92,0.9,-0.85
pftotal = 0.89
states = 101
alarm = 1

; group 1 analyzer from version 4.00: low and high voltage
[a31]
link = bus
ref = QV3100C
firmware = 4.00
serial = 003101
live = pinned
volts = 127.1
hv = 380.5
amps = 5
kw = 0.6
kva = 0.64
kvar = 0.22
pf = 0.94
outputs = 6
states = 110000

; group 1 analyzer below 4.00 with an inductive load: the missing KVAr
; come from its set-point, which sits in another item than its bank count
[a32]
link = bus
ref = QV3200C
firmware = 3.00
serial = 003201
live = pinned
volts = 220
amps = 25
kw = 3
kva = 5
kvar = 4
pf = -0.6
setpoint = 0.8
outputs = 6

; group 2 three-phase analyzer
[a33]
link = bus
ref = QV3300C
firmware = 1.00
serial = 003301
live = pinned
volts = 230,231,229
amps = 10,11,12
hz = 50
kw = 2,2.2,2.4
kvar = 0.5,0.6,0.7
kva = 2.1,2.3,2.5
pf = 0.97,0.96,0.95
pftotal = 0.96

; group 4 single-phase controller with an inductive load
[c71]
link = bus
ref = QV7100R
firmware = 2.00
serial = 007101
live = pinned
volts = 220.5
amps = 12.5
kw = 3
kva = 5.83
kvar = 5
pf = -0.6
setpoint = 0.6

; portable three-phase analyzer below 3.00 (absolute values), inductive
[p20]
link = mb
ref = QV2050T
firmware = 2.00
serial = 020501
address = 5
live = pinned
volts = 127,128,126
amps = 4,5,6
kw = 1,1,1
kvar = 1.5,1.5,1
kva = 1.8,1.8,1.4
pf = -0.6,-0.6,-0.6
pftotal = -0.6
hz = 60
setpoint = 0.8

; three-phase meter with relative currents, CT 1000, TP 2
[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
live = pinned
ct = 1000
tp = 2
volts = 220.5,221,219.5
amps = 12.5,13,12
kw = 2.5,2.6,2.3
kvar = 1,1.25,1.5
kva = 2.75,3,2.5
pf = 0.92,1,-0.5
hz = 60.25
kwh = 1000
kvarh = 800
demand = 14,8,12,18,16,20,18,22
kvarmissing = 4
kvarexcess = 1
states = 101

; single-phase analyzer with absolute values
[a35]
link = mb
ref = QV3500C
firmware = 1.00
serial = 003501
address = 3
live = pinned
volts = 230
amps = 8
kw = 1.75
kvar = 0.5
kva = 2
pf = 0.5
)";

struct Instrument {
    const char* ref;
    const char* serie;
    const char* protocol;
    int address;
    const char* link;
};

const Instrument kInstruments[] = {
    {"QV7200R", "007201", "S", 1, "bus"}, {"QV3100C", "003101", "S", 1, "bus"},
    {"QV3200C", "003201", "S", 1, "bus"}, {"QV7450R", "074501", "M", 7, "mb"},
    {"QV3500C", "003501", "M", 3, "mb"},  {"QV3300C", "003301", "S", 1, "bus"},
    {"QV7100R", "007101", "S", 1, "bus"}, {"QV2050T", "020501", "M", 5, "mb"},
};

class frmOnLineTest : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        qv::setSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        ASSERT_TRUE(
            qv::dbfiles::writeRecordedVersion(m_dir.path(), qv::dbfiles::programVersionText()));
        const QString mainPath = m_dir.filePath(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        QString error;
        ASSERT_TRUE(
            qv::dbfiles::loadInstallRows(*mainDb, qv::shareFile(QStringLiteral("install")), &error))
            << qPrintable(error);
        for (const Instrument& i : kInstruments) {
            addEquip(QLatin1String(i.ref), QLatin1String(i.serie), QLatin1String(i.protocol),
                     i.address);
        }
        ASSERT_TRUE(m_sim.start(m_simDir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
    }

    void TearDown() override {
        window.reset();
        CommFixture::TearDown();
    }

    void addEquip(const QString& ref, const QString& serie, const QString& protocol, int address) {
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, Meio, "
                           "Taxa) VALUES (?,?,'',?,?,'S',9)"),
            {ref, serie, protocol, address}));
        const QString path = m_dir.path() + u'/' +
                             qv::registry::InstrumentDatabases::NomeBanco(ref, serie) +
                             QStringLiteral(".MDB");
        ASSERT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF"))));
    }

    // Opens the window on an instrument and runs the first activation.
    frmOnLine& open(const QString& ref, const QString& serie, const QString& link) {
        qv::state().EquipSel1 = ref;
        qv::state().SerieSel1 = serie;
        qv::commState().serialDevice = m_sim.location(link);
        window = std::make_unique<frmOnLine>(*mainDb, nullptr);
        OnLineTiming t;
        t.firstMs = t.intervalMs = 3600 * 1000; // the tests tick by hand
        window->setTiming(t);
        window->activate();
        window->tmComm_Timer(); // the first activation takes the instrument and sends nothing
        EXPECT_EQ(window->cycle(), nullptr);
        return *window;
    }

    int item(const QString& serie, const QString& ref) const {
        for (int i = 0; i < window->cbEquip()->count(); ++i) {
            const QString t = window->cbEquip()->itemText(i);
            if (t.left(9).trimmed() == serie && t.right(9).trimmed() == ref) {
                return i;
            }
        }
        return -1;
    }

    QString text(const char* cell) const {
        const QLabel* l = window->cell(QLatin1String(cell));
        return l ? l->text() : QStringLiteral("<no cell>");
    }

    // "key=value" of the simulator's status line of an instrument.
    QString simValue(const QString& name, const QString& key) {
        const QString line = m_sim.control(QStringLiteral("clear ") + name);
        const QRegularExpression re(QStringLiteral("\\b%1=(\\S+)").arg(key));
        return re.match(line).captured(1);
    }

    std::unique_ptr<qv::db::Database> mainDb;
    std::unique_ptr<frmOnLine> window;
    qvtest::TempDir m_simDir;
    SimProcess m_sim;
};

// Pinned values to the texts of the tab "Grandezas Elétricas", per model
// group and protocol, and the cells a model does not have hidden.
TEST_F(frmOnLineTest, PinnedValuesToDisplayedTexts) {
    const struct {
        const char* ref;
        const char* serie;
        const char* link;
        std::vector<std::pair<const char*, const char*>> cells;
        bool threePhase;
    } cases[] = {
        {"QV7200R",
         "007201",
         "bus",
         {{"CpME_R(1)", " 220.5"},
          {"CpME_T(1)", " 219.5"},
          {"CpME_S(2)", " 13.0"},
          {"CpME_R(3)", " 60.0"},
          {"CpME_R(4)", " 2.50"},
          {"CpME_T(6)", " 1.40"},
          {"CpME_S(5)", " 2.90"},
          {"CpME_T(0)", " -0.85"},
          {"CpME_TOT(0)", " 0.89"},
          {"CpME_TOT(4)", "7.4 "},  // 2.5 + 2.6 + 2.3
          {"CpME_TOT(6)", "3.8 "},  // 1.1 + 1.3 + 1.4
          {"CpME_TOT(5)", "8.3 "}}, // hypot(7.4, 3.8)
         true},
        {"QV3100C",
         "003101",
         "bus",
         {{"CpME_R(1)", " 127.1"},
          {"CpME_T(1)", "380.5 "}, // the high voltage
          {"CpME_R(2)", "5.0 "},
          {"CpME_R(4)", "0.6 "},
          {"CpME_R(0)", " 0.94"}},
         false},
        {"QV3200C",
         "003201",
         "bus",
         {{"CpME_R(4)", "3.0 "},
          {"CpME_R(0)", " -0.60"},
          // 4 - sqrt((3 / 0.8)^2 - 3^2) = 4 - 2.25
          {"CpME_R(15)", "1.75 "}},
         false},
        {"QV3300C",
         "003301",
         "bus",
         {{"CpME_R(1)", " 230.0"},
          {"CpME_T(2)", " 12.0"},
          {"CpME_R(3)", " 50.0"},
          {"CpME_S(4)", " 2.20"},
          {"CpME_T(5)", " 2.50"},
          {"CpME_R(0)", " 0.97"},
          {"CpME_TOT(0)", " 0.96"},
          {"CpME_TOT(4)", "6.6 "},  // 2 + 2.2 + 2.4
          {"CpME_TOT(6)", "1.8 "},  // 0.5 + 0.6 + 0.7
          {"CpME_TOT(5)", "6.8 "}}, // hypot(6.6, 1.8)
         true},
        {"QV7100R",
         "007101",
         "bus",
         {{"CpME_R(1)", " 220.5"},
          {"CpME_R(2)", "12.5 "},
          {"CpME_R(4)", "3.0 "},
          {"CpME_R(6)", "5.0 "},
          {"CpME_R(0)", " -0.60"},
          // 5 - sqrt((3 / 0.6)^2 - 3^2) = 5 - 4, its set-point read from "PG"
          {"CpME_R(15)", "1.00 "}},
         false},
        {"QV2050T",
         "020501",
         "mb",
         {{"CpME_R(1)", "127.0 "},
          {"CpME_T(1)", "126.0 "},
          {"CpME_S(2)", "5.00 "},
          {"CpME_R(0)", "-0.599"}, // -614 / 1024, cut to three decimals
          {"CpME_TOT(0)", "-0.599"},
          {"CpME_R(3)", "60.0 "},
          {"CpME_TOT(4)", "3.0 "},
          {"CpME_TOT(6)", "4.0 "},
          // not measured: 4 - sqrt((3 / 0.8)^2 - 3^2) = 4 - 2.25
          {"CpME_R(15)", "1.75 "}},
         true},
        {"QV7450R",
         "074501",
         "mb",
         {{"CpME_R(1)", "220.5 "},
          {"CpME_S(1)", "221.0 "},
          {"CpME_R(2)", "12.50 "},
          {"CpME_T(2)", "12.00 "},
          {"CpME_R(0)", "+0.919"}, // 942 / 1024
          {"CpME_S(0)", " 1.000"},
          {"CpME_T(0)", "-0.500"},
          {"CpME_R(4)", "2.5 "},
          {"CpME_S(6)", "1.3 "}, // 1.25
          {"CpME_TOT(4)", "7.4 "},
          {"CpME_R(3)", "60.3 "}, // 60.25
          {"CpME_R(7)", "1000 "},
          {"CpME_R(8)", "800 "},
          {"CpME_R(9)", "14 "},
          {"CpME_R(14)", "20 "},
          {"CpME_R(18)", "22 "},
          {"CpME_R(15)", "4.00 "},
          {"CpME_R(16)", "1.00 "}},
         true},
        {"QV3500C",
         "003501",
         "mb",
         {{"CpME_R(1)", "230.0 "},
          {"CpME_R(2)", "8.00 "},
          {"CpME_R(4)", "1.8 "}, // 1.75
          {"CpME_R(0)", "+0.500"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        ScriptedMessages msgs;
        frmOnLine& w = open(QLatin1String(c.ref), QLatin1String(c.serie), QLatin1String(c.link));
        w.tmComm_Timer();
        ASSERT_NE(w.cycle(), nullptr);
        EXPECT_TRUE(w.lastResult().identified) << qPrintable(w.lastResult().failure);
        EXPECT_TRUE(w.lastResult().quantitiesRead);
        for (const auto& [cell, expected] : c.cells) {
            EXPECT_EQ(text(cell).toStdString(), expected) << cell;
        }
        EXPECT_EQ(w.cell(QStringLiteral("CpME_S(2)"))->isVisibleTo(&w), c.threePhase);
        EXPECT_EQ(w.cell(QStringLiteral("CpME_TOT(4)"))->isVisibleTo(&w), c.threePhase);
        EXPECT_TRUE(
            w.panel(qv::kPanelProtocol).endsWith(qv::Texto(c.link[0] == 'b' ? 4505 : 4510)));
        EXPECT_TRUE(w.windowTitle().contains(QLatin1String(c.serie)));
        window.reset();
    }
}

// Tabs, rows and buttons follow the model: occurrence and maintenance tabs
// where the model keeps them, the high-voltage caption from version 4.00,
// as many bank buttons as outputs, energies only where they are measured.
TEST_F(frmOnLineTest, DisplayIsPreparedForTheModel) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV3100C"), QStringLiteral("003101"), QStringLiteral("bus"));
    w.tmComm_Timer();
    QStringList tabs;
    for (int i = 0; i < w.tabStrip()->count(); ++i) {
        tabs << w.tabStrip()->tabText(i);
    }
    EXPECT_EQ(tabs.size(), 6);
    EXPECT_EQ(tabs.value(4), qv::Texto(4520));
    EXPECT_EQ(tabs.value(5), qv::Texto(4525));
    EXPECT_TRUE(w.banksFrame()->isVisibleTo(&w));
    // Twelve outputs in the catalogue; the instrument reports six ("X" beyond).
    EXPECT_TRUE(w.botSD(6)->isEnabled());
    EXPECT_FALSE(w.botSD(7)->isEnabled());
    EXPECT_FALSE(w.botSD(13)->isEnabled());
    EXPECT_TRUE(w.ckX()->isEnabled()) << "single-phase";
    // The states read: outputs 1 and 2 on, 3 off.
    EXPECT_EQ(w.botSD(1)->property("tag").toString(), QStringLiteral("1"));
    EXPECT_EQ(w.botSD(3)->property("tag").toString(), QStringLiteral("0"));
    EXPECT_FALSE(w.cell(QStringLiteral("CpME_R(7)"))->isVisibleTo(&w)) << "no energy counted";
    window.reset();

    frmOnLine& m = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    m.tmComm_Timer();
    EXPECT_EQ(m.tabStrip()->count(), 5) << "occurrences, no maintenance tab";
    EXPECT_FALSE(m.ckX()->isEnabled()) << "three-phase";
    EXPECT_TRUE(m.cell(QStringLiteral("CpME_R(7)"))->isVisibleTo(&m));
    EXPECT_FALSE(m.edBox(3)->isVisibleTo(&m)) << "the meter integrates its demand itself";
}

// The buttons set requests; the next tick sends each command once, reads the
// states again and shows what the instrument reports.
TEST_F(frmOnLineTest, BankAndAlarmCommandsReachTheControllerOnce) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7200R"), QStringLiteral("007201"), QStringLiteral("bus"));
    w.tmComm_Timer();
    ASSERT_EQ(w.botSD(2)->property("tag").toString(), QStringLiteral("0"));
    EXPECT_EQ(w.botAlarme()->property("tag").toString(), QStringLiteral("1"));
    w.botSD_Click(2);
    w.botAlarme_Click();
    w.tmComm_Timer();
    EXPECT_EQ(w.lastResult().commandsDone,
              (QStringList{QStringLiteral("alarm"), QStringLiteral("output 2")}));
    EXPECT_EQ(w.botSD(2)->property("tag").toString(), QStringLiteral("1"));
    EXPECT_EQ(w.botAlarme()->property("tag").toString(), QStringLiteral("0"));
    w.tmComm_Timer();
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("commands")), QStringLiteral("1/1"));
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("states")),
              QStringLiteral("111000000000"));

    // Erasing asks first; No sends nothing.
    msgs.expect(qv::Texto(4800), qv::MsgAnswer::No);
    w.botApagaOco_Click();
    msgs.expect(qv::Texto(4790), qv::MsgAnswer::Yes);
    w.botApagaManu_Click();
    w.tmComm_Timer();
    EXPECT_EQ(simValue(QStringLiteral("c72"), QStringLiteral("erases")), QStringLiteral("0/1"));
    EXPECT_TRUE(msgs.allShown());
}

// Pictures: one of the tab in front, or one per tab named name.bmp,
// name2.bmp ... whatever extension the chosen name had.
TEST_F(frmOnLineTest, PicturesOfTheTabs) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    w.tmComm_Timer();
    const QString base = m_dir.filePath(QStringLiteral("leitura"));
    EXPECT_EQ(w.savePictures(0, base + QStringLiteral(".old")),
              QStringList{base + QStringLiteral(".bmp")});
    const QStringList all = w.savePictures(1, base + QStringLiteral(".old"));
    ASSERT_EQ(all.size(), w.tabStrip()->count());
    EXPECT_EQ(all.at(1), base + QStringLiteral("2.bmp"));
    EXPECT_EQ(w.tabStrip()->currentIndex(), 0) << "the tab shown before";
    QFile f(all.last());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM")) << "a Windows bitmap";
}

// Unticking "Habilitar Comunicação" stops the requests; ticking it again
// starts over with the identification.
TEST_F(frmOnLineTest, CommunicationSwitchedOffSendsNothing) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    w.tmComm_Timer();
    w.tmComm_Timer();
    ASSERT_EQ(w.cycle()->cycleCounter(), 2);
    w.ckComm_Click(false);
    w.tmComm_Timer();
    EXPECT_EQ(w.cycle()->cycleCounter(), 0);
    const QString before = log();
    w.tmComm_Timer();
    EXPECT_EQ(log(), before) << "nothing sent";
    w.ckComm_Click(true);
    w.tmComm_Timer();
    EXPECT_EQ(w.cycle()->cycleCounter(), 1);
    EXPECT_TRUE(w.lastResult().identified);
}

// Choosing another instrument stores the demand settings of the one before
// and supervises the new one from its identification.
TEST_F(frmOnLineTest, SwitchingInstrumentsStoresTheSettings) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    w.tmComm_Timer();
    // Never stored: the window's own defaults, not 1 kW.
    EXPECT_EQ(w.edBox(1)->value(), 500);
    EXPECT_EQ(w.edBox(2)->value(), 1000);
    // The meter integrates its demand itself: no interval to set.
    EXPECT_TRUE(w.edBox(3)->isHidden());
    w.edBox(1)->setValue(700);
    w.edBox(2)->setValue(1200);
    w.edBox(3)->setValue(15);
    qv::commState().serialDevice = m_sim.location(QStringLiteral("bus"));
    w.cbEquip_Click(item(QStringLiteral("007201"), QStringLiteral("QV7200R")));
    EXPECT_FALSE(w.botSalvar()->isEnabled());
    w.tmComm_Timer();
    EXPECT_EQ(w.ref(), QStringLiteral("QV7200R"));
    EXPECT_TRUE(w.lastResult().identified);
    EXPECT_TRUE(w.botSalvar()->isEnabled());
    const auto row =
        mainDb->openReadOnly(QStringLiteral("SELECT dem_pt, dem_fpt, Integra, Intervalo FROM "
                                            "Equip WHERE Serie='074501'"),
                             {});
    ASSERT_TRUE(row && row->moveFirst());
    EXPECT_EQ(row->value(0).toInt(), 700);
    EXPECT_EQ(row->value(1).toInt(), 1200);
    EXPECT_EQ(row->value(2).toInt(), 15);
    EXPECT_EQ(row->value(3).toInt(), 60) << "the record interval, 60 when it was 0";
    EXPECT_FALSE(w.edBox(3)->isHidden()) << "the controller's demand is integrated here";

    // Back on the meter, its stored limits come back.
    qv::commState().serialDevice = m_sim.location(QStringLiteral("mb"));
    w.cbEquip_Click(item(QStringLiteral("074501"), QStringLiteral("QV7450R")));
    w.tmComm_Timer();
    EXPECT_EQ(w.edBox(1)->value(), 700);
    EXPECT_EQ(w.edBox(2)->value(), 1200);
}

// A native instrument that does not answer its selection stops polling with
// text 1490 and "Habilitar Comunicação" unticked.
TEST_F(frmOnLineTest, NativeInstrumentThatDoesNotAnswerStopsPolling) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("007299"), QStringLiteral("S"), 1);
    ScriptedMessages msgs;
    // The simulated bus answers the select of 007201 only: the registered
    // serial gets no answer at all.
    frmOnLine& w = open(QStringLiteral("QV7200R"), QStringLiteral("007299"), QStringLiteral("bus"));
    msgs.expect(qv::Texto(1490));
    w.tmComm_Timer();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_FALSE(w.ckComm()->isChecked());
    EXPECT_EQ(w.cycle()->cycleCounter(), 0);
}

// A native instrument answering for another reference shows the mismatch
// and stops polling; nothing is registered.
TEST_F(frmOnLineTest, NativeMismatchShowsWhoAnsweredAndStops) {
    ASSERT_TRUE(mainDb->execute(QStringLiteral("DELETE FROM Equip WHERE Serie='003101'"), {}));
    addEquip(QStringLiteral("QV3300C"), QStringLiteral("003101"), QStringLiteral("S"), 1);
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV3300C"), QStringLiteral("003101"), QStringLiteral("bus"));
    msgs.expect(QStringLiteral("REF: QV3100C"));
    w.tmComm_Timer();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(msgs.titles().value(0), qv::Texto(1505));
    EXPECT_FALSE(w.ckComm()->isChecked());
    EXPECT_EQ(
        mainDb->scalar(QStringLiteral("SELECT COUNT(*) FROM Equip WHERE Ref='QV3100C'")).toInt(),
        0);
}

// "Medidas X 3" of a single-phase instrument triples the current shown and
// is kept in the registry at once.
TEST_F(frmOnLineTest, TimesThreeIsShownAndKept) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV3500C"), QStringLiteral("003501"), QStringLiteral("mb"));
    w.tmComm_Timer();
    ASSERT_EQ(w.cell(QStringLiteral("CpME_R(2)"))->text(), QStringLiteral("8.00 "));
    w.ckX_Click(true);
    w.tmComm_Timer();
    EXPECT_EQ(w.cell(QStringLiteral("CpME_R(2)"))->text(), QStringLiteral("24.00 "));
    EXPECT_TRUE(
        mainDb->scalar(QStringLiteral("SELECT X3 FROM Equip WHERE Serie='003501'")).toBool());
}

// The demand alarm blinks only while the monitor is ticked and the demand
// read is over the
// limit of the period (the meter's demand as configured, 14 kW); each blink
// has an "on" and an "off" phase.
TEST_F(frmOnLineTest, DemandAlarmBlinksOnlyWhileTheMonitorSeesTheLimitPassed) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    w.tmComm_Timer(); // selects the meter and shows its stored limits
    const struct {
        bool monitor;
        int limit;
        bool blinks;
    } cases[] = {{true, 10, true}, {true, 14, false}, {false, 10, false}, {true, 13, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "monitor " << c.monitor << " limit " << c.limit);
        w.edBox(1)->setValue(c.limit);
        w.edBox(2)->setValue(c.limit);
        w.ckMonitor()->setChecked(c.monitor);
        w.setPanel(qv::kPanelStatus, QString());
        w.tmComm_Timer();
        ASSERT_EQ(w.cpLeitura(4)->text(), QStringLiteral("14.0 "));
        w.tmBlink_Timer();
        EXPECT_EQ(w.panel(qv::kPanelStatus) == qv::Texto(4795), c.blinks);
        EXPECT_EQ(!w.btAl()->isHidden(), c.blinks);
        EXPECT_EQ(w.botAlarme()->styleSheet().contains(QStringLiteral("red")), c.blinks);
        w.tmBlink_Timer();
        EXPECT_TRUE(w.btAl()->isHidden()) << "second phase";
        EXPECT_FALSE(w.botAlarme()->styleSheet().contains(QStringLiteral("red")));
    }
}

// Another ModBus instrument answering at the registered address is taken:
// registered with that address when it was not, selected, and supervised.
TEST_F(frmOnLineTest, ModbusMismatchAdoptsTheConnectedInstrument) {
    ASSERT_TRUE(mainDb->execute(QStringLiteral("DELETE FROM Equip WHERE Serie='074501'"), {}));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074599"), QStringLiteral("M"), 7);
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074599"), QStringLiteral("mb"));
    msgs.expect(QStringLiteral("QV7450R - 074501"));
    w.tmComm_Timer();
    EXPECT_TRUE(msgs.allShown());
    const int index = item(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(w.cbEquip()->currentIndex(), index);
    const auto row = mainDb->openReadOnly(
        QStringLiteral("SELECT Protocolo, ender FROM Equip WHERE Serie='074501'"), {});
    ASSERT_TRUE(row && row->moveFirst() && !row->isEOF());
    EXPECT_EQ(row->value(0).toString(), QStringLiteral("M"));
    EXPECT_EQ(row->value(1).toInt(), 7);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("QV7450R074501.MDB"))));
    w.tmComm_Timer();
    EXPECT_EQ(w.serie(), QStringLiteral("074501"));
    EXPECT_TRUE(w.lastResult().identified);
    EXPECT_EQ(text("CpME_R(1)"), QStringLiteral("220.5 "));
}

// What a window shows after polling is saved and, loaded in a fresh window
// with communication off, shown again: labels, samples, harmonic tables,
// occurrences and banks.
TEST_F(frmOnLineTest, ReadingsFileShowsTheSavedReadingsAgain) {
    ScriptedMessages msgs;
    frmOnLine& w = open(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("mb"));
    w.tmComm_Timer();
    ASSERT_TRUE(w.lastResult().wavesRead);
    ASSERT_TRUE(w.lastResult().occurrencesRead);
    const OnlineReadings before = w.collectReadings();
    ASSERT_EQ(before.charts[0].size(), 64);
    ASSERT_FALSE(before.codes.isEmpty());
    const QString chosen = m_dir.filePath(QStringLiteral("leitura"));
    ASSERT_TRUE(w.saveReadingsTo(chosen));
    ASSERT_TRUE(QFile::exists(chosen + QStringLiteral(".LON")));
    window.reset();

    // A fresh window on another instrument loads the file.
    frmOnLine& l = open(QStringLiteral("QV7200R"), QStringLiteral("007201"), QStringLiteral("bus"));
    ASSERT_TRUE(l.loadReadingsFrom(chosen));
    EXPECT_FALSE(l.ckComm()->isChecked());
    EXPECT_EQ(l.serie(), QStringLiteral("074501"));
    EXPECT_TRUE(l.panel(qv::kPanelStatus).startsWith(QStringLiteral("Arq. ")));
    const OnlineReadings after = l.collectReadings();
    // The INI layer trims values: the blanks that align a caption are all
    // that may change.
    const auto trimmed = [](const QMap<QString, QString>& labels) {
        QMap<QString, QString> out;
        for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
            out.insert(it.key(), it.value().trimmed());
        }
        return out;
    };
    EXPECT_EQ(trimmed(after.labels), trimmed(before.labels));
    EXPECT_EQ(after.labels.value(QStringLiteral("CpME_R-1")), QStringLiteral("220.5 "));
    EXPECT_EQ(after.charts, before.charts);
    EXPECT_EQ(after.tables, before.tables);
    EXPECT_EQ(after.codes, before.codes);
    EXPECT_EQ(after.bankCount, before.bankCount);
    EXPECT_EQ(after.switchings, before.switchings);
    EXPECT_EQ(after.hours, before.hours);
    EXPECT_EQ(after.bankTags, before.bankTags);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(after.leitura[i].trimmed(), before.leitura[i].trimmed()) << i;
    }
    EXPECT_EQ(l.grid2(0)->rowCount(), before.codes.size());
    EXPECT_EQ(l.harmonicsGrid()->item(0, 0)->text(), QStringLiteral("T"));
    EXPECT_EQ(l.harmonicsGrid()->item(25, 0)->text(), QStringLiteral("49"));

    // Only ".LON" files; only registered instruments.
    msgs.expect(qv::Texto(9764));
    EXPECT_FALSE(l.loadReadingsFrom(m_dir.filePath(QStringLiteral("leitura.txt"))));
    OnlineReadings stranger = before;
    stranger.serie = QStringLiteral("999999");
    ASSERT_TRUE(saveReadings(m_dir.filePath(QStringLiteral("outro.LON")), stranger));
    msgs.expect(qv::Texto(6295));
    EXPECT_FALSE(l.loadReadingsFrom(m_dir.filePath(QStringLiteral("outro.LON"))));
    EXPECT_TRUE(msgs.allShown());

    // A file opened while an exchange is still running is shown once that
    // tick has ended, on the file's instrument, with nothing sent for it.
    window.reset();
    frmOnLine& busy =
        open(QStringLiteral("QV7200R"), QStringLiteral("007201"), QStringLiteral("bus"));
    bool loaded = false;
    QTimer::singleShot(0, &busy, [&] { loaded = busy.loadReadingsFrom(chosen); });
    busy.tmComm_Timer();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(busy.ckComm()->isChecked());
    EXPECT_EQ(busy.serie(), QStringLiteral("074501"));
    EXPECT_EQ(busy.collectReadings().labels.value(QStringLiteral("CpME_R-1")),
              QStringLiteral("220.5 "));
    EXPECT_EQ(busy.collectReadings().charts, before.charts);
    EXPECT_TRUE(busy.panel(qv::kPanelStatus).startsWith(QStringLiteral("Arq. ")));
}

} // namespace
