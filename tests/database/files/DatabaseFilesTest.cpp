// Opening database files through the version gate, the free-space check, the
// adaptation after an update and the open-error messages; compaction and
// repair keeping every row, also when the process dies half-way.

#include "DbTestUtil.h"
#include "FakeProgress.h"

#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/LockFile.h"
#include "database/files/CompactionFiles.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/MaintenanceCommands.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv::dbfiles;
using qv::MsgAnswer;
using qvtest::ScriptedMessages;

namespace {

// Each test starts from reset shared state with program version 3.0.75 and a free-space probe
// reporting 2^40 bytes, so the space check never warns unless a test lowers it. Starting the
// updater and ending the program are replaced by recorders (updaterStarted, ended), so refusing
// paths can be checked without leaving the process. TearDown resets both hooks so none leaks into
// the next test.
class DbFilesCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        resetDbFilesState();
        auto& st = dbFilesState();
        // The version is recorded as three zero-padded parts: {3, 0, 75} is written as
        // "003.000.075".
        st.programVersion = {3, 0, 75};
        st.freeSpace = [](const QString&) { return qint64(1) << 40; };
        st.startUpdater = [this](const QString& path) { updaterStarted = path; };
        qv::db::setProgramEndHandler([this] { ++ended; });
    }
    void TearDown() override {
        qv::db::setProgramEndHandler({});
        resetDbFilesState();
    }

    QString path(const QString& name) const { return dir.file(name); }
    QString mainDb() const { return path(QStringLiteral("TENORIX.MDB")); }
    QString instrumentDb(const QString& serie = QStringLiteral("123")) const {
        return path(QStringLiteral("QV7300R") + serie + QStringLiteral(".MDB"));
    }
    static QString schema(const char* name) {
        return qvtest::schemaPath(QString::fromLatin1(name));
    }

    // The version is recorded once per data folder (dir.path()), not beside each database file.
    void setRecorded(const QString& v) { ASSERT_TRUE(writeRecordedVersion(dir.path(), v)); }
    QString recorded() const {
        bool ok = false;
        // The ok flag is not checked; the text read is compared as it comes back.
        return readRecordedVersion(dir.path(), &ok);
    }
    // A closed instrument database with `rows` measurements.
    void makeInstrumentDb(const QString& p, int rows) {
        // createFromSchema builds the file from MOV.DEF, and addMeasurements fills Medidas. The
        // handle is dropped at the end, so the file is closed when this returns.
        auto db = qvtest::createFromSchema(p, QStringLiteral("MOV.DEF"));
        ASSERT_TRUE(db);
        qvtest::addMeasurements(*db, rows);
    }
    void makeMainDb() {
        auto db = qvtest::createFromSchema(mainDb(), QStringLiteral("TENORIX.DEF"));
        ASSERT_TRUE(db);
    }
    bool sibling(const QString& db, const char* ext) const {
        // For example, "TENORIX.MDB" with "ANT" checks for "TENORIX.ANT" in the same folder.
        return QFileInfo::exists(qv::db::siblingPath(db, QString::fromLatin1(ext)));
    }

    void expectLockFileMessage(const QString& db);

    qvtest::TempDir dir;
    int ended = 0;
    QString updaterStarted;
};

using DbFiles = qvtest::OnBothBackends<DbFilesCase>;
INSTANTIATE_TEST_SUITE_P(Backends, DbFiles, qvtest::bothBackends(), qvtest::backendName);

TEST_P(DbFiles, FirstStartCreatesEveryFileLoadsItsRowsAndRecordsTheVersion) {
    // An empty ScriptedMessages fails the test on any message, so a first start must ask nothing.
    ScriptedMessages msgs; // nothing may be asked
    const char* files[][2] = {{"TENORIX.MDB", "TENORIX.DEF"},
                              {"TabOcorre.MDB", "TabOcorre.DEF"},
                              {"Ponteira.MDB", "Ponteira.DEF"},
                              {"COLETOR.MDB", "COLETOR.DEF"}};
    DbHandle handles[4];
    for (int i = 0; i < 4; ++i) {
        // Each start-up file is missing and must be created from its schema and filled with rows,
        // which the later recordCount checks confirm.
        ASSERT_TRUE(AsseguraBanco(handles[i], path(QString::fromLatin1(files[i][0])),
                                  schema(files[i][1]), dir.path(), qvtest::installPath()))
            << files[i][0];
        ASSERT_TRUE(handles[i]);
    }
    // The version is recorded as 003.000.075 only after FimAberturaInicial, once all start-up
    // files are in place.
    FimAberturaInicial();
    EXPECT_EQ(recorded(), QStringLiteral("003.000.075"));
    EXPECT_GT(handles[0]->recordCount(QStringLiteral("Det~Equip")), 0);
    EXPECT_GT(handles[1]->recordCount(QStringLiteral("TabOcorre")), 0);
    EXPECT_GT(handles[2]->recordCount(QStringLiteral("Ponteiras")), 0);
    // A file created fresh gets no ANT copy beside it.
    EXPECT_FALSE(sibling(mainDb(), "ANT"));
    EXPECT_EQ(ended, 0);
}

struct VersionCase {
    qv::dbfiles::VersionNumbers program;
    const char* recorded;
    bool refused;
};

