/*
 * Tests the collection window frmColeta and its window-free rules: list text, selection counting,
 * reachability by medium, automatic scheduling, the log file and the end-of-run message window.
 * The window is exercised on both backends against simulated instruments from qvsim, over a linked
 * serial device or a modem that dials in over TCP. ColetaWindow replaces the modal steps, and
 * frmColetaCase builds the databases, registers instruments, records every frame the simulator
 * sees and opens the window with near-zero pauses. Tests drive it by calling pick and then tick,
 * where each tick runs one timer step synchronously.
 */
#include "collection/CollectionTestSupport.h"

#include "collection/ui/CollectionWindowRules.h"
#include "collection/ui/OpenColeta.h"
#include "collection/ui/frmColeta.h"
#include "collection/ui/frmEspecificacao.h"
#include "collection/ui/frmMsgCol.h"
#include "collection/ui/frmSelEquip.h"
#include "comm/AcceptedChannel.h"
#include "comm/CommFixture.h"
#include "comm/CommWait.h"
#include "comm/ModbusProtocol.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/files/DbFilesState.h"
#include "database/files/InstallRows.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "shell/ui/Principal.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"
#include "support/ScriptedMessages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;
using qvtest::ScriptedMessages;

// ---------------------------------------------------------------------------
// Rules without a window

TEST(CollectionWindowRules, ListTextIsSerialLeftAndReferenceRight) {
    // The serial is padded to ten characters, followed by "-   " and the reference. parseListText
    // splits it back, keeping a reference that contains a space.
    EXPECT_EQ(listText(QStringLiteral("1234"), QStringLiteral("QV7200R")),
              QStringLiteral("1234      -   QV7200R"));
    QString serie;
    QString ref;
    parseListText(listText(QStringLiteral("074501"), QStringLiteral("KPX720 30")), &serie, &ref);
    EXPECT_EQ(serie, QStringLiteral("074501"));
    EXPECT_EQ(ref, QStringLiteral("KPX720 30"));
}

TEST(CollectionWindowRules, SelectionCount) {
    const struct {
        const char* selection;
        int count;
    } cases[] = {{"", 0}, {"|", 0}, {"|a|", 1}, {"|a|b|", 2}, {"garbage", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(selectionCount(QString::fromLatin1(c.selection)), c.count) << c.selection;
    }
}

TEST(CollectionWindowRules, ReachableByMediumListenerAndCallIn) {
    // Each listener entry pairs a port with whether something is connected on it.
    const QList<qv::ListenerConnection> table = {{4003, true}, {4004, false}, {3505, true}};
    const struct {
        const char* medium;
        int porta;
        bool callIn;
        bool reachable;
    } cases[] = {
        {"S", 0, false, true},     {"T", 502, false, true},  {"M", 4003, false, true},
        {"M", 4004, false, false}, {"G", 3505, false, true}, {"G", 3506, false, false},
        {"G", 3505, true, true},   {"G", 3506, true, false}, {"S", 0, true, false},
        {"T", 502, true, false},   {"M", 4003, true, false}, {"X", 4003, false, false},
    };
    for (const auto& c : cases) {
        const CallIn call{c.callIn, 3505};
        EXPECT_EQ(reachable(QString::fromLatin1(c.medium), c.porta, table, call), c.reachable)
            << c.medium << ' ' << c.porta << (c.callIn ? " during a call-in" : "");
        // The list offers exactly what a run can reach.
        EXPECT_EQ(!listPaths(QString::fromLatin1(c.medium), c.porta, table, call).isEmpty(),
                  c.reachable)
            << c.medium << ' ' << c.porta;
    }
}

TEST(CollectionWindowRules, ScheduleNudgesAndRestart) {
    const struct {
        int interval, countdown;
        bool callIn;
        int nudgedInterval, nudgedCountdown; // after start or cancel
        int closedCountdown;                 // after closing (from the nudged values)
    } cases[] = {
        {0, 0, false, 1800, 10, 1800 * 60},
        {60, 9, false, 60, 19, 3600},
        {60, 10, false, 60, 10, 3600},
        {60, 5, true, 60, 15, 15}, // after a call-in the countdown stays short
        {0, 3, true, 1800, 13, 13},
    };
    for (const auto& c : cases) {
        AutoSchedule s{c.interval, c.countdown};
        nudgeCountdown(s);
        EXPECT_EQ(s.interval, c.nudgedInterval);
        EXPECT_EQ(s.countdown, c.nudgedCountdown);
        CallIn call{c.callIn, 3505};
        scheduleAfterClose(s, call);
        EXPECT_EQ(s.countdown, c.closedCountdown);
        EXPECT_FALSE(call.active);
    }
    // A huge interval does not overflow the countdown.
    AutoSchedule big{std::numeric_limits<int>::max(), 0};
    CallIn none;
    scheduleAfterClose(big, none);
    EXPECT_EQ(big.countdown, std::numeric_limits<int>::max());
}

TEST(CollectionWindowRules, LogFileKeepsOnlyTheSeparatorOncePastTheLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MLOGCOL.TXT"));
    const QStringList lines = {QStringLiteral("abc")};
    // What one append adds: the line, a newline, then a 41-asterisk separator and a newline.
    const QByteArray appended = "abc\n" + QByteArray(41, '*') + '\n';
    const struct {
        qint64 sizeAfter; // size the file would have after appending
        bool reset;
    } cases[] = {{appended.size(), false},
                 {kCollectionLogLimit - 1, false},
                 {kCollectionLogLimit, false},
                 {kCollectionLogLimit + 1, true},
                 {kCollectionLogLimit + 5000, true}};
    for (const auto& c : cases) {
        // Pre-filled so that appending brings the file to exactly sizeAfter bytes.
        const QByteArray before(c.sizeAfter - appended.size(), 'x');
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(before);
        }
        QString error;
        ASSERT_TRUE(appendCollectionLog(path, lines, &error)) << qPrintable(error);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        // Past kCollectionLogLimit the old contents and the new lines are dropped, leaving only
        // the separator. Up to the limit itself the lines are simply appended.
        if (c.reset) {
            EXPECT_EQ(now, QByteArray(41, '*') + '\n') << c.sizeAfter;
        } else {
            EXPECT_EQ(now.size(), c.sizeAfter);
            EXPECT_TRUE(now.endsWith(appended)) << c.sizeAfter;
        }
    }
    // A folder that does not exist makes the append fail and return false.
    EXPECT_FALSE(
        appendCollectionLog(dir.filePath(QStringLiteral("no/such/dir/MLOGCOL.TXT")), lines));
}

