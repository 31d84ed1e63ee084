// Adapting a file by adding fields to a copy of it must give the very database
// that rebuilding every table gives; any other change is rebuilt.

#include "EngineTestSupport.h"
#include "core/Paths.h"
#include "database/engine/EngineError.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace qv::db;
using qvtest::TempDir;

namespace {

// The starting schema in the DEF language, which each Change edits as text. It has six tables
// covering text, date, double, integer, long, counter and memo fields. It also has ascending,
// descending, primary and composite indexes, a relation from Clientes to Coletas, and one query.
const char* const kBase = R"({
TABELA Medidas
{
CAMPO Cliente {TEXTO 3} - @!
CAMPO Data {DATA}
CAMPO Valor {DUPLA}
CAMPO TP {INTEIRO}
CAMPO Nota {TEXTO 20}
INDICE Ordem1 {+Cliente;+Data}
INDICE Ordem2 {-Data}
}
TABELA Clientes
{
CAMPO Codigo {TEXTO 3}
CAMPO Nome {TEXTO 30}
INDICE Chave {Codigo PRIMARIO}
}
TABELA Coletas
{
CAMPO Cliente {TEXTO 3}
CAMPO Inicio {DATA}
}
TABELA Eventos
{
CAMPO Id {CONTADOR}
CAMPO Texto {MEMO}
}
TABELA Controle
{
CAMPO Versao {TEXTO 20}
}
TABELA Velha
{
CAMPO x {LONGO}
}
RELACAO ClienteColetas
{
BASE Clientes
ESTRANGEIRA Coletas
CAMPO Codigo / Cliente
}
QUERY PorCliente
{
SELECT * FROM Medidas WHERE Cliente = 'A'
}
}
)";

// One textual replacement of from by to in the schema; a null from marks an unused slot.
struct Edit {
    const char* from;
    const char* to;
};

// A named schema change, the adapt method it must lead to, and up to three edits. Slots left out
// of the initializer are value-initialized, so their from is null.
struct Change {
    const char* name;
    AdaptMethod expected;
    Edit edits[3];
};