TEST_P(DbFiles, VersionGateComparesNumbersNotDates) {
    // A record newer than the program is refused: "003.000.100" against 3.0.75 has 100 > 75.
    // {10,1,0} against "001.002.000" is accepted because 10 > 1 in the first part. An empty
    // record, "0.0.0" and unreadable text count as older. "3.0.99" against 3.1.0 is accepted
    // because the middle part 1 > 0 decides before 99 is looked at.
    const VersionCase cases[] = {
        {{3, 0, 75}, "003.000.075", false},
        // Read as dates this was day 3 of month 0 and the check was skipped.
        {{3, 0, 75}, "003.000.100", true},
        // Read as dates 10/01/2000 is before 01/02/2000: a newer program refused.
        {{10, 1, 0}, "001.002.000", false},
        {{3, 0, 75}, "", false},
        {{3, 0, 75}, "0.0.0", false},
        {{3, 0, 75}, "not a version", false},
        {{3, 1, 0}, "3.0.99", false},
    };
    makeMainDb();
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.recorded);
        // Each case starts from fresh state, because a refusal may leave state behind that would
        // change the next case.
        resetDbFilesState();
        dbFilesState().programVersion = c.program;
        dbFilesState().freeSpace = [](const QString&) { return qint64(1) << 40; };
        ended = 0;
        setRecorded(QString::fromLatin1(c.recorded));
        // When the program text equals the record, no message is expected; any other accepted case
        // must show the update notice, answered Yes.
        const QString program = programVersionText();
        {
            ScriptedMessages msgs;
            if (c.refused) {
                msgs.expect(QStringLiteral("A versão do sistema deve ser atualizada"));
            } else if (program != QString::fromLatin1(c.recorded)) {
                msgs.expect(QStringLiteral("Detectada uma atualização"), MsgAnswer::Yes);
            }
            DbHandle h;
            EXPECT_EQ(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()), !c.refused);
            EXPECT_EQ(bool(h), !c.refused);
        }
        EXPECT_EQ(ended, c.refused ? 1 : 0);
        // A refusal leaves the record as it was and ends the program once. An accepted open
        // rewrites the record to the program's own text, "0.0.0" and junk included.
        EXPECT_EQ(recorded(), c.refused ? QString::fromLatin1(c.recorded) : program);
    }
}

// A record of 004.000.000 is newer than the program. Without ATUALIZA.EXE in the data folder, the
// message must not offer an update. Once the file exists, answering Yes starts it by its full
// path. Both opens end the program, hence ended == 2.
TEST_P(DbFiles, OlderProgramOffersTheUpdaterOnlyWhenItIsThere) {
    makeMainDb();
    setRecorded(QStringLiteral("004.000.000"));
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("mais antiga que o BD"));
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
        EXPECT_FALSE(msgs.shown().first().contains(QStringLiteral("Deseja atualizar")));
    }
    EXPECT_TRUE(updaterStarted.isEmpty());
    QFile updater(path(QStringLiteral("ATUALIZA.EXE")));
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    updater.close();
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Deseja atualizar agora ?"), MsgAnswer::Yes);
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    }
    EXPECT_EQ(updaterStarted, updater.fileName());
    EXPECT_EQ(ended, 2);
}

// Declining the update notice ends the program before anything is touched: the file bytes, the
// 003.000.070 record and the absence of an ANT copy all show that no adaptation began without
// consent.
TEST_F(DbFilesCase, RefusingTheUpdateNoticeLeavesTheFilesUntouched) {
    makeMainDb();
    setRecorded(QStringLiteral("003.000.070"));
    const QByteArray before = qvtest::fileBytes(mainDb());
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Você deseja continuar?"), MsgAnswer::No);
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(qvtest::fileBytes(mainDb()), before);
    EXPECT_EQ(recorded(), QStringLiteral("003.000.070"));
    EXPECT_FALSE(sibling(mainDb(), "ANT"));
}

// Only one message is shown and it is declined, so the text checked is the full update notice.
// Sentences are joined with a single "\n" and paragraphs with "\n\n".
TEST_P(DbFiles, UpdateNoticeBreaksItsParagraphsWithLineFeeds) {
    makeMainDb();
    setRecorded(QStringLiteral("003.000.070"));
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Você deseja continuar?"), MsgAnswer::No);
    DbHandle h;
    EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    ASSERT_EQ(msgs.shown().size(), 1);
    const QString shown = msgs.shown().first();
    // A label shows no break for a bare carriage return.
    EXPECT_FALSE(shown.contains(u'\r')) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("aplicação.\nA estrutura do banco de dados será ")))
        << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("Por favor não interrompa!\n\nÉ necessário o uso")))
        << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("durante o processo!\n\nVocê deseja continuar?")))
        << qPrintable(shown);
}

// The schema the adaptation builds from is made unreadable. After the update notice is accepted,
// the reader's line error appears and the program ends. The record drops to "0.0.0", so the next
// start sees an older file and adapts again. Medidas still holds all 120 rows.
TEST_P(DbFiles, AFailedAdaptationForcesAnotherAttemptAtTheNextStart) {
    makeInstrumentDb(instrumentDb(), 120);
    setRecorded(QStringLiteral("003.000.070"));
    // A schema file with a bad line: the reference database cannot be built.
    QFile good(schema("MOV.DEF"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray text = good.readAll();
    // This adds a CAMPO line with a type name the reader does not know, so building from BAD.DEF
    // stops at that line.
    text.replace("TABELA Medidas", "TABELA Medidas\nCAMPO Lixo {NADA}");
    QFile bad(path(QStringLiteral("BAD.DEF")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(text);
    bad.close();
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Detectada uma atualização"), MsgAnswer::Yes)
            .expect(QStringLiteral("Erro na Linha"));
        // Any message after the two expected ones is accepted with Ok, so the test does not depend
        // on how many follow-up messages the failure shows.
        msgs.allowAny(MsgAnswer::Ok);
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, instrumentDb(), bad.fileName(), false, dir.path()));
        EXPECT_FALSE(h);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(recorded(), QStringLiteral("0.0.0"));
    EXPECT_EQ(qvtest::countRows(instrumentDb(), QStringLiteral("Medidas")), 120);
}

TEST_P(DbFiles, EachOpenFailureHasItsOwnMessage) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 3);
    struct Case {
        const char* name;
        // The first case holds the file exclusively and opens shared, so it must report another
        // user in process. The second holds it shared and asks for exclusive, so it must report
        // that the lock could not be had.
        bool otherExclusive; // how another workstation holds the file
        bool weExclusive;
        const char* message;
    };
    const Case cases[] = {
        {"shared while held exclusively", true, false, "Outro usuário está em processo"},
        {"exclusive while held shared", false, true, "Não foi possível conseguir bloqueio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // other stands for another workstation. It is released at the end of each iteration, so
        // the cases do not block each other.
        auto other = qv::db::Engine::open(instrumentDb(), c.otherExclusive);
        ASSERT_TRUE(other);
        ScriptedMessages msgs;
        msgs.expect(QString::fromUtf8(c.message));
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), c.weExclusive, dir.path()));
        EXPECT_FALSE(h);
    }
    // A file made with another database password.
    const QString foreign = path(QStringLiteral("OTHER.MDB"));
    // A database created with a different password must fail with the permission message. None of
    // these failures ends the program.
    ASSERT_TRUE(qv::db::Engine::create(foreign, QStringLiteral("outra")));
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("A permissão para abertura do banco de dados foi alterada"));
    DbHandle h;
    EXPECT_FALSE(AbreBanco(h, foreign, schema("MOV.DEF"), false, dir.path()));
    EXPECT_EQ(ended, 0);
}

