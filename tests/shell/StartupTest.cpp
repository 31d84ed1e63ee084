/*
 * Drives qv::Main start-up end to end against a temporary settings file and data folder. FakeHost
 * answers the folder dialog and counts splashes, while ScriptedMessages answers message boxes.
 * Start-up creates or opens four databases, stores the folder in settings and the program version
 * in QV_PROG.INI, seeds voltage ranges, and lists, creates and upgrades instrument databases. Its
 * results live in startupState() and state() and persist across calls, so freshProcess closes the
 * databases and clears the started flag to imitate a new process. The file also tests
 * folder-confirmation helpers, instrument file names, IniciaFxTensao and locale number formats,
 * and uses death tests to check that a fatal path ends the process after its own single message.
 */
#include "core/IniProfile.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "shell/Startup.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using qv::MsgAnswer;
using qv::StartupResult;

namespace {

// Answers the data-folder dialog with a fixed folder and records the calls.
class FakeHost : public qv::StartupHost {
public:
    // Every call is recorded with its initial folder. A non-empty answer is created on disk; an
    // empty answer acts as Cancel.
    QString chooseDataFolder(const QString& initialFolder) override {
        dialogInitial << initialFolder;
        if (!answer.isEmpty()) {
            QDir().mkpath(answer); // a confirmed dialog has created it
        }
        return answer;
    }
    void showSplash() override { ++splashes; }

    QString answer;
    QStringList dialogInitial;
    int splashes = 0;
};

class StartupTest : public ::testing::Test {
protected:
    // The settings file is chosen before anything runs. The program-end handler counts calls
    // instead of ending the test process, and m_programEnds must stay 0 when start-up succeeds.
    void SetUp() override {
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        freshProcess();
        qv::db::setProgramEndHandler([this] { ++m_programEnds; });
    }
    // Shared start-up state, the handler, the settings file and the data path are all cleared, so
    // the next test sees none of this one.
    void TearDown() override {
        freshProcess();
        qv::db::setProgramEndHandler(nullptr);
        qv::setSettingsFile(QString());
        qv::state().dataPath.clear();
    }
    // As if the program had just been started.
    static void freshProcess() {
        // Closes the open databases, then clears the started flag and the database-files state,
        // leaving nothing from an earlier start.
        qv::closeStartupDatabases();
        qv::startupState().started = false;
        qv::dbfiles::resetDbFilesState();
    }
    // An empty dataOption means no --data, so start-up falls back to the stored folder or the
    // dialog. The single-instance lock is off, and the pt_BR locale fixes the decimal separator at
    // ','.
    StartupResult start(FakeHost& host, const QString& dataOption = {},
                        const QStringList& args = {}) {
        qv::StartupOptions o;
        o.arguments = args;
        o.dataFolder = dataOption;
        o.singleInstance = false;
        o.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        return qv::Main(host, o);
    }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/dados/"); }

    qvtest::TempDir m_dir;
    int m_programEnds = 0;
};

// An unreadable or missing file hashes to an empty array, so two missing files compare equal.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct VoltageRow {
    QString sistema;
    int nominal;
    int precar[4];
    int crit[4];
};

QList<VoltageRow> voltageRows(qv::db::Database& db) {
    QList<VoltageRow> rows;
    // Ordering by Sistema then Nominal lines the rows up with the expected table by index.
    auto rs = db.openReadOnly(QStringLiteral("SELECT * FROM TFxTensao ORDER BY Sistema, Nominal"));
    EXPECT_TRUE(rs != nullptr);
    if (!rs) {
        return rows;
    }
    // The loop stops when a move fails or reaches end of file, so an empty table yields no rows.
    for (bool more = rs->moveFirst() && !rs->isEOF(); more; more = rs->moveNext() && !rs->isEOF()) {
        VoltageRow r{rs->value("Sistema").toString(), rs->value("Nominal").toInt(), {}, {}};
        for (int i = 0; i < 4; ++i) {
            r.precar[i] = rs->value(QStringLiteral("Precar%1").arg(i + 1)).toInt();
            r.crit[i] = rs->value(QStringLiteral("Crit%1").arg(i + 1)).toInt();
        }
        rows.append(r);
    }
    return rows;
}

} // namespace

