// Installation rows: the shipped files parse, load into the databases created
// from the schema files, never replace what is there, and cover every model
// the program tests for.

#include "DbTestUtil.h"

#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "database/files/InstallRows.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using qv::dbfiles::InstallTable;
using qv::dbfiles::loadInstallRows;
using qv::dbfiles::parseInstallTable;

namespace {

// One parser case: the input text, whether parsing must succeed, the row count expected on
// success, and a fragment the error message must contain on failure.
struct ParseCase {
    const char* text;
    bool ok;
    int rows;
    const char* errorPart;
};

// Each case names the table "T". Only the row count is checked on success and only the error text
// on failure.
TEST(InstallRowsParse, TableOfCases) {
    const ParseCase cases[] = {
        {"A\tB\n1\t2\n3\t4\n", true, 2, ""},
        {"A\tB\r\n1\t2\r\n\r\n", true, 1, ""},   // CRLF and blank lines
        {"A\tB\n1\t\n", true, 1, ""},            // an empty last cell is a cell
        {"A\tB\n1\t2\t3\n", false, 0, "line 2"}, // too many cells
        {"A\tB\n1\t2\n4\n", false, 0, "line 3"}, // too few
        {"", false, 0, "no header"},
    };
    for (const ParseCase& c : cases) {
        InstallTable t;
        QString error;
        EXPECT_EQ(parseInstallTable(QStringLiteral("T"), QString::fromUtf8(c.text), &t, &error),
                  c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(t.rows.size(), c.rows) << c.text;
        } else {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorPart))) << qPrintable(error);
        }
    }
}

// Reads `install/<folder>/<table>.tsv` from the shipped folder and returns its data row count. A
// file that fails to open or parse is reported as a test failure, and the count it then returns is
// not relied on.
int shippedRows(const QString& folder, const QString& table) {
    QFile f(qvtest::installPath() + "/" + folder + "/" + table + ".tsv");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
    InstallTable t;
    QString error;
    EXPECT_TRUE(parseInstallTable(table, QString::fromUtf8(f.readAll()), &t, &error))
        << qPrintable(error);
    return int(t.rows.size());
}

// A shipped schema, the database file name to create from it, the install subfolder, and the
// tables that subfolder fills.
struct ShippedDb {
    const char* schema;
    const char* file;
    const char* folder;
    QStringList tables;
};

// The cases are instantiated once for each backend that `bothBackends()` yields, named by
// `backendName`.
class InstallRowsCase : public qvtest::BackendOnly {};
using InstallRows = qvtest::OnBothBackends<InstallRowsCase>;
INSTANTIATE_TEST_SUITE_P(Backends, InstallRows, qvtest::bothBackends(), qvtest::backendName);

TEST_P(InstallRows, LoadIntoFreshDatabasesOnceAndOnlyOnce) {
    qvtest::TempDir dir;
    // `COLETOR` lists no tables, so for that database both the expected total and the reported
    // `added` count are 0.
    const ShippedDb dbs[] = {
        {"TENORIX.DEF", "TENORIX.MDB", "TENORIX", {"Det~Equip", "Cmd~Equip"}},
        {"TabOcorre.DEF", "TabOcorre.MDB", "TabOcorre", {"TabOcorre"}},
        {"Ponteira.DEF", "Ponteira.MDB", "Ponteira", {"Ponteiras"}},
        {"COLETOR.DEF", "COLETOR.MDB", "COLETOR", {}},
    };
    for (const ShippedDb& d : dbs) {
        auto db = qvtest::createFromSchema(dir.file(QString::fromLatin1(d.file)),
                                           QString::fromLatin1(d.schema));
        ASSERT_TRUE(db);
        QString error;
        int added = -1;
        // Only the install root is passed; the tables loaded are the ones the checks below find
        // filled in this database. `added` receives the number of rows inserted.
        ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath(), &error, &added))
            << qPrintable(error);
        int expected = 0;
        // Each listed table must hold exactly the rows of its shipped file, and their sum must
        // equal the reported count.
        for (const QString& table : d.tables) {
            const int n = shippedRows(QString::fromLatin1(d.folder), table);
            EXPECT_GT(n, 0);
            EXPECT_EQ(db->recordCount(table), n) << qPrintable(table);
            expected += n;
        }
        EXPECT_EQ(added, expected) << d.file;
        // Loading again adds nothing: every key is there.
        ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath(), &error, &added));
        EXPECT_EQ(added, 0) << d.file;
    }
}

