// Engine layer: opening and locking, passwords, recordsets, error numbers,
// schema objects, and two connections or processes working on one file.

#include "EngineTestSupport.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/EngineError.h"
#include "database/engine/LockFile.h"
#include "database/engine/PgDialect.h"
#include "database/engine/Recordset.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace qv::db;
using qvtest::Backend;
using qvtest::TempDir;

namespace {

// The engine on either backend: a file in a temporary folder, or a schema
// on the test server.
class EngineBase : public ::testing::Test {
protected:
    // Each fixture below answers this with File or Server. SetUp hands it to server.use, and
    // onServer() compares against it so a test can skip checks that only a file has, such as the
    // lock file or the folder path.
    virtual Backend backend() const = 0;
    bool onServer() const { return backend() == Backend::Server; }

    // Every test starts from a new database at path holding only the Equip table. When server.use
    // refuses the chosen backend, the test is skipped with the server's reason instead of failing.
    void SetUp() override {
        if (!server.use(backend())) {
            GTEST_SKIP() << qvtest::ServerDatabase::skipReason();
        }
        // A 20 ms busy wait keeps each expected lock refusal in the lock and row-lock tests short.
        Engine::setBusyTimeoutMs(20);
        path = dir.file(QStringLiteral("TENORIX.MDB"));
        // The number is streamed on failure so a broken create shows which engine error stopped
        // it.
        ASSERT_TRUE(Engine::create(path)) << lastError().number;
        // This connection is local to SetUp and closes when SetUp returns. Each test therefore
        // begins with no user on the file, and exclusive opens in the tests can succeed.
        auto db = Engine::open(path, false);
        ASSERT_TRUE(db) << qPrintable(lastError().description);
        ASSERT_TRUE(db->createTable(qvtest::equipTable())) << qPrintable(lastError().description);
    }

    // Opens without exclusive access and without a password argument. As the password tests show,
    // the engine then uses its configured password.
    std::unique_ptr<Database> openShared() { return Engine::open(path, false); }

    // Inserts one Equip row through a parameterised statement. The fixed default date keeps stored
    // values predictable. Because this is a void helper, a failing ASSERT_TRUE returns only from
    // the helper. The calling test goes on and reports the failure.
    void addEquip(Database& db, const QString& ref, const QString& serie, int porta,
                  const QDateTime& when = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))) {
        ASSERT_TRUE(
            db.execute(QStringLiteral("INSERT INTO Equip(Ref,Serie,Porta,Data) VALUES(?,?,?,?)"),
                       {ref, serie, porta, when}))
            << qPrintable(lastError().description);
    }

    // server decides whether the chosen backend can be used. dir owns the temporary folder. path
    // names the database, either as a file or as the key of a server schema.
    qvtest::ServerDatabase server;
    TempDir dir;
    QString path;
};

// Each TEST_P of this fixture runs once per backend given by bothBackends(), and backendName turns
// each parameter into the instance name.
class EngineTest : public EngineBase, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Backends, EngineTest, qvtest::bothBackends(), qvtest::backendName);

// What only a file has: its lock file, its folder, its bytes.
class EngineFileTest : public EngineBase {
protected:
    // Pinned to the file backend, so these tests can touch the lock file, the folder and the raw
    // bytes.
    Backend backend() const override { return Backend::File; }
};

TEST_P(EngineTest, LockFileSeparatesExclusiveAndSharedUsers) {
    auto shared1 = openShared();
    ASSERT_TRUE(shared1);
    auto shared2 = openShared();
    ASSERT_TRUE(shared2) << "two shared users may work together";
    // The lock file should exist only for the file backend. On the server, locking is not kept in
    // a file beside the path.
    EXPECT_EQ(QFile::exists(LockFile::pathFor(path)), !onServer());

    // Exclusive access is refused while shared users hold the database. The number is CannotLock,
    // which differs from the ExclusiveByOther seen further down.
    EXPECT_FALSE(Engine::open(path, true));
    EXPECT_EQ(lastError().number, err::CannotLock);

    shared1.reset();
    shared2.reset();
    EXPECT_FALSE(QFile::exists(LockFile::pathFor(path))) << "the last user removes the lock file";
    // The exclusive handle returned here is a temporary that closes at the end of the statement.
    // The open at the next line can therefore take exclusive access again.
    EXPECT_TRUE(Engine::open(path, true)) << "the last user's lock went with it";

    auto exclusive = Engine::open(path, true);
    ASSERT_TRUE(exclusive);
    // While one exclusive user holds the file, every other open fails with ExclusiveByOther,
    // whether it asks for shared or exclusive access.
    EXPECT_FALSE(Engine::open(path, false));
    EXPECT_EQ(lastError().number, err::ExclusiveByOther);
    EXPECT_FALSE(Engine::open(path, true));
    EXPECT_EQ(lastError().number, err::ExclusiveByOther);
}

// Each reason an open can fail must give its own engine number. Callers pick their message from
// that number.
TEST_P(EngineTest, OpenFailuresHaveTheirOwnNumbers) {
    // A missing folder only means something for a file path, so the BadFileName case runs on the
    // file backend only.
    if (!onServer()) {
        EXPECT_FALSE(Engine::open(dir.file(QStringLiteral("missing/X.MDB")), false));
        EXPECT_EQ(lastError().number, err::BadFileName);
    }
    // The folder exists but the file does not, which gives FileNotFound rather than BadFileName.
    EXPECT_FALSE(Engine::open(dir.file(QStringLiteral("NONE.MDB")), false));
    EXPECT_EQ(lastError().number, err::FileNotFound);
    // The fourth argument is the password. A wrong one gives BadPassword.
    EXPECT_FALSE(Engine::open(path, false, false, QStringLiteral("wrong")));
    EXPECT_EQ(lastError().number, err::BadPassword);
}

// Where the database sits and where it is moved to while an open runs.
QString g_folder;
// The fault hook gets only the name of the point reached. The folders it moves are therefore
// passed in through these two globals.
QString g_away;

// Acts only at the "open:locked" point and ignores every other point. It renames the database
// folder away after the lock file has been taken, so the read that follows finds no path.
void pullFolderAway(const char* point) {
    if (std::strcmp(point, "open:locked") == 0) {
        QDir().rename(g_folder, g_away);
    }
}

