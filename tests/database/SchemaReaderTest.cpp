// The schema language: what a file creates, and where a malformed file fails.

#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace qv::db;
using qvtest::ScriptedMessages;
using qvtest::TempDir;

namespace {

// Text before the first "{" line is comments and blank lines, and each TABELA, RELACAO and QUERY
// block sits in its own braces. Keywords and type names are read in either case (campo, CAMPO,
// texto). Text after " - " on a field line becomes its validation text. Nothing after the final
// "}" line is parsed.
const char* const kSample = R"('Sample schema: every kind of line
' a comment and a blank line before the opening brace

{
tabela Clientes
{
campo Codigo {TEXTO 6} - @!
CAMPO nome {texto 40}
CAMPO Ativo {LOGICO}
CAMPO Idade {BYTE}
CAMPO Pontos {INTEIRO}
CAMPO Total {LONGO}
CAMPO Num {CONTADOR}
CAMPO Saldo {DINHEIRO}
CAMPO Fator {SIMPLES}
CAMPO Preciso {DUPLA}
CAMPO Desde {DATA} - 99/99/9999
CAMPO Foto {IMAGEM}
CAMPO Obs {MEMO} - I nota interna
indice Ordem1 {+Codigo primario}
INDICE Ordem2 {+nome; -Desde UNICO}
INDICE Ordem3 {Total;  Pontos }
}
TABELA Coletas
{
CAMPO Cliente {TEXTO 6}
CAMPO Data {DATA}
INDICE Ordem1 {+Cliente;+Data}
}
RELACAO ClientesColetas
{
BASE Clientes
ESTRANGEIRA Coletas
ATRIBUTO exclui cascata + Atualiza Cascata
CAMPO Codigo / Cliente
}
QUERY Ativos
{
SELECT * FROM Clientes
WHERE Obs <> '}'
}
}
anything after the closing line is not read
)";

// A database built from a schema file: a file, or a schema on the test server.
class SchemaReaderCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        // Any wait on a busy database is kept to 20 ms, so lock conflicts in these tests fail
        // quickly.
        Engine::setBusyTimeoutMs(20);
        db = dir.file(QStringLiteral("X.MDB"));
        def = dir.file(QStringLiteral("X.DEF"));
    }
    // Truncates and writes UTF-8, so each call replaces the whole schema file; a failed ASSERT
    // here returns only from this helper.
    void writeDef(const QString& text) {
        QFile f(def);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    TempDir dir;
    QString db;
    QString def;
};