TEST_F(StartupTest, EmptyFolderGetsEveryDatabaseTheVoltageRangesAndTheVersion) {
    FakeHost host;
    qvtest::ScriptedMessages script; // no question on a scripted start
    ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    // Because --data gave the folder, the dialog is never shown.
    EXPECT_TRUE(host.dialogInitial.isEmpty());
    EXPECT_EQ(m_programEnds, 0);

    // All four database files are created in the given folder.
    for (const char* name : {"TENORIX.MDB", "TabOcorre.MDB", "Ponteira.MDB", "COLETOR.MDB"}) {
        EXPECT_TRUE(QFileInfo::exists(dataDir() + QString::fromLatin1(name))) << name;
    }
    qv::StartupState& st = qv::startupState();
    ASSERT_TRUE(st.mainDb && st.tabOcorreDb && st.ponteiraDb && st.coletorDb);
    EXPECT_EQ(qv::state().dataPath, dataDir());
    // The folder is also stored as Selecao/Path, with its trailing slash.
    EXPECT_EQ(qv::readSetting(qv::setting::Selecao, qv::setting::Path), dataDir());
    EXPECT_EQ(qv::LeIni(QStringLiteral("Controle BD"), QStringLiteral("Version"),
                        dataDir() + QStringLiteral("QV_PROG.INI")),
              qv::dbfiles::programVersionText());
    // The main database carries its schema and installation rows.
    EXPECT_GT(st.mainDb->recordCount(QStringLiteral("Det~Equip")), 0);
    EXPECT_EQ(st.mainDb->recordCount(QStringLiteral("Equip")), 0);

    const QList<VoltageRow> rows = voltageRows(*st.mainDb);
    // Each row gives four Precar and four Crit values for one system letter and nominal voltage.
    const VoltageRow expected[] = {
        {"M", 127, {109, 115, 133, 140}, {0, 108, 141, 999}},
        {"M", 220, {189, 200, 230, 233}, {0, 188, 234, 999}},
        {"M", 254, {220, 231, 265, 269}, {0, 219, 270, 999}},
        {"T", 127, {109, 115, 133, 140}, {0, 108, 141, 999}},
        {"T", 220, {189, 200, 230, 232}, {0, 188, 234, 999}},
        {"T", 254, {220, 231, 265, 269}, {0, 219, 270, 999}},
    };
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].sistema, expected[i].sistema);
        EXPECT_EQ(rows[i].nominal, expected[i].nominal);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rows[i].precar[k], expected[i].precar[k]);
            EXPECT_EQ(rows[i].crit[k], expected[i].crit[k]);
        }
    }
    // The company name is read from the new main database's cnf~emp table, the same value copied
    // into state().Empresa.
    EXPECT_EQ(st.companyName, qv::state().Empresa);
    EXPECT_TRUE(st.started);
}

TEST_F(StartupTest, SecondStartOpensTheSameFilesWithoutChangingThem) {
    FakeHost host;
    qvtest::ScriptedMessages script;
    ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    // The databases are closed before hashing, so the hashes cover the files as the first start
    // left them.
    freshProcess();
    const QStringList names = {"TENORIX.MDB", "TabOcorre.MDB", "Ponteira.MDB", "COLETOR.MDB",
                               "QV_PROG.INI"};
    QList<QByteArray> before;
    for (const QString& n : names) {
        before << fileHash(dataDir() + n);
    }

    // No --data this time: the stored folder is used, without the dialog.
    FakeHost again;
    ASSERT_EQ(start(again), StartupResult::Started);
    EXPECT_TRUE(again.dialogInitial.isEmpty());
    EXPECT_EQ(voltageRows(*qv::startupState().mainDb).size(), 6);
    // Closed again before hashing, so the comparison sees the files as the second start left them.
    freshProcess();
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(fileHash(dataDir() + names[i]), before[i]) << qPrintable(names[i]);
    }
    EXPECT_FALSE(QFileInfo::exists(dataDir() + "TENORIX.ANT"));
}

TEST_F(StartupTest, RestartShowsNoSplash) {
    FakeHost host;
    qvtest::ScriptedMessages script;
    ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    EXPECT_EQ(host.splashes, 1);
    // started stays true and there is no freshProcess, so the second Main shows no splash yet
    // still opens the main database again.
    qv::dbfiles::FechaBanco(qv::startupState().mainDb); // the caller closes it first
    ASSERT_EQ(start(host), StartupResult::Started);
    EXPECT_EQ(host.splashes, 1);
    EXPECT_TRUE(qv::startupState().mainDb != nullptr);
}

