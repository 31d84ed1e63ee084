// The GPRS modem window against the real qvsim modem on a pty, offscreen.
#include "network/ui/frmprggprs.h"

#include "core/ProgramState.h"
#include "core/Settings.h"
#include "sim/SimProcess.h"
#include "support/ScriptedMessages.h"
#include "support/SettingsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using qv::network::frmprggprs;
using qv::network::ModemTiming;

// Takes the default modem timing through shrunk(10) and allows only two tries at the modem's menu,
// so each wait in these tests stays short.
ModemTiming testTiming() {
    ModemTiming t = ModemTiming{}.shrunk(10);
    t.menuAttempts = 2;
    return t;
}

class frmprggprsTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Points the program's data path at the fixture's own location, file() with an empty name,
        // so the settings file checked later is written there.
        qv::state().dataPath = file(QString());
    }
    void TearDown() override {
        qv::state().dataPath.clear();
        SettingsFixture::TearDown();
    }
    // Asks the simulator for the state of "modem gprs" and returns the value after key=, with or
    // without an opening quote, up to the next quote or space; for user="campo" it returns campo,
    // and for a missing key it returns an empty string.
    QString simValue(const QString& key) {
        return QRegularExpression(QStringLiteral("\\b%1=\"?([^\" ]*)").arg(key))
            .match(m_sim.control(QStringLiteral("modem gprs")))
            .captured(1);
    }
    qvtest::SimProcess m_sim;
};

TEST_F(frmprggprsTest, ReceivesThenTransmitsWhatWasTypedAndSavesIt) {
    // The simulator starts from a gprs modem whose stored IP, user, password and call port are the
    // values that receiving must bring into the inputs.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("sim"))));
    ASSERT_TRUE(m_sim.start(file(QStringLiteral("sim")),
                            QStringLiteral("[link gprs]\ntype = modem\nspeed = 9\nip = "
                                           "010.001.001.001\nuser = fabrica\npassword = "
                                           "Velha-9\napn = a.b\npin = 2222\ncallport = 3502\n")))
        << qPrintable(m_sim.errors());
    // A user already saved in the settings shows that the inputs are filled from the settings and
    // not from built-in defaults.
    qv::writeSetting(QStringLiteral("GPRS"), QStringLiteral("Usuario"), QStringLiteral("salvo"));
    qvtest::ScriptedMessages msgs;
    // The window opens the simulator's pty for the gprs link.
    frmprggprs w(m_sim.location(QStringLiteral("gprs")), testTiming());
    ASSERT_TRUE(w.portOpen());
    // The inputs start from the settings, nothing built in.
    EXPECT_EQ(w.input("tuser")->text(), u"salvo");
    EXPECT_TRUE(w.input("tpass")->text().isEmpty());
    EXPECT_EQ(w.input("tpass")->echoMode(), QLineEdit::Password);
    // Transmit stays disabled until a receive has succeeded.
    EXPECT_FALSE(w.botTransmite()->isEnabled());

    // Receiving first shows the request to switch the modem off, then the confirmation; both must
    // have been shown before the inputs are checked.
    msgs.expect(QStringLiteral("desligue o modem")).expect(QStringLiteral("Programação Recebida"));
    w.botRecebe()->click();
    ASSERT_TRUE(msgs.allShown()) << qPrintable(msgs.shown().join(u'|'));
    EXPECT_EQ(w.input("tip")->text(), u"010.001.001.001");
    EXPECT_EQ(w.input("tuser")->text(), u"fabrica");
    EXPECT_EQ(w.input("tpass")->text(), u"Velha-9");
    EXPECT_EQ(w.input("tporta")->text(), u"3502");
    EXPECT_TRUE(w.botTransmite()->isEnabled());
    EXPECT_TRUE(w.terminalFrame()->title().startsWith(QLatin1String("Terminal /")));

    w.input("tuser")->setText(QStringLiteral("campo"));
    w.input("tpass")->setText(QStringLiteral("Nova.Senha3"));
    // User, password and call port are changed; the IP is left as received, so it must reach the
    // modem unchanged.
    w.input("tporta")->setText(QStringLiteral("3508"));
    msgs.expect(QStringLiteral("Programação Transferida"));
    w.botTransmite()->click();
    ASSERT_TRUE(msgs.allShown()) << qPrintable(msgs.shown().join(u'|'));
    EXPECT_EQ(simValue(QStringLiteral("user")), u"campo");
    EXPECT_EQ(simValue(QStringLiteral("password")), u"Nova.Senha3");
    EXPECT_EQ(simValue(QStringLiteral("callport")), u"3508");
    EXPECT_EQ(simValue(QStringLiteral("ip")), u"010.001.001.001");
    EXPECT_EQ(w.label("lbSerial")->text(), u"Hab.");
    EXPECT_EQ(qv::readSetting(QStringLiteral("GPRS"), QStringLiteral("Usuario")), u"campo");
    EXPECT_EQ(qv::readSetting(QStringLiteral("GPRS"), QStringLiteral("Porta")), u"3508");
    // After the save, the settings file must not be readable by its group or by others, so the
    // masked permissions must come out empty.
    EXPECT_EQ(QFileInfo(file(QStringLiteral("settings.ini"))).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    // The terminal shows the dialogue without either password.
    const QString terminal = w.terminal()->toPlainText();
    EXPECT_TRUE(terminal.contains(QLatin1String("IP Primario")));
    EXPECT_FALSE(terminal.contains(QLatin1String("Velha-9")));
    EXPECT_FALSE(terminal.contains(QLatin1String("Nova.Senha3")));

    // Closing asks for confirmation, and afterwards the simulated modem must report that it has
    // left its menu.
    msgs.expect(QStringLiteral("Confirma Encerramento"));
    w.Encerrar();
    EXPECT_EQ(simValue(QStringLiteral("menu")), u"out");
}

TEST_F(frmprggprsTest, APortThatDoesNotOpenIsReportedWhenReceiving) {
    qvtest::ScriptedMessages msgs;
    // A path where no tty exists: the port does not open, yet receiving still goes through its
    // messages.
    frmprggprs w(file(QStringLiteral("no-such-tty")), testTiming());
    EXPECT_FALSE(w.portOpen());
    // The switch-off request is still shown, followed by the report that the modem could not be
    // reached, and transmit stays disabled.
    msgs.expect(QStringLiteral("desligue o modem"))
        .expect(QStringLiteral("não foi possivel conectar com o modem"));
    w.Recebe();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_FALSE(w.botTransmite()->isEnabled());
}

} // namespace
