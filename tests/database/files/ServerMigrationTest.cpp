// Copying a data folder's databases to the database server and back.

#include "database/files/ServerMigration.h"
#include "DbTestUtil.h"
#include "database/engine/Engine.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QFile>

#include <gtest/gtest.h>

using qv::dbfiles::ServerMigration;
using qvtest::TempDir;

namespace {

// Every row of a table of a file, in one order, read with SQLite itself.
QStringList fileRows(const QString& path, const QString& table) {
    // Opens read-only so reading cannot change the file being compared. A failed open yields the
    // single row 'cannot open', which fails any comparison with real rows.
    QStringList rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // The handle is closed even on failure, because SQLite may hand one back when opening
        // fails.
        sqlite3_close_v2(h);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_stmt* st = nullptr;
    // The table name is quoted because names such as 'Det~Equip' need quoting in SQL.
    const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\"";
    sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
    // If preparing failed, st stays null, the loop is skipped and the list comes back empty.
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            // SQL NULL is written '<null>' so it differs from an empty text; columns are then
            // joined with '|'.
            cols << (t == nullptr ? QStringLiteral("<null>") : QString::fromUtf8(t));
        }
        rows << cols.join(u'|');
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(h);
    // Sorting makes the comparison independent of the order each file returns its rows in.
    rows.sort();
    return rows;
}

// A count read on the server with libpq, beside the engine.
qint64 serverCount(const QString& schema, const char* table) {
    // Each call opens a fresh connection and closes it before returning; a failed query gives -1.
    PGconn* c = PQconnectdb(qvtest::ServerDatabase::url().toUtf8().constData());
    // Only the schema name is quoted. PostgreSQL folds the unquoted table name to lower case,
    // which is why callers pass 'medidas' and 'equip'.
    const QByteArray sql = "SELECT count(*) FROM \"" + schema.toUtf8() + "\"." + table;
    PGresult* r = PQexec(c, sql.constData());
    const qint64 n =
        PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    PQclear(r);
    PQfinish(c);
    return n;
}

class ServerMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a server address every test in this fixture is skipped.
        if (qvtest::ServerDatabase::url().isEmpty()) {
            GTEST_SKIP() << qvtest::ServerDatabase::skipReason();
        }
        // A short busy timeout keeps a locked file from stalling a test for long.
        qv::db::Engine::setBusyTimeoutMs(50);
        {
            // Both source databases live in this inner scope, so they are closed before any
            // migration opens the folder.
            auto main = qvtest::createFromSchema(folder.file(QStringLiteral("TENORIX.MDB")),
                                                 QStringLiteral("TENORIX.DEF"));
            ASSERT_TRUE(main);
            ASSERT_TRUE(
                main->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie) VALUES (?, ?)"),
                              {QStringLiteral("QV7300R"), QStringLiteral("1")}));
            auto records = qvtest::createFromSchema(folder.file(QStringLiteral("QV7300R1.MDB")),
                                                    QStringLiteral("MOV.DEF"));
            ASSERT_TRUE(records);
            // 300 measurement rows give the count the tests check on both sides.
            qvtest::addMeasurements(*records, 300);
        }
        ASSERT_TRUE(server.use(qvtest::Backend::Server));
        qv::db::Engine::setServer({}); // the migration picks the backend of each side
    }

    qvtest::ScriptedMessages messages;
    qvtest::ServerDatabase server;
    TempDir folder;
};

TEST_F(ServerMigrationTest, ToTheServerAndBackGivesIdenticalTables) {
    // With false an existing copy is not replaced. On the server each file becomes a schema named
    // by the prefix plus the file name in lower case.
    ServerMigration to(folder.path(), qvtest::ServerDatabase::url(), server.prefix());
    ASSERT_TRUE(to.toServer(false)) << qPrintable(to.failure());
    EXPECT_TRUE(to.log().contains(QStringLiteral("  Medidas: 300 rows, keys match")))
        << qPrintable(to.log().join(u'\n'));
    EXPECT_EQ(serverCount(server.prefix() + QStringLiteral("qv7300r1.mdb"), "medidas"), 300);
    EXPECT_EQ(serverCount(server.prefix() + QStringLiteral("tenorix.mdb"), "equip"), 1);

    // An empty folder receives the files back, so they can be compared with the originals row by
    // row.
    TempDir back;
    ServerMigration from(back.path(), qvtest::ServerDatabase::url(), server.prefix());
    ASSERT_TRUE(from.fromServer(false)) << qPrintable(from.failure());
    for (const auto& [file, table] :
         {std::pair{"QV7300R1.MDB", "Medidas"}, std::pair{"TENORIX.MDB", "Equip"},
          std::pair{"TENORIX.MDB", "Det~Equip"}}) {
        SCOPED_TRACE(file);
        const QString name = QString::fromLatin1(file);
        ASSERT_TRUE(QFile::exists(back.file(name))) << "the file keeps its name's case";
        const QStringList original = fileRows(folder.file(name), QString::fromLatin1(table));
        EXPECT_EQ(fileRows(back.file(name), QString::fromLatin1(table)), original);
        if (std::string(table) == "Medidas") {
            EXPECT_EQ(original.size(), 300);
        }
    }
}

TEST_F(ServerMigrationTest, AnOccupiedDestinationIsRefusedUnlessReplaced) {
    ServerMigration to(folder.path(), qvtest::ServerDatabase::url(), server.prefix());
    ASSERT_TRUE(to.toServer(false)) << qPrintable(to.failure());
    // A second copy to an occupied server is refused, and the failure text names the --replace
    // option.
    EXPECT_FALSE(to.toServer(false));
    EXPECT_TRUE(to.failure().contains(QStringLiteral("--replace"))) << qPrintable(to.failure());
    EXPECT_EQ(serverCount(server.prefix() + QStringLiteral("qv7300r1.mdb"), "medidas"), 300);

    // A folder whose files changed replaces the server's copy.
    {
        auto db = qv::db::Engine::open(folder.file(QStringLiteral("QV7300R1.MDB")), true);
        ASSERT_TRUE(db);
        // Deleting rows makes the folder differ from the server, so the replaced copy can be
        // recognised by its count.
        ASSERT_TRUE(db->execute(QStringLiteral("DELETE FROM Medidas WHERE Data >= '2024-01-02'")));
    }
    const qint64 left =
        qvtest::countRows(folder.file(QStringLiteral("QV7300R1.MDB")), QStringLiteral("Medidas"));
    ASSERT_LT(left, 300);
    ASSERT_TRUE(to.toServer(true)) << qPrintable(to.failure());
    EXPECT_EQ(serverCount(server.prefix() + QStringLiteral("qv7300r1.mdb"), "medidas"), left);

    ServerMigration from(folder.path(), qvtest::ServerDatabase::url(), server.prefix());
    // Copying back into the original folder without replace is refused, and the local file keeps
    // its rows.
    EXPECT_FALSE(from.fromServer(false)) << "the folder already holds the files";
    EXPECT_EQ(
        qvtest::countRows(folder.file(QStringLiteral("QV7300R1.MDB")), QStringLiteral("Medidas")),
        left);
}

} // namespace