// The data folder of an instrument database on a network share, and where it
// goes while the share is disconnected.
QString g_share;
// disconnectShareAtLock is handed to setFaultHook as a plain function, so the folder paths it
// needs live in globals rather than captures.
QString g_shareAway;

void disconnectShare() {
    // Renaming the folder away makes the database path vanish, as when a network share drops.
    QDir().rename(g_share, g_shareAway);
}

void disconnectShareAtLock(const char* point) {
    // The engine calls its fault hook at named points; only "open:locked", reached once the lock
    // file is taken, triggers the disconnect.
    if (std::strcmp(point, "open:locked") == 0) {
        disconnectShare();
    }
}

// The share is disconnected at two moments of the same open. Each time exactly one message is
// shown, titled "Atenção", with no repair offered. The file bytes stay unchanged and no BAK copy
// is left. After both passes, the record is untouched and a normal open still sees all 5 rows.
TEST_F(DbFilesCase, ADisconnectedPathIsReportedWithoutOfferingARepair) {
    setRecorded(QStringLiteral("003.000.075"));
    g_share = path(QStringLiteral("rede"));
    g_shareAway = path(QStringLiteral("rede-off"));
    ASSERT_TRUE(QDir().mkpath(g_share));
    const QString db = g_share + QStringLiteral("/QV7300R123.MDB");
    makeInstrumentDb(db, 5);
    const QByteArray before = qvtest::fileBytes(db);
    struct Moment {
        const char* name;
        bool beforeTheEngine; // else once the engine holds the lock file
    };
    for (const Moment m : {Moment{"while the free space is measured", true},
                           Moment{"after the engine took the lock file", false}}) {
        SCOPED_TRACE(m.name);
        if (m.beforeTheEngine) {
            // The free-space probe runs before the engine opens the file, so disconnecting inside
            // it covers the earlier moment.
            dbFilesState().freeSpace = [](const QString&) {
                disconnectShare();
                return qint64(1) << 40;
            };
        } else {
            qv::db::Engine::setFaultHook(disconnectShareAtLock);
        }
        {
            ScriptedMessages msgs;
            msgs.expect(QStringLiteral("O caminho especificado"));
            DbHandle h;
            EXPECT_FALSE(AbreBanco(h, db, schema("MOV.DEF"), false, dir.path()));
            EXPECT_FALSE(h);
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown().first(),
                      QStringLiteral("O caminho especificado para o Banco de Dados está "
                                     "desconectado."));
            EXPECT_EQ(msgs.titles().first(), QStringLiteral("Atenção"));
        }
        // Both hooks are reset before the share is renamed back, so the next pass and the final
        // open run without them.
        qv::db::Engine::setFaultHook(nullptr);
        dbFilesState().freeSpace = [](const QString&) { return qint64(1) << 40; };
        ASSERT_TRUE(QDir().rename(g_shareAway, g_share)) << "the share comes back";
        EXPECT_EQ(qvtest::fileBytes(db), before);
        EXPECT_FALSE(sibling(db, "BAK"));
    }
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(recorded(), QStringLiteral("003.000.075"));
    ScriptedMessages msgs;
    DbHandle h;
    EXPECT_TRUE(AbreBanco(h, db, schema("MOV.DEF"), false, dir.path()));
    EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 5);
}

// What every open that cannot make its lock file shows and leaves.
void DbFilesCase::expectLockFileMessage(const QString& db) {
    // Tries a shared and then an exclusive open. Each must fail with exactly one message, leave
    // the file byte-for-byte and not end the program.
    const QByteArray before = qvtest::fileBytes(db);
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Arquivo de controle de acesso"));
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, db, schema("MOV.DEF"), exclusive, dir.path()));
        EXPECT_FALSE(h);
        ASSERT_EQ(msgs.shown().size(), 1) << "no repair is offered";
        EXPECT_EQ(msgs.shown().first(), QStringLiteral("Arquivo de controle de acesso está "
                                                       "bloqueado. Tente reiniciar o sistema."));
        EXPECT_EQ(msgs.titles().first(), QStringLiteral("Atenção"));
    }
    EXPECT_EQ(qvtest::fileBytes(db), before);
    EXPECT_EQ(ended, 0);
}

TEST_F(DbFilesCase, ALockFileNameTakenByAFolderIsReported) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 3);
    // A folder at the lock file's path keeps the lock file from being created. Removing it lets
    // the same open succeed, so the failure comes from the lock file alone.
    const QString ldb = qv::db::LockFile::pathFor(instrumentDb());
    ASSERT_TRUE(QDir().mkpath(ldb));
    expectLockFileMessage(instrumentDb());
    ASSERT_TRUE(QDir().rmdir(ldb));
    ScriptedMessages msgs;
    DbHandle h;
    EXPECT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
}

