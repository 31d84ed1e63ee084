/*
 * Drives the configuration window against a real database file built from the schema definition
 * and a per-test settings store, checking what it shows, what it writes and when. Each test gets a
 * fresh temporary folder holding TENORIX.MDB, a default global program state and an open database
 * handle lent to every window it builds. Values go in through the window's named child widgets and
 * are saved with its OK button. They are read back through the settings API, through the sqlite3
 * tool for the company row, or through a second window. Modal sub-windows are answered by queued
 * ModalSteps, and expected message boxes are listed on ScriptedMessages.
 */
#include "support/SettingsFixture.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/ui/frmDetecta.h"
#include "core/AccessPassword.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "shell/CompanyRecord.h"
#include "shell/ui/frmConfig.h"
#include "shell/ui/frmLogin.h"
#include "support/ModalSteps.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <pty.h>
#include <unistd.h>

namespace k = qv::setting;

namespace {

// Builds on SettingsFixture, whose SetUp runs first and whose TearDown runs last, around the
// database and state work done here.
class frmConfigTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The global state is reset before the database is read, so values left by an earlier test
        // cannot reach this test's windows.
        qv::state() = qv::ProgramState{};
        // dataDir keeps a trailing slash because the window shows and saves the folder in that
        // form, as the checks on EdBox1 and the Path setting expect.
        dataDir = m_data.path() + QStringLiteral("/");
        mainPath = dataDir + QStringLiteral("TENORIX.MDB");
        // The main database is created from the schema definition before anything opens it, so a
        // failure stops the test here rather than inside a window.
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        ASSERT_TRUE(qv::LeEmpresa(*mainDb, qv::state()));
        qv::state().dataPath = dataDir;
    }
    void TearDown() override {
        // The handle is closed before the state and settings are cleared, while the temporary
        // folder holding its file still exists.
        mainDb.reset();
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }

    // The company row as the sqlite3 tool reads it, fields joined by "|".
    QString companyRow() const {
        // Reads through the external sqlite3 tool, so the check sees what reached the file.
        // sqlite3 separates columns with "|" by default, and the columns come in the order of the
        // SELECT.
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {mainPath, QStringLiteral("SELECT Empresa,CNPJ,Insc_Est,endereco,CEP,Cidade,UF,"
                                          "Fone FROM [cnf~emp]")});
        // Waits up to 10 s. On a time-out the test fails, and whatever output arrived is still
        // returned.
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Finds a widget by object name. A missing widget records a failure naming it and yields null.
    template <typename T> static T* child(const QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Select-all and Delete empty the field with key events, then the text goes in key by key.
    // This lets the field's mask and case rules act on each key as they would for a user:
    // "13010a000" is kept as "13010000".
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void clickOk(const QWidget& w) { child<QPushButton>(w, "botOK")->click(); }

    qvtest::TempDir m_data;
    QString dataDir;
    QString mainPath;
    // Opened in SetUp and lent by raw pointer to each window. The fixture keeps ownership and
    // closes it in TearDown.
    std::unique_ptr<qv::db::Database> mainDb;
};

TEST_F(frmConfigTest, ItShowsTheProgramsSettings) {
    qv::ProgramState& s = qv::state();
    // Port 4, with no SerialDevice4 setting, shows as "Com4" on /dev/ttyS3.
    s.Serial = 4;
    s.Fluxo = true;
    s.gprs = true;
    s.Delay485 = 75;
    s.Empresa = QStringLiteral("Usina Norte");
    // Offset 30000 is what cbLingua index 0 stands for, both when shown here and when saved in the
    // round-trip test.
    qv::setLanguageOffset(30000);
    qv::frmConfig w(mainDb.get());
    EXPECT_EQ(child<QLineEdit>(w, "EdBox1")->text(), dataDir);
    EXPECT_EQ(child<QLineEdit>(w, "EdBox0")->text(), QStringLiteral("Usina Norte"));
    EXPECT_EQ(child<QComboBox>(w, "cbSerial")->currentText(), QStringLiteral("Com4"));
    EXPECT_EQ(child<QComboBox>(w, "cbDevice")->currentText(), QStringLiteral("/dev/ttyS3"));
    EXPECT_TRUE(child<QCheckBox>(w, "ckFluxo")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "CKcolauto")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w, "ckgprs")->isChecked());
    EXPECT_EQ(child<QSpinBox>(w, "Upd1")->value(), 75);
    EXPECT_EQ(child<QComboBox>(w, "cbLingua")->currentIndex(), 0) << "Espanhol";
}

