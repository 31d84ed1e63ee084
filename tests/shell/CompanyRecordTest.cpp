/*
 * Tests reading the company record from the "cnf~emp" table into a ProgramState. SetUp creates a
 * new database in a temporary folder and adds that table with eight text fields. Each test then
 * reads through LeEmpresa or through the loader that companyLoader returns. The tests show three
 * things: an empty table gets one default row whose values replace what the state held, an
 * existing row is copied field by field without adding rows, and a missing table makes the read
 * fail.
 */
#include "shell/CompanyRecord.h"

#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, database file and empty company table, so no row
// carries over between tests.
class CompanyRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = dir.file("TENORIX.MDB");
        ASSERT_TRUE(qv::db::Engine::create(path));
        db = qv::db::Engine::open(path, false);
        ASSERT_TRUE(db);
        qv::db::TableDef t;
        t.name = "cnf~emp";
        int ordinal = 0;
        for (const char* name :
             {"Empresa", "CNPJ", "Insc_Est", "endereco", "CEP", "Cidade", "UF", "Fone"}) {
            qv::db::FieldDef f;
            f.name = name;
            f.type = qv::db::dbText;
            f.size = 60;
            f.attributes = 0;
            // Zero-length text is allowed in every field. The default row relies on this, since
            // its CNPJ reads back as an empty string.
            f.allowZeroLength = true;
            f.ordinalPosition = ordinal++;
            t.fields.append(f);
        }
        ASSERT_TRUE(db->createTable(t));
    }

    qvtest::TempDir dir;
    std::unique_ptr<qv::db::Database> db;
};

TEST_F(CompanyRecordTest, EmptyTableGetsTheDefaultRowOnce) {
    qv::ProgramState s;
    s.CNPJ = "stale";
    // The table starts empty, so this first read has to add the default row before it can copy
    // anything.
    ASSERT_TRUE(qv::LeEmpresa(*db, s));
    EXPECT_EQ(s.Empresa, qv::kDefaultCompanyName);
    EXPECT_EQ(s.CNPJ, ""); // read from the new row, not kept from before
    // The table now has a row, so a second read must not add another one, as the count of 1 below
    // shows.
    ASSERT_TRUE(qv::LeEmpresa(*db, s));
    EXPECT_EQ(db->recordCount("cnf~emp"), 1);
}

TEST_F(CompanyRecordTest, FirstRowIsReadIntoTheState) {
    ASSERT_TRUE(db->execute("INSERT INTO [cnf~emp] (Empresa, CNPJ, Insc_Est, endereco, CEP, "
                            "Cidade, UF, Fone) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                            {"Ação Ltda", "12.345.678/0001-90", "ISENTO", "Rua A, 1", "01234567",
                             "São Paulo", "SP", "(11) 5555-0000"}));
    qv::ProgramState s;
    // companyLoader binds the database and returns a callable. Calling it with a state reads the
    // first row into that state.
    const qv::CompanyLoader load = qv::companyLoader(*db);
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.Empresa, "Ação Ltda");
    EXPECT_EQ(s.CNPJ, "12.345.678/0001-90");
    EXPECT_EQ(s.Insc_Est, "ISENTO");
    EXPECT_EQ(s.endereco, "Rua A, 1");
    EXPECT_EQ(s.CEP, "01234567");
    EXPECT_EQ(s.Cidade, "São Paulo");
    EXPECT_EQ(s.UF, "SP");
    EXPECT_EQ(s.Fone, "(11) 5555-0000");
    EXPECT_EQ(db->recordCount("cnf~emp"), 1);
}

TEST_F(CompanyRecordTest, MissingTableFails) {
    // Without the table the read reports failure instead of creating anything.
    ASSERT_TRUE(db->deleteTable("cnf~emp"));
    qv::ProgramState s;
    EXPECT_FALSE(qv::LeEmpresa(*db, s));
}

} // namespace