TEST_F(DbFilesCase, AFolderWhereTheLockFileCannotBeWrittenIsReported) {
    // Permission bits do not stop root, so the check would pass for the wrong reason; the
    // folder-name case covers the same message.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which folder permissions do not stop; "
                        "ALockFileNameTakenByAFolderIsReported covers error 3028";
    }
    setRecorded(QStringLiteral("003.000.075"));
    const QString folder = path(QStringLiteral("somente-leitura"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/QV7300R123.MDB");
    makeInstrumentDb(db, 3);
    const auto writable = QFile::permissions(folder);
    // The destructor gives the folder back its permissions even when an ASSERT returns early, so
    // TempDir can remove it.
    struct Restore {
        QString folder;
        QFileDevice::Permissions permissions;
        ~Restore() { QFile::setPermissions(folder, permissions); }
    } restore{folder, writable};
    // Leaving the owner only read and execute rights keeps the database readable but lets no new
    // file, the lock file included, be created in the folder.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    expectLockFileMessage(db);
}

// AbreBanco does not create a missing file: it fails without a message and does not end the
// program.
TEST_P(DbFiles, MissingFileFailsWithoutAMessage) {
    ScriptedMessages msgs;
    DbHandle h;
    EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    EXPECT_EQ(ended, 0);
}

TEST_F(DbFilesCase, AFileThatIsNotADatabaseIsReportedAndNeverWritten) {
    setRecorded(QStringLiteral("003.000.075"));
    QFile f(mainDb());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Text repeated 300 times makes a file large enough to be read as a database, yet it is not
    // one.
    f.write(QByteArray("this is a letter, not a database\n").repeated(300));
    f.close();
    const QByteArray before = qvtest::fileBytes(mainDb());
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("ERRO 3343"));
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
        // The not-a-database error offers no repair, and the open writes nothing to the file.
        EXPECT_FALSE(msgs.shown().first().contains(QStringLiteral("reparar")));
    }
    EXPECT_EQ(qvtest::fileBytes(mainDb()), before);
    // A repair asked for directly refuses it too, and still writes nothing.
    {
        ScriptedMessages msgs;
        // A direct repair shows "Operação cancelada" with the same error, then the repair failure.
        // It leaves neither a BAK nor a PAK file.
        msgs.expect(QStringLiteral("Operação cancelada")).expect(QStringLiteral("ERRO 3343"));
        msgs.expect(QStringLiteral("Não foi possível reparar DB"));
        DbHandle h;
        EXPECT_FALSE(ReparaBanco(h, mainDb(), schema("TENORIX.DEF"), false, false, dir.path()));
    }
    EXPECT_EQ(qvtest::fileBytes(mainDb()), before);
    EXPECT_FALSE(sibling(mainDb(), "BAK"));
    EXPECT_FALSE(sibling(mainDb(), "PAK"));
}

TEST_F(DbFilesCase, ADamagedFileOffersRepairAndStaysAsItIsWhenDeclined) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 50);
    QFile f(instrumentDb());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(100); // right after the header: the first page's contents
    f.write(QByteArray(2000, '\xA5'));
    f.close();
    const QByteArray before = qvtest::fileBytes(instrumentDb());
    {
        ScriptedMessages msgs;
        // Answering No to the repair offer leaves the damaged bytes exactly as they were and does
        // not end the program.
        msgs.expect(QStringLiteral("Deseja tentar reparar o BD?"), MsgAnswer::No);
        DbHandle h;
        EXPECT_FALSE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
    }
    EXPECT_EQ(qvtest::fileBytes(instrumentDb()), before);
    EXPECT_EQ(ended, 0);
}

TEST_F(DbFilesCase, ADamagedFileIsRebuiltFromWhatIsReadableAndKeptAsBak) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 3000);
    const qint64 size = QFileInfo(instrumentDb()).size();
    QFile f(instrumentDb());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 4096 bytes overwritten in the middle of a 3000-row file damage some row pages but not the
    // file's start.
    f.seek(size / 2);
    f.write(QByteArray(4096, '\x5A'));
    f.close();
    ScriptedMessages msgs;
    DbHandle h;
    // With the fifth argument true, the repaired file is opened again into h; the damaged original
    // is kept as BAK.
    ASSERT_TRUE(ReparaBanco(h, instrumentDb(), schema("MOV.DEF"), false, true, dir.path()));
    ASSERT_TRUE(h);
    const qint64 rows = h->recordCount(QStringLiteral("Medidas"));
    EXPECT_GT(rows, 2000); // one page of rows lost at most
    EXPECT_LE(rows, 3000);
    EXPECT_TRUE(sibling(instrumentDb(), "BAK"));
    EXPECT_EQ(ended, 0);
}