// The first seven changes only add fields at a table's end or touch indexes, tables and queries,
// and must adapt in place. The rest must be rebuilt: moved, retyped or removed fields, a counter,
// a changed description, a shortened text, a new relation, and an index on a related table.
const Change kChanges[] = {
    {"a number after the last field",
     AdaptMethod::InPlace,
     {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Extra {LONGO}\n"}}},
    {"text, date, yes/no and memo fields after the last one",
     AdaptMethod::InPlace,
     {{"CAMPO Nota {TEXTO 20}\n",
       "CAMPO Nota {TEXTO 20}\nCAMPO Obs {TEXTO 8} - observação\nCAMPO Quando {DATA}\n"
       "CAMPO Ok {LOGICO}\nCAMPO Longo {MEMO}\n"}}},
    {"a field and an index on it",
     AdaptMethod::InPlace,
     {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Extra {LONGO}\n"},
      {"INDICE Ordem2 {-Data}\n", "INDICE Ordem2 {-Data}\nINDICE Ordem3 {+Extra;-Cliente}\n"}}},
    {"an index changed and one removed",
     AdaptMethod::InPlace,
     {{"INDICE Ordem1 {+Cliente;+Data}\n", ""},
      {"INDICE Ordem2 {-Data}", "INDICE Ordem2 {+Data;+Cliente} UNICO"}}},
    {"a new index listed before the others",
     AdaptMethod::InPlace,
     {{"INDICE Ordem1 {+Cliente;+Data}\n",
       "INDICE Ordem0 {+TP}\nINDICE Ordem1 {+Cliente;+Data}\n"}}},
    {"fields added to a table a relation joins",
     AdaptMethod::InPlace,
     {{"CAMPO Inicio {DATA}\n", "CAMPO Inicio {DATA}\nCAMPO Obs {TEXTO 5}\nCAMPO N {INTEIRO}\n"}}},
    {"tables and queries added, removed and changed",
     AdaptMethod::InPlace,
     {{"TABELA Velha\n{\nCAMPO x {LONGO}\n}\n",
       "TABELA Nova\n{\nCAMPO y {TEXTO 4}\nCAMPO z {LONGO}\nINDICE Pz {z PRIMARIO}\n}\n"},
      {"WHERE Cliente = 'A'", "WHERE Cliente = 'B'"},
      {"QUERY PorCliente", "QUERY Todas\n{\nSELECT * FROM Coletas\n}\nQUERY PorCliente"}}},
    {"a field placed before the last one",
     AdaptMethod::Rebuilt,
     {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Extra {LONGO}\nCAMPO Nota {TEXTO 20}\n"}}},
    {"a field type changed",
     AdaptMethod::Rebuilt,
     {{"CAMPO Valor {DUPLA}", "CAMPO Valor {TEXTO 10}"}}},
    {"a field removed", AdaptMethod::Rebuilt, {{"CAMPO Nota {TEXTO 20}\n", ""}}},
    {"a counter after the last field",
     AdaptMethod::Rebuilt,
     {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Seq {CONTADOR}\n"}}},
    {"a description changed and a field added",
     AdaptMethod::Rebuilt,
     {{"CAMPO Cliente {TEXTO 3} - @!", "CAMPO Cliente {TEXTO 3} - >LL"},
      {"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Extra {LONGO}\n"}}},
    {"a field added and a text made shorter in another table",
     AdaptMethod::Rebuilt,
     {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Extra {LONGO}\n"},
      {"CAMPO Nome {TEXTO 30}", "CAMPO Nome {TEXTO 4}"}}},
    {"a relation added",
     AdaptMethod::Rebuilt,
     {{"QUERY PorCliente",
       "RELACAO ClienteMedidas\n{\nBASE Clientes\nESTRANGEIRA Medidas\nCAMPO Codigo / "
       "Cliente\n}\nQUERY PorCliente"}}},
    {"an index added to a table a relation indexes",
     AdaptMethod::Rebuilt,
     {{"CAMPO Inicio {DATA}\n", "CAMPO Inicio {DATA}\nINDICE PorInicio {+Inicio}\n"}}},
};

// Applies each edit in order with replace, which changes every occurrence. The EXPECT fails if an
// edit's text is not found, so a stale edit cannot silently leave the base schema unchanged.
QString schemaText(const Change& c) {
    QString text = QString::fromUtf8(kBase);
    for (const Edit& e : c.edits) {
        if (e.from != nullptr) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(e.from))) << e.from;
            text.replace(QString::fromUtf8(e.from), QString::fromUtf8(e.to));
        }
    }
    return text;
}

// Everything a database holds, as text: its SQLite objects (SQL without
// blanks), every table's columns and rows in stored order, the catalogue in
// the order the engine lists it, every index's columns. The password's salt
// and hash are left out: each new file gets its own salt.
QStringList dump(const QString& path) {
    sqlite3* h = nullptr;
    QStringList out;
    // Opened read-only so dumping never changes the file compared. A failed open yields one line
    // that cannot match a real dump.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(h);
        return {QStringLiteral("cannot open")};
    }
    // Runs one query and renders each row as type:text| per column, using SQLite's type code so
    // NULL, numbers and text stay distinct. A text column holding Ana gives "3:Ana|", and a NULL
    // gives "5:|".
    auto rows = [&](const QString& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            // A query that cannot be prepared adds an error line to the dump, so the comparison
            // shows it.
            out << QStringLiteral("error: ") + sql;
            sqlite3_finalize(st);
            return QStringList{};
        }
        QStringList list;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                row += QString::number(sqlite3_column_type(st, c)) + u':' +
                       QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                         sqlite3_column_bytes(st, c)) +
                       u'|';
            }
            list << row;
        }
        sqlite3_finalize(st);
        return list;
    };
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList objects =
        rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    // Blanks are removed from the stored SQL and the list is sorted, so statement layout and
    // creation order do not count.
    for (QString& o : objects) {
        o.remove(blanks);
    }
    objects.sort();
    out << objects;
    const QStringList tables = rows(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY "
        "name"));
    for (QString t : tables) {
        // Each name row looks like "3:Medidas|"; mid(2, size - 3) drops the "3:" prefix and the
        // trailing bar, leaving the name.
        t = t.mid(2, t.size() - 3);
        out << QStringLiteral("table ") + t;
        out << rows(QStringLiteral("SELECT * FROM pragma_table_info('%1')").arg(t));
        // User tables compare in stored order. Catalogue tables are sorted by their own columns,
        // and MSysInfo also drops its salt and hash rows.
        QString order = QStringLiteral("ORDER BY rowid");
        QString where;
        if (t == QLatin1String("MSysInfo")) {
            where = QStringLiteral("WHERE Name NOT IN ('PasswordSalt','PasswordHash')");
            order = QStringLiteral("ORDER BY Name");
        } else if (t == QLatin1String("MSysIndexes")) {
            order = QStringLiteral("ORDER BY TableName, rowid");
        } else if (t == QLatin1String("MSysFields")) {
            order = QStringLiteral("ORDER BY TableName, OrdinalPosition");
        } else if (t.startsWith(QLatin1String("MSys"))) {
            order = QStringLiteral("ORDER BY 1, 2");
        }
        out << rows(QStringLiteral("SELECT * FROM \"%1\" %2 %3").arg(t, where, order));
    }
    const QStringList indexes =
        rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"));
    for (QString i : indexes) {
        i = i.mid(2, i.size() - 3);
        out << QStringLiteral("index ") + i;
        out << rows(QStringLiteral("SELECT * FROM pragma_index_xinfo('%1')").arg(i));
    }
    sqlite3_close_v2(h);
    return out;
}

