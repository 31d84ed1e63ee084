/*
 * Checks that running the configuration dialog from the main window either restarts startup in a
 * newly typed data folder or, when the folder is unchanged, only reloads the configuration. Each
 * test first starts the program through qv::Main in a "primeira" folder under a temporary
 * directory. FolderHost answers the data-folder question, ModalSteps fills in and confirms the
 * frmConfig dialog, and ScriptedMessages answers any message boxes. SetUp and TearDown clear the
 * global startup state, the open databases and the settings file, so no test sees what another
 * left behind.
 */
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "shell/Startup.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/Principal.h"
#include "shell/ui/frmConfig.h"
#include "support/ModalSteps.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace k = qv::setting;

namespace {

// Confirms the data-folder dialog with the folder typed in the configuration.
class FolderHost : public qv::StartupHost {
public:
    // Returns the offered folder unchanged, so the folder typed in the configuration is accepted.
    // Each call is recorded in offered, which lets a test prove the question was never asked.
    QString chooseDataFolder(const QString& initialFolder) override {
        offered << initialFolder;
        return initialFolder;
    }
    QStringList offered;
};

class ConfigCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file must point into the temporary directory before Main runs, because
        // startup reads and writes its settings there.
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        // Startup state is global, so it is cleared before every start, not only in TearDown.
        fresh();
        options.singleInstance = false;
        options.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        options.dataFolder = m_dir.path() + QStringLiteral("/primeira/");
        // ASSERT stops the test here, since nothing after it means anything if startup did not
        // reach Started.
        ASSERT_EQ(qv::Main(host, options), qv::StartupResult::Started);
    }
    void TearDown() override {
        // Databases are closed and state reset before the settings file is detached and
        // ProgramState is replaced with a default one.
        fresh();
        qv::setSettingsFile(QString());
        qv::state() = qv::ProgramState{};
    }
    static void fresh() {
        qv::closeStartupDatabases();
        qv::startupState().started = false;
        qv::dbfiles::resetDbFilesState();
    }
    // Types `folder` into the configuration's data-folder input and presses OK.
    static std::function<void(qv::frmConfig*)> chooseFolder(const QString& folder) {
        return [folder](qv::frmConfig* w) {
            w->edBox(1)->setText(folder);
            w->findChild<QPushButton*>(QStringLiteral("botOK"))->click();
        };
    }

    qvtest::TempDir m_dir;
    FolderHost host;
    qv::StartupOptions options;
};

TEST_F(ConfigCommandTest, ANewDataFolderRestartsStartUpThere) {
    const QString first = m_dir.path() + QStringLiteral("/primeira/");
    const QString second = m_dir.path() + QStringLiteral("/segunda/");
    qvtest::ScriptedMessages script;
    // Any question is answered Yes, so every creation step for the new folder goes ahead.
    script.allowAny(qv::MsgAnswer::Yes); // the creation questions of a new folder
    qv::Principal w;
    qvtest::ModalSteps steps;
    steps.then<qv::frmConfig>(chooseFolder(second));
    EXPECT_EQ(qv::runConfiguration(w, host, options), qv::StartupResult::Started);
    EXPECT_TRUE(steps.done());

    const qv::StartupState& st = qv::startupState();
    EXPECT_EQ(qv::state().dataPath, second);
    EXPECT_EQ(st.mainDbPath, second + QStringLiteral("TENORIX.MDB"));
    // All four startup databases must be open again after the restart, not only the main one.
    ASSERT_TRUE(st.mainDb && st.coletorDb && st.ponteiraDb && st.tabOcorreDb);
    for (const char* name : {"TENORIX.MDB", "TabOcorre.MDB", "Ponteira.MDB", "COLETOR.MDB"}) {
        EXPECT_TRUE(QFileInfo::exists(second + QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), second);
    bool ok = false;
    // The first folder's recorded version reads "0.0.0", so that folder is checked again the next
    // time it is used.
    EXPECT_EQ(qv::dbfiles::readRecordedVersion(first, &ok), QStringLiteral("0.0.0"))
        << "the folder left behind is checked again when it is used next";
    EXPECT_TRUE(w.isEnabled());
}

TEST_F(ConfigCommandTest, TheSameFolderOnlyReloadsTheConfiguration) {
    qvtest::ScriptedMessages script;
    qv::Principal w;
    // The main database pointer is kept so the test can show it is the same object afterwards,
    // which proves there was no restart.
    const qv::db::Database* before = qv::startupState().mainDb.get();
    bool ok = false;
    const QString version = qv::dbfiles::readRecordedVersion(qv::state().dataPath, &ok);
    qvtest::ModalSteps steps;
    steps.then<qv::frmConfig>([](qv::frmConfig* c) {
        c->edBox(0)->setText(QStringLiteral("Nova Empresa"));
        c->findChild<QPushButton*>(QStringLiteral("botOK"))->click();
    });
    EXPECT_EQ(qv::runConfiguration(w, host, options), qv::StartupResult::Started);
    EXPECT_EQ(qv::startupState().mainDb.get(), before) << "no restart";
    EXPECT_EQ(qv::dbfiles::readRecordedVersion(qv::state().dataPath, &ok), version);
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("Nova Empresa")));
    // An empty offered list shows the data-folder question was never asked when the folder stayed
    // the same.
    EXPECT_TRUE(host.offered.isEmpty());
}

} // namespace
