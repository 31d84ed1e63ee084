/*
 * Runs the built qvprog-cli as a child process and checks its config and password commands against
 * a settings file and data folder inside a temporary directory. The fixture points this process at
 * the settings file through setSettingsFile and the child at it through QV_SETTINGS_FILE. After
 * each run it switches the file away and back, so later readSetting calls see what the child
 * wrote. The tests cover range checks on individual settings, a password read from standard input
 * and stored only in hashed form, and company fields that need --data pointing at the folder
 * holding TENORIX.MDB.
 */
#include "core/AccessPassword.h"
#include "core/CodificaSenha.h"
#include "core/Paths.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "support/TempDir.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace k = qv::setting;

namespace {

// status stays -1 only if it is never filled. run fills it from the child's exit code.
struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// qvprog-cli's config and password commands on a settings file and a data
// folder of their own.
class ConfigCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        settingsPath = m_dir.file(QStringLiteral("settings.ini"));
        // The trailing slash lets tests append file names directly, as in dataDir + "TENORIX.MDB".
        dataDir = m_dir.path() + QStringLiteral("/dados/");
        qv::setSettingsFile(settingsPath);
    }
    // Clears the chosen settings file, so the next test starts with none until its own SetUp picks
    // one.
    void TearDown() override { qv::setSettingsFile(QString()); }

    CliResult run(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        // QV_BUILD_DIR, when set, overrides the build directory compiled into the test, and the
        // binary is looked up under it.
        p.setProgram(qEnvironmentVariable("QV_BUILD_DIR", QStringLiteral(QV_TEST_BUILD_DIR)) +
                     QStringLiteral("/src/cli/qvprog-cli"));
        p.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits this environment plus the same share folder and settings file that
        // this process uses.
        env.insert(QStringLiteral("QV_SHARE_DIR"), qv::shareDir());
        env.insert(QStringLiteral("QV_SETTINGS_FILE"), settingsPath);
        p.setProcessEnvironment(env);
        p.start();
        // The input is written and then the write channel is closed, so a child reading standard
        // input reaches end of input. With empty input it reaches it at once, which the
        // empty-input password case relies on.
        p.write(input);
        p.closeWriteChannel();
        // The 30-second wait fails the test on timeout, but whatever output the child produced is
        // still collected.
        EXPECT_TRUE(p.waitForFinished(30000));
        // The child wrote the file behind this process's back.
        qv::setSettingsFile(QString());
        qv::setSettingsFile(settingsPath);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // True when some file of the data folder or the settings holds `text`.
    bool anyFileHolds(const QByteArray& text) const {
        // Walks every file under the temporary directory, subfolders included, so both
        // settings.ini and the dados folder are searched.
        QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that cannot be opened counts as not holding the text.
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) {
                return true;
            }
        }
        return false;
    }

    qvtest::TempDir m_dir;
    QString settingsPath;
    QString dataDir;
};

// For each case the test reads the old value, tries to set the new one, then reads again. Status 0
// must store the value and status 1 must leave the old one. For example, Serial "5" is accepted,
// so the later "10" is refused and get still prints "5".
TEST_F(ConfigCliTest, SettingsAreReadAndWrittenWithTheWindowsLimits) {
    struct Case {
        const char* key;
        const char* value;
        int status;
    };
    // The cases run in order against one shared settings file, so a refused case is compared
    // against whatever an earlier accepted case left behind.
    const Case cases[] = {
        {"Comunicação/Serial", "5", 0},     {"Comunicação/Serial", "10", 1},
        {"Comunicação/Serial", "x", 1},     {"Comunicação/Fluxo", "1", 0},
        {"Comunicação/Fluxo", "yes", 1},    {"Seleção/Linggem", "30000", 0},
        {"Seleção/Linggem", "1", 1},        {"Comunicação/SerialDevice2", "/dev/ttyUSB0", 0},
        {"Comunicação/Delay485", "200", 0}, {"Comunicação/Delay485", "-1", 1},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        const QString before = run({QStringLiteral("config"), QStringLiteral("get"), key}).out;
        const CliResult set =
            run({QStringLiteral("config"), QStringLiteral("set"), key, QString::fromUtf8(c.value)});
        EXPECT_EQ(set.status, c.status) << c.key << " " << c.value << set.err.toStdString();
        const CliResult get = run({QStringLiteral("config"), QStringLiteral("get"), key});
        EXPECT_EQ(get.status, 0);
        EXPECT_EQ(get.out.trimmed(), c.status == 0 ? QString::fromUtf8(c.value) : before.trimmed())
            << c.key;
    }
    // Read in this process rather than through the CLI, this shows the child wrote the real file.
    // Both later Serial cases were refused, so the value is still "5".
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Serial), QStringLiteral("5"));
    // A key without its section gives status 2, which is kept apart from status 1 for a refused
    // value.
    EXPECT_EQ(
        run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("Serial")}).status, 2);
}