using SchemaReaderTest = qvtest::OnBothBackends<SchemaReaderCase>;
INSTANTIATE_TEST_SUITE_P(Backends, SchemaReaderTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(SchemaReaderTest, CreatesExactlyTheObjectsOfTheFile) {
    writeDef(QString::fromUtf8(kSample));
    // CriaBanco takes the database path and the schema path; it returns false both for a bad
    // schema line and for refused creation, as the tests below show.
    ASSERT_TRUE(CriaBanco(db, def));
    auto d = Engine::open(db, true);
    ASSERT_TRUE(d);
    const QList<TableDef> tables = d->tableDefs();
    ASSERT_EQ(tables.size(), 2);
    const TableDef& c = tables[0];
    EXPECT_EQ(c.name, QStringLiteral("Clientes"));
    // Thirteen is the number of CAMPO lines in the Clientes block of kSample, and ordinalPosition
    // follows their order in the file.
    ASSERT_EQ(c.fields.size(), 13);
    struct Expect {
        const char* name;
        int type;
        int size;
        int attributes;
        const char* def;
        const char* validation;
    } expected[] = {
        {"Codigo", dbText, 6, 32, "\"\"", "@!"},
        {"nome", dbText, 40, 32, "\"\"", ""},
        {"Ativo", dbBoolean, 1, 32, "False", ""},
        {"Idade", dbByte, 1, 32, "0", ""},
        {"Pontos", dbInteger, 2, 32, "0", ""},
        {"Total", dbLong, 4, 32, "0", ""},
        {"Num", dbLong, 4, 48, "0", ""},
        {"Saldo", dbCurrency, 8, 32, "0", ""},
        {"Fator", dbSingle, 4, 32, "0", ""},
        {"Preciso", dbDouble, 8, 32, "0", ""},
        {"Desde", dbDate, 8, 32, "", "99/99/9999"},
        {"Foto", dbLongBinary, 0, 34, "", ""},
        {"Obs", dbMemo, 0, 32, "\"\"", "I nota interna"},
    };
    for (int i = 0; i < 13; ++i) {
        const FieldDef& f = c.fields[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.name, QLatin1String(expected[i].name));
        EXPECT_EQ(f.type, expected[i].type);
        EXPECT_EQ(f.size, expected[i].size);
        EXPECT_EQ(f.attributes, expected[i].attributes);
        EXPECT_EQ(f.defaultValue, QLatin1String(expected[i].def));
        EXPECT_EQ(f.validationText, QLatin1String(expected[i].validation));
        EXPECT_EQ(f.ordinalPosition, i);
        // allowZeroLength is set exactly for the text types, so a maintainer adding a type must
        // keep the two in step.
        EXPECT_EQ(f.allowZeroLength, isTextType(f.type));
    }
    ASSERT_EQ(c.indexes.size(), 3);
    // "primario" makes an index both primary and unique, while "UNICO" makes it unique only.
    EXPECT_TRUE(c.indexes[0].primary);
    EXPECT_TRUE(c.indexes[0].unique);
    EXPECT_EQ(c.indexes[0].fields, QStringLiteral("+Codigo"));
    EXPECT_FALSE(c.indexes[1].primary);
    EXPECT_TRUE(c.indexes[1].unique);
    EXPECT_EQ(c.indexes[1].fields, QStringLiteral("+nome;-Desde"));
    // Field lists keep their +/- signs, and spaces around ";" are dropped: "{Total;  Pontos }" is
    // stored as "Total;Pontos".
    EXPECT_EQ(c.indexes[2].fields, QStringLiteral("Total;Pontos"));
    EXPECT_FALSE(c.indexes[2].unique);

    const QList<RelationDef> rels = d->relations();
    ASSERT_EQ(rels.size(), 1);
    // The ATRIBUTO line adds its "+"-separated flags, read case-insensitively ("exclui cascata",
    // "Atualiza Cascata").
    EXPECT_EQ(rels[0].attributes, dbRelationDeleteCascade + dbRelationUpdateCascade);
    EXPECT_EQ(rels[0].table, QStringLiteral("Clientes"));
    EXPECT_EQ(rels[0].foreignTable, QStringLiteral("Coletas"));
    ASSERT_EQ(rels[0].fields.size(), 1);
    EXPECT_EQ(rels[0].fields[0].foreignName, QStringLiteral("Cliente"));

    const QList<QueryDef> queries = d->queryDefs();
    ASSERT_EQ(queries.size(), 1);
    // Each query line is joined with a trailing space, which is where the final space comes from.
    // The line "WHERE Obs <> '}'" does not end the block, because "}" closes a block only when it
    // stands alone on its line.
    EXPECT_EQ(queries[0].sql, QStringLiteral("SELECT * FROM Clientes WHERE Obs <> '}' "));

    // The counter numbers rows; the cascade follows the relation.
    ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Clientes(Codigo) VALUES('A'),('B')")));
    // The CONTADOR field numbers rows in insertion order, so the second row, 'B', gets 2.
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Num FROM Clientes WHERE Codigo='B'")).toInt(), 2);
    // The Coletas row uses 'a' while the deleted client is 'A', so the cascade below only empties
    // Coletas if the relation matches regardless of case.
    ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Coletas(Cliente) VALUES('a')")));
    ASSERT_TRUE(d->execute(QStringLiteral("DELETE FROM Clientes WHERE Codigo='A'")));
    EXPECT_EQ(d->recordCount(QStringLiteral("Coletas")), 0);
}

TEST_P(SchemaReaderTest, SelectionCreatesOnlyTheNamedObjects) {
    writeDef(QString::fromUtf8(kSample));
    // Objects are selected by bracketed name. Only Coletas and its one index are built, and
    // neither the relation nor the query is created.
    ASSERT_TRUE(CriaBanco(db, def, true, {QStringLiteral("[Coletas]")}));
    auto d = Engine::open(db, true);
    ASSERT_TRUE(d);
    const QList<TableDef> tables = d->tableDefs();
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].name, QStringLiteral("Coletas"));
    EXPECT_EQ(tables[0].indexes.size(), 1);
    EXPECT_TRUE(d->relations().isEmpty());
    EXPECT_TRUE(d->queryDefs().isEmpty());
}

