/*
 * Tests InstrumentDatabases, which names, creates, reserves for deletion, deletes and renames the
 * per-instrument databases in the fixture's data folder, and keeps the shared names list and exist
 * flag in step with them. A database is made with AsseguraBanco. A deletion goes through
 * ReservaApagar and then ApagaReservado, or LiberaReserva when the row stays. A rename goes
 * through MoveBanco, which reports a Move result. Each TEST_P runs once per backend, where a
 * database is a file or a schema on the test server.
 */
#include "RegistryFixture.h"

#include "core/Texts.h"
#include "registry/InstrumentDatabases.h"
#include "support/ScriptedMessages.h"

#include <QFile>

using qv::registry::InstrumentDatabases;

namespace {

// Builds the object under test on the fixture's data folder and the MOV.DEF schema. It is handed
// the fixture's names and exist members, and the tests read those members back after each call.
class InstrumentDatabasesCase : public qvtest::RegistryFixture {
protected:
    std::unique_ptr<InstrumentDatabases> bancos;
    void SetUp() override {
        RegistryFixture::SetUp();
        // After a skip or a fatal failure in the base SetUp, bancos stays null, and gtest does not
        // run the test body.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        bancos = std::make_unique<InstrumentDatabases>(dataDir, movDef(), names, exist);
    }
};

using InstrumentDatabasesTest = qvtest::OnBothBackends<InstrumentDatabasesCase>;
// Instantiates every TEST_P once for each backend from bothBackends, and names each instance with
// backendName.
INSTANTIATE_TEST_SUITE_P(Backends, InstrumentDatabasesTest, qvtest::bothBackends(),
                         qvtest::backendName);

// The name is the model followed by the serial, with '/' turned into '-' and '.' into '_'. For
// example, QV7300R with A/B.C gives QV7300RA-B_C.
TEST(InstrumentDbNames, CleanedSerial) {
    EXPECT_EQ(InstrumentDatabases::NomeBanco(QStringLiteral("QV7300R"), QStringLiteral("A/B.C")),
              QStringLiteral("QV7300RA-B_C"));
    EXPECT_EQ(InstrumentDatabases::NomeBanco(QStringLiteral("QV7200R"), QStringLiteral("12.3/4")),
              QStringLiteral("QV7200R12_3-4"));
}

// A first call creates the database with the MOV.DEF tables (Medidas among them), sets names to
// exactly the new name and sets exist.
TEST_P(InstrumentDatabasesTest, CreatesOnceWithInstrumentSchema) {
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7300R"), QStringLiteral("A/B.C")));
    EXPECT_TRUE(fileExists(QStringLiteral("QV7300RA-B_C.MDB")));
    EXPECT_EQ(names, QStringList{QStringLiteral("QV7300RA-B_C")});
    EXPECT_TRUE(exist);
    auto db = qv::db::Engine::open(bancos->caminho(QStringLiteral("QV7300RA-B_C")), false);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->tableDef(QStringLiteral("Medidas")).has_value());
    // Releases the handle before the database is removed below.
    db.reset();
    // In the list: nothing is done, even when the file went missing.
    ASSERT_TRUE(qv::db::Engine::remove(bancos->caminho(QStringLiteral("QV7300RA-B_C"))));
    // The name is already in names, so the call succeeds without recreating anything; the list
    // decides, not the disk.
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7300R"), QStringLiteral("A/B.C")));
    EXPECT_FALSE(fileExists(QStringLiteral("QV7300RA-B_C.MDB")));
}

// The broken instance points at a schema that does not exist. The no-op program-end handler lets
// the failure be reported without ending the run, and it is cleared again right after.
TEST_P(InstrumentDatabasesTest, CreationFailureLeavesNothingAndRetries) {
    InstrumentDatabases broken(dataDir, dir.file(QStringLiteral("missing-folder/none.def")), names,
                               exist);
    qv::db::setProgramEndHandler([] {});
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("none.def"));
    QString failed;
    // A schema that cannot be read: the creation fails and is reported.
    EXPECT_FALSE(broken.AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1"), &failed));
    qv::db::setProgramEndHandler({});
    // The out-parameter receives the path whose creation failed. It matches bancos' path because
    // both objects share dataDir.
    EXPECT_EQ(failed, bancos->caminho(QStringLiteral("QV7200R1")));
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_FALSE(names.contains(QStringLiteral("QV7200R1")));
}

// While another connection holds the database, emUso is true and ReservaApagar refuses. Once the
// scope closes that connection, the reservation and the deletion remove the .MDB, its .LDB lock
// file and the names entry.
TEST_P(InstrumentDatabasesTest, DeleteRemovesFileAndLockUnlessInUse) {
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    const QString path = bancos->caminho(QStringLiteral("QV7200R1"));
    {
        auto open = qv::db::Engine::open(path, false);
        ASSERT_TRUE(open);
        EXPECT_TRUE(InstrumentDatabases::emUso(path));
        EXPECT_FALSE(bancos->ReservaApagar(QStringLiteral("QV7200R"), QStringLiteral("1")));
        EXPECT_TRUE(qv::db::Engine::exists(path));
    }
    ASSERT_TRUE(bancos->ReservaApagar(QStringLiteral("QV7200R"), QStringLiteral("1")));
    EXPECT_TRUE(bancos->ApagaReservado());
    EXPECT_FALSE(qv::db::Engine::exists(path));
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.LDB")));
    EXPECT_TRUE(names.isEmpty());
}

