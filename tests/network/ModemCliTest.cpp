// `qvprog-cli modem` as a process against the real qvsim modem on a pty.
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using qvtest::SimProcess;

// The simulator starts with `kOldPassword`; the test programs `kPassword`. Neither may appear in
// any output or log.
const char kPassword[] = "Cl1-Segr3do";
const char kOldPassword[] = "fabrica#0";

class ModemCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator gets one modem link. The CLI is given the `data` folder inside the same
        // temporary directory, where its log is written.
        ASSERT_TRUE(m_sim.start(m_dir.path(), QStringLiteral("[link gprs]\ntype = modem\nspeed = "
                                                             "9\nuser = fabrica\npassword = %1\n")
                                                  .arg(QLatin1String(kOldPassword))))
            << qPrintable(m_sim.errors());
        m_data = m_dir.file(QStringLiteral("data"));
    }

    struct Run {
        int code = -1;
        QString out;
        QString err;
    };
    // The settings file is moved into the temporary directory through the environment, so runs
    // share settings only with each other. Standard input is closed after writing so that reading
    // the password ends. If the process does not finish within 60 seconds, `code` stays -1.
    Run cli(const QStringList& args, const QByteArray& input = {}, int shrink = 10) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_SETTINGS_FILE"), m_dir.file(QStringLiteral("settings.ini")));
        p.setProcessEnvironment(env);
        p.start(SimProcess::cliPath(),
                QStringList{QStringLiteral("--data"), m_data, QStringLiteral("modem")} + args +
                    QStringList{QStringLiteral("--port"), m_sim.location(QStringLiteral("gprs")),
                                QStringLiteral("--shrink"), QString::number(shrink)});
        p.write(input);
        p.closeWriteChannel();
        Run r;
        if (p.waitForFinished(60000)) {
            r.code = p.exitCode();
        }
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString status(const QString& key) {
        // Returns the quoted value of `key` in the simulator's modem status, or an empty string
        // when the key is absent.
        const QString s = m_sim.control(QStringLiteral("modem gprs"));
        return QRegularExpression(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(key))
            .match(s)
            .captured(1);
    }

    qvtest::TempDir m_dir;
    SimProcess m_sim;
    QString m_data;
};

TEST_F(ModemCliTest, ProgramsFromOptionsAndSettingsWithThePasswordNeverShown) {
    const Run first = cli(
        {QStringLiteral("program"), QStringLiteral("--ip"), QStringLiteral("200.100.050.025"),
         QStringLiteral("--user"), QStringLiteral("campo"), QStringLiteral("--apn"),
         QStringLiteral("m2m.operadora"), QStringLiteral("--pin"), QStringLiteral("9876"),
         QStringLiteral("--call-port"), QStringLiteral("3504"), QStringLiteral("--repeat"),
         QStringLiteral("1800"), QStringLiteral("--timeout"), QStringLiteral("120"),
         QStringLiteral("--password-stdin"), QStringLiteral("--save"), QStringLiteral("--trace")},
        QByteArray(kPassword) + '\n');
    ASSERT_EQ(first.code, 0) << qPrintable(first.err);
    const std::pair<const char*, const char*> expected[] = {
        {"ip", "200.100.050.025"}, {"user", "campo"},  {"password", kPassword},
        {"apn", "m2m.operadora"},  {"pin", "9876"},    {"callport", "3504"},
        {"repeat", "1800"},        {"timeout", "120"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(status(QLatin1String(key)), QLatin1String(value)) << key;
    }
    // The password is printed only masked.
    EXPECT_TRUE(first.out.contains(QLatin1String("password: *****"))) << qPrintable(first.out);
    // The saved settings hold the password: nobody but their owner reads them.
    EXPECT_EQ(QFileInfo(m_dir.file(QStringLiteral("settings.ini"))).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(first.err.contains(QLatin1String("> campo"))) << "the trace shows the dialogue";

    // The saved settings drive the next run: only the port changes, the
    // password stays the one saved.
    const Run second = cli({QStringLiteral("program"), QStringLiteral("--call-port"),
                            QStringLiteral("3507"), QStringLiteral("--trace")});
    ASSERT_EQ(second.code, 0) << qPrintable(second.err);
    EXPECT_EQ(status(QStringLiteral("callport")), u"3507");
    EXPECT_EQ(status(QStringLiteral("password")), QLatin1String(kPassword));
    EXPECT_EQ(status(QStringLiteral("user")), u"campo");

    const Run read = cli({QStringLiteral("read")});
    ASSERT_EQ(read.code, 0) << qPrintable(read.err);
    EXPECT_TRUE(read.out.contains(QLatin1String("call-port: 3507"))) << qPrintable(read.out);

    // The dialogue log is written in the data folder and shows the typed user.
    QFile log(m_data + QStringLiteral("/MLOG.TXT"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains(QLatin1String("GPRS > campo")));
    for (const QString& text :
         {first.out, first.err, second.out, second.err, read.out, read.err, logText}) {
        EXPECT_FALSE(text.contains(QLatin1String(kPassword)));
        EXPECT_FALSE(text.contains(QLatin1String(kOldPassword)));
    }
}

TEST_F(ModemCliTest, RefusesAPasswordOnTheCommandLineAndReportsASilentModem) {
    const Run onLine = cli(
        {QStringLiteral("program"), QStringLiteral("--password"), QString::fromLatin1(kPassword)});
    // A password given as an option is refused with exit code 2, and the modem keeps its old
    // password.
    EXPECT_EQ(onLine.code, 2);
    EXPECT_EQ(status(QStringLiteral("password")), QLatin1String(kOldPassword));

    ASSERT_TRUE(m_sim.control(QStringLiteral("fault gprs silence")).startsWith(u"ok"));
    // Shrunk further: a silent modem costs every attempt at the menu.
    const Run silent = cli({QStringLiteral("read")}, {}, 50);
    EXPECT_EQ(silent.code, 1);
    EXPECT_TRUE(silent.err.contains(QStringLiteral("não foi possivel conectar com o modem")))
        << qPrintable(silent.err);
}

} // namespace