// A schema text that must fail, together with the 1-based file line the error message must name.
// Comment and blank lines are counted.
struct BadLine {
    const char* name;
    const char* text;
    int line;
};

// Combines the backend with a BadLine, so backend() is read from the tuple instead of the
// single-parameter fixture.
class MalformedSchemaTest
    : public SchemaReaderCase,
      public ::testing::WithParamInterface<std::tuple<qvtest::Backend, BadLine>> {
protected:
    qvtest::Backend backend() const override { return std::get<0>(GetParam()); }
    const BadLine& bad() const { return std::get<1>(GetParam()); }
};

TEST_P(MalformedSchemaTest, FailsWithTheNumberOfTheLine) {
    writeDef(QString::fromUtf8(bad().text));
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Erro na Linha %1 do arquivo\n%2").arg(bad().line).arg(def));
    EXPECT_FALSE(CriaBanco(db, def));
    // The failure leaves the partly built database in place for the caller, so CriaBanco is not
    // all-or-nothing.
    EXPECT_TRUE(Engine::exists(db)) << "the partly built database is left for the caller";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedSchemaTest,
    ::testing::Combine(
        qvtest::bothBackends(),
        ::testing::Values(
            BadLine{"FirstLineNotBrace", "' comment\n\nTABELA A\n", 3},
            BadLine{"UnknownType", "{\nTABELA A\n{\nCAMPO x {NUMERO}\n}\n}\n", 4},
            BadLine{"FieldWithoutBrace", "{\nTABELA A\n{\nCAMPO x TEXTO 5\n}\n}\n", 4},
            BadLine{"FieldTypeWithoutEnd", "{\nTABELA A\n{\nCAMPO x {TEXTO\n}\n}\n", 4},
            BadLine{"IndexWithoutBrace", "{\nTABELA A\n{\nCAMPO x {LONGO}\nINDICE i x\n}\n}\n", 5},
            BadLine{"UnknownLineInTable", "{\nTABELA A\n{\nCAMPO x {LONGO}\n\nCOLUNA y\n}\n}\n", 6},
            BadLine{"IndexOnMissingField", "{\nTABELA A\n{\nCAMPO x {LONGO}\nINDICE i {+y}\n}\n}\n",
                    6},
            BadLine{
                "RelationFieldWithoutSlash",
                "{\nTABELA A\n{\nCAMPO x {LONGO}\n}\nRELACAO r\n{\nBASE A\nESTRANGEIRA A\nCAMPO x "
                "x\n}\n}\n",
                10},
            BadLine{
                "RelationUnknownAttribute",
                "{\nTABELA A\n{\nCAMPO x {LONGO}\n}\nRELACAO r\n{\nATRIBUTO UNICO + TOTAL\n}\n}\n",
                8},
            BadLine{"RelationLeftListLonger",
                    "{\nTABELA A\n{\nCAMPO x {LONGO}\n}\nRELACAO r\n{\nCAMPO x;y / x\n}\n}\n", 8},
            BadLine{
                "RelationMissingTable",
                "{\nTABELA A\n{\nCAMPO x {LONGO}\n}\nRELACAO r\n{\nBASE A\nESTRANGEIRA B\nCAMPO x "
                "/ x\n}\n}\n",
                11},
            BadLine{"DuplicateTable",
                    "{\nTABELA A\n{\nCAMPO x {LONGO}\n}\nTABELA a\n{\nCAMPO x {LONGO}\n}\n}\n", 9},
            BadLine{"UnknownBlock", "{\nVISAO v\n{\n}\n}\n", 2},
            BadLine{"FileEndsInsideBlock", "{\nTABELA A\n{\nCAMPO x {LONGO}\n", 4})),
    [](const auto& info) {
        // Names each instance by case and backend, so the 14 cases on two backends give 28
        // distinct test names.
        return std::string(std::get<1>(info.param).name) +
               (std::get<0>(info.param) == qvtest::Backend::File ? "_File" : "_Server");
    });

