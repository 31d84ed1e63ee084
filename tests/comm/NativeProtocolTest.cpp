/*
 * Drives the native text protocol over a pseudo-terminal, where each test opens the serial port on
 * a scripted peer that answers every carriage-return-terminated command. Tests cover answer
 * completion by length or "FIM" marker, gathering answers that arrive in pieces, and attempt
 * counts on silence, short answers or abort. They also cover the bus-release commands, instrument
 * selection, the speed-code table, and how a port number maps to a device path.
 */
#include "comm/CommFixture.h"
#include "comm/ScriptedPeer.h"

#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/Settings.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

using qvtest::PtyPeer;

class NativeTest : public qvtest::CommFixture {
protected:
    // Opens our side of a pseudo-terminal whose far end runs handler.
    std::unique_ptr<PtyPeer> peer(std::function<QByteArray(const QByteArray&)> handler) {
        auto p = std::make_unique<PtyPeer>(qvtest::nativeScript(std::move(handler)));
        EXPECT_TRUE(p->isValid());
        qv::commState().serialDevice = p->devicePath();
        EXPECT_TRUE(qv::AbreSerial());
        // Applies the speed code currently in the state, which also sets the answer timeout used
        // by later exchanges.
        qv::AjustaVelocidade(1);
        return p;
    }
};

TEST_F(NativeTest, AnswersOfTheExpectedLengthOrWithFim) {
    struct Case {
        QByteArray sent;
        int expected;
        QByteArray result;
    };
    const Case cases[] = {
        {"0123456789012345678901234", 25, "0123456789012345678901234"},
        // Expected + 1 characters beginning with a line feed.
        {"\n0123456789012345678901234", 25, "0123456789012345678901234"},
        // Shorter but with the end marker: returned unchanged.
        {"\nDATA FIM", 176, "\nDATA FIM"},
    };
    for (const auto& c : cases) {
        // Assigning p replaces the previous peer, so each case starts with a fresh pty and a fresh
        // record of received bytes.
        auto p = peer([&](const QByteArray&) { return c.sent; });
        EXPECT_EQ(qv::ComandoNativo("PNS", c.expected), c.result);
        EXPECT_EQ(p->received(), QByteArray("PNS\r"));
    }
}

TEST_F(NativeTest, AnswerArrivingInPiecesIsGathered) {
    PtyPeer* raw = nullptr;
    auto p = peer([&](const QByteArray&) {
        // raw is set right after peer() returns, and the handler only runs once a command arrives,
        // so it is never null here.
        raw->write("0123456789");
        // 10 bytes now and 15 more 30 ms later add up to the expected 25, so completion needs both
        // writes.
        QTimer::singleShot(30, [&] { raw->write("ABCDEFGHIJKLMNO"); });
        return QByteArray();
    });
    raw = p.get();
    EXPECT_EQ(qv::ComandoNativo("PNS", 25), QByteArray("0123456789ABCDEFGHIJKLMNO"));
}

TEST_F(NativeTest, SilenceFailsAfterThreeAttemptsOrOneWithoutRetry) {
    auto p = peer([](const QByteArray&) { return QByteArray(); });
    // A last argument of -1 allows three attempts and 0 allows one, so the count goes from 3 to 4.
    EXPECT_EQ(qv::ComandoNativo("PNS", 25, false, -1), QByteArray("-1"));
    EXPECT_EQ(p->requests(), 3);
    EXPECT_EQ(qv::ComandoNativo("PNS", 25, false, 0), QByteArray("-1"));
    EXPECT_EQ(p->requests(), 4);
}

TEST_F(NativeTest, ShortAnswerWithoutFimFails) {
    auto p = peer([](const QByteArray&) { return QByteArray("OK"); });
    // Two bytes with no "FIM" never reach the expected 6, so every attempt fails.
    EXPECT_EQ(qv::ComandoNativo("C1234", 6), QByteArray("-1"));
    EXPECT_EQ(p->requests(), 3);
}