// "" when both dumps are equal, else where they first differ.
std::string firstDifference(const QStringList& a, const QStringList& b) {
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        // value(i) gives an empty text past the end, so the size checks are what catch a dump that
        // is only longer by empty rows.
        if (a.value(i) != b.value(i) || i >= a.size() || i >= b.size()) {
            return QStringLiteral("line %1:\n  %2\n  %3")
                .arg(i)
                .arg(a.value(i, QStringLiteral("(none)")), b.value(i, QStringLiteral("(none)")))
                .toStdString();
        }
    }
    return {};
}

class AdaptInPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A short busy timeout makes a locked file fail fast instead of stalling the tests.
        Engine::setBusyTimeoutMs(20);
        base = dir.file(QStringLiteral("BASE.MDB"));
        const QString def = write(QStringLiteral("base.DEF"), QString::fromUtf8(kBase));
        ASSERT_TRUE(CriaBanco(base, def));
        auto d = Engine::open(base, true);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->beginTrans());
        // Adds 300 measurement rows with NULLs in a fixed pattern: Cliente every 7th row, TP every
        // 5th, Nota every 3rd. Dates are ten minutes apart and Valor starts at -40 in steps of
        // 1.25, so the copy must keep NULLs, doubles and dates exactly.
        for (int i = 0; i < 300; ++i) {
            const QVariant cliente =
                i % 7 == 0 ? QVariant() : QVariant(QString(QChar(u'A' + i % 3)));
            const QVariant tp = i % 5 == 0 ? QVariant() : QVariant(i % 4);
            const QVariant nota = i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("n%1").arg(i));
            ASSERT_TRUE(d->execute(
                QStringLiteral("INSERT INTO Medidas(Cliente,Data,Valor,TP,Nota) VALUES(?,?,?,?,?)"),
                {cliente, QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i * 600LL),
                 i * 1.25 - 40, tp, nota}));
        }
        // Gaps in the stored order, as deletions leave them.
        ASSERT_TRUE(d->execute(QStringLiteral("DELETE FROM Medidas WHERE rowid % 11 = 3")));
        // Each other table gets a few rows, some with NULLs, so data outside Medidas is compared
        // too.
        ASSERT_TRUE(d->execute(QStringLiteral(
            "INSERT INTO Clientes(Codigo,Nome) VALUES('A','Ana'),('B','Bia'),('C',NULL)")));
        ASSERT_TRUE(
            d->execute(QStringLiteral("INSERT INTO Coletas(Cliente,Inicio) VALUES"
                                      "('A','2024-01-01 00:00:00'),('B',NULL),('A',NULL)")));
        ASSERT_TRUE(
            d->execute(QStringLiteral("INSERT INTO Eventos(Texto) VALUES('um'),(NULL),('três')")));
        ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Controle(Versao) VALUES('1.1.9')")));
        ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Velha(x) VALUES(1),(2)")));
        ASSERT_TRUE(d->commitTrans());
    }

    QString write(const QString& name, const QString& text) {
        const QString p = dir.file(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return p;
    }

    // Replaces any earlier copy, so each change starts from the same untouched base file.
    QString copyOfBase(const QString& name) {
        const QString p = dir.file(name);
        QFile::remove(p);
        EXPECT_TRUE(QFile::copy(base, p));
        return p;
    }

    TempDir dir;
    QString base;
};