TEST(CollectionMessageWindow, ClosesByItselfOnlyForARunNobodyWatches) {
    // Flagged as unattended (true) with a last argument of 1, the window accepts by itself. The
    // watched one is still visible 30 ms later and closes only when OK is clicked.
    frmMsgCol unattended({QStringLiteral("Coleta Terminada")}, true, nullptr, 1);
    EXPECT_EQ(unattended.exec(), QDialog::Accepted);

    frmMsgCol watched({QStringLiteral("a"), QStringLiteral("b")}, false);
    EXPECT_EQ(watched.lsMsg()->count(), 2);
    bool stillOpen = false;
    QTimer::singleShot(30, &watched, [&] {
        stillOpen = watched.isVisible();
        watched.botOk()->click();
    });
    EXPECT_EQ(watched.exec(), QDialog::Accepted);
    EXPECT_TRUE(stillOpen);
}

// ---------------------------------------------------------------------------
// The window

// The window with the two modal steps a test cannot answer replaced: the
// message window at the end of a run and the dialog that specifies runs.
class ColetaWindow : public frmColeta {
public:
    using frmColeta::frmColeta;
    // Each entry holds the lines of one message window that would have opened.
    QList<QStringList> messageWindows;
    // How many times the run specification step was reached.
    int specifications = 0;
    // Called after the window's own progress handling, so a test can act mid-collection on
    // up-to-date state.
    std::function<void(ColetaWindow&, int, int)> onProgress;
    std::optional<QString> selectionAnswer; // what "O K" gives; none: "Cancelar"

    bool realSpecification = false; // the program's dialog instead of a cancel

    // Counts the call. It answers Cancelled unless realSpecification hands over to the program's
    // dialog.
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override {
        ++specifications;
        if (realSpecification) {
            return frmColeta::specifyRuns(runs);
        }
        return SpecificationAnswer::Cancelled;
    }
    void progress(int done, int total) override {
        frmColeta::progress(done, total);
        if (onProgress) {
            onProgress(*this, done, total);
        }
    }

protected:
    // Records the lines instead of opening the modal window, so a run's end does not block the
    // test.
    void showMessageWindow(const QStringList& lines) override { messageWindows << lines; }
    // Returns false for Cancel and leaves selection untouched. Otherwise it hands back the
    // scripted selection.
    bool runSelectionDialog(QString& selection) override {
        if (!selectionAnswer) {
            return false;
        }
        selection = *selectionAnswer;
        return true;
    }
};

// The databases in a data folder, or schemas on the test server.
class frmColetaCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        // Settings go to a file in the test folder, so values a test writes start fresh each time.
        qv::setSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        // The data folder of a program that has run before: no adaptation.
        ASSERT_TRUE(
            qv::dbfiles::writeRecordedVersion(m_dir.path(), qv::dbfiles::programVersionText()));
        const QString mainPath = m_dir.filePath(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        QString error;
        // Both databases need their install rows, since the window's rules read model details such
        // as the QV9000X row added below.
        ASSERT_TRUE(
            qv::dbfiles::loadInstallRows(*mainDb, qv::shareFile(QStringLiteral("install")), &error))
            << qPrintable(error);
        const QString probePath = m_dir.filePath(QStringLiteral("Ponteira.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(probePath, qv::shareFile(QStringLiteral("schema/Ponteira.DEF"))));
        probeDb = qv::db::Engine::open(probePath, false);
        ASSERT_TRUE(probeDb);
        ASSERT_TRUE(qv::dbfiles::loadInstallRows(*probeDb, qv::shareFile(QStringLiteral("install")),
                                                 &error))
            << qPrintable(error);
        // A model that keeps no records.
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO [Det~Equip] (Ref, ProTenorix, ProModBus, Veloc, "
                           "Portatil, ColetaReg, Relogio) VALUES ('QV9000X', 0, 1, 3, 0, 0, 1)")));
    }

    void TearDown() override {
        // The window goes before the simulator. The autoStart and callIn flags that some tests set
        // on the shared program state are cleared for the next test.
        window.reset();
        sim.reset();
        qv::state().autoStart = false;
        qv::state().callIn = false;
        CommFixture::TearDown();
    }

    // Registers an instrument at rate 9 and 127.0.0.1. The protocol, medium and port decide
    // whether and how the window lists it.
    void addEquip(const QString& ref, const QString& serie, const QString& protocol,
                  const QString& medium, int address = 1, int port = 0,
                  const QString& location = {}) {
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, Meio, "
                           "Taxa, IP, Porta) VALUES (?,?,?,?,?,?,9,'127.0.0.1',?)"),
            {ref, serie, location, protocol, address, medium, port}));
        // The registry gives every instrument its database.
        ASSERT_TRUE(qvtest::newInstrumentDb(instrumentDbPath(m_dir.path() + u'/', ref, serie)));
    }

    // Starts the simulator; its line `line` becomes the program's serial port.
    void startSim(const QString& config, const QString& line) {
        QString error;
        auto parsed = qvsim::SimConfig::parse(config, &error);
        ASSERT_TRUE(parsed) << qPrintable(error);
        sim = std::make_unique<qvsim::Simulator>();
        // Every frame is stored, and onTrace runs right after, letting a test react while the
        // window is still inside its exchange.
        sim->trace = [this](const QString& frame) {
            traced << frame;
            if (onTrace) {
                onTrace();
            }
        };
        ASSERT_TRUE(sim->start(*parsed, &error)) << qPrintable(error);
        ASSERT_TRUE(sim->linkDevices(m_dir.path(), &error)) << qPrintable(error);
        // The program's serial port becomes the device file the simulator made for that line in
        // the test folder.
        qv::commState().serialDevice = m_dir.filePath(line);
    }

    // Commands a line received, as text: the bytes in order, split at CR
    // (the simulator traces them in whatever chunks the line delivers).
    QStringList received(const QString& line) const {
        // Frames are traced as "<line> rx <hex bytes>". Only received frames of this line count,
        // with spaces stripped before decoding the hex.
        const QString prefix = line + QStringLiteral(" rx ");
        QByteArray bytes;
        for (const QString& t : traced) {
            if (t.startsWith(prefix)) {
                bytes += QByteArray::fromHex(t.mid(prefix.size()).remove(u' ').toLatin1());
            }
        }
        QStringList out;
        // Commands end in CR, so the bytes are split there and blank pieces dropped.
        // "C001201\rPNS\r" gives C001201 and PNS.
        for (const QByteArray& frame : bytes.split('\r')) {
            if (!frame.trimmed().isEmpty()) {
                out << QString::fromLatin1(frame.trimmed());
            }
        }
        return out;
    }

    ColetaWindow& open(bool automatic = false) {
        window = std::make_unique<ColetaWindow>(*mainDb, probeDb.get());
        // tickMs of an hour means the timer never fires during a test. The pauses shrink to
        // milliseconds and commitIntervalMs is 0, so each tick finishes fast.
        ColetaTiming timing;
        timing.tickMs = 3600 * 1000; // the tests tick by hand
        timing.wakePauseMs = 2;
        timing.session.eraseFirstPauseMs = 1;
        timing.session.eraseSecondPauseMs = 1;
        timing.session.native.stopShortMs = 5;
        timing.session.native.stopFinalMs = 5;
        timing.session.native.linePollMs = 5;
        timing.commitIntervalMs = 0;
        window->setTiming(timing);
        // The lambda reads the fixture's `listener` at call time, so a test sets it before opening
        // the window.
        window->setListenerTable([this] { return listener; });
        window->setAuto(automatic);
        window->activate();
        return *window;
    }

    // Index of the list row with this instrument's text, or -1 when it is not listed.
    int row(const QString& serie, const QString& ref) const {
        const QString text = listText(serie, ref);
        for (int i = 0; i < window->lsEquip()->count(); ++i) {
            if (window->lsEquip()->item(i)->text() == text) {
                return i;
            }
        }
        return -1;
    }

    void pick(const QString& serie, const QString& ref) {
        const int r = row(serie, ref);
        ASSERT_GE(r, 0) << qPrintable(serie);
        window->lsEquip_Click(r);
    }

    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            window->tmComm_Timer();
        }
    }

    // Opens the instrument's database afresh for each query and returns the scalar, or -1 when it
    // will not open.
    qint64 rows(const QString& ref, const QString& serie, const QString& sql) {
        auto db = qv::db::Engine::open(instrumentDbPath(m_dir.path() + u'/', ref, serie), false);
        return db ? db->scalar(sql).toLongLong() : -1;
    }

    QStringList listTexts() const {
        QStringList out;
        for (int i = 0; i < window->lsEquip()->count(); ++i) {
            out << window->lsEquip()->item(i)->text();
        }
        return out;
    }

    std::unique_ptr<qv::db::Database> mainDb;
    std::unique_ptr<qv::db::Database> probeDb;
    std::unique_ptr<qvsim::Simulator> sim;
    std::unique_ptr<ColetaWindow> window;
    QList<qv::ListenerConnection> listener;
    QStringList traced;
    std::function<void()> onTrace; // after each frame the simulator saw
};

