// The main window's commands wired as the program wires them, over the
// databases start-up opened: database maintenance and the collection in one
// program run.

#include "app/MainCommands.h"
#include "collection/ui/CollectionWindowRules.h"
#include "collection/ui/frmColeta.h"
#include "comm/CommFixture.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/files/DbFilesState.h"
#include "database/schema/SchemaFiles.h"
#include "network/ui/frmGateway.h"
#include "network/ui/frmQlGateway.h"
#include "shell/Startup.h"
#include "shell/ui/Principal.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"
#include "support/ScriptedMessages.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using qv::MsgAnswer;
using qv::collection::frmColeta;
using qvtest::ScriptedMessages;

const QString kModbusLine =
    QStringLiteral("[link mb]\nprotocol = modbus\nspeed = 9\nanyspeed = 1\n"
                   "[m7450]\nlink = mb\nref = QV7450R\nfirmware = 2.20\nserial = 074501\n"
                   "address = 10\nrecords = 30\noccurrences = 3\nseed = 11\n");

class MainCommandsTest : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        qv::setSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        qv::db::setProgramEndHandler([] { ADD_FAILURE() << "the program was ended"; });
    }
    void TearDown() override {
        sim.reset();
        qv::closeStartupDatabases();
        qv::startupState().started = false;
        qv::dbfiles::resetDbFilesState();
        qv::db::setProgramEndHandler({});
        qv::setSettingsFile(QString());
        qv::state().autoStart = false;
        CommFixture::TearDown();
    }

    // One start of the program on the test's data folder.
    qv::StartupResult start() {
        qv::closeStartupDatabases();
        qv::startupState().started = false;
        qv::dbfiles::resetDbFilesState();
        qv::ConsoleStartupHost host;
        qv::StartupOptions o;
        o.dataFolder = m_dir.path();
        o.singleInstance = false;
        o.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        return qv::Main(host, o);
    }

    void startSim(const QString& config, const QString& line) {
        QString error;
        auto parsed = qvsim::SimConfig::parse(config, &error);
        ASSERT_TRUE(parsed) << qPrintable(error);
        sim = std::make_unique<qvsim::Simulator>();
        ASSERT_TRUE(sim->start(*parsed, &error)) << qPrintable(error);
        ASSERT_TRUE(sim->linkDevices(m_dir.path(), &error)) << qPrintable(error);
        qv::commState().serialDevice = m_dir.filePath(line);
    }

    // Triggers `action` and, once the collection window it opens has listed
    // its instruments, runs `work` on it and closes it. False when no window
    // came to that point (it closed by itself or never opened).
    bool withCollectionWindow(QAction* action, const std::function<void(frmColeta&)>& work) {
        bool reached = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* win = qobject_cast<frmColeta*>(QApplication::activeModalWidget());
            if (reached || win == nullptr || win->lsEquip()->count() == 0) {
                return;
            }
            reached = true;
            work(*win);
            win->botFechar()->click();
        });
        poll.start(5);
        if (action != nullptr) {
            action->trigger();
        } else {
            // The start timer opens the window: wait in a loop of our own.
            QEventLoop loop;
            QTimer done;
            QObject::connect(&done, &QTimer::timeout, [&] {
                if (reached && QApplication::activeModalWidget() == nullptr) {
                    loop.quit();
                }
            });
            done.start(5);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit); // only if it never opens
            loop.exec();
        }
        poll.stop();
        return reached;
    }

    std::unique_ptr<qvsim::Simulator> sim;
};

// The gateway entries are shown and open their windows over the main
// database; each window closes on "&Fechar".
TEST_F(MainCommandsTest, GatewayEntriesOpenTheirWindows) {
    ASSERT_EQ(start(), qv::StartupResult::Started);
    ASSERT_TRUE(qv::startupState().mainDb->execute(
        QStringLiteral("INSERT INTO TbGateway (Ref, Serie, IP1, IP2, IP3, IP4, Porta) "
                       "VALUES ('QV4500T', '004501', 10, 0, 0, 50, 510)")));
    qv::Principal w;
    qv::installMainCommands(w);
    w.finishStartupMenus(false);
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("conecte o Gateway diretamente"));
    for (const char* entry : {"mnuCnfGateway", "mnuQlGate"}) {
        QAction* action = w.action(QString::fromLatin1(entry));
        ASSERT_TRUE(action->isVisible()) << entry;
        bool opened = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* config = qobject_cast<qv::network::frmGateway*>(modal);
            auto* qualify = qobject_cast<qv::network::frmQlGateway*>(modal);
            // Each once its first activation is over.
            const bool active =
                (config != nullptr && !config->statusBar()->panel(qv::kPanelProtocol).isEmpty()) ||
                (qualify != nullptr && qualify->list()->count() == 1);
            if (opened || !active) {
                return;
            }
            opened = true;
            modal->findChild<QPushButton*>(QStringLiteral("botFechar"))->click();
        });
        poll.start(5);
        action->trigger();
        poll.stop();
        EXPECT_TRUE(opened) << entry;
    }
    EXPECT_TRUE(msgs.allShown());
}