// No folder is stored and no --data is given, so the dialog is shown once, starting from a folder
// ending in '/'. Its answer becomes the stored folder.
TEST_F(StartupTest, NoStoredFolderAsksForOneAndStoresIt) {
    FakeHost host;
    host.answer = dataDir();
    qvtest::ScriptedMessages script;
    ASSERT_EQ(start(host), StartupResult::Started);
    ASSERT_EQ(host.dialogInitial.size(), 1);
    EXPECT_TRUE(host.dialogInitial.first().endsWith(u'/'));
    EXPECT_EQ(qv::readSetting(qv::setting::Selecao, qv::setting::Path), dataDir());
    EXPECT_TRUE(QFileInfo::exists(dataDir() + "TENORIX.MDB"));
}

TEST_F(StartupTest, CancelledDialogEndsWithoutCreatingAnything) {
    FakeHost host; // answers "" like Cancel
    qvtest::ScriptedMessages script;
    EXPECT_EQ(start(host), StartupResult::Ended);
    EXPECT_EQ(host.dialogInitial.size(), 1);
    // After a cancel, the stored folder setting reads "#", not a folder.
    EXPECT_EQ(qv::readSetting(qv::setting::Selecao, qv::setting::Path), QStringLiteral("#"));
    EXPECT_FALSE(qv::startupState().started);
}

// The stored folder exists but holds no TENORIX.MDB. Start-up asks nothing and opens the dialog at
// that folder, and the empty answer ends it.
TEST_F(StartupTest, StoredFolderWithoutDatabaseGoesToTheDialogWithoutAsking) {
    QDir().mkpath(dataDir());
    qv::writeSetting(qv::setting::Selecao, qv::setting::Path, dataDir());
    FakeHost host;
    qvtest::ScriptedMessages script;
    EXPECT_EQ(start(host), StartupResult::Ended);
    EXPECT_EQ(host.dialogInitial, QStringList{dataDir()});
}

// The stored folder does not exist. Message 7475, quoting the path, comes first: No ends start-up
// without a dialog, and Yes opens the dialog at the missing folder.
TEST_F(StartupTest, UnreachableStoredFolderAsksFirst) {
    const QString gone = m_dir.path() + QStringLiteral("/desligado/pasta/");
    qv::writeSetting(qv::setting::Selecao, qv::setting::Path, gone);
    {
        FakeHost host;
        qvtest::ScriptedMessages script;
        script.expect(qv::Texto(7475), MsgAnswer::No);
        EXPECT_EQ(start(host), StartupResult::Ended);
        EXPECT_TRUE(host.dialogInitial.isEmpty());
        EXPECT_TRUE(script.shown().value(0).contains(u'"' + gone + u'"'));
    }
    FakeHost host;
    host.answer = dataDir();
    qvtest::ScriptedMessages script;
    script.expect(qv::Texto(7475), MsgAnswer::Yes);
    EXPECT_EQ(start(host), StartupResult::Started);
    EXPECT_EQ(host.dialogInitial, QStringList{gone});
}

// The cases show that test mode turns on when the first argument begins with "/TEST" in any letter
// case. "/TES" is not enough, and "/TEST" in second position is ignored.
TEST_F(StartupTest, TestModeFromTheFirstArgument) {
    const struct {
        QStringList args;
        bool testMode;
    } cases[] = {
        {{"/TEST"}, true}, {{"/test"}, true},       {{"/TESTE"}, true},
        {{"/TES"}, false}, {{"x", "/TEST"}, false}, {{}, false},
    };
    for (const auto& c : cases) {
        freshProcess();
        FakeHost host;
        qvtest::ScriptedMessages script;
        ASSERT_EQ(start(host, dataDir(), c.args), StartupResult::Started);
        EXPECT_EQ(qv::state().testMode, c.testMode) << qPrintable(c.args.join(' '));
    }
}