TEST_F(frmConfigTest, ItShowsWhichBackendHoldsTheDatabases) {
    {
        qv::frmConfig w(mainDb.get());
        EXPECT_EQ(child<QLabel>(w, "lblBackend")->text(),
                  QStringLiteral("Bancos de dados: arquivos da pasta"));
    }
    // The setting names a server (the password never appears: it is not there).
    qv::writeSetting(QStringLiteral("Database"), QStringLiteral("Server"),
                     QStringLiteral("postgresql://qvsite@dbserver:5433/qvsite"));
    {
        qv::frmConfig w(mainDb.get());
        EXPECT_EQ(child<QLabel>(w, "lblBackend")->text(),
                  QStringLiteral("Bancos de dados: servidor qvsite@dbserver:5433/qvsite"));
    }
    // Engine::setServer takes the key=value form. The label rebuilds it as user@host/dbname, with
    // no port because none is given.
    qv::db::Engine::setServer(QStringLiteral("host=other dbname=site2 user=ana"));
    {
        qv::frmConfig w(mainDb.get());
        EXPECT_EQ(child<QLabel>(w, "lblBackend")->text(),
                  QStringLiteral("Bancos de dados: servidor ana@other/site2"))
            << "--database wins over the setting";
    }
    // Both are cleared because the server set on Engine would otherwise reach later tests.
    qv::db::Engine::setServer({});
    qv::removeSetting(QStringLiteral("Database"), QStringLiteral("Server"));
}