// Each change is applied twice to fresh copies of the base. Once with the in-place way allowed,
// where it must pick the expected method, and once forcing the rebuild; the two results must dump
// identically.
TEST_F(AdaptInPlaceTest, AddingFieldsInPlaceGivesTheSameDatabaseAsRebuilding) {
    int n = 0;
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        // Files are numbered per change so no run reuses another's schema or database.
        const QString def = write(QStringLiteral("v%1.DEF").arg(++n), schemaText(c));
        const QString fast = copyOfBase(QStringLiteral("FAST%1.MDB").arg(n));
        const QString rebuilt = copyOfBase(QStringLiteral("FULL%1.MDB").arg(n));
        AdaptMethod used = AdaptMethod::None;
        ASSERT_TRUE(AdaptaEstrutura(fast, def, false, true, &used)) << lastError().number;
        EXPECT_EQ(used, c.expected);
        // With the fourth argument false the rebuild is used, which the reported method confirms.
        ASSERT_TRUE(AdaptaEstrutura(rebuilt, def, false, false, &used)) << lastError().number;
        EXPECT_EQ(used, AdaptMethod::Rebuilt);

        const QStringList a = dump(fast);
        const QStringList b = dump(rebuilt);
        // More than 300 lines shows the dump really read the data rows, not only the catalogue.
        EXPECT_GT(a.size(), 300);
        EXPECT_EQ(firstDifference(a, b), "");
        // The file as it was before the change is kept beside it as ANT, and must dump like the
        // untouched base even after an in-place adapt.
        EXPECT_EQ(firstDifference(dump(siblingPath(fast, QStringLiteral("ANT"))), dump(base)), "")
            << "ANT keeps the file as it was";
        EXPECT_FALSE(QFile::exists(siblingPath(fast, QStringLiteral("NEW"))));

        // Both open with the database password only.
        EXPECT_TRUE(Engine::open(fast, false));
        EXPECT_FALSE(Engine::open(fast, false, false, QStringLiteral("outra")));
        EXPECT_EQ(lastError().number, err::BadPassword);
    }
}

TEST_F(AdaptInPlaceTest, AddedFieldsAreEmptyInOldRowsAndDefaultInNewOnes) {
    // kChanges[1] adds to Medidas a text of size 8 described as observação, plus a date, a yes/no
    // and a memo field.
    const QString def = write(QStringLiteral("v.DEF"), schemaText(kChanges[1]));
    AdaptMethod used = AdaptMethod::None;
    ASSERT_TRUE(AdaptaEstrutura(base, def, false, true, &used));
    ASSERT_EQ(used, AdaptMethod::InPlace);
    auto d = Engine::open(base, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT count(*) FROM Medidas WHERE Obs IS NULL AND "
                                       "Quando IS NULL AND Ok IS NULL AND Longo IS NULL"))
                  .toInt(),
              d->recordCount(QStringLiteral("Medidas")));
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT count(*) FROM Medidas WHERE TP IS NULL")).toInt(), 0)
        << "the fix-ups ran on the copy";
    // A new row gets defaults: Obs and Longo come back as empty texts and Ok as 0. Had any been
    // NULL, SQLite's concatenation would make the whole result NULL instead of "|0|".
    ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Medidas(Cliente) VALUES('Z')")));
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Obs || '|' || Ok || '|' || Longo FROM Medidas "
                                       "WHERE Cliente='Z'"))
                  .toString(),
              QStringLiteral("|0|"));
    // The size of an added text is enforced like any other.
    EXPECT_FALSE(
        d->execute(QStringLiteral("UPDATE Medidas SET Obs='123456789' WHERE Cliente='Z'")));
    // Obs was declared TEXTO 8, so the nine-character update must fail with FieldTooSmall.
    EXPECT_EQ(lastError().number, err::FieldTooSmall);
    const auto t = d->tableDef(QStringLiteral("Medidas"));
    ASSERT_TRUE(t);
    // The text after " - " in the field line becomes the field's validation text.
    EXPECT_EQ(t->field(QStringLiteral("Obs"))->validationText, QStringLiteral("observação"));
}

