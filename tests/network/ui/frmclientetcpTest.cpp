// The desktop's listener over loopback sockets: what a call marks in the
// program-wide state and the connection table, what the window shows, and
// which calls replace a connection or are refused.
#include "network/ui/frmclientetcp.h"
#include "comm/AcceptedChannel.h"
#include "comm/CommState.h"
#include "comm/ListenerTable.h"
#include "core/ProgramState.h"
#include "network/AcceptedCalls.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace qv::network;

class frmclientetcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::state() = qv::ProgramState{};
        ListenerSettings settings;
        settings.address = QHostAddress::LocalHost;
        bool listening = false;
        // Each try builds a fresh AcceptedCalls, so the object left over from a base that failed
        // to listen is destroyed before the next base is tried; the bases go 42000, 43000 and so
        // on up to 61000.
        for (int base = 42000; base < 62000 && !listening; base += 1000) {
            settings.basePort = base;
            calls = std::make_unique<AcceptedCalls>();
            listening = calls->listen(settings);
        }
        // If no base in that range could be bound, the test stops here instead of running every
        // call against a listener that is not there.
        ASSERT_TRUE(listening);
        // The window gets the listener and the text of its allowed-address rule; with the default
        // ListenerSettings that text is expected to mention "any address".
        window = std::make_unique<frmclientetcp>(*calls, settings.allowed.describe());
    }

    // The window is destroyed ahead of the AcceptedCalls it was built over, and the program-wide
    // table of accepted channels is emptied so that one test's channels never reach the next.
    void TearDown() override {
        window.reset();
        calls.reset();
        qv::commState().accepted.clear();
        qv::state() = qv::ProgramState{};
    }

    // Connects a caller to socket `index` and waits for the listener's verdict.
    std::unique_ptr<QTcpSocket> call(int index, QString* refusal = nullptr) {
        auto socket = std::make_unique<QTcpSocket>();
        // The loop ends on whichever comes first: the listener's called signal, its refused
        // signal, or the five-second timer below.
        QEventLoop loop;
        const auto a =
            QObject::connect(calls.get(), &AcceptedCalls::called, &loop, &QEventLoop::quit);
        // The refusal reason is copied out only when the caller asked for it; either way the
        // verdict ends the wait.
        const auto r = QObject::connect(calls.get(), &AcceptedCalls::refused, &loop,
                                        [&](int, const QString&, const QString& why) {
                                            if (refusal != nullptr) {
                                                *refusal = why;
                                            }
                                            loop.quit();
                                        });
        socket->connectToHost(QHostAddress::LocalHost, calls->serverPort(index));
        // Without this limit a call that drew neither signal would hang the test; the socket is
        // then returned in whatever state it reached.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // Both connections must be cut here because the lambda holds references to the local loop
        // and refusal string, which go out of scope when this function returns.
        QObject::disconnect(a);
        QObject::disconnect(r);
        return socket;
    }

    // Runs the event loop for the given time so that queued socket and timer events are handled
    // before the test looks at the state.
    static void settle(int ms = 50) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::unique_ptr<AcceptedCalls> calls;
    std::unique_ptr<frmclientetcp> window;
};

// By the cases, slots 10 and 15 report ports 3500 and 3505 and mark a call-in, while slots 0 and 3
// report 4000 and 4003 and do not.
TEST_F(frmclientetcpTest, ACallMarksItsPortAndTheModemsCallIn) {
    struct Case {
        int index;
        int port;
        bool callIn;
    };
    // A modem's port restricts the run to its instruments; a gateway's does not.
    for (const Case c :
         {Case{15, 3505, true}, Case{3, 4003, false}, Case{10, 3500, true}, Case{0, 4000, false}}) {
        // Cleared before each case so the expectation below sees the effect of this call alone and
        // not of the one before it.
        qv::state().autoStart = false;
        auto caller = call(c.index);
        ASSERT_EQ(caller->state(), QAbstractSocket::ConnectedState) << c.port;
        EXPECT_TRUE(qv::state().autoStart) << c.port;
        EXPECT_EQ(qv::state().callIn, c.callIn) << c.port;
        // A gateway call leaves the call-in port at 0; a modem call records its own port, for
        // example 3505 for slot 15.
        EXPECT_EQ(qv::state().callInPort, c.callIn ? c.port : 0) << c.port;
        const QList<qv::ListenerConnection> table = qv::listenerConnections();
        // The table always has 20 entries, whether or not a slot has ever been called.
        ASSERT_EQ(table.size(), 20);
        EXPECT_EQ(table.at(c.index).port, c.port);
        EXPECT_TRUE(table.at(c.index).connected) << c.port;
        EXPECT_TRUE(window->chcliente(c.index)->isChecked());
        EXPECT_EQ(window->chcliente(c.index)->text(), QStringLiteral("%1 / 127.0.0.1").arg(c.port));
    }
    // Slot 16 is never called, so it stays unticked with the caption "0".
    EXPECT_FALSE(window->chcliente(16)->isChecked());
    EXPECT_EQ(window->chcliente(16)->text(), QStringLiteral("0"));
    EXPECT_TRUE(window->allowedLabel()->text().contains(QStringLiteral("any address")));
}