// Pre-inserts a row whose key (`Ref`, `Codigo`, `Protocolo`) is also shipped. The load must skip
// exactly that one row and leave the user's `Descricao` untouched.
TEST_P(InstallRows, NeverReplaceARowAlreadyThere) {
    qvtest::TempDir dir;
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("TabOcorre.MDB")),
                                       QStringLiteral("TabOcorre.DEF"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->execute(QStringLiteral("INSERT INTO TabOcorre (Ref, Codigo, Protocolo, Descricao) "
                                   "VALUES ('QV7300R', '23', 'S', 'Texto do usuário')")));
    int added = 0;
    ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath(), nullptr, &added));
    EXPECT_EQ(added, shippedRows(QStringLiteral("TabOcorre"), QStringLiteral("TabOcorre")) - 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Descricao FROM TabOcorre WHERE Ref='QV7300R' "
                                        "AND Codigo='23' AND Protocolo='S'"))
                  .toString(),
              QStringLiteral("Texto do usuário"));
}

TEST_P(InstallRows, MalformedFilesAreRefusedBeforeAnyRowIsWritten) {
    qvtest::TempDir dir;
    const QString install = dir.file(QStringLiteral("install"));
    QDir().mkpath(install + "/Ponteira");
    QFile f(install + "/Ponteira/Ponteiras.tsv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Ref\tVersao\tPonteira\tCorrente\tmulti\nQV7600R\t1.00\tP1\t20\t20\n"
            "QV7600R\t1.00\tP2\t200\t200\tx\n");
    f.close();
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("Ponteira.MDB")),
                                       QStringLiteral("Ponteira.DEF"));
    ASSERT_TRUE(db);
    QString error;
    EXPECT_FALSE(loadInstallRows(*db, install, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << qPrintable(error);
    EXPECT_EQ(db->recordCount(QStringLiteral("Ponteiras")), 0);

    // The second file has well-formed lines, but the header names a column the table lacks; the
    // error must name that column.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Ref\tVersao\tPonteira\tCorrente\tNoSuchField\nQV7600R\t1.00\tP1\t20\t20\n");
    f.close();
    EXPECT_FALSE(loadInstallRows(*db, install, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("NoSuchField"))) << qPrintable(error);
}

// Every model reference the communication code tests, with the protocols it
// speaks; each must have its catalogue row, or the windows refuse it.
struct ModelRow {
    const char* ref;
    bool native;
    bool modbus;
};

const ModelRow kModels[] = {
    {"QV3100C", true, true},    {"QV3200C", true, true},    {"QV3300C", true, true},
    {"QV7100R", true, false},   {"QV7200R", true, true},    {"QV7200R24", true, false},
    {"QV7200R30", true, false}, {"KPX720 24", true, false}, {"KPX720 30", true, false},
    {"QV7300R", true, false},   {"QV3500C", false, true},   {"QV7250R", false, true},
    {"QV7600R", false, true},   {"QV7450R", false, true},   {"QV2050T", false, true},
};

TEST_P(InstallRows, CatalogueCoversEveryModelAndItsCapabilities) {
    qvtest::TempDir dir;
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("TENORIX.MDB")),
                                       QStringLiteral("TENORIX.DEF"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath()));
    auto rs = db->openTable(QStringLiteral("Det~Equip"));
    ASSERT_TRUE(rs);
    // The `Ordem1` seek key is the reference followed by two flags: (true, false) selects the
    // native row and (false, true) selects the ModBus row.
    ASSERT_TRUE(rs->setIndex(QStringLiteral("Ordem1")));
    for (const ModelRow& m : kModels) {
        for (const bool native : {true, false}) {
            const bool expected = native ? m.native : m.modbus;
            ASSERT_TRUE(
                rs->seek(QStringLiteral("="), {QString::fromLatin1(m.ref), native, !native}));
            // A row must be found exactly when the table says that protocol is expected, and
            // missing when it is not.
            EXPECT_EQ(!rs->noMatch(), expected) << m.ref << (native ? " native" : " ModBus");
            if (rs->noMatch()) {
                continue;
            }
            // Every catalogue row found must enable record collection, have a positive `Veloc` and
            // a `Fase` of 1 or 3.
            EXPECT_TRUE(rs->value(QStringLiteral("ColetaReg")).toBool()) << m.ref;
            EXPECT_GT(rs->value(QStringLiteral("Veloc")).toInt(), 0) << m.ref;
            const int fase = rs->value(QStringLiteral("Fase")).toInt();
            EXPECT_TRUE(fase == 1 || fase == 3) << m.ref;
            if (!native) {
                // Every ModBus instrument keeps its clock in registers 22-27 and
                // exposes a record area of quantities and of occurrences.
                EXPECT_TRUE(rs->value(QStringLiteral("Relogio")).toBool()) << m.ref;
                EXPECT_GT(rs->value(QStringLiteral("Grand_QR")).toInt(), 0) << m.ref;
                EXPECT_GT(rs->value(QStringLiteral("Ocorre_QR")).toInt(), 0) << m.ref;
                // `EveSTART` must hold some text; only emptiness is checked.
                EXPECT_FALSE(rs->value(QStringLiteral("EveSTART")).toString().isEmpty());
            }
        }
    }
    // The portable ModBus analyzer whose probe ranges come from each record.
    ASSERT_TRUE(rs->seek(QStringLiteral("="), {QStringLiteral("QV7600R"), false, true}));
    EXPECT_TRUE(rs->value(QStringLiteral("Portatil")).toBool());
    // The flags the live display compares with "M".
    ASSERT_TRUE(rs->seek(QStringLiteral("="), {QStringLiteral("QV7450R"), false, true}));
    // Each of these four fields must hold exactly "M".
    for (const char* f : {"Demanda", "Consumos", "Exc_KvaR", "Falta_KvaR"}) {
        EXPECT_EQ(rs->value(QString::fromLatin1(f)).toString(), QStringLiteral("M")) << f;
    }
    EXPECT_GT(rs->value(QStringLiteral("Saidas")).toInt(), 0);
}