TEST_F(EngineFileTest, AFolderThatGoesAwayWhileOpeningIsADisconnectedPath) {
    // The folder vanishes once the lock file is taken: the file cannot be read,
    // and that is a lost path (52), not a file the user may not read (3051).
    const QString folder = dir.file(QStringLiteral("rede"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/QV7300R1.MDB");
    ASSERT_TRUE(Engine::create(db));
    g_folder = folder;
    g_away = dir.file(QStringLiteral("rede-off"));
    Engine::setFaultHook(pullFolderAway);
    // The same fault is tried in shared and in exclusive mode. Each pass must fail with
    // BadFileName.
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        EXPECT_FALSE(Engine::open(db, exclusive));
        EXPECT_EQ(lastError().number, err::BadFileName) << qPrintable(lastError().description);
        // The folder is put back after each attempt, because both the next pass and the final open
        // need it in place. An ASSERT stops the test if the rename fails.
        ASSERT_TRUE(QDir().rename(g_away, g_folder));
    }
    // The hook is cleared before the last open, so that open is not disturbed by the folder being
    // moved again.
    Engine::setFaultHook(nullptr);
    EXPECT_TRUE(Engine::open(db, true)) << "the file opens again once the folder is back";
}

TEST_F(EngineFileTest, ALockFileThatCannotBeMadeIs3028) {
    // Something else holds the lock file's name.
    ASSERT_TRUE(QDir().mkpath(LockFile::pathFor(path)));
    for (const bool exclusive : {false, true}) {
        EXPECT_FALSE(Engine::open(path, exclusive));
        EXPECT_EQ(lastError().number, err::LockFileLocked);
    }
    // Once the directory is removed, an exclusive open works. This shows the refusal came only
    // from the blocked lock path.
    ASSERT_TRUE(QDir().rmdir(LockFile::pathFor(path)));
    EXPECT_TRUE(Engine::open(path, true));
}

TEST_F(EngineFileTest, FileThatIsNotADatabaseIsNeverWritten) {
    const QString junk = dir.file(QStringLiteral("JUNK.MDB"));
    // The literal contains an embedded zero byte, so its length of 33 is given explicitly. Without
    // it, QByteArray would stop at the zero byte.
    const QByteArray content("Standard Jet DB\0 this is not ours", 33);
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Opening, creating over, repairing and compacting a file that is not an engine database must
    // each be refused. The checks that follow then confirm the file's bytes are unchanged and that
    // no .PAK output was left behind.
    EXPECT_FALSE(Engine::open(junk, true));
    EXPECT_EQ(lastError().number, err::NotADatabase);
    EXPECT_FALSE(Engine::create(junk));
    // create refuses any existing file. It reports DatabaseExists, not NotADatabase.
    EXPECT_EQ(lastError().number, err::DatabaseExists);
    EXPECT_FALSE(Engine::repair(junk));
    EXPECT_EQ(lastError().number, err::NotADatabase);
    EXPECT_FALSE(Engine::compact(junk, dir.file(QStringLiteral("JUNK.PAK"))));
    EXPECT_EQ(lastError().number, err::NotADatabase);
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("JUNK.PAK"))));
}

// Runs on an exclusive connection. The catalogue row PasswordHash must hold 64 characters and must
// not contain the plain default password. changePassword checks the old password before it stores
// a new one.
TEST_P(EngineTest, PasswordIsKeptAsSaltedHashAndCanBeChanged) {
    auto db = Engine::open(path, true);
    ASSERT_TRUE(db);
    const QString hash =
        db->scalar(QStringLiteral("SELECT Value FROM MSysInfo WHERE Name='PasswordHash'"))
            .toString();
    EXPECT_EQ(hash.size(), 64);
    EXPECT_FALSE(hash.contains(QStringLiteral("R3XV8")));
    EXPECT_FALSE(db->changePassword(QStringLiteral("nope"), QStringLiteral("x")));
    EXPECT_EQ(lastError().number, err::BadPassword);
    ASSERT_TRUE(db->changePassword(QStringLiteral("R3XV8"), QStringLiteral("other")));
    // The connection is closed before reopening, so the following open has to go through the
    // password check again.
    db.reset();
    EXPECT_FALSE(Engine::open(path, false));
    EXPECT_EQ(lastError().number, err::BadPassword);
    auto again = Engine::open(path, false, false, QStringLiteral("other"));
    ASSERT_TRUE(again);
    // A file without password matches only the empty one, as the adaptation expects.
    ASSERT_TRUE(again->changePassword(QStringLiteral("other"), QString()));
    // Once the password is empty, only the empty string matches. The former default is refused.
    EXPECT_FALSE(again->changePassword(QStringLiteral("R3XV8"), QStringLiteral("R3XV8")));
    EXPECT_EQ(lastError().number, err::BadPassword);
    EXPECT_TRUE(again->changePassword(QString(), QStringLiteral("R3XV8")));
}

// With no setting stored, databasePassword() falls back to its default. create takes the password
// from the setting in force at that moment.
TEST_P(EngineTest, PasswordComesFromTheSettingWithTheUsualDefault) {
    EXPECT_EQ(Engine::databasePassword(), QStringLiteral("R3XV8"));
    qv::writeSetting(QStringLiteral("Database"), QStringLiteral("Password"),
                     QStringLiteral("outra"));
    const QString other = dir.file(QStringLiteral("OUTRA.MDB"));
    const bool created = Engine::create(other);
    // The setting is removed before the ASSERT on created. A failed create would return from the
    // test at that ASSERT, and the test would still not leave "outra" behind for later tests.
    qv::removeSetting(QStringLiteral("Database"), QStringLiteral("Password"));
    ASSERT_TRUE(created);
    // The setting is gone again, so a plain open tries the default password against a file made
    // with "outra" and gets BadPassword.
    EXPECT_FALSE(Engine::open(other, false));
    EXPECT_EQ(lastError().number, err::BadPassword);
    EXPECT_TRUE(Engine::open(other, false, false, QStringLiteral("outra")));
}

TEST_P(EngineTest, CatalogueKeepsFieldsAndIndexes) {
    auto db = openShared();
    ASSERT_TRUE(db);
    // Table lookup ignores case: "equip" finds the table, and the definition reports its stored
    // name "Equip".
    const auto t = db->tableDef(QStringLiteral("equip"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Equip"));
    ASSERT_EQ(t->fields.size(), 6);
    EXPECT_EQ(t->fields[0].type, dbText);
    EXPECT_EQ(t->fields[0].size, 9);
    // The field properties must survive the catalogue, including the text-only ones validationText
    // and defaultValue.
    EXPECT_EQ(t->fields[0].validationText, QStringLiteral("@!"));
    EXPECT_EQ(t->fields[0].defaultValue, QStringLiteral("\"\""));
    EXPECT_TRUE(t->fields[0].allowZeroLength);
    EXPECT_EQ(t->fields[2].type, dbInteger);
    EXPECT_EQ(t->fields[2].size, 2);
    EXPECT_EQ(t->fields[3].type, dbDate);
    EXPECT_EQ(t->fields[4].type, dbSingle);
    EXPECT_EQ(t->fields[5].ordinalPosition, 5);
    ASSERT_EQ(t->indexes.size(), 2);
    EXPECT_TRUE(t->indexes[0].primary);
    // Index fields are kept as one string, with each field name prefixed by its sort sign and
    // separated by ';'.
    EXPECT_EQ(t->indexes[0].fields, QStringLiteral("+Ref;+Serie"));
    EXPECT_FALSE(t->indexes[1].unique);
    const QList<TableDef> all = db->tableDefs();
    // Catalogue tables are hidden by default. Passing true includes them, so the count then goes
    // above one.
    ASSERT_EQ(all.size(), 1) << "catalogue tables are not listed";
    EXPECT_GT(db->tableDefs(true).size(), 1);
}

TEST_P(EngineTest, ValuesRoundTripWithDatesAsIsoText) {
    auto db = openShared();
    ASSERT_TRUE(db);
    auto rs = db->openTable(QStringLiteral("Equip"));
    ASSERT_TRUE(rs);
    // addNew fills in field defaults at once. Porta and X3 can therefore be read before any
    // setValue.
    ASSERT_TRUE(rs->addNew());
    // Defaults are in place as soon as a row is added.
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 0);
    EXPECT_EQ(rs->value(QStringLiteral("X3")).toBool(), false);
    const QDateTime when(QDate(2023, 12, 31), QTime(23, 59, 58));
    ASSERT_TRUE(rs->setValue(QStringLiteral("Ref"), QStringLiteral("QV7200R")));
    ASSERT_TRUE(rs->setValue(QStringLiteral("Serie"), QStringLiteral("123")));
    ASSERT_TRUE(rs->setValue(QStringLiteral("Data"), when));
    ASSERT_TRUE(rs->setValue(QStringLiteral("Valor"), 0.1));
    ASSERT_TRUE(rs->setValue(QStringLiteral("X3"), true));
    ASSERT_TRUE(rs->update()) << qPrintable(lastError().description);
    // Dates are stored as "yyyy-MM-dd HH:mm:ss" text. Reading them back converts to an equal
    // QDateTime.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Data FROM Equip")).toString(),
              QStringLiteral("2023-12-31 23:59:58"));
    // The lower-case parameter still finds "QV7200R", because text compares without regard to
    // case.
    auto ro = db->openReadOnly(QStringLiteral("SELECT * FROM Equip WHERE Ref=?"),
                               {QStringLiteral("qv7200r")});
    ASSERT_TRUE(ro) << "text compares without regard to case";
    ASSERT_EQ(ro->recordCount(), 1);
    EXPECT_EQ(ro->value(QStringLiteral("Data")).toDateTime(), when);
    // Valor comes back as a double but is compared as a float, because 0.1 cannot be held exactly
    // in a single-precision field.
    EXPECT_FLOAT_EQ(float(ro->value(QStringLiteral("Valor")).toDouble()), 0.1f);
    EXPECT_EQ(ro->value(QStringLiteral("X3")).toBool(), true);
}