TEST_F(DbFilesCase, LowFreeSpaceWarnsBeforeEveryOpen) {
    setRecorded(QStringLiteral("003.000.075"));
    makeMainDb();
    const qint64 size = QFileInfo(mainDb()).size();
    // The warning appears when free space is below twice the file size: size * 2 - 1 warns, while
    // exactly size * 2 does not. The check runs on every open, and answering No ends the program,
    // hence ended == 1.
    dbFilesState().freeSpace = [size](const QString&) { return size * 2 - 1; };
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("pouco espaço"), MsgAnswer::Yes);
        DbHandle h;
        EXPECT_TRUE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
        // The second expectation is added after the first open has used up its own, so each open
        // is matched to its own answer.
        msgs.expect(QStringLiteral("Deseja prosseguir?"), MsgAnswer::No);
        DbHandle h2;
        EXPECT_FALSE(AbreBanco(h2, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    }
    EXPECT_EQ(ended, 1);
    // Exactly half the free space is still enough.
    dbFilesState().freeSpace = [size](const QString&) { return size * 2; };
    ScriptedMessages quiet;
    DbHandle h3;
    EXPECT_TRUE(AbreBanco(h3, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
}

TEST_F(DbFilesCase, ALargeFileOffersCompactionOncePerRun) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 200);
    // A threshold one byte below the file size makes the file count as too large. Answering Yes
    // compacts it, then opens it with every row and a BAK copy.
    dbFilesState().compactionThreshold = QFileInfo(instrumentDb()).size() - 1;
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("tamanho perigoso"), MsgAnswer::Yes);
        DbHandle h;
        ASSERT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 200);
        EXPECT_TRUE(sibling(instrumentDb(), "BAK"));
    }
    // The second open in the same run expects no message.
    ScriptedMessages quiet;
    DbHandle h;
    EXPECT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
}

// A shared handle held elsewhere blocks the offered compaction. After the two failure messages,
// the open still goes ahead on the uncompacted file, with its 20 rows and no BAK.
TEST_F(DbFilesCase, AFailedOfferedCompactionStillOpensTheFile) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 20);
    dbFilesState().compactionThreshold = 1;
    auto other = qv::db::Engine::open(instrumentDb(), false);
    ASSERT_TRUE(other);
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("tamanho perigoso"), MsgAnswer::Yes)
        .expect(QStringLiteral("Banco de Dados está bloqueado!"))
        .expect(QStringLiteral("Não foi possível concluir a compactação."));
    DbHandle h;
    ASSERT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 20);
    EXPECT_FALSE(sibling(instrumentDb(), "BAK"));
}

TEST_F(DbFilesCase, CompactionKeepsEveryRowAndThePreviousFileAsBak) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 300);
    const QByteArray original = qvtest::fileBytes(instrumentDb());
    ScriptedMessages msgs;
    DbHandle h;
    ASSERT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
    // The file is compacted while h holds it open. With the fifth argument true, h comes back
    // open, and BAK holds the exact bytes of the file before compaction.
    ASSERT_TRUE(CompactaBanco(h, instrumentDb(), schema("MOV.DEF"), false, true, dir.path()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 300);
    EXPECT_EQ(qvtest::fileBytes(qv::db::siblingPath(instrumentDb(), QStringLiteral("BAK"))),
              original);
    EXPECT_FALSE(sibling(instrumentDb(), "PAK"));

    // A second compaction replaces the "BAK" with the file as it was then.
    ASSERT_TRUE(h->execute(QStringLiteral("DELETE FROM Medidas WHERE Vr > 130")));
    const qint64 left = h->recordCount(QStringLiteral("Medidas"));
    // With the fifth argument false, h is left closed, so countRows opens the files on its own.
    ASSERT_TRUE(CompactaBanco(h, instrumentDb(), schema("MOV.DEF"), false, false, dir.path()));
    EXPECT_FALSE(h);
    EXPECT_EQ(qvtest::countRows(instrumentDb(), QStringLiteral("Medidas")), left);
    EXPECT_EQ(qvtest::countRows(qv::db::siblingPath(instrumentDb(), QStringLiteral("BAK")),
                                QStringLiteral("Medidas")),
              left);
}

TEST_P(DbFiles, CompactionAndRepairShowTheirStepsWithoutCancel) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 10);
    // FakeProgressScope routes the progress object the core creates into log for the scope's
    // lifetime.
    qvtest::ProgressLog log;
    qvtest::FakeProgressScope scope(log);
    ScriptedMessages msgs;
    DbHandle h;
    ASSERT_TRUE(CompactaBanco(h, instrumentDb(), schema("MOV.DEF"), false, false, dir.path()));
    EXPECT_EQ(log.labels1, QStringList{QStringLiteral("Compactando Banco de Dados...")});
    EXPECT_FALSE(log.overallVisible);
    EXPECT_FALSE(log.cancelEnabled);
    log = {};
    // log is reset first. A repair shows its own label and then the compaction label, because the
    // repair is followed by a compaction. Cancel stays disabled throughout.
    ASSERT_TRUE(ReparaBanco(h, instrumentDb(), schema("MOV.DEF"), false, false, dir.path()));
    EXPECT_EQ(log.labels1, (QStringList{QStringLiteral("Reparando Banco de Dados..."),
                                        QStringLiteral("Compactando Banco de Dados...")}));
    EXPECT_FALSE(log.cancelEnabled);
}

// A shared handle held elsewhere keeps compaction from starting. The message begins with "Operação
// cancelada", h is opened again because the fifth argument is true, no BAK appears, and the other
// handle still sees all 20 rows.
TEST_P(DbFiles, CompactingAFileInUseReportsItLockedAndKeepsIt) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 20);
    auto other = qv::db::Engine::open(instrumentDb(), false); // another workstation
    ASSERT_TRUE(other);
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Banco de Dados está bloqueado!"));
    DbHandle h;
    EXPECT_FALSE(CompactaBanco(h, instrumentDb(), schema("MOV.DEF"), false, true, dir.path()));
    EXPECT_TRUE(msgs.shown().first().startsWith(QStringLiteral("Operação cancelada")));
    EXPECT_TRUE(h); // opened again after the failure
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(sibling(instrumentDb(), "BAK"));
    EXPECT_EQ(other->recordCount(QStringLiteral("Medidas")), 20);
}

// The error rules shared by compaction and repair, by the step that fails.
struct StepErrorCase {
    // For example, "in use twice, then free" returns 3196 and then 3356 from the compaction, and
    // the third attempt runs the real function.
    const char* name;
    bool repairStep;   // errors raised by the repair (else by the compaction)
    QList<int> errors; // raised by successive attempts; later attempts work
    const char* source;
    bool ok;
    QStringList messages; // parts of the messages, in order
    bool bak;             // the compacted copy was put in place
    const char* recorded;
};