TEST_P(InstallRows, OccurrenceTextsFollowTheirGroups) {
    qvtest::TempDir dir;
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("TabOcorre.MDB")),
                                       QStringLiteral("TabOcorre.DEF"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath()));
    // 2 models x 10 codes, 7 x 27, 2 x 36.
    EXPECT_EQ(db->recordCount(QStringLiteral("TabOcorre")), 20 + 189 + 72);
    auto text = [&](const char* ref, const char* code, const char* prot) {
        return db
            ->scalar(
                QStringLiteral("SELECT Descricao FROM TabOcorre WHERE Ref=? AND Codigo=? "
                               "AND Protocolo=?"),
                {QString::fromLatin1(ref), QString::fromLatin1(code), QString::fromLatin1(prot)})
            .toString();
    };
    // Codes 20, 21 and 22 of this model share one description.
    for (const char* code : {"20", "21", "22"}) {
        EXPECT_EQ(text("QV7200R24", code, "S"), QStringLiteral("Seqüências das fase incorreta"));
    }
    EXPECT_EQ(text("QV3100C", "10", "S"), QStringLiteral("TC com ligação invertida"));
    EXPECT_EQ(text("QV2050T", "99", "M"), QStringLiteral("Reg teste"));
    // With no matching row, `scalar` yields a value whose string is empty; the same check shows
    // `QV7200R` has no rows of its own.
    EXPECT_TRUE(text("QV2050T", "33", "M").isEmpty());
    EXPECT_TRUE(text("QV7200R", "01", "S").isEmpty()); // no rows of its own
}

// Loads a one-entry text table with a Portuguese and a Spanish column and sets a language offset.
// The shipped occurrence row whose text id is in that table must take the Spanish text.
TEST_P(InstallRows, TextIdColumnTakesTheActiveLanguage) {
    qvtest::TempDir dir;
    const QString texts = dir.file(QStringLiteral("texts.tsv"));
    QFile tf(texts);
    ASSERT_TRUE(tf.open(QIODevice::WriteOnly));
    tf.write("# id\tPortuguese\tSpanish\n8635\tTeste\tPrueba\n");
    tf.close();
    ASSERT_TRUE(qv::loadTextTable(texts));
    qv::setLanguageOffset(30000);
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("TabOcorre.MDB")),
                                       QStringLiteral("TabOcorre.DEF"));
    const bool loaded = db && loadInstallRows(*db, qvtest::installPath());
    // Restores the offset and the shipped text table before any ASSERT can end the test, so a
    // failure does not leave the global language state changed for later tests.
    qv::setLanguageOffset(0);
    qv::loadTextTable(qv::shareFile(QStringLiteral("texts/texts.tsv")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Descricao FROM TabOcorre WHERE Ref='QV3100C' "
                                        "AND Codigo='01'"))
                  .toString(),
              QStringLiteral("Prueba"));
    // An id the table lacks keeps the shipped Portuguese text.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Descricao FROM TabOcorre WHERE Ref='QV3100C' "
                                        "AND Codigo='02'"))
                  .toString(),
              QStringLiteral("Tensão da rede acima do limite para alarme"));
}

// `Versao` is bound as the string "4.00", so the filter compares it as text. The `multi` values of
// the `QV7600R` rows must come out in this exact ascending order of nine ranges.
TEST_P(InstallRows, ProbeTableGivesRangesInCodeOrder) {
    // The probe code read from an instrument indexes the rows of its model in
    // the order the windows query them: by probe name, then current.
    qvtest::TempDir dir;
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("Ponteira.MDB")),
                                       QStringLiteral("Ponteira.DEF"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(loadInstallRows(*db, qvtest::installPath()));
    auto rs = db->openReadOnly(QStringLiteral("SELECT * FROM Ponteiras WHERE Ref=? AND Versao<=? "
                                              "ORDER BY Ponteira ASC, Corrente ASC"),
                               {QStringLiteral("QV7600R"), QStringLiteral("4.00")});
    ASSERT_TRUE(rs);
    QList<int> ranges;
    for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
        ranges.append(rs->value(QStringLiteral("multi")).toInt());
    }
    EXPECT_EQ(ranges, (QList<int>{20, 200, 400, 600, 1000, 1500, 2000, 3000, 6000}));
}

} // namespace