// name becomes part of the test instance name. sql is a statement that must fail, and expected is
// the engine number it must raise.
struct ErrorCase {
    const char* name;
    const char* sql;
    int expected;
};

// The parameter pairs a backend with an error case, so every case runs on both backends.
class EngineErrorTest : public EngineBase,
                        public ::testing::WithParamInterface<std::tuple<Backend, ErrorCase>> {
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// Each case runs twice: once on its own and once inside a transaction. The pre-inserted row
// QV7200R/1 is what makes the DuplicateKey case collide, because 'qv7200r' matches it without
// regard to case.
TEST_P(EngineErrorTest, SqlFailuresMapToEngineNumbers) {
    const ErrorCase& c = std::get<1>(GetParam());
    auto db = openShared();
    ASSERT_TRUE(db);
    addEquip(*db, QStringLiteral("QV7200R"), QStringLiteral("1"), 1);
    EXPECT_FALSE(db->execute(QString::fromLatin1(c.sql)));
    EXPECT_EQ(lastError().number, c.expected) << qPrintable(lastError().description);
    // Inside a transaction the failure leaves the transaction usable.
    ASSERT_TRUE(db->beginTrans());
    EXPECT_FALSE(db->execute(QString::fromLatin1(c.sql)));
    EXPECT_EQ(lastError().number, c.expected) << qPrintable(lastError().description);
    // This insert uses Serie "2" and must succeed after the failed statement. The FieldTooSmall
    // case also uses Serie "2", but that insert never lands, because the 10-character Ref exceeds
    // the field size of 9.
    addEquip(*db, QStringLiteral("QV7200R"), QStringLiteral("2"), 1);
    ASSERT_TRUE(db->commitTrans()) << qPrintable(lastError().description);
    // Two rows after commit means the failing statement did not roll back the transaction around
    // it.
    EXPECT_EQ(db->recordCount(QStringLiteral("Equip")), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, EngineErrorTest,
    ::testing::Combine(
        qvtest::bothBackends(),
        ::testing::Values(
            ErrorCase{"DuplicateKey", "INSERT INTO Equip(Ref,Serie) VALUES('qv7200r','1')",
                      err::DuplicateKey},
            ErrorCase{"FieldTooSmall", "INSERT INTO Equip(Ref,Serie) VALUES('0123456789','2')",
                      err::FieldTooSmall},
            ErrorCase{"NoSuchTable", "SELECT * FROM Nada", err::TableNotFound},
            ErrorCase{"UnknownName", "SELECT Nada FROM Equip", err::TooFewParameters},
            ErrorCase{"Syntax", "SELEC * FROM Equip", err::SyntaxError})),
    [](const auto& info) {
        // Five cases on two backends give ten instances. Instance names must be unique, so each
        // gets a File_ or Server_ prefix before the case name.
        return std::string(std::get<0>(info.param) == Backend::File ? "File_" : "Server_") +
               std::get<1>(info.param).name;
    });

// Engine failures reach the user's windows (error report, open failures), so
// they are told in the program's language, with the names SQLite gave kept.
TEST_P(EngineTest, ErrorDescriptionsAreInTheProgramsLanguage) {
    // Offset 0 selects Portuguese texts and 30000 selects Spanish texts. Each entry holds the
    // start of the duplicate message, the full message for a missing table and the message for a
    // closed database.
    const struct {
        int offset;
        const char* closed;
        const char* duplicate;
        const char* noTable;
    } cases[] = {
        {0, "O banco de dados está fechado",
         "As alterações não foram feitas porque criariam valores duplicados",
         "Tabela não encontrada (Nada)"},
        {30000, "La base de datos está cerrada",
         "Los cambios no se hicieron porque crearían valores duplicados",
         "Tabla no encontrada (Nada)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        qv::setLanguageOffset(c.offset);
        auto db = openShared();
        ASSERT_TRUE(db);
        // Serie is the offset's text, "0" and then "30000". The second pass therefore adds a fresh
        // row to the file already filled by the first pass, and only the repeated insert below
        // collides.
        addEquip(*db, QStringLiteral("QV7200R"), QStringLiteral("%1").arg(c.offset), 1);
        EXPECT_FALSE(db->execute(QStringLiteral("INSERT INTO Equip(Ref,Serie) VALUES(?,?)"),
                                 {QStringLiteral("QV7200R"), QStringLiteral("%1").arg(c.offset)}));
        EXPECT_EQ(lastError().number, err::DuplicateKey);
        EXPECT_TRUE(lastError().description.startsWith(QString::fromUtf8(c.duplicate)))
            << qPrintable(lastError().description);
        // The names involved are kept (a server keeps them in lower case).
        EXPECT_TRUE(lastError().description.contains(QStringLiteral("Equip."), Qt::CaseInsensitive))
            << qPrintable(lastError().description);

        EXPECT_FALSE(db->execute(QStringLiteral("SELECT * FROM Nada")));
        // The message is compared without case, because a server reports table names in lower
        // case.
        EXPECT_EQ(
            lastError().description.compare(QString::fromUtf8(c.noTable), Qt::CaseInsensitive), 0)
            << qPrintable(lastError().description);

        // After close, any execute fails with InvalidOperation, and its description must be
        // exactly the closed-database text of the current language.
        db->close();
        EXPECT_FALSE(db->execute(QStringLiteral("SELECT * FROM Equip")));
        EXPECT_EQ(lastError().number, err::InvalidOperation);
        EXPECT_EQ(lastError().description, QString::fromUtf8(c.closed));
    }
    // The default language is restored so the tests after this one see Portuguese texts.
    qv::setLanguageOffset(0);
}

// Every description the engine raises has its Portuguese and Spanish text,
// with the same placeholders.
TEST(EngineErrorTexts, EveryDescriptionHasBothLanguages) {
    // For each language, every key's text must differ from the key itself, no two keys may share a
    // text, and %1 and %2 must appear in a text exactly when they appear in its key.
    const QStringList keys = engineTextKeys();
    ASSERT_FALSE(keys.isEmpty());
    for (const int offset : {0, 30000}) {
        qv::setLanguageOffset(offset);
        QStringList seen;
        for (const QString& key : keys) {
            // The UTF-8 copy is kept in a named variable so the pointer from constData stays valid
            // during the call and the messages that follow.
            const QByteArray k = key.toUtf8();
            const QString text = engineText(k.constData());
            EXPECT_NE(text, key) << offset << " " << k.constData();
            EXPECT_FALSE(seen.contains(text)) << "two keys share one text: " << qPrintable(text);
            seen << text;
            for (const char* ph : {"%1", "%2"}) {
                EXPECT_EQ(text.contains(QLatin1String(ph)), key.contains(QLatin1String(ph)))
                    << offset << " " << k.constData();
            }
        }
    }
    // The default language is restored after the loop.
    qv::setLanguageOffset(0);
}

// mapSqliteCode looks at both the code and the message. A trigger failure whose message is
// "qv:3200" becomes ReferencedRow, and a CHECK failure on a constraint named qv_len becomes
// FieldTooSmall.
TEST(EngineErrorMap, ExtendedCodesMapInOnePlace) {
    struct {
        int code;
        const char* msg;
        int expected;
    } cases[] = {
        {SQLITE_BUSY, "database is locked", err::RowLocked},
        {SQLITE_LOCKED_SHAREDCACHE, "locked", err::RowLocked},
        {SQLITE_FULL, "database or disk is full", err::FileFull},
        {SQLITE_NOTADB, "file is not a database", err::NotADatabase},
        {SQLITE_CONSTRAINT_TRIGGER, "qv:3200", err::ReferencedRow},
        {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: qv_len", err::FieldTooSmall},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE", err::DuplicateKey},
        {SQLITE_READONLY, "readonly", err::ReadOnlyObject},
        {SQLITE_PERM, "access", err::PathFileAccess},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapSqliteCode(c.code, QString::fromLatin1(c.msg)), c.expected) << c.msg;
    }
    // isRowLockError accepts each listed number. This is how callers recognise a lock refusal
    // without depending on which backend produced it.
    for (int n : {3046, 3158, 3186, 3187, 3188, 3189, 3218, 3260}) {
        EXPECT_TRUE(isRowLockError(n)) << n;
    }
    EXPECT_FALSE(isRowLockError(3197));
}

// One SQLSTATE can map to different numbers depending on the message. For 23503, "update or delete
// on" gives ReferencedRow and "insert or update on" gives RelatedRecordRequired. For 23514, a
// constraint named with qv_len gives FieldTooSmall, and any other name gives ValidationRule.
TEST(EngineErrorMap, ServerStatesMapInOnePlace) {
    struct {
        const char* state;
        const char* msg;
        int expected;
    } cases[] = {
        {"23505", "duplicate key value violates unique constraint", err::DuplicateKey},
        {"55P03", "could not obtain lock on row in relation \"equip\"", err::RowLocked},
        {"40P01", "deadlock detected", err::RowLocked},
        {"23503", "update or delete on table \"equip\" violates foreign key constraint",
         err::ReferencedRow},
        {"23503", "insert or update on table \"medidas\" violates foreign key constraint",
         err::RelatedRecordRequired},
        {"23514", "new row violates check constraint \"qv_len_ref\"", err::FieldTooSmall},
        {"23514", "new row violates check constraint \"other\"", err::ValidationRule},
        {"42P01", "relation \"nada\" does not exist", err::TableNotFound},
        {"42703", "column \"nada\" does not exist", err::TooFewParameters},
        {"42601", "syntax error at or near \"SELEC\"", err::SyntaxError},
        {"42P06", "schema already exists", err::DatabaseExists},
        {"22P02", "invalid input syntax for type integer", err::ConversionError},
        {"08006", "server closed the connection unexpectedly", err::ServerConnection},
        {"XX000", "internal error", err::Unexpected},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapServerState(QString::fromLatin1(c.state), QString::fromLatin1(c.msg)),
                  c.expected)
            << c.state << " " << c.msg;
    }
}

// The engine's SQL as the server runs it.
TEST(ServerDialect, TranslatesParametersNamesAndSqliteForms) {
    // translate numbers bare '?' parameters as $1, $2 and so on in order of appearance. An
    // explicit ?N keeps its number, and a later bare ? continues after it: "?1, ?2, ?" becomes $1,
    // $2, $3 with a count of 3. Text inside quotes or a dollar-quoted body is left alone. Quoted
    // and bracketed names become lower case inside double quotes.
    struct {
        const char* sqlite;
        const char* server;
        int parameters;
    } cases[] = {
        {"SELECT * FROM Equip WHERE Ref=? AND Serie=?",
         "SELECT * FROM Equip WHERE Ref=$1 AND Serie=$2", 2},
        {"SELECT ?1 AS a, ?2 AS b WHERE x=?", "SELECT $1 AS a, $2 AS b WHERE x=$3", 3},
        {"SELECT \"Ref\" FROM [Det~Equip]", "SELECT \"ref\" FROM \"det~equip\"", 0},
        {"SELECT 'It''s ? \"Ref\"' FROM t", "SELECT 'It''s ? \"Ref\"' FROM t", 0},
        {"SELECT IFNULL(MAX(a),0) FROM t WHERE b=TRUE OR c=false",
         "SELECT COALESCE(MAX(a),0) FROM t WHERE b=1 OR c=0", 0},
        {"SELECT name FROM t ORDER BY name COLLATE NOCASE", "SELECT name FROM t ORDER BY name", 0},
        {"BEGIN IMMEDIATE", "BEGIN", 0},
        {"INSERT OR REPLACE INTO MSysObjects(Name, Attributes) VALUES(?,?)",
         "INSERT INTO MSysObjects(Name, Attributes) VALUES($1,$2) ON CONFLICT (name) DO UPDATE "
         "SET attributes=EXCLUDED.attributes",
         2},
        {"INSERT OR IGNORE INTO t(a) VALUES(1)",
         "INSERT INTO t(a) VALUES(1) ON CONFLICT DO NOTHING", 0},
        {"SELECT $f$ [0] ? 'x' $f$", "SELECT $f$ [0] ? 'x' $f$", 0},
        {"SELECT * FROM t WHERE a IS ? AND b IS NOT ? AND c IS NULL AND d IS NOT NULL",
         "SELECT * FROM t WHERE a IS NOT DISTINCT FROM $1 AND b IS DISTINCT FROM $2 AND c IS NULL "
         "AND d IS NOT NULL",
         2},
        {"SELECT a IS b, [this] is\tnot ?2 FROM t",
         "SELECT a IS NOT DISTINCT FROM b, \"this\" IS DISTINCT FROM $2 FROM t", 2},
        {"SELECT COUNT(*) FROM (SELECT DISTINCT a FROM t)",
         "SELECT COUNT(*) FROM (SELECT DISTINCT a FROM t) AS qv_sub1", 0},
        {"SELECT * FROM (SELECT a FROM t) x JOIN (SELECT b FROM u) AS y ON 1 JOIN (SELECT c "
         "FROM ( SELECT c FROM v)) WHERE f(a) IN (SELECT 1)",
         "SELECT * FROM (SELECT a FROM t) x JOIN (SELECT b FROM u) AS y ON 1 JOIN (SELECT c "
         "FROM ( SELECT c FROM v) AS qv_sub1) AS qv_sub2 WHERE f(a) IN (SELECT 1)",
         0},
    };
    for (const auto& c : cases) {
        // n starts at -1 so the test can tell that translate actually wrote the parameter count.
        int n = -1;
        EXPECT_EQ(qv::db::pg::translate(QString::fromUtf8(c.sqlite), &n),
                  QString::fromUtf8(c.server))
            << c.sqlite;
        EXPECT_EQ(n, c.parameters) << c.sqlite;
    }
    // schemaOf keeps only the file name, lower-cased, behind the prefix: "/dados/Coleta.MDB" with
    // "s1_" gives "s1_coleta.mdb".
    EXPECT_EQ(qv::db::pg::schemaOf(QStringLiteral("/dados/Coleta.MDB"), QStringLiteral("s1_")),
              QStringLiteral("s1_coleta.mdb"));
}

TEST_P(EngineTest, TableRecordsetSeeksOnUpToFourKeys) {
    auto db = openShared();
    ASSERT_TRUE(db);
    addEquip(*db, QStringLiteral("QV7200R"), QStringLiteral("20"), 1);
    addEquip(*db, QStringLiteral("QV7200R"), QStringLiteral("10"), 2);
    addEquip(*db, QStringLiteral("KPX720"), QStringLiteral("5"), 3);
    auto rs = db->openTable(QStringLiteral("Equip"));
    ASSERT_TRUE(rs);
    // Choosing an index moves to the first row in that index's order, which here is KPX720, ahead
    // of QV7200R.
    ASSERT_TRUE(rs->setIndex(QStringLiteral("Ordem1")));
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("KPX720"));

    // The seek keys are compared without regard to case. Serie is text, so "20" sorts after "10",
    // and moving on from QV7200R/20 reaches EOF.
    ASSERT_TRUE(rs->seek(QStringLiteral("="), {QStringLiteral("qv7200r"), QStringLiteral("20")}));
    EXPECT_FALSE(rs->noMatch());
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 1);
    ASSERT_TRUE(rs->moveNext());
    EXPECT_TRUE(rs->isEOF()) << "20 sorts after 10 as text";

    // ">=" takes the first key at or after the one given: "11" falls between "10" and "20", so the
    // seek lands on 20.
    ASSERT_TRUE(rs->seek(QStringLiteral(">="), {QStringLiteral("QV7200R"), QStringLiteral("11")}));
    EXPECT_EQ(rs->value(QStringLiteral("Serie")).toString(), QStringLiteral("20"));
    // A seek may give fewer keys than the index has. "L" alone lands on the first QV7200R row,
    // whose Serie is "10".
    ASSERT_TRUE(rs->seek(QStringLiteral(">="), {QStringLiteral("L")}));
    EXPECT_EQ(rs->value(QStringLiteral("Serie")).toString(), QStringLiteral("10"));
    ASSERT_TRUE(rs->movePrevious());
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("KPX720"));

    // A failed seek sets noMatch and leaves no current record. Reading a value then gives an
    // invalid QVariant and sets NoCurrentRecord.
    ASSERT_TRUE(rs->seek(QStringLiteral("="), {QStringLiteral("QV9999R"), QStringLiteral("1")}));
    EXPECT_TRUE(rs->noMatch());
    EXPECT_FALSE(rs->value(0).isValid());
    EXPECT_EQ(lastError().number, err::NoCurrentRecord);

    // A descending index: ">=" follows the index order.
    ASSERT_TRUE(rs->setIndex(QStringLiteral("Ordem2")));
    // An unknown index name is refused. Switching indexes never changes the row count.
    EXPECT_FALSE(rs->setIndex(QStringLiteral("Ordem9")));
    EXPECT_EQ(rs->recordCount(), 3);
}

