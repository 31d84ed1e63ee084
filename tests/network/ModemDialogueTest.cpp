// The modem's menu dialogue against the real qvsim modem on a pseudo-terminal:
// the expected values are the ones the simulator was configured with and the
// ones its status reports after programming, never a decode of our own.
#include "network/modem/ModemDialogue.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/SerialChannel.h"
#include "core/ProgramState.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using qv::network::ModemConfig;
using qv::network::ModemDialogue;
using qv::network::ModemTiming;

namespace {

// Time limits small enough for a test, still well above what the simulated
// line at 115200 baud needs.
ModemTiming testTiming() {
    ModemTiming t = ModemTiming{}.shrunk(10);
    t.menuAttempts = 2;
    return t;
}

const char* kModem = R"([link gprs]
type = modem
speed = 9
ip = 010.000.000.001
user = olduser
password = velha#Senha1
apn = antigo.apn
pin = 1111
callport = 3501
repeat = 600
timeout = 50
baud = 19200
parity = 2
stopbits = 2
serialport = RS232
activation = Desligado
operation = Teste
)";

// One value of the simulator's status line for the modem.
QString statusValue(const QString& status, const QString& key) {
    const QRegularExpression re(QStringLiteral("\\b%1=\"?([^\" ]*)").arg(key));
    return re.match(status).captured(1);
}

class ModemDialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::state().dataPath = m_dir.path() + u'/';
        qv::clearCancelComm();
    }
    void TearDown() override { qv::state().dataPath.clear(); }

    bool startSim(const QString& extra = {}) {
        if (!m_sim.start(m_dir.path(), QString::fromLatin1(kModem) + extra)) {
            return false;
        }
        m_port = std::make_unique<qv::SerialChannel>(m_sim.location(QStringLiteral("gprs")));
        return m_port->open() && m_port->configure(9600, false);
    }
    // The modem's status line, with what it holds now.
    QString status() { return m_sim.control(QStringLiteral("modem gprs")); }
    QString commLog() const {
        QFile f(m_dir.file(QStringLiteral("MLOG.TXT")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    qvtest::TempDir m_dir;
    qvtest::SimProcess m_sim;
    std::unique_ptr<qv::SerialChannel> m_port;
};

TEST(ModemDialogueText, ValuesAreTakenBetweenTheirMarksOnly) {
    struct Case {
        const char* text;
        char open, close;
        qsizetype from;
        const char* expected; // nullptr: no value
    } cases[] = {
        {"\r\nIP Primario (189.001.002.003): ", '(', ')', 0, "189.001.002.003"},
        {"Usuario []: ", '[', ']', 1, ""},
        {"[x] Senha [abc]: ", '[', ']', 1, "abc"}, // a mark at the first character is skipped
        {"Porta TCP (3500: ", '(', ')', 0, nullptr},
        {"Time-out: ", '[', ']', 1, nullptr},
    };
    for (const Case& c : cases) {
        const auto v = ModemDialogue::between(QString::fromLatin1(c.text), QLatin1Char(c.open),
                                              QLatin1Char(c.close), c.from);
        if (c.expected) {
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_EQ(*v, QLatin1String(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(v.has_value()) << c.text;
        }
    }
}

TEST_F(ModemDialogueTest, ReadsWhatTheModemHoldsAndProgramsExactlyTheValuesGiven) {
    ASSERT_TRUE(startSim()) << qPrintable(m_sim.errors());
    ModemDialogue d(*m_port, testTiming());
    QString shown;
    QObject::connect(&d, &ModemDialogue::shown, [&](const QString& t, bool) { shown += t; });

    ASSERT_TRUE(d.enterMenu()) << qPrintable(d.errorText());
    ModemConfig current;
    ASSERT_TRUE(d.receive(&current)) << qPrintable(d.errorText());
    // What the simulator was configured with.
    EXPECT_EQ(current.ip, u"010.000.000.001");
    EXPECT_EQ(current.user, u"olduser");
    EXPECT_EQ(current.password, u"velha#Senha1");
    EXPECT_EQ(current.address, u"antigo.apn");
    EXPECT_EQ(current.pin, u"1111");
    EXPECT_EQ(current.port, u"3501");
    EXPECT_EQ(current.repeat, u"600");
    EXPECT_EQ(current.timeout, u"50");
    EXPECT_EQ(current.baud, u"19200");
    EXPECT_EQ(current.parity, u"2");
    EXPECT_EQ(current.stopBits, u"2");
    EXPECT_EQ(current.serialPort, u"RS232");

    ModemConfig wanted = current;
    wanted.ip = QStringLiteral("189.010.020.030");
    wanted.user = QStringLiteral("campo");
    wanted.password = QStringLiteral("N0va-Senha!");
    wanted.address = QStringLiteral("gprs.operadora.br");
    wanted.pin = QStringLiteral("4321");
    wanted.port = QStringLiteral("3505");
    wanted.repeat = QStringLiteral("900");
    wanted.timeout = QStringLiteral("150");
    ASSERT_TRUE(d.transmit(wanted)) << qPrintable(d.errorText());
    d.leave();

    const QString s = status();
    const std::pair<const char*, const char*> expected[] = {
        {"menu", "out"},
        {"ip", "189.010.020.030"},
        {"user", "campo"},
        {"password", "N0va-Senha!"},
        {"apn", "gprs.operadora.br"},
        {"pin", "4321"},
        {"callport", "3505"},
        {"repeat", "900"},
        {"timeout", "150"},
        // The fixed choices every transmission makes.
        {"baud", "9600"},
        {"parity", "0"},
        {"stopbits", "1"},
        {"serialport", "RS485"},
        {"activation", "Ligado"},
        {"operation", "Normal"},
        {"serialfunction", "on"},
        {"iofunction", "off"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(statusValue(s, QLatin1String(key)), QLatin1String(value))
            << key << ": " << qPrintable(s);
    }

    // The dialogue was logged, the passwords (old and new) never.
    const QString log = commLog();
    EXPECT_TRUE(log.contains(QLatin1String("GPRS > campo"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QLatin1String("IP Primario (010.000.000.001)")));
    for (const QString& text : {log, shown}) {
        EXPECT_FALSE(text.contains(QLatin1String("N0va-Senha!")));
        EXPECT_FALSE(text.contains(QLatin1String("velha#Senha1")));
        EXPECT_TRUE(text.contains(QLatin1String("*****")));
    }

    // A second programming with the same values types none of them again.
    ASSERT_TRUE(d.enterMenu()) << qPrintable(d.errorText());
    QFile::remove(m_dir.file(QStringLiteral("MLOG.TXT")));
    ASSERT_TRUE(d.transmit(wanted)) << qPrintable(d.errorText());
    const QString again = commLog();
    for (const char* value :
         {"189.010.020.030", "campo", "gprs.operadora.br", "4321", "3505", "900", "150"}) {
        EXPECT_FALSE(again.contains(QStringLiteral("GPRS > %1").arg(QLatin1String(value))))
            << value;
    }
    EXPECT_EQ(statusValue(status(), QStringLiteral("user")), u"campo");
}

TEST_F(ModemDialogueTest, SilentOrStoppingModemEndsWithAnErrorWithinItsTimeLimits) {
    struct Case {
        const char* faults;
        ModemDialogue::Failure failure;
        bool inReception; // where the modem stops: reading or programming
    } cases[] = {
        {"silence", ModemDialogue::Failure::NoMenu, true},
        {"cut:1", ModemDialogue::Failure::Silent, true},  // shows the menu, then nothing
        {"cut:7", ModemDialogue::Failure::Silent, true},  // inside the access-server item
        {"cut:24", ModemDialogue::Failure::Silent, true}, // inside the serial-port item
        {"cut:30", ModemDialogue::Failure::Silent, false},
    };
    ASSERT_TRUE(startSim()) << qPrintable(m_sim.errors());
    const ModemTiming timing = testTiming();
    // The longest a dialogue may wait in all: every attempt at the menu, or
    // one answer per step.
    const qint64 bound = timing.menuAttempts * timing.menuWaitMs + 60 * timing.answerTimeoutMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        m_sim.control(QStringLiteral("clear gprs"));
        // Leave the menu if a previous case left the modem inside one of its
        // items: Enter through the item's prompts, then "S".
        m_port->send("\r\r\r\r\rS", true);
        qv::Espera(50);
        ASSERT_TRUE(m_sim.control(QStringLiteral("fault gprs %1").arg(QLatin1String(c.faults)))
                        .startsWith(QLatin1String("ok")));
        m_port->readAll();
        ModemDialogue d(*m_port, timing);
        QElapsedTimer clock;
        clock.start();
        ModemConfig read;
        bool ok = d.enterMenu() && d.receive(&read);
        if (ok) {
            ASSERT_FALSE(c.inReception);
            ok = d.transmit(read);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(d.failure(), c.failure) << qPrintable(d.errorText());
        EXPECT_FALSE(d.errorText().isEmpty());
        EXPECT_LT(clock.elapsed(), bound);
    }
}

} // namespace