// Each Equip row names an instrument database built from Ref plus the cleaned Serie. The second
// start creates the missing ones and upgrades the existing one.
TEST_F(StartupTest, InstrumentDatabasesAreListedCreatedAndUpgraded) {
    FakeHost host;
    qvtest::ScriptedMessages script;
    ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    qv::db::Database& main = *qv::startupState().mainDb;
    // A portable native analyzer (model speed 3) and a fixed controller.
    ASSERT_TRUE(
        main.execute("INSERT INTO Equip (Ref,Serie,Protocolo,Taxa,Ligacao) VALUES (?,?,?,?,?)",
                     {"QV3300C", "12.3/4", "S", 0, "E"}));
    ASSERT_TRUE(
        main.execute("INSERT INTO Equip (Ref,Serie,Protocolo,Taxa,Ligacao) VALUES (?,?,?,?,?)",
                     {"QV3100C", "0007", "S", 5, "Y"}));

    // The analyzer's database holds old measurements and one collection.
    const QString analyzer = dataDir() + "QV3300C12_3-4.MDB";
    ASSERT_TRUE(qv::db::CriaBanco(analyzer, qv::shareFile("schema/MOV.DEF")));
    {
        auto db = qv::db::Engine::open(analyzer, false);
        ASSERT_TRUE(db);
        // A single collection for client 001 covers 10 to 20 January, with Ligacao "D".
        ASSERT_TRUE(db->execute("INSERT INTO Coletas (Cliente,Data,Data2,Ligacao) VALUES (?,?,?,?)",
                                {"001", QDateTime(QDate(2024, 1, 10), QTime(0, 0)),
                                 QDateTime(QDate(2024, 1, 20), QTime(23, 59, 59)), "D"}));
        const struct {
            const char* cliente;
            QDateTime data;
        } rows[] = {
            {"001", QDateTime(QDate(2024, 1, 15), QTime(12, 0))}, // inside the collection
            {"001", QDateTime(QDate(2024, 2, 1), QTime(12, 0))},  // after it
            {"002", QDateTime(QDate(2024, 1, 15), QTime(12, 0))}, // another client
        };
        // Rows kept from before `Modo` existed have it null.
        for (const auto& r : rows) {
            ASSERT_TRUE(db->execute(
                "INSERT INTO Medidas (Cliente,Data,Codigo,TN,Modo) VALUES (?,?,?,?,NULL)",
                {r.cliente, r.data, "01", 7}));
        }
        ASSERT_TRUE(
            db->execute("INSERT INTO Medidas (Cliente,Data,Codigo,TN,Modo,Ligacao) "
                        "VALUES (?,?,?,?,?,?)",
                        {"003", QDateTime(QDate(2024, 3, 1), QTime(1, 0)), "01", 7, 2, "Z"}));
    }

    freshProcess();
    FakeHost again;
    ASSERT_EQ(start(again), StartupResult::Started);
    qv::StartupState& st = qv::startupState();
    // The list is sorted by name and leaves out the .MDB extension.
    EXPECT_EQ(st.instrumentDbList, (QStringList{"QV3100C0007", "QV3300C12_3-4"}));
    EXPECT_TRUE(st.hasInstruments);
    EXPECT_TRUE(QFileInfo::exists(dataDir() + "QV3100C0007.MDB"));

    // The model's speed goes into an unset `Taxa` only.
    EXPECT_EQ(st.mainDb->scalar("SELECT Taxa FROM Equip WHERE Ref=?", {"QV3300C"}).toInt(), 3);
    EXPECT_EQ(st.mainDb->scalar("SELECT Taxa FROM Equip WHERE Ref=?", {"QV3100C"}).toInt(), 5);

    freshProcess();
    auto db = qv::db::Engine::open(analyzer, false);
    ASSERT_TRUE(db);
    auto rs =
        db->openReadOnly("SELECT Cliente,Data,Ligacao,Modo,TN FROM Medidas ORDER BY Cliente,Data");
    ASSERT_TRUE(rs);
    // After the upgrade, each null Modo becomes 1 with TN 0. The row inside the collection takes
    // its Ligacao "D", and the other old rows take "E" from their Equip row. The row that already
    // had Modo 2 keeps "Z" and TN 7.
    const struct {
        const char* ligacao;
        int modo;
        int tn;
    } expected[] = {{"D", 1, 0}, {"E", 1, 0}, {"E", 1, 0}, {"Z", 2, 7}};
    int i = 0;
    for (bool more = rs->moveFirst() && !rs->isEOF(); more; more = rs->moveNext() && !rs->isEOF()) {
        ASSERT_LT(i, 4);
        SCOPED_TRACE(i);
        EXPECT_EQ(rs->value("Ligacao").toString(), QString::fromLatin1(expected[i].ligacao));
        EXPECT_EQ(rs->value("Modo").toInt(), expected[i].modo);
        EXPECT_EQ(rs->value("TN").toInt(), expected[i].tn);
        ++i;
    }
    EXPECT_EQ(i, 4);
}