TEST_P(EngineTest, NavigationBookmarksAndPercentPosition) {
    auto db = openShared();
    ASSERT_TRUE(db);
    for (int i = 0; i < 10; ++i) {
        addEquip(*db, QStringLiteral("R%1").arg(i), QStringLiteral("S"), i);
    }
    // The lower-case "select" followed by a newline must still be recognised, so the set stays
    // updatable. Rows with Porta 5 to 9 come back in descending order: 9, 8, 7, 6, 5.
    auto rs = db->openDynaset(
        QStringLiteral("select\n  Ref, Porta FROM Equip WHERE Porta>=? ORDER BY Porta DESC"), {5});
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->isUpdatable());
    EXPECT_EQ(rs->recordCount(), 5);
    EXPECT_EQ(rs->value(1).toInt(), 9);
    ASSERT_TRUE(rs->moveNext());
    const QByteArray mark = rs->bookmark();
    ASSERT_TRUE(rs->moveLast());
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 5);
    // The last of 5 rows has position 4, and 4 / 5 × 100 = 80.
    EXPECT_DOUBLE_EQ(rs->percentPosition(), 80.0);
    ASSERT_TRUE(rs->setBookmark(mark));
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 8);
    // Bytes that never came from bookmark() are refused with BadBookmark.
    EXPECT_FALSE(rs->setBookmark(QByteArray("12345678")));
    EXPECT_EQ(lastError().number, err::BadBookmark);
    // 50 percent of 5 rows lands on the third row in the set's order, which is Porta 7.
    ASSERT_TRUE(rs->setPercentPosition(50));
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 7);
    ASSERT_TRUE(rs->moveLast());
    // Moving past the last row reaches EOF and succeeds. A further moveNext fails with
    // NoCurrentRecord.
    ASSERT_TRUE(rs->moveNext());
    EXPECT_TRUE(rs->isEOF());
    EXPECT_FALSE(rs->moveNext());
    EXPECT_EQ(lastError().number, err::NoCurrentRecord);

    auto empty = db->openDynaset(QStringLiteral("SELECT * FROM Equip WHERE Porta>100"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEOF());
    EXPECT_TRUE(empty->isBOF());
    EXPECT_EQ(empty->recordCount(), 0);
}