// A busy file is retried: two busy errors still succeed silently with a BAK, while three give up
// as locked. 3251 succeeds silently, with no BAK from compaction but with a BAK from repair, since
// repair compacts afterward. 3036 succeeds after a message. 3051 during repair succeeds but resets
// the record to "0.0.0", forcing adaptation at the next start. Outside repair, 3051 is handled
// like any other error.
TEST_F(DbFilesCase, CompactionAndRepairFollowTheErrorRulesOfTheFailingStep) {
    const StepErrorCase cases[] = {
        {"in use twice, then free",
         false,
         {3196, 3356},
         "DAO.DbEngine",
         true,
         {},
         true,
         "003.000.075"},
        {"in use three times",
         false,
         {3356, 3196, 3356},
         "DAO.DbEngine",
         false,
         {"Operação cancelada\n\nBanco de Dados está bloqueado!"},
         false,
         "003.000.075"},
        {"field too small",
         false,
         {3163},
         "DAO.Field",
         false,
         {"Tamanho de campo inválido! (DAO.Field)"},
         false,
         "003.000.075"},
        {"engine cannot compact", false, {3251}, "DAO.DbEngine", true, {}, false, "003.000.075"},
        {"file full",
         false,
         {3036},
         "DAO.DbEngine",
         true,
         {"alcançou seu tamanho máximo"},
         false,
         "003.000.075"},
        {"any other",
         false,
         {3043},
         "DAO.DbEngine",
         false,
         {"Detectado erro 3043 - falha"},
         false,
         "003.000.075"},
        {"physical defect", true, {3051}, "DAO.DbEngine", true, {"defeito físico"}, true, "0.0.0"},
        {"engine cannot repair", true, {3251}, "DAO.DbEngine", true, {}, true, "003.000.075"},
        {"3051 outside the repair",
         false,
         {3051},
         "DAO.DbEngine",
         false,
         {"Detectado erro 3051"},
         false,
         "003.000.075"},
    };
    for (const StepErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds a 15-row file and removes leftovers, so BAK and PAK checks see only
        // this case's output.
        for (const char* ext : {"BAK", "PAK"}) {
            QFile::remove(qv::db::siblingPath(instrumentDb(), QString::fromLatin1(ext)));
        }
        QFile::remove(instrumentDb());
        makeInstrumentDb(instrumentDb(), 15);
        setRecorded(QStringLiteral("003.000.075"));
        resetDbFilesState();
        dbFilesState().programVersion = {3, 0, 75};
        dbFilesState().freeSpace = [](const QString&) { return qint64(1) << 40; };
        QList<int> pending = c.errors;
        // Returns setError's result for the next scripted error, with the case's source; once the
        // list is empty, it calls the real step.
        auto failing = [&pending, &c](auto real) {
            if (pending.isEmpty()) {
                return real();
            }
            return qv::db::setError(pending.takeFirst(), QStringLiteral("falha"),
                                    QString::fromLatin1(c.source));
        };
        const auto realCompact = dbFilesState().compactFile;
        const auto realRepair = dbFilesState().repairFile;
        // c is captured by value. The step not under test calls the real function directly, so
        // only the chosen step fails.
        dbFilesState().compactFile = [&, c](const QString& a, const QString& b) {
            return c.repairStep ? realCompact(a, b) : failing([&] { return realCompact(a, b); });
        };
        dbFilesState().repairFile = [&, c](const QString& a) {
            return c.repairStep ? failing([&] { return realRepair(a); }) : realRepair(a);
        };
        ScriptedMessages msgs;
        for (const QString& m : c.messages) {
            msgs.expect(m);
        }
        DbHandle h;
        const QString def = schema("MOV.DEF");
        const bool ok = c.repairStep
                            ? ReparaBanco(h, instrumentDb(), def, false, false, dir.path())
                            : CompactaBanco(h, instrumentDb(), def, false, false, dir.path());
        EXPECT_EQ(ok, c.ok);
        // An empty pending list shows the failing step was called at least as many times as errors
        // were scripted.
        EXPECT_TRUE(pending.isEmpty());
        EXPECT_EQ(sibling(instrumentDb(), "BAK"), c.bak);
        EXPECT_FALSE(sibling(instrumentDb(), "PAK"));
        // FechaBanco closes whatever h holds, so countRows can open the file. Every case, failing
        // or not, must keep all 15 rows.
        FechaBanco(h);
        EXPECT_EQ(qvtest::countRows(instrumentDb(), QStringLiteral("Medidas")), 15);
        EXPECT_EQ(recorded(), QString::fromLatin1(c.recorded));
        EXPECT_EQ(ended, 0);
    }
}

TEST_P(DbFiles, RepairKeepsEveryRowAndAdaptsWhenAsked) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 400);
    ScriptedMessages msgs;
    DbHandle h;
    // With the fifth argument true, the repaired file is opened again into h with all 400 rows.
    ASSERT_TRUE(ReparaBanco(h, instrumentDb(), schema("MOV.DEF"), false, true, dir.path()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 400);
    // The server compacts in place and keeps no previous copy.
    EXPECT_EQ(sibling(instrumentDb(), "BAK"), !onServer());
    FechaBanco(h);
    EXPECT_FALSE(h);
    // With the fifth argument false, h stays closed after the repair.
    ASSERT_TRUE(ReparaBanco(h, instrumentDb(), schema("MOV.DEF"), false, false, dir.path()));
    EXPECT_FALSE(h); // without adaptation the file is not opened again
    EXPECT_EQ(qvtest::countRows(instrumentDb(), QStringLiteral("Medidas")), 400);
}