TEST_F(frmConfigTest, EverySettingRoundTripsThroughTheStore) {
    qvtest::ScriptedMessages script;
    qv::frmConfig w(mainDb.get());
    w.show();
    // Index 5 is port 6. The setting stores index + 1, and the device is stored under that port's
    // key, SerialDevice6.
    child<QComboBox>(w, "cbSerial")->setCurrentIndex(5);
    child<QComboBox>(w, "cbDevice")->setCurrentText(QStringLiteral("/dev/ttyUSB1"));
    child<QSpinBox>(w, "Upd1")->setValue(120);
    child<QCheckBox>(w, "ckFluxo")->setChecked(true);
    child<QCheckBox>(w, "CKcolauto")->setChecked(true);
    child<QCheckBox>(w, "ckgprs")->setChecked(true);
    // Index 0 is saved as offset 30000 and also becomes the running offset, which languageOffset()
    // shows below.
    child<QComboBox>(w, "cbLingua")->setCurrentIndex(0);
    struct Input {
        const char* name;
        const char* typed;
        const char* kept; // after the input's mask
    };
    // Each field is checked right after typing, so a mask fault shows against its own field. The
    // CNPJ digits gain punctuation, "isento" and "sp" are upper-cased, and the letter in the
    // postal code is dropped.
    const Input inputs[] = {
        {"EdBox0", "Usina Norte", "Usina Norte"},
        {"EdBox3", "12345678000199", "12.345.678/0001-99"},
        {"EdBox4", "isento", "ISENTO"},
        {"EdBox5", "Rua A, 10", "Rua A, 10"},
        {"EdBox6", "Campinas", "Campinas"},
        {"EdBox9", "sp", "SP"},
        {"EdBox10", "13010a000", "13010000"},
        {"EdBox7", "(19) 3333-4444", "(19) 3333-4444"},
    };
    for (const Input& in : inputs) {
        type(child<QLineEdit>(w, in.name), QString::fromUtf8(in.typed));
        EXPECT_EQ(child<QLineEdit>(w, in.name)->text(), QString::fromUtf8(in.kept)) << in.name;
    }
    clickOk(w);
    EXPECT_EQ(w.outcome(), qv::frmConfig::Outcome::Saved);
    EXPECT_FALSE(w.isVisible());

    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Serial), "6");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, QStringLiteral("SerialDevice6")), "/dev/ttyUSB1");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Delay485), "120");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Fluxo), "1");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Colauto), "1");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::gprs), "1");
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Linggem), "30000");
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), dataDir);
    EXPECT_EQ(qv::languageOffset(), 30000);
    // The masked forms are what reach the database.
    EXPECT_EQ(companyRow(), QStringLiteral("Usina Norte|12.345.678/0001-99|ISENTO|Rua A, "
                                           "10|13010000|Campinas|SP|(19) 3333-4444"));

    // Shown again, the window reads back what was saved.
    qv::frmConfig again(mainDb.get());
    EXPECT_EQ(child<QComboBox>(again, "cbSerial")->currentIndex(), 5);
    EXPECT_EQ(child<QComboBox>(again, "cbDevice")->currentText(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(child<QSpinBox>(again, "Upd1")->value(), 120);
    EXPECT_EQ(child<QLineEdit>(again, "EdBox3")->text(), QStringLiteral("12.345.678/0001-99"));
    EXPECT_EQ(child<QComboBox>(again, "cbLingua")->currentIndex(), 0);
}

// Detection over pseudo-terminals: the device picked becomes the device of the
// port shown, unless a port already stands for it.
TEST_F(frmConfigTest, TheDetectedDeviceBecomesTheSerialPortSetting) {
    // The shared timing is shrunk so silent pseudo-terminals are given up on quickly. It is
    // restored at the end for later tests.
    const qv::CommTiming saved = qv::commTiming();
    qv::commTiming().answerTimeoutMs.fill(100);
    qv::commTiming().nativeExtraWaitMs = 10;
    qv::commTiming().detectInvalidPauseMs = 1;
    qv::commTiming().detectValidPauseMs = 1;
    // fds holds master then slave of each pair, and names holds each slave's path. Pair 0 becomes
    // a device already mapped to port 7; pair 1 is reached only through a symbolic link.
    int fds[4] = {-1, -1, -1, -1};
    char names[2][256] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(openpty(&fds[2 * i], &fds[2 * i + 1], names[i], nullptr, nullptr), 0);
    }
    const QString mapped = QString::fromLocal8Bit(names[0]);
    const QString link = m_data.file(QStringLiteral("ttyMeu"));
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(names[1]), link));
    // Every port but 7 points at a file that does not exist in the temporary folder.
    for (int port = 1; port <= 9; ++port) {
        qv::writeSetting(k::Comunicacao, QStringLiteral("SerialDevice%1").arg(port),
                         port == 7 ? mapped : m_data.file(QStringLiteral("nenhum")));
    }
    // The link is listed only as an extra device, so no port stands for it when it is picked.
    qv::writeSetting(k::Comunicacao, QStringLiteral("DetectaExtras"), link);
    qv::state().Serial = 3;
    qvtest::ScriptedMessages script;
    qv::frmConfig w(mainDb.get());
    w.show();
    auto pick = [](const QString& device) {
        // The scan serves events while it runs, so the choice waits for its
        // end on a timer of its own instead of inside the step.
        return [device](qv::frmDetecta* d) {
            // The timer is a child of the detection window and goes with it. It polls every 10 ms
            // until OK is visible, then stops before acting, so it acts once.
            auto* timer = new QTimer(d);
            QObject::connect(timer, &QTimer::timeout, d, [d, device, timer] {
                auto* ok = d->findChild<QPushButton*>(QStringLiteral("botOK"));
                if (!ok->isVisible()) {
                    return;
                }
                timer->stop();
                QListWidget* list = d->list();
                // Clicks the row whose stored data is the device path. If none matches, OK is
                // pressed with the list as it is.
                for (int row = 0; row < list->count(); ++row) {
                    if (list->item(row)->data(Qt::UserRole).toString() == device) {
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                          list->visualItemRect(list->item(row)).center());
                    }
                }
                ok->click();
            });
            timer->start(10);
        };
    };
    struct Case {
        QString device;
        int port;
    };
    // Picking the link puts it into the port shown, port 3. Picking the mapped device switches the
    // window to port 7, which already stands for it, and leaves port 3 on the link.
    const Case cases[] = {{link, 3}, {mapped, 7}};
    for (const Case& c : cases) {
        qvtest::ModalSteps steps;
        steps.then<qv::frmDetecta>(pick(c.device));
        child<QPushButton>(w, "botDetectar")->click();
        EXPECT_TRUE(steps.done());
        // The combo index is zero-based, so index + 1 is the port number.
        EXPECT_EQ(child<QComboBox>(w, "cbSerial")->currentIndex() + 1, c.port);
        EXPECT_EQ(child<QComboBox>(w, "cbDevice")->currentText(), c.device);
    }
    clickOk(w);
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Serial), "7");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, QStringLiteral("SerialDevice3")), link);
    EXPECT_EQ(qv::readSetting(k::Comunicacao, QStringLiteral("SerialDevice7")), mapped);
    // Releases any port the shared comm state still holds from detection, before the
    // pseudo-terminal descriptors are closed.
    qv::commState().serial.reset();
    for (int fd : fds) {
        ::close(fd);
    }
    qv::commTiming() = saved;
}

TEST_F(frmConfigTest, CancelSavesNothing) {
    qvtest::ScriptedMessages script;
    const QString before = companyRow();
    qv::frmConfig w(mainDb.get());
    w.show();
    child<QComboBox>(w, "cbSerial")->setCurrentIndex(7);
    type(child<QLineEdit>(w, "EdBox0"), QStringLiteral("Outra"));
    // Cancel discards a port and a company name already changed in the widgets. Neither the Serial
    // setting nor the row on disk changes.
    child<QPushButton>(w, "botCancelar")->click();
    EXPECT_EQ(w.outcome(), qv::frmConfig::Outcome::Cancelled);
    EXPECT_FALSE(qv::hasSetting(k::Comunicacao, k::Serial));
    EXPECT_EQ(companyRow(), before);
}