TEST_F(frmclientetcpTest, ASessionInProgressKeepsItsPlaceAnIdleOneIsReplaced) {
    auto first = call(15);
    // The accepted channel is kept in the program-wide table under the same index the caller
    // connected to.
    auto* channel = qobject_cast<qv::AcceptedChannel*>(qv::commState().accepted.value(15).data());
    ASSERT_NE(channel, nullptr);
    // An exchange going on: the new caller is turned away.
    ASSERT_TRUE(channel->send(QByteArray::fromHex("010300160006"), true));
    QString refusal;
    auto second = call(15, &refusal);
    EXPECT_EQ(refusal, QStringLiteral("a session is in progress"));
    // Gives the refused socket's close time to go through before checking that the table and the
    // first caller were left as they were.
    settle();
    EXPECT_EQ(qv::commState().accepted.value(15).data(), channel);
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    // The refused caller is either already unconnected or is disconnected within two seconds.
    EXPECT_TRUE(second->state() == QAbstractSocket::UnconnectedState ||
                second->waitForDisconnected(2000));

    // Idle past the session time: a new call replaces it.
    calls->setSessionMs(0);
    refusal.clear();
    auto third = call(15, &refusal);
    EXPECT_TRUE(refusal.isEmpty());
    // The slot now holds a new channel object, and the first caller's connection is closed.
    EXPECT_NE(qv::commState().accepted.value(15).data(), channel);
    EXPECT_TRUE(first->state() == QAbstractSocket::UnconnectedState ||
                first->waitForDisconnected(2000));
    EXPECT_TRUE(qv::commState().accepted.value(15)->isOpen());
}

TEST_F(frmclientetcpTest, TheRefreshUnticksACallerThatHungUp) {
    auto caller = call(12);
    ASSERT_TRUE(window->chcliente(12)->isChecked());
    // The QPointer turns null if the channel object is destroyed, which lets the test see how long
    // it lives after the hang-up.
    const QPointer<qv::Channel> channel = qv::commState().accepted.value(12);
    caller->disconnectFromHost();
    // Waits long enough for the hang-up to reach the listener before the window is refreshed.
    settle(200);
    window->refresh();
    // Gone from the table, but an exchange still waiting on it keeps a
    // live object until its longest wait is over.
    EXPECT_FALSE(qv::commState().accepted.contains(12));
    settle(20);
    // The channel object is still alive 20 ms after it left the table.
    EXPECT_FALSE(channel.isNull());
    EXPECT_FALSE(window->chcliente(12)->isChecked());
    EXPECT_FALSE(qv::listenerConnections().at(12).connected);
    // The caption keeps the last caller seen.
    EXPECT_EQ(window->chcliente(12)->text(), QStringLiteral("3502 / 127.0.0.1"));
}

TEST_F(frmclientetcpTest, TheCountdownShowsOnlyWhileThereIsOne) {
    EXPECT_TRUE(window->countdownLabel()->isHidden());
    // A zero or positive value shows the label with the number as its text; -1 hides it again.
    window->showCountdown(42);
    EXPECT_FALSE(window->countdownLabel()->isHidden());
    EXPECT_EQ(window->countdownLabel()->text(), QStringLiteral("42"));
    window->showCountdown(-1);
    EXPECT_TRUE(window->countdownLabel()->isHidden());
}

} // namespace