// The process is killed at the n-th interruption point (ours and the
// engine's) of a compaction or a repair; the next open must find every row.
int g_killAt = 0;
int g_points = 0;
// Counts every interruption point reached, the engine's included, and sends SIGKILL at the n-th.
// No destructor or cleanup runs, so only what is already on disk counts.
void killAtPoint(const char*) {
    if (++g_points == g_killAt) {
        ::raise(SIGKILL);
    }
}

enum class Interrupted { Compaction, CompactionWithoutLinks, Repair, RepairAndAdapt };

TEST_F(DbFilesCase, AProcessKilledAtAnyPointOfCompactionOrRepairLosesNoRow) {
    setRecorded(QStringLiteral("003.000.075"));
    makeInstrumentDb(instrumentDb(), 250);
    for (const Interrupted op : {Interrupted::Compaction, Interrupted::CompactionWithoutLinks,
                                 Interrupted::Repair, Interrupted::RepairAndAdapt}) {
        bool finished = false;
        // n grows until a child runs to its end. Finishing at point k leaves n = k + 1, so n > 3
        // after the loop means points 1 and 2 were each killed at least once. The 60-point cap
        // keeps a never-finishing operation from looping forever.
        int n = 1;
        for (; n < 60 && !finished; ++n) {
            SCOPED_TRACE(testing::Message() << "operation " << int(op) << ", point " << n);
            // Each attempt runs in a forked child, so the kill ends only the child; the parent
            // checks the files afterward.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The child answers every question Yes through the console, since the parent's
                // scripted messages do not apply to it.
                qv::ConsoleMessages console(MsgAnswer::Yes);
                qv::setMessages(&console);
                g_killAt = n;
                g_points = 0;
                qv::db::Engine::setFaultHook(killAtPoint);
                // CompactionWithoutLinks runs with linkBackup off, so compaction is interrupted
                // under both settings.
                dbFilesState().linkBackup = op != Interrupted::CompactionWithoutLinks;
                DbHandle h;
                const QString def = schema("MOV.DEF");
                const bool ok =
                    op == Interrupted::Compaction || op == Interrupted::CompactionWithoutLinks
                        ? CompactaBanco(h, instrumentDb(), def, false, false, dir.path())
                        : ReparaBanco(h, instrumentDb(), def, false,
                                      op == Interrupted::RepairAndAdapt, dir.path());
                ::_exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                finished = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status));
            }
            ScriptedMessages msgs;
            DbHandle h;
            // The next open, with nothing asked, must recover from whatever point the kill left
            // and find all 250 rows.
            ASSERT_TRUE(AbreBanco(h, instrumentDb(), schema("MOV.DEF"), false, dir.path()));
            EXPECT_EQ(h->recordCount(QStringLiteral("Medidas")), 250);
        }
        EXPECT_TRUE(finished) << "operation " << int(op) << " never ran to its end";
        EXPECT_GT(n, 3) << "operation " << int(op) << " was never interrupted";
    }
}

// A leftover PAK next to a BAK, with the database missing, is moved back into place and reported
// true. A BAK alone is not restored, and a PAK that is not a database is not put back.
TEST_F(DbFilesCase, RecoveryPutsBackOnlyAFinishedCompactedCopy) {
    makeInstrumentDb(instrumentDb(), 5);
    const QString pak = qv::db::siblingPath(instrumentDb(), QStringLiteral("PAK"));
    const QString bak = qv::db::siblingPath(instrumentDb(), QStringLiteral("BAK"));
    // Killed between "database -> BAK" and "PAK -> database".
    ASSERT_TRUE(QFile::copy(instrumentDb(), bak));
    ASSERT_TRUE(QFile::rename(instrumentDb(), pak));
    EXPECT_TRUE(recoverInterruptedCompaction(instrumentDb()));
    EXPECT_EQ(qvtest::countRows(instrumentDb(), QStringLiteral("Medidas")), 5);
    EXPECT_FALSE(QFileInfo::exists(pak));
    // A lone "BAK" (the database deleted on purpose) does not come back.
    ASSERT_TRUE(QFile::remove(instrumentDb()));
    EXPECT_FALSE(recoverInterruptedCompaction(instrumentDb()));
    EXPECT_FALSE(QFileInfo::exists(instrumentDb()));
    // Nor does a "PAK" that is not a database.
    QFile junk(pak);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    EXPECT_FALSE(recoverInterruptedCompaction(instrumentDb()));
}

// An update meets existing files; one start-up file is missing and created.
// The created file must not keep the files after it from being adapted.
TEST_P(DbFiles, ACreatedDatabaseDoesNotStopTheAdaptationOfTheOthers) {
    // One pass keeps TENORIX.MDB and one has it missing, so it is created during start-up. In
    // both, the instrument file, lacking the Ligacao field, must still be adapted, and the record
    // must reach 003.000.075 without the program ending.
    for (const bool mainMissing : {false, true}) {
        SCOPED_TRACE(mainMissing);
        resetDbFilesState();
        dbFilesState().programVersion = {3, 0, 75};
        dbFilesState().freeSpace = [](const QString&) { return qint64(1) << 40; };
        for (const char* f : {"TENORIX.MDB", "TabOcorre.MDB", "QV7300R123.MDB"}) {
            if (qv::db::Engine::exists(path(QString::fromLatin1(f)))) {
                ASSERT_TRUE(qv::db::Engine::remove(path(QString::fromLatin1(f))));
            }
        }
        // The ANT copy from the previous pass is removed, so each pass starts from the same files.
        QFile::remove(path(QStringLiteral("QV7300R123.ANT")));
        if (!mainMissing) {
            makeMainDb();
        }
        {
            auto db = qvtest::createFromSchema(instrumentDb(), QStringLiteral("MOV.DEF"));
            ASSERT_TRUE(db);
            // Dropping Ligacao gives the instrument file an older structure, which the update must
            // restore.
            ASSERT_TRUE(db->deleteField(QStringLiteral("Coletas"), QStringLiteral("Ligacao")));
        }
        setRecorded(QStringLiteral("003.000.070"));
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("Detectada uma atualização"), MsgAnswer::Yes);
        DbHandle mainH, tabH, instH;
        ASSERT_TRUE(AsseguraBanco(mainH, mainDb(), schema("TENORIX.DEF"), dir.path(),
                                  qvtest::installPath()));
        ASSERT_TRUE(AsseguraBanco(tabH, path(QStringLiteral("TabOcorre.MDB")),
                                  schema("TabOcorre.DEF"), dir.path(), qvtest::installPath()));
        ASSERT_TRUE(AsseguraBanco(instH, instrumentDb(), schema("MOV.DEF"), dir.path(),
                                  qvtest::installPath()));
        FimAberturaInicial();
        const auto coletas = instH->tableDef(QStringLiteral("Coletas"));
        ASSERT_TRUE(coletas);
        EXPECT_NE(coletas->field(QStringLiteral("Ligacao")), nullptr);
        EXPECT_EQ(recorded(), QStringLiteral("003.000.075"));
        EXPECT_EQ(ended, 0);
    }
}