TEST_F(frmConfigTest, ANewDataFolderIsCreatedAndReported) {
    qvtest::ScriptedMessages script;
    // Two folder levels that do not exist yet; OK must create both.
    const QString target = m_data.path() + QStringLiteral("/outra/pasta");
    qv::frmConfig w(mainDb.get());
    w.show();
    type(child<QLineEdit>(w, "EdBox1"), target);
    clickOk(w);
    EXPECT_EQ(w.outcome(), qv::frmConfig::Outcome::DataFolderChanged);
    EXPECT_TRUE(QDir(target).exists());
    EXPECT_EQ(w.dataFolder(), target + u'/');
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), target + u'/');
}

TEST_F(frmConfigTest, AFolderThatCannotBeCreatedKeepsTheDialogOpen) {
    // A plain file named arquivo makes arquivo/sub impossible to create as a folder.
    QFile blocker(m_data.path() + QStringLiteral("/arquivo"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = blocker.fileName() + QStringLiteral("/sub");
    qvtest::ScriptedMessages script;
    // The one message expected is Texto(2845) followed by the folder with its slash, shown under
    // the title Texto(2850).
    script.expect(qv::Texto(2845) + target + u'/');
    qv::frmConfig w(mainDb.get());
    w.show();
    type(child<QLineEdit>(w, "EdBox1"), target);
    clickOk(w);
    EXPECT_TRUE(script.allShown());
    EXPECT_EQ(script.titles().value(0), qv::Texto(2850));
    // The window stays open and its outcome stays Cancelled. The folder check comes before any
    // write, since neither the Path nor the Serial setting exists.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.outcome(), qv::frmConfig::Outcome::Cancelled);
    EXPECT_FALSE(qv::hasSetting(k::Selecao, k::Path));
    EXPECT_FALSE(qv::hasSetting(k::Comunicacao, k::Serial));
}

TEST_F(frmConfigTest, APasswordChangeIsKeptAsAHashOnlyAfterOk) {
    qvtest::ScriptedMessages script;
    qv::frmConfig w(mainDb.get());
    w.show();
    // Types each entry in turn into the same login window, clearing the field first and pressing
    // OK after each entry.
    const auto typeAndOk = [](qv::frmLogin* login, const QStringList& entries) {
        auto* input = login->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        for (const QString& e : entries) {
            input->clear();
            QTest::keyClicks(input, e);
            login->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        }
    };
    {
        qvtest::ModalSteps steps;
        // No password yet: the empty entry is accepted, then the new one twice.
        steps.then<qv::frmLogin>([&](qv::frmLogin* l) { typeAndOk(l, {QString()}); })
            .then<qv::frmLogin>([&](qv::frmLogin* l) {
                typeAndOk(l, {QStringLiteral("Nova7"), QStringLiteral("nova7")});
            });
        w.changePassword();
        EXPECT_TRUE(steps.done());
    }
    // The two entries differed only in case and were still taken as equal. The window holds a hash
    // that accepts the password in either case.
    EXPECT_TRUE(qv::checkAccessPassword(w.storedPassword(), QStringLiteral("NOVA7")));
    EXPECT_FALSE(qv::hasSetting(k::User, k::PSW)) << "kept only by OK";
    clickOk(w);
    const QString stored = qv::readSetting(k::User, k::PSW);
    EXPECT_TRUE(qv::checkAccessPassword(stored, QStringLiteral("nova7")));
    QFile settings(qv::settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The raw settings file must not contain the upper-cased form of the password the login window
    // gives.
    EXPECT_FALSE(settings.readAll().contains("NOVA7"));

    // Changing it again asks for the current one first: a wrong one ends it.
    script.expect(qv::Texto(4060)).expect(qv::Texto(4060)).expect(qv::Texto(4065));
    // The saved hash goes into the state before the second window is built, so that window has a
    // password to ask for.
    qv::state().PSW = stored;
    qv::frmConfig second(mainDb.get());
    second.show();
    {
        qvtest::ModalSteps steps;
        steps.then<qv::frmLogin>([&](qv::frmLogin* l) {
            // Three wrong entries give two refusals and then the closing message, and no
            // new-password window follows.
            typeAndOk(l, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        });
        second.changePassword();
        EXPECT_TRUE(steps.done());
    }
    // A failed check leaves the stored hash as it was.
    EXPECT_EQ(second.storedPassword(), stored);
    EXPECT_TRUE(script.allShown());
}

} // namespace