TEST_P(EngineTest, FindWithCriteriaOnUpdatableAndReadOnlySets) {
    auto db = openShared();
    ASSERT_TRUE(db);
    // Odd i gives the rows ABC1, ABC3 and ABC5, and even i gives X0, X2 and X4, with Porta equal
    // to i.
    for (int i = 0; i < 6; ++i) {
        addEquip(*db, i % 2 ? QStringLiteral("ABC%1").arg(i) : QStringLiteral("X%1").arg(i),
                 QStringLiteral("S"), i);
    }
    const QString sql = QStringLiteral("SELECT * FROM Equip ORDER BY Porta");
    std::vector<std::unique_ptr<Recordset>> sets;
    sets.push_back(db->openDynaset(sql));
    sets.push_back(db->openReadOnly(sql));
    // The three sets are a dynaset, a read-only set and a dynaset over a self-join. Each must find
    // the same rows the same way.
    sets.push_back(db->openDynaset(QStringLiteral("SELECT e.Ref, e.Porta FROM Equip e JOIN Equip f "
                                                  "ON e.rowid=f.rowid ORDER BY e.Porta")));
    for (auto& rs : sets) {
        ASSERT_TRUE(rs);
        // LIKE ignores case here, so 'abc%' matches ABC1, ABC3 and ABC5. Each find starts from the
        // current row, so findNext moves from Porta 1 to Porta 3.
        ASSERT_TRUE(rs->findFirst(QStringLiteral("Ref LIKE ?"), {QStringLiteral("abc%")}));
        EXPECT_FALSE(rs->noMatch());
        EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 1);
        ASSERT_TRUE(rs->findNext(QStringLiteral("Ref LIKE ?"), {QStringLiteral("abc%")}));
        EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 3);
        ASSERT_TRUE(rs->findLast(QStringLiteral("Porta < ?"), {5}));
        EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 4);
        // Starting at X4 (Porta 4), findPrevious skips the current row and reaches X2.
        ASSERT_TRUE(rs->findPrevious(QStringLiteral("Ref LIKE 'X%'")));
        EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 2);
        // A find that matches nothing still returns true. It sets noMatch and leaves the set on
        // the row it was on.
        ASSERT_TRUE(rs->findNext(QStringLiteral("Porta > 100")));
        EXPECT_TRUE(rs->noMatch());
        EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 2) << "stays where it was";
    }
    // An aggregate result is not updatable. edit is refused with ReadOnlyObject.
    auto joined = db->openDynaset(QStringLiteral("SELECT count(*) AS n FROM Equip"));
    ASSERT_TRUE(joined);
    EXPECT_FALSE(joined->isUpdatable());
    EXPECT_FALSE(joined->edit());
    EXPECT_EQ(lastError().number, err::ReadOnlyObject);
}