TEST_F(StartupTest, VoltageRangesAreSeededOnlyIntoAnEmptyTable) {
    FakeHost host;
    qvtest::ScriptedMessages script;
    ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    qv::db::Database& main = *qv::startupState().mainDb;
    // One row is left, so the table is not empty and IniciaFxTensao must add nothing.
    ASSERT_TRUE(main.execute("DELETE FROM TFxTensao WHERE NOT (Sistema='T' AND Nominal=127)"));
    qv::IniciaFxTensao(main);
    EXPECT_EQ(main.recordCount("TFxTensao"), 1);

    // Only once the table is empty does seeding write all six rows.
    ASSERT_TRUE(main.execute("DELETE FROM TFxTensao"));
    qv::IniciaFxTensao(main, QDate(2007, 5, 1));
    EXPECT_EQ(main.recordCount("TFxTensao"), 6);
    // 2010 - 2007 = 3 years; 1.1 - 0.2 * 3 = 0.5.
    EXPECT_DOUBLE_EQ(main.scalar("SELECT MIN(DRPm) FROM TFxTensao").toDouble(), 3.0);
    EXPECT_NEAR(main.scalar("SELECT MAX(DRCm) FROM TFxTensao").toDouble(), 0.5, 1e-6);
    // Each date needs an empty table, since seeding skips a table that has rows.
    ASSERT_TRUE(main.execute("DELETE FROM TFxTensao"));
    qv::IniciaFxTensao(main, QDate(2005, 5, 1));
    EXPECT_DOUBLE_EQ(main.scalar("SELECT MIN(DRPm) FROM TFxTensao").toDouble(), 5.0);
    EXPECT_NEAR(main.scalar("SELECT MAX(DRCm) FROM TFxTensao").toDouble(), 0.9, 1e-6);
}