// Two native instruments on the line "bus": QV7200R 001201 (firmware 2.20, 12 records) and QV7100R
// 001101 (firmware 2.10, 8 records, interval 600).
const QString kNativeBus = QStringLiteral("[link bus]\nprotocol = native\nspeed = 9\nanyspeed = 1\n"
                                          "[c7200]\nlink = bus\nref = QV7200R\nfirmware = 2.20\n"
                                          "serial = 001201\nrecords = 12\nseed = 5\n"
                                          "[c7100]\nlink = bus\nref = QV7100R\nfirmware = 2.10\n"
                                          "serial = 001101\nrecords = 8\ninterval = 600\n"
                                          "seed = 6\n");

// One ModBus instrument at address 10 with 30 records and 3 occurrences. The tests expect 30 rows
// from one area and 33 from all.
const QString kModbusLine =
    QStringLiteral("[link mb]\nprotocol = modbus\nspeed = 9\nanyspeed = 1\n"
                   "[m7450]\nlink = mb\nref = QV7450R\nfirmware = 2.20\nserial = 074501\n"
                   "address = 10\nrecords = 30\noccurrences = 3\nseed = 11\n");

using frmColetaTest = qvtest::OnBothBackends<frmColetaCase>;
INSTANTIATE_TEST_SUITE_P(Backends, frmColetaTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(frmColetaTest, ListsCollectableInstrumentsByMediumAndListenerConnections) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("T"), 10, 502);
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074502"), QStringLiteral("M"),
             QStringLiteral("M"), 1, 4003);
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074503"), QStringLiteral("M"),
             QStringLiteral("G"), 1, 3505);
    // Never listed: a model that stores no records, a protocol the model lacks.
    addEquip(QStringLiteral("QV9000X"), QStringLiteral("009001"), QStringLiteral("M"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074509"), QStringLiteral("S"),
             QStringLiteral("S"));

    // Builds the full listener table, marking only the given ports as connected.
    const auto table = [](std::initializer_list<int> connectedPorts) {
        QList<qv::ListenerConnection> t;
        for (int i = 0; i < qv::kListenerSockets; ++i) {
            const int port = qv::listenerPort(i);
            t.append({port, std::find(connectedPorts.begin(), connectedPorts.end(), port) !=
                                connectedPorts.end()});
        }
        return t;
    };
    const QString s7200 = listText(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    const QString t7450 = listText(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    const QString m7450 = listText(QStringLiteral("074502"), QStringLiteral("QV7450R"));
    const QString g7450 = listText(QStringLiteral("074503"), QStringLiteral("QV7450R"));
    const struct {
        const char* name;
        QList<qv::ListenerConnection> listener;
        bool callIn;
        QStringList texts;
        QStringList paths;
    } cases[] = {
        {"nobody called", table({}), false, {s7200, t7450}, {"0", "502"}},
        {"gateway on 4003", table({4003}), false, {s7200, t7450, m7450}, {"0", "502", "4003"}},
        {"modem on 3505 and gateway on 4001",
         table({3505, 4001}),
         false,
         {s7200, t7450, g7450},
         {"0", "502", "3505"}},
        {"call-in on 3505", table({3505, 4003}), true, {g7450}, {"3505"}},
    };
    for (const auto& c : cases) {
        listener = c.listener;
        qv::state().callIn = c.callIn;
        qv::state().callInPort = 3505;
        // A fresh window for each case, so the list is built from that case's listener table and
        // call-in state.
        open();
        EXPECT_EQ(listTexts(), c.texts) << c.name;
        EXPECT_EQ(window->listPathValues(), c.paths) << c.name;
        window.reset();
    }
}

TEST_P(frmColetaTest, PreselectsTheLastChosenInstrumentInManualModeOnly) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("T"), 10, 502);
    // The last chosen instrument is kept in program state. In manual mode it is row 1 and waits
    // for the next tick to be served.
    qv::state().EquipSel1 = QStringLiteral("QV7450R");
    qv::state().SerieSel1 = QStringLiteral("074501");
    open();
    EXPECT_EQ(window->lsEquip()->currentRow(), 1);
    EXPECT_TRUE(window->choicePending());
    EXPECT_FALSE(window->botColetar()->isEnabled()); // until the choice is served
    window.reset();

    // In automatic mode there is no preselection, and the list gives way to the Selecionar button.
    open(true);
    EXPECT_FALSE(window->choicePending());
    EXPECT_TRUE(window->lsEquip()->isHidden());
    EXPECT_FALSE(window->botSelecionar()->isHidden());
}