TEST_P(EngineTest, EditDeleteAndCancel) {
    auto db = openShared();
    ASSERT_TRUE(db);
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    addEquip(*db, QStringLiteral("B"), QStringLiteral("1"), 2);
    addEquip(*db, QStringLiteral("C"), QStringLiteral("1"), 3);
    auto rs = db->openTable(QStringLiteral("Equip"));
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->setIndex(QStringLiteral("Ordem1")));
    // setValue outside edit or addNew fails with UpdateWithoutEdit.
    EXPECT_FALSE(rs->setValue(QStringLiteral("Porta"), 5));
    EXPECT_EQ(lastError().number, err::UpdateWithoutEdit);
    ASSERT_TRUE(rs->edit());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Porta"), 9));
    // cancelUpdate drops the buffered 9, and the current row shows Porta 1 again.
    rs->cancelUpdate();
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 1);
    ASSERT_TRUE(rs->edit());
    // Both setValue failures are raised at once by setValue, and the edit stays open. The valid
    // value 7 can then still be written.
    EXPECT_FALSE(rs->setValue(QStringLiteral("Porta"), QStringLiteral("abc")));
    EXPECT_EQ(lastError().number, err::ConversionError);
    EXPECT_FALSE(rs->setValue(QStringLiteral("Ref"), QStringLiteral("0123456789")));
    EXPECT_EQ(lastError().number, err::FieldTooSmall);
    ASSERT_TRUE(rs->setValue(QStringLiteral("Porta"), 7));
    ASSERT_TRUE(rs->update());
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 7);
    ASSERT_TRUE(rs->edit());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Ref"), QStringLiteral("b")));
    ASSERT_TRUE(rs->setValue(QStringLiteral("Serie"), QStringLiteral("1")));
    // Changing the key to b/1 collides with B/1 without regard to case, so update fails with
    // DuplicateKey. The edit is cancelled afterwards.
    EXPECT_FALSE(rs->update());
    EXPECT_EQ(lastError().number, err::DuplicateKey);
    rs->cancelUpdate();

    // Deleting the first row: the next move lands on the new first row.
    ASSERT_TRUE(rs->moveFirst());
    // After deleteRow the set has no current record until it moves.
    ASSERT_TRUE(rs->deleteRow());
    EXPECT_FALSE(rs->value(0).isValid());
    ASSERT_TRUE(rs->moveNext());
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("B"));
    EXPECT_EQ(rs->recordCount(), 2);

    // Added rows: the set keeps its row and knows the added one by bookmark.
    ASSERT_TRUE(rs->addNew());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Ref"), QStringLiteral("D")));
    ASSERT_TRUE(rs->update());
    // After update, an added row does not become current; the set stays on B. lastModified gives
    // the added row's bookmark.
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("B"));
    ASSERT_TRUE(rs->setBookmark(rs->lastModified()));
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("D"));
    // D sorts last under Ordem1, so moveLast reaches the added row.
    ASSERT_TRUE(rs->moveLast());
    EXPECT_EQ(rs->value(QStringLiteral("Ref")).toString(), QStringLiteral("D"));
}

TEST_P(EngineTest, TransactionsCommitAndRollBack) {
    auto db = openShared();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->beginTrans());
    // Nested transactions are refused.
    EXPECT_FALSE(db->beginTrans());
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    auto rs = db->openTable(QStringLiteral("Equip"));
    ASSERT_TRUE(rs->addNew());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Ref"), QStringLiteral("B")));
    ASSERT_TRUE(rs->update());
    // rollback undoes both the execute insert and the row added through the recordset, because
    // both ran inside the transaction.
    ASSERT_TRUE(db->rollback());
    EXPECT_EQ(db->recordCount(QStringLiteral("Equip")), 0);
    ASSERT_TRUE(db->beginTrans());
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    ASSERT_TRUE(db->commitTrans());
    EXPECT_EQ(db->recordCount(QStringLiteral("Equip")), 1);
}

TEST_P(EngineTest, ChangedOrDeletedByAnotherConnection) {
    auto mine = openShared();
    auto other = openShared();
    ASSERT_TRUE(mine && other);
    addEquip(*mine, QStringLiteral("A"), QStringLiteral("1"), 1);
    addEquip(*mine, QStringLiteral("B"), QStringLiteral("1"), 2);
    auto rs = mine->openDynaset(QStringLiteral("SELECT * FROM Equip ORDER BY Ref"));
    ASSERT_TRUE(rs);
    // The other connection changes row A after rs has read it.
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Equip SET Porta=99 WHERE Ref='A'")));
    // Writing back a row read before the other user's change is refused.
    ASSERT_TRUE(rs->edit());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Porta"), 5));
    EXPECT_FALSE(rs->update());
    EXPECT_EQ(lastError().number, err::ChangedByOther);
    rs->cancelUpdate();
    ASSERT_TRUE(rs->refresh());
    EXPECT_EQ(rs->value(QStringLiteral("Porta")).toInt(), 99);
    ASSERT_TRUE(rs->edit());
    // Once refresh has re-read the row, writing it back without changes succeeds.
    ASSERT_TRUE(rs->update()) << "unchanged write-back after re-reading works";

    ASSERT_TRUE(rs->moveNext());
    ASSERT_TRUE(other->execute(QStringLiteral("DELETE FROM Equip WHERE Ref='B'")));
    // After row B is deleted by the other connection, edit, deleteRow and reading a value each
    // report DeletedByOther. They do not treat the row as missing.
    EXPECT_FALSE(rs->edit());
    EXPECT_EQ(lastError().number, err::DeletedByOther);
    EXPECT_FALSE(rs->deleteRow());
    EXPECT_EQ(lastError().number, err::DeletedByOther);
    ASSERT_TRUE(rs->moveFirst());
    ASSERT_TRUE(rs->moveNext());
    EXPECT_FALSE(rs->value(QStringLiteral("Porta")).isValid());
    EXPECT_EQ(lastError().number, err::DeletedByOther);
}