TEST_P(DbFiles, AdaptationAfterAnUpdateKeepsThePortsUsersSet) {
    makeMainDb();
    {
        auto db = qv::db::Engine::open(mainDb(), true);
        ASSERT_TRUE(db);
        // Serie 1 has Meio "T" and port 600, serie 2 has "T" and no port, and serie 3 has "S" and
        // no port.
        const char* rows[][3] = {{"1", "T", "600"}, {"2", "T", ""}, {"3", "S", ""}};
        for (const auto& r : rows) {
            ASSERT_TRUE(db->execute(
                QStringLiteral("INSERT INTO Equip (Ref, Serie, Meio, Porta) VALUES (?, ?, ?, ?)"),
                {QStringLiteral("QV7450R"), QString::fromLatin1(r[0]), QString::fromLatin1(r[1]),
                 *r[2] ? QVariant(QString::fromLatin1(r[2]).toInt()) : QVariant()}));
        }
        // An older structure: one field fewer, so the update changes the file.
        ASSERT_TRUE(db->deleteField(QStringLiteral("Equip"), QStringLiteral("VSELDEM")));
    }
    setRecorded(QStringLiteral("003.000.070"));
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Detectada uma atualização"), MsgAnswer::Yes);
    DbHandle h;
    ASSERT_TRUE(AbreBanco(h, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    auto port = [&](const char* serie) {
        return h->scalar(QStringLiteral("SELECT Porta FROM Equip WHERE Serie=?"),
                         {QString::fromLatin1(serie)});
    };
    // The adaptation keeps a port the user set (600). It fills 502 only where Meio is "T" and no
    // port was set, and leaves the "S" row without it.
    EXPECT_EQ(port("1").toInt(), 600);
    EXPECT_EQ(port("2").toInt(), 502);
    EXPECT_NE(port("3").toInt(), 502);
}

TEST_P(DbFiles, MenuCompactionWorksOnTheMainAndEveryInstrumentDatabase) {
    setRecorded(QStringLiteral("003.000.075"));
    makeMainDb();
    makeInstrumentDb(instrumentDb(QStringLiteral("1")), 30);
    makeInstrumentDb(instrumentDb(QStringLiteral("2")), 40);
    DbHandle mainH, instH;
    ScriptedMessages msgs;
    ASSERT_TRUE(AbreBanco(mainH, mainDb(), schema("TENORIX.DEF"), false, dir.path()));
    // The targets are the main handle, path and schema, then the instrument handle and instrument
    // paths, one of which ("gone") does not exist, then the instrument schema and the data folder.
    MaintenanceTargets t{&mainH,
                         mainDb(),
                         schema("TENORIX.DEF"),
                         &instH,
                         {instrumentDb(QStringLiteral("1")), instrumentDb(QStringLiteral("2")),
                          instrumentDb(QStringLiteral("gone"))},
                         schema("MOV.DEF"),
                         dir.path()};
    msgs.expect(QStringLiteral("Deseja continuar com a Compactação?"), MsgAnswer::Yes)
        .expect(QStringLiteral("Deseja compactar, também"), MsgAnswer::Yes)
        .expect(QStringLiteral("Operação terminada"));
    // After two Yes answers, the main file and every existing instrument file are compacted. mainH
    // is open again, instH is left closed, and the missing file brings no extra message before
    // "Operação terminada".
    CompactaBD(t);
    EXPECT_TRUE(mainH);
    EXPECT_FALSE(instH);
    for (const QString& p :
         {mainDb(), instrumentDb(QStringLiteral("1")), instrumentDb(QStringLiteral("2"))}) {
        // BAK copies appear only on the file backend, because the server compacts in place.
        EXPECT_EQ(QFileInfo::exists(qv::db::siblingPath(p, QStringLiteral("BAK"))), !onServer())
            << qPrintable(p);
    }
    EXPECT_EQ(qvtest::countRows(instrumentDb(QStringLiteral("2")), QStringLiteral("Medidas")), 40);

    msgs.expect(QStringLiteral("Deseja continuar com a Reparação?"), MsgAnswer::Yes)
        .expect(QStringLiteral("Deseja reparar, também"), MsgAnswer::No)
        .expect(QStringLiteral("Operação terminada"));
    // Declining to include the instrument files repairs only the main one, and mainH is open again
    // afterward.
    ReparaBD(t);
    EXPECT_TRUE(mainH);

    // Answering No to the first question does nothing, and no maintenance path ends the program.
    msgs.expect(QStringLiteral("Deseja continuar com a Compactação?"), MsgAnswer::No);
    CompactaBD(t);
    EXPECT_EQ(ended, 0);
}

} // namespace