TEST_F(AdaptInPlaceTest, ACatalogueTheComparisonDoesNotReadIsRebuilt) {
    // A table attribute the comparison does not look at: the copy would keep
    // it, so the check against the schema sends the file the general way.
    {
        // The attribute is set in its own scope so this handle is released before adapting.
        auto d = Engine::open(base, true);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->execute(
            QStringLiteral("UPDATE MSysObjects SET Attributes=5 WHERE Name='Clientes'")));
    }
    const QString def = write(QStringLiteral("v.DEF"), schemaText(kChanges[0]));
    const QString rebuilt = copyOfBase(QStringLiteral("FULL.MDB"));
    AdaptMethod used = AdaptMethod::None;
    ASSERT_TRUE(AdaptaEstrutura(base, def, false, true, &used)) << lastError().number;
    // In-place was allowed, but the unexpected attribute sends the file to the rebuild. The
    // rebuild resets Attributes to 0, as the last check shows.
    EXPECT_EQ(used, AdaptMethod::Rebuilt);
    ASSERT_TRUE(AdaptaEstrutura(rebuilt, def, false, false, &used));
    EXPECT_EQ(firstDifference(dump(base), dump(rebuilt)), "");
    auto d = Engine::open(base, true);
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Attributes FROM MSysObjects WHERE Name='Clientes'"))
                  .toInt(),
              0);
}

TEST_F(AdaptInPlaceTest, RowsThatBreakANewUniqueIndexStillFailAndKeepTheOriginal) {
    // Adds a field together with a unique index on TP. The base rows repeat TP values, since they
    // hold only 0 to 3 and NULL.
    const Change c{"unique index the rows break",
                   AdaptMethod::None,
                   {{"CAMPO Nota {TEXTO 20}\n", "CAMPO Nota {TEXTO 20}\nCAMPO Extra {LONGO}\n"},
                    {"INDICE Ordem2 {-Data}", "INDICE Ordem2 {TP UNICO}"}}};
    const QString def = write(QStringLiteral("v.DEF"), schemaText(c));
    const QStringList before = dump(base);
    qvtest::ScriptedMessages msgs;
    // The failure shows one error message with code 3022, which the script answers.
    msgs.expect(QStringLiteral("Erro indeterminado \nCódigo :3022"));
    // used starts as Rebuilt so the check shows the call sets it to None on failure.
    AdaptMethod used = AdaptMethod::Rebuilt;
    EXPECT_FALSE(AdaptaEstrutura(base, def, false, true, &used));
    EXPECT_EQ(used, AdaptMethod::None);
    // The original is left exactly as before, and neither the NEW nor the ANT file remains.
    EXPECT_EQ(firstDifference(dump(base), before), "");
    EXPECT_FALSE(QFile::exists(siblingPath(base, QStringLiteral("NEW"))));
    EXPECT_FALSE(QFile::exists(siblingPath(base, QStringLiteral("ANT"))));
}