TEST_F(NativeTest, AbortReturnsAtOnceWithoutFurtherAttempts) {
    // Time-outs long enough that only the abort can end the exchange quickly.
    qv::commTiming().answerTimeoutMs.fill(20000);
    auto p = peer([](const QByteArray&) { return QByteArray(); });
    QTimer::singleShot(50, [] { qv::cancelComm(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(qv::ComandoNativo("PNS", 25), QByteArray("-1"));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(p->requests(), 1);
    // Still set: the next exchange does not even send.
    EXPECT_EQ(qv::ComandoNativo("PNS", 25), QByteArray("-1"));
    EXPECT_EQ(p->requests(), 1);
}

TEST_F(NativeTest, LongWaitCommandsStillAnswer) {
    auto p =
        peer([](const QByteArray& c) { return c == "EE" ? QByteArray("OK\r") : QByteArray(); });
    EXPECT_EQ(qv::ComandoNativo("EE", 3, true, 0), QByteArray("OK\r"));
}

TEST_F(NativeTest, BusReleaseOnlyWhenTheInstrumentChanges) {
    // The peer stays silent, so the checks only look at what was written to the line.
    auto p = peer([](const QByteArray&) { return QByteArray(); });
    qv::state().ProtSel = 1;
    qv::state().EquipSel1 = QStringLiteral("QV7200R");
    qv::state().SerieSel1 = QStringLiteral("1234");
    qv::LiberaBarramento(QStringLiteral("QV7200R"), QStringLiteral("1234"));
    qv::Espera(20);
    // The same model and serial as the current selection send nothing.
    EXPECT_TRUE(p->received().isEmpty());
    qv::LiberaBarramento(QStringLiteral("QV7200R"), QStringLiteral("5678"));
    qv::Espera(20);
    // A new serial sends the release command twice, 8 bytes each.
    EXPECT_EQ(p->received(), QByteArray("C0000.A\rC0000.A\r"));
    qv::state().ProtSel = 2;
    qv::LiberaBarramento(QStringLiteral("QV7300R"), QStringLiteral("9"));
    qv::Espera(20);
    // The size stays at 16, so with protocol 2 no release is sent.
    EXPECT_EQ(p->received().size(), 16);
}

TEST_F(NativeTest, SelectionNeedsOk) {
    auto p = peer([](const QByteArray& c) {
        // Only the answer containing OK counts as a successful selection.
        return c == "C001234" ? QByteArray("\rOK\r\n ") : QByteArray("\rNO\r\n ");
    });
    EXPECT_TRUE(qv::SelecionaEquipamento(QStringLiteral("001234")));
    EXPECT_FALSE(qv::SelecionaEquipamento(QStringLiteral("999999")));
}

TEST_F(NativeTest, SpeedCodesSetTheAnswerTimeOut) {
    // Resets the timing to its defaults so the expected timeouts do not depend on earlier tests.
    qv::commTiming() = qv::CommTiming{};
    struct Case {
        int code;
        int timeout;
        int baud;
    };
    const Case cases[] = {{1, 3700, 2400},  {3, 3000, 9600},  {4, 2600, 19200}, {9, 2000, 115200},
                          {10, 3900, 1200}, {0, 2600, 19200}, {11, 2600, 19200}};
    for (const auto& c : cases) {
        const qv::SpeedSetting s = qv::speedSetting(c.code, qv::commTiming());
        EXPECT_EQ(s.answerTimeoutMs, c.timeout) << c.code;
        EXPECT_EQ(s.baud, c.baud) << c.code;
        qv::state().VelocSel = c.code;
        qv::AjustaVelocidade(1);
        EXPECT_EQ(qv::commState().TempoResposta, c.timeout);
    }
}

TEST_F(NativeTest, PortNumberMapsToADevicePath) {
    qv::setSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
    // With no setting for port 1 the default device is used.
    EXPECT_EQ(qv::serialDevicePath(1), QStringLiteral("/dev/ttyS0"));
    qv::writeSetting(QStringLiteral("Comunicação"), QStringLiteral("SerialDevice3"),
                     QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(qv::serialDevicePath(3), QStringLiteral("/dev/ttyUSB0"));
    // The port-number setting chooses the device when no path is given.
    auto p = std::make_unique<PtyPeer>(
        qvtest::nativeScript([](const QByteArray&) { return QByteArray("OK\r"); }));
    qv::writeSetting(QStringLiteral("Comunicação"), QStringLiteral("SerialDevice2"),
                     p->devicePath());
    qv::state().Serial = 2;
    EXPECT_TRUE(qv::AbreSerial());
    EXPECT_EQ(qv::ComandoNativo("OK", 3), QByteArray("OK\r"));
    // Clears the settings file so later tests do not read this temporary one.
    qv::setSettingsFile(QString());
}

TEST_F(NativeTest, PortThatCannotOpenFails) {
    qv::commState().serialDevice = m_dir.filePath(QStringLiteral("no-such-tty"));
    EXPECT_FALSE(qv::AbreSerial());
    EXPECT_EQ(qv::ComandoNativo("PNS", 25), QByteArray("-1"));
}

} // namespace