// Compaction and repair replace the main database's connection; the
// collection commands opened afterwards must work on the new one.
TEST_F(MainCommandsTest, CompactionThenACollectionInOneRun) {
    // A data folder where one ModBus instrument is registered; start-up gives
    // it its database.
    ASSERT_EQ(start(), qv::StartupResult::Started);
    ASSERT_TRUE(qv::startupState().mainDb->execute(
        QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, Meio, Taxa, "
                       "IP, Porta) VALUES ('QV7450R','074501','','M',10,'S',9,'127.0.0.1',0)")));
    ASSERT_EQ(start(), qv::StartupResult::Started);
    ASSERT_EQ(qv::startupState().instrumentDbList, QStringList{QStringLiteral("QV7450R074501")});
    startSim(kModbusLine, QStringLiteral("mb"));

    qv::Principal w;
    qv::installMainCommands(w);
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Deseja continuar com a Compactação?"), MsgAnswer::Yes)
            .expect(QStringLiteral("Deseja compactar, também"), MsgAnswer::Yes)
            .expect(QStringLiteral("Operação terminada"));
        w.action(QStringLiteral("mnuCompacta"))->trigger();
    }

    ScriptedMessages msgs;
    msgs.allowAny(MsgAnswer::No); // no erasing of the instrument
    qv::collection::CollectionSummary summary;
    const bool collected =
        withCollectionWindow(w.action(QStringLiteral("mnuColeta")), [&](frmColeta& win) {
            qv::collection::ColetaTiming timing;
            timing.tickMs = 3600 * 1000; // the test ticks by hand
            timing.commitIntervalMs = 0;
            win.setTiming(timing);
            const QString text =
                qv::collection::listText(QStringLiteral("074501"), QStringLiteral("QV7450R"));
            const auto items = win.lsEquip()->findItems(text, Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            win.lsEquip_Click(win.lsEquip()->row(items.first()));
            win.tmComm_Timer();
            ASSERT_TRUE(win.identified());
            win.botColetar_Click();
            win.tmComm_Timer();
            summary = win.lastSummary();
        });
    EXPECT_TRUE(collected);
    EXPECT_TRUE(summary.ok) << qPrintable(summary.message);
    for (const QString& shown : msgs.shown()) {
        EXPECT_FALSE(shown.contains(QStringLiteral("ERRO: "))) << qPrintable(shown);
    }
    {
        auto db =
            qv::db::Engine::open(qv::state().dataPath + QStringLiteral("QV7450R074501.MDB"), false);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toLongLong(), 33);
    }

    // After a repair, the start timer opens the automatic collection on the
    // connection open now as well.
    {
        ScriptedMessages repair;
        repair.expect(QStringLiteral("Deseja continuar com a Reparação?"), MsgAnswer::Yes)
            .expect(QStringLiteral("Deseja reparar, também"), MsgAnswer::No)
            .expect(QStringLiteral("Operação terminada"));
        w.action(QStringLiteral("mnuReparar"))->trigger();
    }
    auto* startTimer = w.findChild<QTimer*>(QStringLiteral("timer_tcoletar"));
    ASSERT_NE(startTimer, nullptr);
    startTimer->setInterval(5);
    qv::state().autoStart = true;
    bool automatic = false;
    EXPECT_TRUE(withCollectionWindow(nullptr, [&](frmColeta& win) { automatic = win.isAuto(); }));
    EXPECT_TRUE(automatic);
    for (const QString& shown : msgs.shown()) {
        EXPECT_FALSE(shown.contains(QStringLiteral("ERRO: "))) << qPrintable(shown);
    }
}

} // namespace