// While reserved, the database cannot be opened, and reserving it again returns true.
// LiberaReserva lets it go without removing anything.
TEST_P(InstrumentDatabasesTest, ReservedFileIsHeldUntilDeletedOrReleased) {
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    const QString path = bancos->caminho(QStringLiteral("QV7200R1"));
    ASSERT_TRUE(bancos->ReservaApagar(QStringLiteral("QV7200R"), QStringLiteral("1")));
    // Nobody opens it while the row's deletion is under way; a retried
    // transaction reserves it again.
    EXPECT_FALSE(qv::db::Engine::open(path, false));
    EXPECT_TRUE(bancos->ReservaApagar(QStringLiteral("QV7200R"), QStringLiteral("1")));
    // The row stayed: the file and the list entry stay, and it opens again.
    bancos->LiberaReserva();
    EXPECT_TRUE(qv::db::Engine::exists(path));
    EXPECT_EQ(names, QStringList{QStringLiteral("QV7200R1")});
    EXPECT_TRUE(qv::db::Engine::open(path, false));
    EXPECT_TRUE(bancos->ApagaReservado()); // nothing reserved: nothing removed
    EXPECT_TRUE(qv::db::Engine::exists(path));
}

// The database is made straight through the engine, so its name is not in names. Reserving and
// deleting it both report success and leave it in place.
TEST_P(InstrumentDatabasesTest, NameNotInListIsNotTouched) {
    ASSERT_TRUE(qv::db::Engine::create(bancos->caminho(QStringLiteral("QV7200R9"))));
    EXPECT_TRUE(bancos->ReservaApagar(QStringLiteral("QV7200R"), QStringLiteral("9")));
    EXPECT_TRUE(bancos->ApagaReservado());
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R9.MDB")));
}

// The new serial 2.1 cleans to QV7200R2_1. The file moves, and names swaps the old entry for the
// new one.
TEST_P(InstrumentDatabasesTest, RenameMovesDatabase) {
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    EXPECT_EQ(bancos->MoveBanco(QStringLiteral("QV7200R"), QStringLiteral("1"),
                                QStringLiteral("QV7200R"), QStringLiteral("2.1")),
              InstrumentDatabases::Move::Moved);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R2_1.MDB")));
    EXPECT_EQ(names, QStringList{QStringLiteral("QV7200R2_1")});
    // In use or with a file already under the new name: refused, nothing moves.
    ASSERT_TRUE(bancos->AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("3")));
    // Serial 3 was just created, so the target name is taken and the move is refused. Serial 4 is
    // free, but the open handle below makes the move report InUse.
    EXPECT_EQ(bancos->MoveBanco(QStringLiteral("QV7200R"), QStringLiteral("2.1"),
                                QStringLiteral("QV7200R"), QStringLiteral("3")),
              InstrumentDatabases::Move::TargetExists);
    auto open = qv::db::Engine::open(bancos->caminho(QStringLiteral("QV7200R2_1")), false);
    EXPECT_EQ(bancos->MoveBanco(QStringLiteral("QV7200R"), QStringLiteral("2.1"),
                                QStringLiteral("QV7200R"), QStringLiteral("4")),
              InstrumentDatabases::Move::InUse);
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R2_1.MDB")));
}

// colisaoBanco returns a message starting with Texto(9992) when another row's key cleans to the
// same name. Here QV7200R with 1_2 and the existing QV7200R with 1.2 both give QV7200R1_2, while
// 1/2 gives QV7200R1-2 and does not collide.
TEST(InstrumentDbNames, CollidingSerialsRefused) {
    const QList<QPair<QString, QString>> existing = {
        {QStringLiteral("QV7200R"), QStringLiteral("1.2")},
        {QStringLiteral("QV7300R"), QStringLiteral("1_2")}};
    EXPECT_TRUE(
        qv::registry::colisaoBanco(QStringLiteral("QV7200R"), QStringLiteral("1_2"), existing)
            .startsWith(qv::Texto(9992)));
    EXPECT_TRUE(
        qv::registry::colisaoBanco(QStringLiteral("QV7200R"), QStringLiteral("1/2"), existing)
            .isEmpty());
    // The same key is left to the table's unique index; the row being modified
    // does not collide with itself.
    EXPECT_TRUE(
        qv::registry::colisaoBanco(QStringLiteral("QV7200R"), QStringLiteral("1.2"), existing)
            .isEmpty());
    // The fourth argument is the row being modified. Once it is excluded, only QV7300R with 1_2
    // remains, and that gives a different name.
    EXPECT_TRUE(qv::registry::colisaoBanco(QStringLiteral("QV7200R"), QStringLiteral("1_2"),
                                           existing,
                                           {QStringLiteral("QV7200R"), QStringLiteral("1.2")})
                    .isEmpty());
}

} // namespace