TEST_P(EngineTest, RowLockedWhileAnotherConnectionWrites) {
    auto mine = openShared();
    auto other = openShared();
    ASSERT_TRUE(mine && other);
    addEquip(*mine, QStringLiteral("A"), QStringLiteral("1"), 1);
    auto rs = mine->openTable(QStringLiteral("Equip"));
    ASSERT_TRUE(rs);
    ASSERT_TRUE(other->beginTrans());
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Equip SET Porta=2")));
    // The other connection holds an uncommitted change to the row, so the write here must fail
    // with some row-lock number. isRowLockError is used because different backends report
    // different lock numbers.
    ASSERT_TRUE(rs->edit());
    ASSERT_TRUE(rs->setValue(QStringLiteral("Porta"), 3));
    EXPECT_FALSE(rs->update());
    EXPECT_TRUE(isRowLockError(lastError().number)) << lastError().number;
    ASSERT_TRUE(other->commitTrans());
    // The retry after the lock went away meets the other user's change.
    EXPECT_FALSE(rs->update());
    EXPECT_EQ(lastError().number, err::ChangedByOther);
}

TEST_P(EngineTest, TwoProcessesExclusiveRefusalAndRowLock) {
    {
        auto db = openShared();
        ASSERT_TRUE(db);
        addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    }
    qvtest::PipeSignal ready;
    qvtest::PipeSignal finish;
    const pid_t pid = ::fork();
    // In the child: it opens shared, starts a transaction and updates row A. It then signals ready
    // and waits for finish before committing. It leaves through _exit, so the parent's fixture is
    // not torn down a second time. Exit codes: 2 means setup failed, 3 means commit failed, 0
    // means success.
    if (pid == 0) {
        auto db = Engine::open(path, false);
        if (!db || !db->beginTrans() ||
            !db->execute(QStringLiteral("UPDATE Equip SET Porta=5 WHERE Ref='A'"))) {
            ::_exit(2);
        }
        ready.send();
        finish.wait(10000);
        ::_exit(db->commitTrans() ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ready.wait(10000));
    // The child still holds a shared open, so exclusive access is refused with CannotLock.
    EXPECT_FALSE(Engine::open(path, true));
    EXPECT_EQ(lastError().number, err::CannotLock);
    auto db = openShared();
    ASSERT_TRUE(db);
    // The child's open transaction holds row A, so this update must fail with a row-lock number.
    EXPECT_FALSE(db->execute(QStringLiteral("UPDATE Equip SET Porta=6 WHERE Ref='A'")));
    EXPECT_TRUE(isRowLockError(lastError().number)) << lastError().number;
    finish.send();
    EXPECT_EQ(qvtest::waitChild(pid), 0);
    EXPECT_EQ(db->recordCount(QStringLiteral("Equip")), 1);
    // Porta 5 shows the child's commit landed once the parent let it finish.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Porta FROM Equip")).toInt(), 5);
}

TEST_P(EngineTest, TwoProcessesChangedAndDeletedByAnotherUser) {
    auto db = openShared();
    ASSERT_TRUE(db);
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    addEquip(*db, QStringLiteral("B"), QStringLiteral("1"), 2);
    auto rs = db->openDynaset(QStringLiteral("SELECT * FROM Equip ORDER BY Ref"));
    ASSERT_TRUE(rs);
    // Unlike the test above, the parent keeps db and rs open across fork. The child changes A,
    // deletes B and exits before the parent touches rs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto other = Engine::open(path, false);
        const bool ok = other &&
                        other->execute(QStringLiteral("UPDATE Equip SET Porta=50 WHERE Ref='A'")) &&
                        other->execute(QStringLiteral("DELETE FROM Equip WHERE Ref='B'"));
        ::_exit(ok ? 0 : 2);
    }
    ASSERT_EQ(qvtest::waitChild(pid), 0);
    // Even with no new values set, writing back the row read before the child's change is refused.
    ASSERT_TRUE(rs->edit());
    EXPECT_FALSE(rs->update());
    EXPECT_EQ(lastError().number, err::ChangedByOther);
    rs->cancelUpdate();
    ASSERT_TRUE(rs->moveNext());
    EXPECT_FALSE(rs->edit());
    EXPECT_EQ(lastError().number, err::DeletedByOther);
}

TEST_P(EngineTest, SchemaObjectsCreatedAndDeleted) {
    auto db = Engine::open(path, true);
    ASSERT_TRUE(db);
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    addEquip(*db, QStringLiteral("B"), QStringLiteral("1"), 1);
    // Creating a table whose name already exists fails with TableExists.
    EXPECT_FALSE(db->createTable(qvtest::equipTable()));
    EXPECT_EQ(lastError().number, err::TableExists);

    FieldDef extra;
    extra.name = QStringLiteral("Nota");
    extra.type = dbInteger;
    extra.size = 2;
    extra.attributes = dbUpdatableField;
    extra.defaultValue = QStringLiteral("7");
    // The new field's default applies only to rows inserted later. The two existing rows keep
    // NULL, while the row added after it, C, gets 7.
    ASSERT_TRUE(db->appendField(QStringLiteral("Equip"), extra));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM Equip WHERE Nota IS NULL")).toInt(),
              2)
        << "rows already there get an empty field";
    addEquip(*db, QStringLiteral("C"), QStringLiteral("1"), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Nota FROM Equip WHERE Ref='C'")).toInt(), 7);

    IndexDef uniquePorta;
    uniquePorta.name = QStringLiteral("PortaU");
    uniquePorta.fields = QStringLiteral("Porta");
    uniquePorta.unique = true;
    // All three rows have Porta 1, so a unique index on Porta cannot be built and fails with
    // DuplicateKey.
    EXPECT_FALSE(db->createIndex(QStringLiteral("Equip"), uniquePorta));
    EXPECT_EQ(lastError().number, err::DuplicateKey);
    // Ref belongs to the primary index (+Ref;+Serie), and deleting it is refused. Nota has no
    // index and can be dropped.
    EXPECT_FALSE(db->deleteField(QStringLiteral("Equip"), QStringLiteral("Ref")));
    ASSERT_TRUE(db->deleteField(QStringLiteral("Equip"), QStringLiteral("Nota")));
    ASSERT_TRUE(db->deleteIndex(QStringLiteral("Equip"), QStringLiteral("Ordem2")));
    EXPECT_EQ(db->tableDef(QStringLiteral("Equip"))->indexes.size(), 1);

    // The field's current definition is copied, changed, and written back through
    // setFieldProperties.
    FieldDef desc = *db->tableDef(QStringLiteral("Equip"))->field(QStringLiteral("Porta"));
    desc.validationText = QStringLiteral("Porta TCP");
    desc.defaultValue = QStringLiteral("502");
    ASSERT_TRUE(db->setFieldProperties(QStringLiteral("Equip"), desc));
    const auto t = db->tableDef(QStringLiteral("Equip"));
    EXPECT_EQ(t->field(QStringLiteral("Porta"))->validationText, QStringLiteral("Porta TCP"));
    EXPECT_EQ(t->recordCount, 3);
    EXPECT_EQ(t->indexes.size(), 1);

    // A second query with the same name is refused, so exactly one query definition remains.
    ASSERT_TRUE(db->createQuery(QStringLiteral("Lista"), QStringLiteral("SELECT * FROM Equip")));
    EXPECT_FALSE(db->createQuery(QStringLiteral("Lista"), QStringLiteral("SELECT 1")));
    ASSERT_EQ(db->queryDefs().size(), 1);
    ASSERT_TRUE(db->deleteQuery(QStringLiteral("Lista")));
    EXPECT_TRUE(db->queryDefs().isEmpty());
    ASSERT_TRUE(db->deleteTable(QStringLiteral("Equip")));
    EXPECT_TRUE(db->tableDefs().isEmpty());
}