// Without a schema file, CriaBanco shows the message, calls the program-end handler exactly once
// and creates no database.
TEST_P(SchemaReaderTest, MissingSchemaFileEndsTheProgram) {
    ScriptedMessages msgs;
    msgs.expect(
        QStringLiteral("Arquivo %1 não encontrado.\n\nA aplicação será terminada.").arg(def));
    int ended = 0;
    // The handler replaces real termination with a counter. It is cleared right after, so no later
    // test inherits it.
    setProgramEndHandler([&] { ++ended; });
    EXPECT_FALSE(CriaBanco(db, def));
    setProgramEndHandler({});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(Engine::exists(db));
}

// A plain TEST_F, so it runs once on the fixture's selected backend. CriaBanco must refuse to
// create over an existing file and leave its bytes as they were.
TEST_F(SchemaReaderCase, RefusesToCreateOverAnExistingFile) {
    writeDef(QString::fromUtf8(kSample));
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Ocorreu um erro ao criar arquivo \n%1\nErro 3204").arg(db));
    EXPECT_FALSE(CriaBanco(db, def));
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(SchemaHelpers, SeparaTextoAndLineReader) {
    QString t = QStringLiteral("a;b;c");
    // SeparaTexto returns the part before the first separator and removes that part and the
    // separator from its argument.
    EXPECT_EQ(SeparaTexto(t, QStringLiteral(";")), QStringLiteral("a"));
    EXPECT_EQ(t, QStringLiteral("b;c"));
    QString none = QStringLiteral("abc");
    // Without the separator, the whole text is returned and the argument is emptied, so a loop
    // that splits until empty always ends.
    EXPECT_EQ(SeparaTexto(none, QStringLiteral("/")), QStringLiteral("abc"));
    EXPECT_TRUE(none.isEmpty());

    QString text = QStringLiteral("  {  \n\n' x\n  TABELA  A \n");
    QTextStream in(&text);
    DefLineReader r(in);
    EXPECT_EQ(r.LeLinhaDef(), QStringLiteral("{"));
    EXPECT_EQ(r.lineNumber(), 1);
    EXPECT_EQ(r.LeLinhaDef(), QStringLiteral("TABELA  A"));
    EXPECT_EQ(r.lineNumber(), 4);
    // At the end of input the last line is returned again, so callers must test atEnd rather than
    // wait for an empty string.
    EXPECT_EQ(r.LeLinhaDef(), QStringLiteral("TABELA  A")) << "the last line at the end";
    EXPECT_TRUE(r.atEnd());
    // siblingPath swaps only the extension and keeps the folder and base name.
    EXPECT_EQ(siblingPath(QStringLiteral("/d/QV7200R1_2.MDB"), QStringLiteral("ANT")),
              QStringLiteral("/d/QV7200R1_2.ANT"));
}

// The shipped schema files are read without error and give the tables the
// other parts of the program use by name.
TEST_P(SchemaReaderTest, EveryShippedFileCreatesItsDatabase) {
    const QString schemaDir = qv::joinPath(qv::shareDir(), QStringLiteral("schema"));
    // Every *.DEF under share/schema is built into a database of the same base name in the temp
    // folder; the test is skipped when the folder has none.
    const QStringList defs = QDir(schemaDir).entryList({QStringLiteral("*.DEF")}, QDir::Files);
    if (defs.isEmpty()) {
        GTEST_SKIP() << "no schema files shipped yet";
    }
    for (const QString& name : defs) {
        SCOPED_TRACE(qPrintable(name));
        const QString path = dir.file(QFileInfo(name).completeBaseName() + QStringLiteral(".MDB"));
        ASSERT_TRUE(CriaBanco(path, qv::joinPath(schemaDir, name)));
        auto d = Engine::open(path, true);
        ASSERT_TRUE(d);
        // MOV.DEF is matched without regard to case, and its Medidas table must carry an index
        // named Ordem2.
        if (name.compare(QLatin1String("MOV.DEF"), Qt::CaseInsensitive) == 0) {
            const auto med = d->tableDef(QStringLiteral("Medidas"));
            ASSERT_TRUE(med);
            EXPECT_NE(med->index(QStringLiteral("Ordem2")), nullptr);
        }
    }
}

} // namespace
