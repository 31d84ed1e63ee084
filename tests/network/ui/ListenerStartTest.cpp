// The main window's listener start and periodic countdown, as the program
// installs them, with their timers shortened.
#include "network/ui/ListenerStart.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "network/ui/frmclientetcp.h"
#include "shell/ui/Principal.h"
#include "support/FreePorts.h"
#include "support/ScriptedMessages.h"
#include "support/SettingsFixture.h"

#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace qv::network;

class ListenerStartTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        qv::state() = qv::ProgramState{};
        timing.startMs = 5;
        timing.countdownMs = 5;
        timing.basePort = qvtest::freeListenerBase();
        ASSERT_GT(timing.basePort, 0);
    }
    void TearDown() override {
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }

    static void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static frmclientetcp* listenerWindow(qv::Principal& w) {
        for (QMdiSubWindow* sub : w.mdiArea()->subWindowList()) {
            if (auto* f = qobject_cast<frmclientetcp*>(sub->widget())) {
                return f;
            }
        }
        return nullptr;
    }

    ListenerTiming timing;
};

TEST_F(ListenerStartTest, ListensOnlyWithAutomaticCollectionAndRetriesAFailedStart) {
    qv::Principal w;
    installListener(w, timing);
    spin(50);
    EXPECT_EQ(listenerWindow(w), nullptr) << "Colauto off: nothing listens";

    // A setting that names no address is shown, and the start is tried again.
    qv::writeSetting(qv::setting::Comunicacao, qv::setting::ListenAllow,
                     QStringLiteral("not-an-address"));
    qv::state().Colauto = true;
    {
        qvtest::ScriptedMessages msgs;
        msgs.allowAny(qv::MsgAnswer::Ok);
        for (int waited = 0; waited < 5000 && msgs.shown().size() < 2; waited += 10) {
            spin(10);
        }
        ASSERT_FALSE(msgs.shown().isEmpty());
        EXPECT_TRUE(msgs.shown().first().contains(QStringLiteral("not-an-address")))
            << qPrintable(msgs.shown().first());
        EXPECT_GT(msgs.shown().size(), 1) << "tried again at the next tick";
        EXPECT_EQ(listenerWindow(w), nullptr);
        qv::writeSetting(qv::setting::Comunicacao, qv::setting::ListenAllow,
                         QStringLiteral("127.0.0.0/8"));
        // A loaded machine may run the next tick late; messages stay scripted
        // meanwhile so that any further failed start is seen, not blocking.
        for (int waited = 0; waited < 5000 && listenerWindow(w) == nullptr; waited += 20) {
            spin(20);
        }
    }
    frmclientetcp* window = listenerWindow(w);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->parentWidget()->isMinimized());
    EXPECT_TRUE(window->allowedLabel()->text().endsWith(QStringLiteral("127.0.0.0/8")));
    // Listening where the base put the modems' and gateways' ranges.
    QTcpServer taken;
    EXPECT_FALSE(taken.listen(QHostAddress::Any, static_cast<quint16>(timing.basePort + 5)));
    EXPECT_FALSE(taken.listen(QHostAddress::Any, static_cast<quint16>(timing.basePort + 503)));
}

TEST_F(ListenerStartTest, ThePeriodicCountdownSetsTheAutoStartFlagAtZero) {
    qv::writeSetting(qv::setting::Selecao, qv::setting::autoEquipKey(1), QStringLiteral("0"));
    qv::writeSetting(qv::setting::Selecao, qv::setting::autoEquipKey(6), QStringLiteral("2"));
    qv::state().Colauto = true;
    qv::Principal w;
    installListener(w, timing);
    spin(30);
    // Nothing scheduled yet: the first run waits a whole interval (2 min).
    EXPECT_GT(qv::state().countdown, 100);
    EXPECT_LE(qv::state().countdown, 120);
    EXPECT_FALSE(qv::state().autoStart);
    ASSERT_NE(listenerWindow(w), nullptr);
    EXPECT_FALSE(listenerWindow(w)->countdownLabel()->isHidden());

    qv::state().countdown = 2;
    spin(50);
    EXPECT_TRUE(qv::state().autoStart);
    EXPECT_EQ(qv::state().countdown, 0);
    spin(30); // a run pending: the countdown waits
    EXPECT_EQ(qv::state().countdown, 0);

    // The daily and monthly modes are not counted.
    qv::state().autoStart = false;
    qv::state().countdown = 50;
    qv::writeSetting(qv::setting::Selecao, qv::setting::autoEquipKey(1), QStringLiteral("1"));
    spin(30);
    EXPECT_EQ(qv::state().countdown, 50);
    EXPECT_TRUE(listenerWindow(w)->countdownLabel()->isHidden());
}

} // namespace