TEST_F(ConfigCliTest, ThePasswordComesFromStandardInputAndIsStoredHashed) {
    // config set refuses User/PSW with status 1 and stores nothing, so a password cannot be set
    // through a command-line argument.
    EXPECT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("User/PSW"),
                   QStringLiteral("segredo")})
                  .status,
              1);
    EXPECT_FALSE(qv::hasSetting(k::User, k::PSW));

    // The password is read from standard input, including its trailing newline.
    const CliResult set = run({QStringLiteral("password"), QStringLiteral("set")}, "Abc123\n");
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    const QString stored = qv::readSetting(k::User, k::PSW);
    // "Abc123" was typed but the check accepts "abc123", so letter case does not matter to it.
    // Changing one digit does make the check fail.
    EXPECT_TRUE(qv::checkAccessPassword(stored, QStringLiteral("abc123")));
    EXPECT_FALSE(qv::checkAccessPassword(stored, QStringLiteral("abc124")));
    // No file may hold the password in any of these case forms, nor the CodificaSenha encoding of
    // its upper-case form.
    for (const QByteArray& clear :
         {QByteArray("Abc123"), QByteArray("ABC123"), QByteArray("abc123"),
          qv::CodificaSenha(QStringLiteral("ABC123")).toUtf8()}) {
        EXPECT_FALSE(anyFileHolds(clear)) << clear.constData();
    }

    // Refusals leave the password as it was.
    EXPECT_EQ(run({QStringLiteral("password"), QStringLiteral("set")}, "12345678901\n").status, 1);
    // An empty line and completely empty input are refused as well.
    EXPECT_EQ(run({QStringLiteral("password"), QStringLiteral("set")}, "\n").status, 1);
    EXPECT_EQ(run({QStringLiteral("password"), QStringLiteral("set")}, "").status, 1);
    EXPECT_EQ(qv::readSetting(k::User, k::PSW), stored);

    // clear succeeds, and afterwards the stored value no longer counts as a set password.
    ASSERT_EQ(run({QStringLiteral("password"), QStringLiteral("clear")}).status, 0);
    EXPECT_FALSE(qv::accessPasswordSet(qv::readSetting(k::User, k::PSW)));
}

TEST_F(ConfigCliTest, TheCompanyRecordNeedsTheDataFolder) {
    // Without --data, any cnf~emp key fails with status 1.
    EXPECT_EQ(
        run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("cnf~emp/Empresa")})
            .status,
        1);
    const CliResult set =
        run({QStringLiteral("--data"), dataDir, QStringLiteral("config"), QStringLiteral("set"),
             QStringLiteral("cnf~emp/Cidade"), QStringLiteral("Recife")});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    // The row is read back with the sqlite3 tool, so this test needs sqlite3 on the PATH and shows
    // that TENORIX.MDB is an SQLite file.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {dataDir + QStringLiteral("TENORIX.MDB"),
                                             QStringLiteral("SELECT Cidade FROM [cnf~emp]")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(),
              QStringLiteral("Recife"));
    const CliResult get = run({QStringLiteral("--data"), dataDir, QStringLiteral("config"),
                               QStringLiteral("get"), QStringLiteral("cnf~emp/Cidade")});
    EXPECT_EQ(get.out.trimmed(), QStringLiteral("Recife"));
    // A field name the company table does not have fails with status 1.
    EXPECT_EQ(run({QStringLiteral("--data"), dataDir, QStringLiteral("config"),
                   QStringLiteral("get"), QStringLiteral("cnf~emp/Nada")})
                  .status,
              1);
}

} // namespace