TEST_P(frmColetaTest, NoRegisteredInstrumentWarnsAndCloses) {
    ScriptedMessages msgs;
    // With no instruments registered, Texto(1376) is shown and the window unloads itself during
    // activation.
    msgs.expect(qv::Texto(1376));
    open();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_TRUE(window->isUnloaded());
}

TEST_P(frmColetaTest, ManualModbusCollectionStoresTheRecords) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 10, 0, QStringLiteral("Painel 2"));
    ScriptedMessages msgs;
    // Every question is answered No, so the instrument's memory is not erased after collecting.
    msgs.allowAny(qv::MsgAnswer::No); // no erasing
    open();
    EXPECT_FALSE(window->botColetar()->isEnabled());
    pick(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    // One tick wakes and identifies the instrument, reads its clock and fills the panels and the
    // location label.
    tick();
    EXPECT_TRUE(window->identified());
    EXPECT_EQ(window->firmware(), QStringLiteral("2.20"));
    EXPECT_EQ(window->panel(qv::kPanelProtocol), QStringLiteral("Protocolo: ModBus"));
    EXPECT_EQ(window->lbLocalizacao()->text(), QStringLiteral("Painel 2"));
    EXPECT_EQ(window->lbStatus()->text(), qv::Texto(1445));
    EXPECT_TRUE(window->cbColetar()->isEnabled());   // fixed ModBus instrument
    EXPECT_TRUE(window->pointerPanel()->isHidden()); // not in test mode
    EXPECT_TRUE(window->botColetar()->isEnabled());
    // The clock was read and shown.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$"))
                    .match(window->panel(qv::kPanelClock))
                    .hasMatch())
        << qPrintable(window->panel(qv::kPanelClock));

    // Choosing what to collect starts the collection of that area only.
    window->cbColetar()->setCurrentIndex(1);
    emit window->cbColetar()->activated(1);
    EXPECT_TRUE(window->collectRequested());
    tick();
    const CollectionSummary& s = window->lastSummary();
    EXPECT_TRUE(s.ok) << qPrintable(s.message);
    EXPECT_FALSE(window->collectRequested());
    EXPECT_EQ(rows(QStringLiteral("QV7450R"), QStringLiteral("074501"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas")),
              30);

    // Entry 0 collects everything. That leaves 33 rows without a client, 30 records plus 3
    // occurrences, and a fixed instrument never reaches the specification step.
    window->cbColetar()->setCurrentIndex(0);
    window->botColetar_Click();
    tick();
    EXPECT_TRUE(window->lastSummary().ok) << qPrintable(window->lastSummary().message);
    EXPECT_EQ(rows(QStringLiteral("QV7450R"), QStringLiteral("074501"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE IFNULL(Cliente,'')=''")),
              33);
    // The window is idle again, ready for another collection.
    EXPECT_TRUE(window->botColetar()->isEnabled());
    EXPECT_FALSE(window->botColetar()->isHidden());
    EXPECT_TRUE(window->botCancelar()->isHidden());
    EXPECT_TRUE(window->botFechar()->isEnabled());
    EXPECT_EQ(window->specifications, 0);
}

TEST_P(frmColetaTest, PortableAnalyzerRunsGoToTheSpecificationDialog) {
    startSim(QStringLiteral("[link mb]\nprotocol = modbus\nspeed = 9\nanyspeed = 1\n"
                            "[p7600]\nlink = mb\nref = QV7600R\nfirmware = 4.00\n"
                            "serial = 007601\naddress = 2\nrecords = 20\nseed = 3\n"),
             QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7600R"), QStringLiteral("007601"), QStringLiteral("M"),
             QStringLiteral("S"), 2);
    ScriptedMessages msgs;
    msgs.allowAny(qv::MsgAnswer::No);
    open();
    pick(QStringLiteral("007601"), QStringLiteral("QV7600R"));
    tick();
    ASSERT_TRUE(window->identified());
    // A portable instrument offers no area choice, and its records go through the real
    // specification dialog.
    EXPECT_FALSE(window->cbColetar()->isEnabled()); // portable: everything
    window->realSpecification = true;
    int runsShown = -1;
    QTimer poll;
    // Polls every 5 ms for the modal dialog, notes its row count and cancels it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<frmEspecificacao*>(QApplication::activeModalWidget())) {
            runsShown = d->Grid()->rowCount();
            d->botCancelar()->click();
        }
    });
    poll.start(5);
    window->botColetar_Click();
    tick();
    EXPECT_EQ(window->specifications, 1);
    EXPECT_GT(runsShown, 0);
    // Cancelled: the records wait, unassigned, for the next collection.
    EXPECT_TRUE(window->lastSummary().assignmentPending);
    EXPECT_EQ(rows(QStringLiteral("QV7600R"), QStringLiteral("007601"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Cliente='A00'")),
              20);
}

TEST_P(frmColetaTest, ModbusAddressZeroIsReportedOnceThenOnlyAsCommunicationErrors) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 0);
    ScriptedMessages msgs;
    // Address 0 is reported once over four ticks. After that the status panel shows only the
    // communication error Texto(1590), and nothing is ever sent on the line.
    msgs.expect(QString::fromUtf8("não possui endereço definido na rede ModBus"));
    open();
    pick(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    tick(4);
    EXPECT_TRUE(msgs.allShown());
    EXPECT_TRUE(window->panel(qv::kPanelStatus).startsWith(qv::Texto(1590)))
        << qPrintable(window->panel(qv::kPanelStatus));
    // Collect does nothing, since the instrument was never identified.
    window->botColetar_Click();
    tick();
    EXPECT_FALSE(window->collectRequested());
    EXPECT_FALSE(window->identified());
    EXPECT_TRUE(received(QStringLiteral("mb")).isEmpty()); // nothing was asked
}

TEST_P(frmColetaTest, NativeInstrumentIsWokenIdentifiedAndTheBusReleasedForTheNext) {
    startSim(kNativeBus, QStringLiteral("bus"));
    addEquip(QStringLiteral("QV7100R"), QStringLiteral("001101"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    ScriptedMessages msgs;
    open();
    pick(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    tick();
    EXPECT_TRUE(window->identified());
    EXPECT_EQ(window->firmware(), QStringLiteral("2.20"));
    EXPECT_EQ(window->panel(qv::kPanelProtocol), QStringLiteral("Protocolo: Tenorix"));
    EXPECT_FALSE(window->cbColetar()->isEnabled()); // native: always everything
    QStringList sent = received(QStringLiteral("bus"));
    ASSERT_GE(sent.size(), 2);
    // The first command is the wake-up, "C" followed by the serial, and PNS appears among the
    // following commands.
    EXPECT_EQ(sent.at(0), QStringLiteral("C001201"));
    EXPECT_TRUE(sent.contains(QStringLiteral("PNS")));

    // Cleared so that received() sees only the frames for the second pick.
    traced.clear();
    pick(QStringLiteral("001101"), QStringLiteral("QV7100R"));
    tick();
    EXPECT_TRUE(window->identified());
    EXPECT_EQ(window->firmware(), QStringLiteral("2.10"));
    sent = received(QStringLiteral("bus"));
    ASSERT_GE(sent.size(), 3);
    // The previous instrument lets go of the bus before the next one is woken.
    EXPECT_EQ(sent.at(0), QStringLiteral("C0000.A"));
    EXPECT_EQ(sent.at(1), QStringLiteral("C0000.A"));
    EXPECT_EQ(sent.at(2), QStringLiteral("C001101"));
    // The last instrument picked is remembered in program state, which is what preselection reads.
    EXPECT_EQ(qv::state().EquipSel1, QStringLiteral("QV7100R"));
    EXPECT_EQ(qv::state().SerieSel1, QStringLiteral("001101"));
}

TEST_P(frmColetaTest, QV7300RFirmwarePicksTheRecordLayoutAndTheOccurrences) {
    // The command line takes the version where the window does (the same
    // firmware cases run through qvprog-cli collect in CliFirmwareTest).
    const struct {
        const char* firmware;
        const char* serie;
        bool longRecords;
        bool occurrences;
    } cases[] = {{"3.01", "003011", false, true},
                 {"3.05", "003051", true, false},
                 {"3.10", "003101", true, true}};
    QString config = QStringLiteral("[link bus]\nprotocol = native\nspeed = 9\nanyspeed = 1\n");
    for (const auto& c : cases) {
        // Each section is named after its serial, which also serves as the instrument's serial.
        config += QStringLiteral("[c%1]\nlink = bus\nref = QV7300R\nfirmware = %2\nserial = %1\n"
                                 "records = 20\noccurrences = 5\nseed = 31\n")
                      .arg(QLatin1String(c.serie), QLatin1String(c.firmware));
    }
    startSim(config, QStringLiteral("bus"));
    for (const auto& c : cases) {
        addEquip(QStringLiteral("QV7300R"), QLatin1String(c.serie), QStringLiteral("S"),
                 QStringLiteral("S"));
    }
    ScriptedMessages msgs;
    msgs.allowAny(qv::MsgAnswer::No); // no erasing
    open();
    for (const auto& c : cases) {
        pick(QLatin1String(c.serie), QStringLiteral("QV7300R"));
        tick();
        ASSERT_TRUE(window->identified()) << c.firmware;
        EXPECT_EQ(window->firmware(), QLatin1String(c.firmware));
        window->botColetar_Click();
        tick();
        EXPECT_TRUE(window->lastSummary().ok)
            << c.firmware << ' ' << qPrintable(window->lastSummary().message);
        const QString serie = QLatin1String(c.serie);
        EXPECT_EQ(
            rows(QStringLiteral("QV7300R"), serie, QStringLiteral("SELECT COUNT(*) FROM Medidas")),
            c.occurrences ? 25 : 20)
            << c.firmware;
        // Records of 41 bytes give only the row keys in `Medidas`.
        EXPECT_EQ(rows(QStringLiteral("QV7300R"), serie,
                       QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Vr<>0")) > 0,
                  c.longRecords)
            << c.firmware;
    }
}

TEST_P(frmColetaTest, MismatchingInstrumentIsReportedAndNotCollected) {
    const struct {
        const char* name;
        QString config;
        QString line;
        QString ref, registered, protocol;
        int address;
        QString shown; // part of the message
        bool forgetsChoice;
    } cases[] = {
        {"native", kNativeBus + QStringLiteral("[c7200]\nfaults = other:001299\n"),
         QStringLiteral("bus"), QStringLiteral("QV7200R"), QStringLiteral("001201"),
         QStringLiteral("S"), 1, QString::fromUtf8("REF: QV7200R\nSÉRIE: 001299"), false},
        {"ModBus", kModbusLine, QStringLiteral("mb"), QStringLiteral("QV7450R"),
         QStringLiteral("074599"), QStringLiteral("M"), 10, QString::fromUtf8("SÉRIE: 074501"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSim(c.config, c.line);
        // Equip is emptied for each case, so only that case's instrument is listed.
        ASSERT_TRUE(mainDb->execute(QStringLiteral("DELETE FROM Equip")));
        addEquip(c.ref, c.registered, c.protocol, QStringLiteral("S"), c.address);
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(1500));
        open();
        pick(c.registered, c.ref);
        window->botColetar_Click();
        tick();
        EXPECT_TRUE(msgs.allShown());
        ASSERT_EQ(msgs.shown().size(), 1);
        EXPECT_TRUE(msgs.shown().first().contains(c.shown)) << qPrintable(msgs.shown().first());
        EXPECT_FALSE(window->identified());
        EXPECT_FALSE(window->collectRequested());
        EXPECT_EQ(window->serie().isEmpty(), c.forgetsChoice);
        EXPECT_EQ(rows(c.ref, c.registered, QStringLiteral("SELECT COUNT(*) FROM Medidas")), 0);
        // Window and simulator are dropped, so the next case starts its own line.
        window.reset();
        sim.reset();
    }
}

TEST_P(frmColetaTest, PickingAnotherInstrumentEndsTheWaitingExchangeAtOnce) {
    // The silence fault keeps 001201 from ever answering, so the window sits waiting for its
    // wake-up reply.
    startSim(kNativeBus + QStringLiteral("[c7200]\nfaults = silence\n"), QStringLiteral("bus"));
    addEquip(QStringLiteral("QV7100R"), QStringLiteral("001101"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    ScriptedMessages msgs; // no "no answer" message: the wait was ended, not failed
    open();
    pick(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    // Once the silent instrument has been asked to wake up and the window
    // waits for its answer, the user picks the other one.
    bool picked = false;
    onTrace = [&] {
        if (!picked && received(QStringLiteral("bus")).contains(QStringLiteral("C001201"))) {
            picked = true;
            // The pick is queued with a zero delay, so it runs from the event loop the window
            // spins while waiting, not from inside the trace callback.
            QTimer::singleShot(0, window.get(),
                               [&] { pick(QStringLiteral("001101"), QStringLiteral("QV7100R")); });
        }
    };
    tick();
    onTrace = nullptr;
    ASSERT_TRUE(picked);
    // One wake-up request of the seven a silent instrument would get.
    EXPECT_EQ(received(QStringLiteral("bus")).count(QStringLiteral("C001201")), 1);
    EXPECT_TRUE(window->choicePending());
    EXPECT_FALSE(window->identified());
    // The next tick serves the pending choice and identifies the QV7100R.
    tick();
    EXPECT_TRUE(window->identified());
    EXPECT_EQ(window->serie(), QStringLiteral("001101"));
}

TEST_P(frmColetaTest, AutomaticRunSkipsWhatItCannotReachAndLogsTheRun) {
    startSim(kNativeBus, QStringLiteral("bus"));
    addEquip(QStringLiteral("QV7100R"), QStringLiteral("001101"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    // Registered and selected, but on the bus nobody answers to it.
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001209"), QStringLiteral("S"),
             QStringLiteral("S"));
    // Calls in through a gateway that is not connected.
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074502"), QStringLiteral("M"),
             QStringLiteral("M"), 1, 4003);
    const QString e7100 = listText(QStringLiteral("001101"), QStringLiteral("QV7100R"));
    const QString e7200 = listText(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    const QString silent = listText(QStringLiteral("001209"), QStringLiteral("QV7200R"));
    const QString gateway = listText(QStringLiteral("074502"), QStringLiteral("QV7450R"));
    qv::writeSetting(qv::setting::Selecao, qv::setting::AutoEquip,
                     u'|' + e7100 + u'|' + silent + u'|' + gateway + u'|' + e7200 + u'|');
    listener = {{4003, false}};
    ScriptedMessages msgs; // an automatic run never asks
    open(true);
    // The status shows the number of selected instruments, four here, followed by Texto(1374).
    EXPECT_EQ(window->lbStatus()->text(), QStringLiteral("4") + qv::Texto(1374));
    ASSERT_TRUE(window->botColetar()->isEnabled());
    window->botColetar_Click();
    // Step 2 is a run in progress. It returns to 0 once the message window has been shown.
    EXPECT_EQ(window->step(), 2);
    EXPECT_FALSE(window->botCancelar()->isHidden());
    // Each tick advances the run by one step, and 30 is enough for all four entries.
    for (int i = 0; i < 30 && window->messageWindows.isEmpty(); ++i) {
        tick();
    }
    ASSERT_EQ(window->messageWindows.size(), 1);
    EXPECT_EQ(window->step(), 0);
    const QStringList log = window->messageWindows.first();
    QStringList texts;
    for (const QString& line : log) {
        texts << line;
    }
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("Inicio de processo...")));
    EXPECT_TRUE(all.contains(QStringLiteral("Iniciando coleta: ") + e7100));
    EXPECT_TRUE(all.contains(QStringLiteral("Iniciando coleta: ") + silent));
    EXPECT_TRUE(all.contains(qv::Texto(1490)));
    EXPECT_TRUE(all.contains(QStringLiteral("Iniciando coleta: ") + e7200));
    EXPECT_FALSE(all.contains(gateway));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Coleta Terminada")));
    EXPECT_GT(rows(QStringLiteral("QV7100R"), QStringLiteral("001101"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas")),
              0);
    EXPECT_GT(rows(QStringLiteral("QV7200R"), QStringLiteral("001201"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas")),
              0);

    QFile file(m_dir.filePath(QStringLiteral("MLOGCOL.TXT")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The log file holds the same lines as the message window, followed by the 41-asterisk
    // separator.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              log.join(u'\n') + u'\n' + QString(41, u'*') + u'\n');
    EXPECT_EQ(window->lbStatus()->text(), qv::Texto(1710));
    EXPECT_FALSE(window->botColetar()->isHidden());
    EXPECT_FALSE(window->isUnloaded()); // started by the user: stays open
}

TEST_P(frmColetaTest, AutomaticRunWithNothingReachableSearchesAgainUntilCancelled) {
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074502"), QStringLiteral("M"),
             QStringLiteral("M"), 1, 4003);
    qv::writeSetting(qv::setting::Selecao, qv::setting::AutoEquip,
                     u'|' + listText(QStringLiteral("074502"), QStringLiteral("QV7450R")) + u'|');
    open(true);
    window->botColetar_Click();
    tick(3);
    // Step 1 means the run keeps searching for something reachable. The log restarts each search,
    // holding the start line and Texto(1786).
    EXPECT_EQ(window->step(), 1);
    ASSERT_EQ(window->messageLog().size(), 2); // a fresh log on every search
    EXPECT_TRUE(window->messageLog().at(0).startsWith(QStringLiteral("Inicio de processo...")));
    EXPECT_TRUE(window->messageLog().at(1).startsWith(qv::Texto(1786)));
    EXPECT_TRUE(window->messageWindows.isEmpty());

    // Cancelling ends the search, and a message window reports Texto(1080).
    window->botCancelar_Click();
    tick();
    EXPECT_EQ(window->step(), 0);
    ASSERT_EQ(window->messageWindows.size(), 1);
    EXPECT_TRUE(window->messageWindows.first().join(u'\n').contains(qv::Texto(1080)));
}

TEST_P(frmColetaTest, RunStartedByAnIncomingConnectionClosesTheWindowAtItsEnd) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 10);
    qv::writeSetting(qv::setting::Selecao, qv::setting::AutoEquip,
                     u'|' + listText(QStringLiteral("074501"), QStringLiteral("QV7450R")) + u'|');
    // autoEquipKey(6) holds the interval in minutes, so closing sets the countdown to 15·60 = 900
    // and clears autoStart.
    qv::writeSetting(qv::setting::Selecao, qv::setting::autoEquipKey(6), QStringLiteral("15"));
    qv::state().autoStart = true;
    qv::state().countdown = 0;
    open(true);
    EXPECT_EQ(window->step(), 2); // the start button was pressed at activation
    // The run and the window's own close happen within at most ten ticks.
    for (int i = 0; i < 10 && !window->isUnloaded(); ++i) {
        tick();
    }
    EXPECT_TRUE(window->isUnloaded());
    EXPECT_EQ(window->messageWindows.size(), 1);
    EXPECT_FALSE(qv::state().autoStart);
    EXPECT_EQ(qv::state().countdown, 15 * 60);
    EXPECT_EQ(rows(QStringLiteral("QV7450R"), QStringLiteral("074501"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas")),
              33);
}

TEST_P(frmColetaTest, GprsCallInCollectsItsInstrumentsAndClosesByItself) {
    // A modem that calls in on what stands for listener port 3505.
    QTcpServer modemPort;
    // The simulated modem dials out to this server, which stands for the program's listener port
    // 3505.
    ASSERT_TRUE(modemPort.listen(QHostAddress::LocalHost));
    startSim(QStringLiteral("[link modem]\ntype = dial\nprotocol = modbus\nconnect = "
                            "127.0.0.1:%1\nredial = 100\n"
                            "[m7450]\nlink = modem\nref = QV7450R\nfirmware = 2.20\n"
                            "serial = 074502\naddress = 1\nrecords = 12\nseed = 8\n")
                 .arg(modemPort.serverPort()),
             QStringLiteral("none"));
    QEventLoop loop;
    QObject::connect(&modemPort, &QTcpServer::newConnection, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // only if it never calls
    // Waits only when the call has not arrived yet, with the 5 s timer as a cap.
    if (!modemPort.hasPendingConnections()) {
        loop.exec();
    }
    QTcpSocket* socket = modemPort.nextPendingConnection();
    ASSERT_TRUE(socket);
    // The dialled-in socket is registered as the accepted connection of listener 3505, the port
    // the call-in names.
    qv::AcceptedChannel modem(socket);
    qv::commState().accepted.insert(qv::acceptedConnectionNumber(3505), &modem);
    modemPort.close();

    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074502"), QStringLiteral("M"),
             QStringLiteral("G"), 1, 3505);
    // Reachable over the serial port, but a call-in collects only the modem's.
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    const QString g7450 = listText(QStringLiteral("074502"), QStringLiteral("QV7450R"));
    const QString s7200 = listText(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    qv::writeSetting(qv::setting::Selecao, qv::setting::AutoEquip,
                     u'|' + s7200 + u'|' + g7450 + u'|');
    // The call-in collects only instruments behind port 3505, so the serial QV7200R, though
    // selected, is skipped.
    qv::state().callIn = true;
    qv::state().callInPort = 3505;
    qv::state().autoStart = true;
    // Countdown 4 is under 10, so it is nudged to 14. After a call-in that value is kept on
    // closing.
    qv::state().countdown = 4;
    ScriptedMessages msgs;
    open(true);
    for (int i = 0; i < 10 && !window->isUnloaded(); ++i) {
        tick();
    }
    ASSERT_TRUE(window->isUnloaded());
    ASSERT_EQ(window->messageWindows.size(), 1);
    const QString log = window->messageWindows.first().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Iniciando coleta: ") + g7450)) << qPrintable(log);
    EXPECT_FALSE(log.contains(s7200)) << qPrintable(log);
    EXPECT_EQ(rows(QStringLiteral("QV7450R"), QStringLiteral("074502"),
                   QStringLiteral("SELECT COUNT(*) FROM Medidas")),
              12);
    // Closing after a call-in: the mark is cleared and the next run follows soon.
    EXPECT_FALSE(qv::state().callIn);
    EXPECT_FALSE(qv::state().autoStart);
    EXPECT_EQ(qv::state().countdown, 14);
    // The accepted channel is a local object, so its entry is removed before the channel is
    // destroyed.
    qv::commState().accepted.clear();
}

TEST_P(frmColetaTest, CancelStopsTheCollectionAndLeavesTheWindowIdle) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 10);
    ScriptedMessages msgs;
    msgs.allowAny(qv::MsgAnswer::No);
    open();
    pick(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    tick();
    ASSERT_TRUE(window->identified());
    bool cancelled = false;
    bool cancelVisible = false;
    // Cancel is pressed from the first progress report, after checking that during a run Cancelar
    // is shown, Coletar hidden, Fechar disabled and the list disabled.
    window->onProgress = [&](ColetaWindow& w, int done, int) {
        if (done > 0 && !cancelled) {
            cancelVisible = !w.botCancelar()->isHidden() && w.botColetar()->isHidden() &&
                            !w.botFechar()->isEnabled() && !w.lsEquip()->isEnabled();
            w.botCancelar_Click();
            cancelled = true;
        }
    };
    window->botColetar_Click();
    tick();
    EXPECT_TRUE(cancelVisible);
    EXPECT_TRUE(window->lastSummary().cancelled);
    // The run stops before all 33 records are stored. The status shows Texto(1080) and the buttons
    // return to idle.
    EXPECT_LT(window->lastSummary().stored, 33);
    EXPECT_EQ(window->panel(qv::kPanelStatus), qv::Texto(1080));
    EXPECT_FALSE(window->botColetar()->isHidden());
    EXPECT_TRUE(window->botCancelar()->isHidden());
    EXPECT_TRUE(window->botFechar()->isEnabled());
}

TEST_P(frmColetaTest, ClosingDuringACollectionWaitsForTheTickToEnd) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 10);
    ScriptedMessages msgs;
    msgs.allowAny(qv::MsgAnswer::No);
    open();
    window->show();
    pick(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    tick();
    ASSERT_TRUE(window->identified());
    // Starts true so the callback acts once. After close() it holds isUnloaded(), which is false
    // while the session still runs.
    bool closedDuring = true;
    window->onProgress = [&](ColetaWindow& w, int done, int) {
        if (done > 0 && !w.isUnloaded() && closedDuring) {
            w.close(); // the window's close box, while the session runs
            closedDuring = w.isUnloaded();
        }
    };
    window->botColetar_Click();
    tick();
    EXPECT_FALSE(closedDuring); // still there while the session used it
    // The close takes effect once the tick ends. The run counts as cancelled and the serial port
    // is left closed.
    EXPECT_TRUE(window->isUnloaded());
    EXPECT_TRUE(window->lastSummary().cancelled);
    EXPECT_FALSE(qv::commState().serial && qv::commState().serial->isOpen());
}

TEST_P(frmColetaTest, AnInstrumentGoneFromTheRegistryIsReportedAsAnErrorOfTheTick) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    open();
    // The list was built before the delete, so the pick names an instrument the registry no longer
    // has.
    ASSERT_TRUE(mainDb->execute(QStringLiteral("DELETE FROM Equip")));
    ScriptedMessages msgs;
    // The error of the timer step is shown as a message naming frmColeta, tmComm_Timer, and
    // answered Ignore. The choice is then dropped, so a further tick reports nothing.
    msgs.expect(QStringLiteral("frmColeta, tmComm_Timer"), qv::MsgAnswer::Ignore);
    pick(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    tick();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_TRUE(window->serie().isEmpty());
    EXPECT_FALSE(window->choicePending());
    tick(); // nothing left to talk to, nothing more reported
}

TEST_P(frmColetaTest, TestModeShowsThePointersAndStartsTheHarmonicLog) {
    startSim(kModbusLine, QStringLiteral("mb"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("S"), 10);
    qv::state().testMode = true;
    open();
    QFile cht(m_dir.filePath(QStringLiteral("cht.txt")));
    ASSERT_TRUE(cht.open(QIODevice::ReadOnly));
    // In test mode, opening the window writes the harmonic log's header to cht.txt in the data
    // folder.
    EXPECT_EQ(cht.readAll(), QByteArray("\nLog de CHT\n\n"));
    pick(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    tick();
    qv::state().testMode = false;
    EXPECT_FALSE(window->pointerPanel()->isHidden());
    // Pointer 2 shows 30, the newest position of the instrument's 30 quantity records.
    EXPECT_EQ(window->pointerValue(2)->text(), QStringLiteral("30")); // newest quantity record
}

TEST_P(frmColetaTest, SelectionDialogOffersFixedCollectableInstruments) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    addEquip(QStringLiteral("QV7450R"), QStringLiteral("074501"), QStringLiteral("M"),
             QStringLiteral("T"), 10, 502);
    // Portable: listed for manual collection only.
    addEquip(QStringLiteral("QV7600R"), QStringLiteral("007601"), QStringLiteral("M"),
             QStringLiteral("S"), 2);
    addEquip(QStringLiteral("QV9000X"), QStringLiteral("009001"), QStringLiteral("M"),
             QStringLiteral("S"));
    const QString e7200 = listText(QStringLiteral("001201"), QStringLiteral("QV7200R"));
    const QString e7450 = listText(QStringLiteral("074501"), QStringLiteral("QV7450R"));
    namespace k = qv::setting;
    qv::writeSetting(k::Selecao, k::autoEquipKey(6), QStringLiteral("45"));

    // The dialog lists only the two fixed instruments that keep records, with the portable QV7600R
    // and the QV9000X left out. Entries in the given selection are ticked, and the schedule frame
    // appears only when Colauto is set.
    for (const bool colauto : {false, true}) {
        qv::state().Colauto = colauto;
        frmSelEquip dialog(*mainDb);
        dialog.setSelection(u'|' + e7450 + u'|');
        ASSERT_TRUE(dialog.activate());
        ASSERT_EQ(dialog.lsEquip()->count(), 2);
        EXPECT_EQ(dialog.lsEquip()->item(0)->text(), e7200);
        EXPECT_EQ(dialog.lsEquip()->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog.lsEquip()->item(1)->checkState(), Qt::Checked);
        EXPECT_EQ(dialog.fraProgramacao()->isHidden(), !colauto);
        EXPECT_TRUE(dialog.optPeriodo(0)->isChecked());
        // The interval field shows the stored value of autoEquipKey(6), and the second period
        // option is disabled.
        EXPECT_EQ(dialog.edIntervalo()->text(), QStringLiteral("45"));
        EXPECT_FALSE(dialog.optPeriodo(1)->isEnabled());
    }

    frmSelEquip dialog(*mainDb);
    ASSERT_TRUE(dialog.activate());
    dialog.tickAll(true);
    // Non-numeric interval text leaves key 6 at 45. OK stores the ticked selection and sets keys 5
    // and 1 to 1 and 0.
    dialog.edIntervalo()->setText(QStringLiteral("x1")); // not a number: kept as it was
    dialog.botOk_Click();
    EXPECT_TRUE(dialog.ok());
    EXPECT_EQ(dialog.selection(), u'|' + e7200 + u'|' + e7450 + u'|');
    EXPECT_EQ(qv::readSetting(k::Selecao, k::autoEquipKey(6)), QStringLiteral("45"));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::autoEquipKey(5)), QStringLiteral("1"));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::autoEquipKey(1)), QStringLiteral("0"));

    // The collection window keeps what the dialog chose, or what it had.
    open(true);
    window->selectionAnswer = u'|' + e7200 + u'|' + e7450 + u'|';
    window->botSelecionar_Click();
    // An accepted selection is written to AutoEquip and counted in the status. A cancelled dialog
    // keeps the previous selection.
    EXPECT_EQ(window->lbStatus()->text(), QStringLiteral("2") + qv::Texto(1374));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::AutoEquip), *window->selectionAnswer);
    EXPECT_TRUE(window->botColetar()->isEnabled());
    window->selectionAnswer.reset();
    window->botSelecionar_Click();
    EXPECT_EQ(window->selection(), u'|' + e7200 + u'|' + e7450 + u'|');
    // An empty selection gives a count of 0, sets key 5 to 0 and disables Coletar.
    window->selectionAnswer = QStringLiteral("|");
    window->botSelecionar_Click();
    EXPECT_EQ(window->lbStatus()->text(), QStringLiteral("0") + qv::Texto(1374));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::autoEquipKey(5)), QStringLiteral("0"));
    EXPECT_FALSE(window->botColetar()->isEnabled());
}

TEST_P(frmColetaTest, MenuEntriesOpenTheWindowInTheirModes) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("001201"), QStringLiteral("S"),
             QStringLiteral("S"));
    qv::Principal principal;
    // installColetaCommands adds mnuColeta (Ctrl+C, manual) and mnuColAuto (Ctrl+U, automatic).
    // Triggering either opens the window modally.
    installColetaCommands(
        principal, [this] { return mainDb.get(); }, [this] { return probeDb.get(); }, 20);
    const struct {
        const char* action;
        bool automatic;
        QKeySequence shortcut;
    } cases[] = {{"mnuColeta", false, QKeySequence(Qt::CTRL | Qt::Key_C)},
                 {"mnuColAuto", true, QKeySequence(Qt::CTRL | Qt::Key_U)}};
    for (const auto& c : cases) {
        QAction* a = principal.action(QString::fromLatin1(c.action));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->shortcut(), c.shortcut);
        int seen = -1;
        // Queued before the trigger, this runs inside the modal loop. It records the mode and
        // closes the window, so trigger returns.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<frmColeta*>(QApplication::activeModalWidget());
            ASSERT_TRUE(w);
            seen = w->isAuto() ? 1 : 0;
            w->botFechar()->click();
        });
        a->trigger();
        EXPECT_EQ(seen, c.automatic ? 1 : 0) << c.action;
        // No modal window is left once the close button has been clicked.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // An incoming connection's auto-start flag opens the automatic collection.
    qv::state().autoStart = true;
    bool opened = false;
    QEventLoop loop;
    QTimer poll;
    // Polls every 5 ms for the collection window that the autoStart flag opens by itself, then
    // closes it. The 5 s timer ends the wait if it never appears.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<frmColeta*>(QApplication::activeModalWidget())) {
            opened = w->isAuto();
            w->botFechar()->click();
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // only if it never opens
    loop.exec();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(qv::state().autoStart); // closing clears it
}

} // namespace