// A blank name shows 3020 and returns empty. Refusing 3015 creates nothing. Accepting 3015 but
// refusing 3025, whose text quotes the folder with a slash, still returns empty. Answering Yes to
// both 3015 and 3030 returns the folder with a trailing slash, and the folder exists.
TEST_F(StartupTest, DataFolderDialogConfirmation) {
    const QString folder = m_dir.path() + QStringLiteral("/nova/pasta");
    {
        qvtest::ScriptedMessages script;
        script.expect(qv::Texto(3020));
        EXPECT_EQ(qv::dataFolderDialogOk("   "), QString());
    }
    {
        qvtest::ScriptedMessages script;
        script.expect(qv::Texto(3015), MsgAnswer::No);
        EXPECT_EQ(qv::dataFolderDialogOk(folder), QString());
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    {
        qvtest::ScriptedMessages script;
        script.expect(qv::Texto(3015), MsgAnswer::Yes).expect(qv::Texto(3025), MsgAnswer::No);
        EXPECT_EQ(qv::dataFolderDialogOk(folder), QString());
        EXPECT_TRUE(script.shown().value(1).contains(u'"' + folder + u'/' + u'"'));
    }
    qvtest::ScriptedMessages script;
    script.expect(qv::Texto(3015), MsgAnswer::Yes).expect(qv::Texto(3030), MsgAnswer::Yes);
    EXPECT_EQ(qv::dataFolderDialogOk(folder), folder + u'/');
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(StartupTest, FolderThatCannotBeCreatedIsReported) {
    // A regular file named "ficheiro" sits where a folder is needed, so "ficheiro/sub" cannot be
    // created, and 2845 is shown.
    QFile blocker(m_dir.file("ficheiro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qvtest::ScriptedMessages script;
    script.expect(qv::Texto(2845));
    EXPECT_EQ(qv::confirmDataFolder(m_dir.file("ficheiro/sub"), false), QString());
}

// '.' becomes '_' and '/' becomes '-', spaces are kept, and ".MDB" is appended.
TEST(StartupNames, LimpaSerieAndInstrumentFileNames) {
    const struct {
        const char* ref;
        const char* serie;
        const char* file;
    } cases[] = {
        {"QV7200R", "123456", "QV7200R123456.MDB"},
        {"QV3300C", "12.3/4", "QV3300C12_3-4.MDB"},
        {"KPX720 ", "a..b//", "KPX720 a__b--.MDB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::instrumentDbFileName(c.ref, c.serie), QString::fromLatin1(c.file));
    }
}

// Each locale gets a fresh start. The separator is preset to '?', so a passing check proves Main
// wrote it.
TEST_F(StartupTest, TheDecimalSeparatorComesFromTheLocale) {
    const struct {
        QLocale locale;
        QChar separator;
    } cases[] = {{QLocale(QLocale::Portuguese, QLocale::Brazil), u','},
                 {QLocale(QLocale::English, QLocale::UnitedStates), u'.'},
                 {QLocale(QLocale::German, QLocale::Germany), u','},
                 {QLocale::c(), u'.'}};
    for (const auto& c : cases) {
        freshProcess();
        qv::state().decimalSeparator = QChar(u'?');
        FakeHost host;
        qvtest::ScriptedMessages script;
        qv::StartupOptions o;
        o.dataFolder = dataDir();
        o.singleInstance = false;
        o.locale = c.locale;
        ASSERT_EQ(qv::Main(host, o), StartupResult::Started) << qPrintable(c.locale.name());
        EXPECT_EQ(qv::state().decimalSeparator, c.separator) << qPrintable(c.locale.name());
    }
}

// Shows each message on standard error and gives the scripted answer; a second
// message ends the process with code 3, so a death test sees both the message
// a fatal path showed and that nothing followed it.
class OneMessageOnly : public qv::Messages {
public:
    // Installs itself as the message handler for its whole lifetime and removes itself on
    // destruction.
    explicit OneMessageOnly(MsgAnswer answer) : m_answer(answer) { qv::setMessages(this); }
    ~OneMessageOnly() override { qv::setMessages(nullptr); }
    MsgAnswer show(const QString& text, qv::MsgButtons, qv::MsgIcon, const QString&) override {
        std::fprintf(stderr, "[message] %s\n", qUtf8Printable(text));
        std::fflush(stderr);
        // _Exit skips destructors and exit handlers, so no later code runs and the exit code stays
        // 3.
        if (++m_shown > 1) {
            std::_Exit(3);
        }
        return m_answer;
    }

private:
    MsgAnswer m_answer;
    int m_shown = 0;
};

// A fatal answer or failure while the databases are opened ends the program
// at once: the message of that path is the last thing shown.
TEST_F(StartupTest, AFatalPathEndsTheProgramAtOnceAfterItsOwnMessage) {
    {
        FakeHost host;
        qvtest::ScriptedMessages script;
        ASSERT_EQ(start(host, dataDir()), StartupResult::Started);
    }
    freshProcess();
    const QString program = qv::dbfiles::programVersionText();
    const QString emptyShare = m_dir.path() + QStringLiteral("/no-share");
    QDir().mkpath(emptyShare);
    (void)qv::Texto(7515); // the text table is read before the share folder goes

    const struct {
        const char* name;
        std::function<void()> prepare; // runs in the child process
        MsgAnswer answer;
        const char* shown;
    } cases[] = {
        {"update notice refused",
         [this] { qv::dbfiles::writeRecordedVersion(dataDir(), QStringLiteral("000.000.001")); },
         MsgAnswer::No, "deseja continuar"},
        {"low-space warning refused",
         [] { qv::dbfiles::dbFilesState().freeSpace = [](const QString&) { return qint64(1); }; },
         MsgAnswer::No, "pouco espa"},
        {"older program",
         [this] { qv::dbfiles::writeRecordedVersion(dataDir(), QStringLiteral("999.000.000")); },
         MsgAnswer::Ok, "deve ser atualizada"},
        {"missing schema file",
         [this, emptyShare] {
             QFile::remove(dataDir() + QStringLiteral("TENORIX.MDB"));
             qputenv("QV_SHARE_DIR", emptyShare.toLocal8Bit());
         },
         MsgAnswer::Ok, "TENORIX\\.DEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a forked child. The child must exit with code 1, and its standard
        // error must show a message matching the case. If start-up returns, the child exits with
        // 0, and a second message exits with 3, so either one fails the case.
        EXPECT_EXIT(
            {
                c.prepare();
                qv::installImmediateProgramEnd();
                OneMessageOnly messages(c.answer);
                FakeHost host;
                start(host, dataDir());
                std::fprintf(stderr, "start-up returned\n");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), std::string("\\[message\\] .*") + c.shown);
        // The child may have written the recorded version.
        qv::dbfiles::writeRecordedVersion(dataDir(), program);
    }
}

// numberFormatOk must accept the C, pt_BR, es_ES and de_DE number formats.
TEST(StartupNames, NumberFormatOfCommonLocales) {
    for (const QLocale& l :
         {QLocale::c(), QLocale(QLocale::Portuguese, QLocale::Brazil),
          QLocale(QLocale::Spanish, QLocale::Spain), QLocale(QLocale::German, QLocale::Germany)}) {
        EXPECT_TRUE(qv::numberFormatOk(l)) << qPrintable(l.name());
    }
}