TEST_F(AdaptInPlaceTest, EveryShippedSchemaWithAFieldAddedToEachTableAdaptsInPlace) {
    // A new program version usually adds fields: each shipped database must
    // then take the quick way and still match the rebuild.
    for (const char* name :
         {"MOV.DEF", "TENORIX.DEF", "TabOcorre.DEF", "Ponteira.DEF", "COLETOR.DEF"}) {
        SCOPED_TRACE(name);
        const QString shipped = qv::findFileNoCase(
            qv::joinPath(qv::shareDir(), QStringLiteral("schema")), QString::fromLatin1(name));
        QFile f(shipped);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(shipped);
        const QString text = QString::fromUtf8(f.readAll());
        // "CAMPO Novo" before the closing line of every table block.
        QStringList lines = text.split(u'\n');
        bool inTable = false;
        int tables = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString t = lines.at(i).trimmed();
            if (t.startsWith(QLatin1String("TABELA "), Qt::CaseInsensitive)) {
                inTable = true;
            } else if (inTable && t.startsWith(u'}')) {
                lines.insert(i++, QStringLiteral("CAMPO Novo_%1 {TEXTO 12}").arg(++tables));
                inTable = false;
            }
        }
        ASSERT_GT(tables, 0);
        // The stem names each schema's files so the five runs do not collide in the shared
        // temporary directory.
        const QString stem = QString::fromLatin1(name).section(u'.', 0, 0);
        const QString v1 = write(stem + QStringLiteral("1.DEF"), text);
        const QString v2 = write(stem + QStringLiteral("2.DEF"), lines.join(u'\n'));
        const QString fast = dir.file(stem + QStringLiteral("_A.MDB"));
        const QString rebuilt = dir.file(stem + QStringLiteral("_B.MDB"));
        // Both copies start from the unchanged shipped schema; then one adapts in place and the
        // other is rebuilt.
        ASSERT_TRUE(CriaBanco(fast, v1));
        ASSERT_TRUE(QFile::copy(fast, rebuilt));
        AdaptMethod used = AdaptMethod::None;
        ASSERT_TRUE(AdaptaEstrutura(fast, v2, false, true, &used)) << lastError().number;
        EXPECT_EQ(used, AdaptMethod::InPlace);
        ASSERT_TRUE(AdaptaEstrutura(rebuilt, v2, false, false, &used));
        EXPECT_EQ(firstDifference(dump(fast), dump(rebuilt)), "");
    }
}

// Name of the fault point at which the forked child ends itself; null means never.
const char* g_killAt = nullptr;

// Installed as the engine's fault hook. _exit(9) ends the process at once, without destructors or
// cleanup, as a kill at that point would.
void killHook(const char* point) {
    if (g_killAt != nullptr && std::strcmp(point, g_killAt) == 0) {
        ::_exit(9);
    }
}

class AdaptInPlaceInterruptTest : public AdaptInPlaceTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(AdaptInPlaceInterruptTest, KilledProcessLosesNoRowAndTheNextStartAdapts) {
    const QString def = write(QStringLiteral("v.DEF"), schemaText(kChanges[0]));
    // Row count before the interrupted run, or -1 if the file cannot be opened.
    const qint64 rows = [&] {
        auto d = Engine::open(base, false);
        return d ? d->recordCount(QStringLiteral("Medidas")) : -1;
    }();
    // The adapt runs in a forked child so it can die midway while this process survives to inspect
    // the files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child clears the message handler and uses the hook to stop at the named point. If
        // the adapt finishes instead, the child exits 0 or 1, which fails the check for 9.
        qv::setMessages(nullptr);
        g_killAt = GetParam();
        Engine::setFaultHook(killHook);
        ::_exit(AdaptaEstrutura(base, def, false) ? 0 : 1);
    }
    // waitChild must report 9, proving the child reached the fault point rather than finishing.
    ASSERT_EQ(qvtest::waitChild(pid), 9) << "the child was stopped at " << GetParam();
    AdaptMethod used = AdaptMethod::None;
    // The next run must complete the adapt with the same row count, the new field empty in every
    // row, and no NEW or ADP files left behind.
    ASSERT_TRUE(AdaptaEstrutura(base, def, false, true, &used)) << lastError().number;
    auto d = Engine::open(base, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->recordCount(QStringLiteral("Medidas")), rows);
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT count(Extra) FROM Medidas")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(siblingPath(base, QStringLiteral("NEW"))));
    EXPECT_FALSE(QFile::exists(siblingPath(base, QStringLiteral("ADP"))));
}

// Each named point is one run, stopping the child at that step of adapting kChanges[0] in place.
INSTANTIATE_TEST_SUITE_P(Points, AdaptInPlaceInterruptTest,
                         ::testing::Values("adapt:copied", "adapt:work-ready", "adapt:moved-aside",
                                           "adapt:renamed"));

} // namespace