TEST_P(EngineTest, RelationsRefuseReferencedRowsOrCascade) {
    auto db = Engine::open(path, true);
    ASSERT_TRUE(db);
    TableDef med;
    med.name = QStringLiteral("Medidas");
    FieldDef ref;
    ref.name = QStringLiteral("Ref");
    ref.type = dbText;
    ref.size = 9;
    ref.attributes = dbUpdatableField;
    FieldDef serie = ref;
    serie.name = QStringLiteral("Serie");
    // Medidas holds the same Ref and Serie text fields as Equip, each of size 9, so the two tables
    // can be related.
    med.fields << ref << serie;
    ASSERT_TRUE(db->createTable(med));
    addEquip(*db, QStringLiteral("A"), QStringLiteral("1"), 1);
    addEquip(*db, QStringLiteral("B"), QStringLiteral("1"), 1);
    ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO Medidas VALUES('A','1')")));
    RelationDef r;
    r.name = QStringLiteral("EquipMedidas");
    r.table = QStringLiteral("Equip");
    r.foreignTable = QStringLiteral("Medidas");
    FieldDef p1;
    p1.name = QStringLiteral("Ref");
    p1.foreignName = QStringLiteral("Ref");
    FieldDef p2;
    p2.name = QStringLiteral("Serie");
    p2.foreignName = QStringLiteral("Serie");
    r.fields << p1 << p2;
    // The relation links Equip's Ref and Serie to the same fields in Medidas, with Equip as the
    // referenced side.
    ASSERT_TRUE(db->createRelation(r)) << qPrintable(lastError().description);
    // Row A is referenced by Medidas, so deleting it fails with ReferencedRow. Inserting Q/1 into
    // Medidas has no Equip row to match and fails with RelatedRecordRequired. B has no Medidas
    // rows and can be deleted.
    EXPECT_FALSE(db->execute(QStringLiteral("DELETE FROM Equip WHERE Ref='A'")));
    EXPECT_EQ(lastError().number, err::ReferencedRow);
    EXPECT_FALSE(db->execute(QStringLiteral("INSERT INTO Medidas VALUES('Q','1')")));
    EXPECT_EQ(lastError().number, err::RelatedRecordRequired);
    EXPECT_TRUE(db->execute(QStringLiteral("DELETE FROM Equip WHERE Ref='B'")));
    const QList<RelationDef> rels = db->relations();
    ASSERT_EQ(rels.size(), 1);
    EXPECT_EQ(rels[0].fields.size(), 2);
    // createRelation adds an index named after the relation on the foreign table and marks it as
    // foreign.
    EXPECT_TRUE(
        db->tableDef(QStringLiteral("Medidas"))->index(QStringLiteral("EquipMedidas"))->foreign);
    // A table on the foreign side of a relation cannot be deleted while the relation exists.
    EXPECT_FALSE(db->deleteTable(QStringLiteral("Medidas")));

    ASSERT_TRUE(db->deleteRelation(r.name));
    // After recreating the relation with cascade, deleting A removes its Medidas row instead of
    // being refused.
    r.attributes = dbRelationDeleteCascade;
    ASSERT_TRUE(db->createRelation(r));
    ASSERT_TRUE(db->execute(QStringLiteral("DELETE FROM Equip WHERE Ref='A'")));
    EXPECT_EQ(db->recordCount(QStringLiteral("Medidas")), 0);
}

TEST_F(EngineFileTest, CompactAndRepairKeepEveryRow) {
    {
        auto db = openShared();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->beginTrans());
        // All 500 rows are inserted inside one transaction.
        for (int i = 0; i < 500; ++i) {
            addEquip(*db, QStringLiteral("R%1").arg(i), QStringLiteral("S"), i);
        }
        ASSERT_TRUE(db->commitTrans());
        auto busy = openShared();
        // Two connections are still open in this scope, so compact refuses with InUse and sets the
        // error source to the engine name.
        EXPECT_FALSE(Engine::compact(path, dir.file(QStringLiteral("TENORIX.PAK"))));
        EXPECT_EQ(lastError().number, err::InUse);
        EXPECT_EQ(lastError().source, QStringLiteral("DAO.DbEngine"));
    }
    const QString pak = dir.file(QStringLiteral("TENORIX.PAK"));
    // compact writes a new file at pak and refuses an existing destination. repair then works on
    // the original file in place.
    ASSERT_TRUE(Engine::compact(path, pak));
    EXPECT_FALSE(Engine::compact(path, pak)) << "never over an existing file";
    ASSERT_TRUE(Engine::repair(path));
    auto db = Engine::open(pak, false);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->recordCount(QStringLiteral("Equip")), 500);
    // The compacted copy must keep every row and both indexes.
    EXPECT_EQ(db->tableDef(QStringLiteral("Equip"))->indexes.size(), 2);
}

TEST_F(EngineFileTest, RepairRebuildsADamagedFileFromWhatIsReadable) {
    {
        auto db = openShared();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->beginTrans());
        for (int i = 0; i < 3000; ++i) {
            addEquip(*db, QStringLiteral("R%1").arg(i), QStringLiteral("S%1").arg(i % 7),
                     i % 30000);
        }
        ASSERT_TRUE(db->commitTrans());
    }
    // Scribble over one page of the index of Equip.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 4096 is taken as the page size. pages > 6 makes sure that the second-to-last page lies well
    // inside the file.
    const qint64 pages = f.size() / 4096;
    ASSERT_GT(pages, 6);
    f.seek((pages - 2) * 4096 + 100);
    f.write(QByteArray(3000, '\x5a'));
    f.close();
    // repair has to succeed on the damaged file, and it keeps the damaged bytes beside the file
    // under a ".damaged" suffix.
    ASSERT_TRUE(Engine::repair(path)) << lastError().number;
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged")));
    auto db = openShared();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
              QStringLiteral("ok"));
    // The rebuilt file must pass integrity_check. More than 2000 of the 3000 rows must survive,
    // which allows for the rows lost with the damaged page.
    EXPECT_GT(db->recordCount(QStringLiteral("Equip")), 2000);
}

} // namespace
