// The shipped schema files: each creates exactly the objects it declares, and
// every table, field and index the rest of the program relies on is there.

#include "DbTestUtil.h"

#include "database/engine/Database.h"
#include "database/engine/FieldTypes.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

#include <map>

#include <gtest/gtest.h>

using qv::db::FieldDef;
using qv::db::TableDef;

namespace {

// A table as written in a schema file, read here independently of the
// program's reader: field name -> (type code, size), index name -> field list.
struct DeclaredTable {
    // Keyed by field name in lower case. The pair holds the code from typeCode() and the declared
    // size, which is 0 when the declaration gives none.
    QMap<QString, QPair<int, int>> fields;
    // Keyed by index name in lower case. The value is the field list in lower case, joined by ';'
    // with the '+' signs and the trailing key flag removed, ready to compare with
    // fieldNames().join(';').
    QMap<QString, QString> indexes;
};

// Maps a schema type word, in any case, to the code compared with FieldDef::type below. LONGO and
// CONTADOR share code 4, and an unknown word gives -1, which the caller reports through EXPECT_GT.
int typeCode(const QString& word) {
    static const QMap<QString, int> codes{{"LONGO", 4},   {"LOGICO", 1},   {"BYTE", 2},
                                          {"INTEIRO", 3}, {"CONTADOR", 4}, {"DINHEIRO", 5},
                                          {"SIMPLES", 6}, {"DUPLA", 7},    {"DATA", 8},
                                          {"TEXTO", 10},  {"IMAGEM", 11},  {"MEMO", 12}};
    return codes.value(word.toUpper(), -1);
}

// Reads the file with its own regular expressions rather than the program's reader, so a fault in
// that reader cannot hide a fault in the file. A failed open is reported with EXPECT because
// gtest's ASSERT macros cannot be used in a function returning a value; reading then goes on and
// yields an empty map.
QMap<QString, DeclaredTable> readDeclared(const QString& defPath) {
    QFile f(defPath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(defPath);
    QTextStream in(&f);
    QMap<QString, DeclaredTable> tables;
    QString current;
    static const QRegularExpression field(
        QStringLiteral(R"(^CAMPO\s+(\S+)\s*\{\s*(\w+)\s*(\d*)\s*\})"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression index(QStringLiteral(R"(^INDICE\s+(\S+)\s*\{([^}]*)\})"),
                                          QRegularExpression::CaseInsensitiveOption);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Blank lines and lines opening with an apostrophe are skipped as schema comments.
        if (line.isEmpty() || line.startsWith(u'\'')) {
            continue;
        }
        if (line.startsWith(QStringLiteral("TABELA "), Qt::CaseInsensitive)) {
            // Seven is the length of 'TABELA ' with its space. The table name keeps its written
            // case because the test compares it with TableDef::name exactly.
            current = line.mid(7).trimmed();
            // Touching the entry makes a table that declares no fields or indexes still count in
            // the table total.
            tables[current];
        } else if (const auto m = field.match(line); m.hasMatch()) {
            // Fields met before any TABELA line would fall under the table with the empty name.
            const int type = typeCode(m.captured(2));
            EXPECT_GT(type, 0) << qPrintable(line);
            // The size group may be empty: 'CAMPO Ref {TEXTO 9}' stores ref -> (10, 9), while a
            // type word with no digits stores size 0, since toInt of an empty string is 0.
            tables[current].fields[m.captured(1).toLower()] = {type, m.captured(3).toInt()};
        } else if (const auto m2 = index.match(line); m2.hasMatch()) {
            QString list = m2.captured(2);
            // Drops a trailing PRIMARIO or UNICO flag, then every '+' and space. For example
            // '{+Ref; +Serie PRIMARIO}' becomes 'Ref;Serie' and is stored as 'ref;serie'.
            // Uniqueness is not recorded here.
            list.remove(QRegularExpression(QStringLiteral(R"(\s*(PRIMARIO|UNICO)\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption));
            list.remove(u'+').remove(u' ');
            tables[current].indexes[m2.captured(1).toLower()] = list.toLower();
        }
    }
    return tables;
}

// Parameterised on a backend and a schema file name; backend() hands the first tuple element to
// the BackendOnly base.
class SchemaFileObjects
    : public qvtest::BackendOnly,
      public ::testing::WithParamInterface<std::tuple<qvtest::Backend, const char*>> {
protected:
    qvtest::Backend backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(SchemaFileObjects, CreatesExactlyTheDeclaredObjects) {
    qvtest::TempDir dir;
    const QString name = QString::fromLatin1(std::get<1>(GetParam()));
    // The declared objects come from the same file the database is built from, so both sides
    // follow any change to that file.
    const auto declared = readDeclared(qvtest::schemaPath(name));
    auto db = qvtest::createFromSchema(dir.file(QStringLiteral("X.MDB")), name);
    ASSERT_TRUE(db);

    const QList<TableDef> tables = db->tableDefs();
    QStringList names;
    for (const TableDef& t : tables) {
        names.append(t.name);
    }
    // Table counts are compared first. The failure message lists the created tables, to show which
    // one is extra or missing.
    EXPECT_EQ(tables.size(), declared.size()) << qPrintable(names.join(u','));
    for (const TableDef& t : tables) {
        // ASSERT stops at the first table the file does not declare, since the lookup below would
        // otherwise read an empty default entry.
        ASSERT_TRUE(declared.contains(t.name)) << "undeclared table " << qPrintable(t.name);
        const DeclaredTable& d = declared[t.name];
        EXPECT_EQ(t.fields.size(), d.fields.size()) << qPrintable(t.name);
        for (const FieldDef& f : t.fields) {
            // Field names are compared in lower case on both sides, as readDeclared stores them.
            ASSERT_TRUE(d.fields.contains(f.name.toLower())) << qPrintable(t.name + "." + f.name);
            const auto [type, size] = d.fields[f.name.toLower()];
            EXPECT_EQ(f.type, type) << qPrintable(t.name + "." + f.name);
            // Sizes are checked only for text fields. For any other type the declared size is
            // ignored.
            if (type == qv::db::dbText) {
                EXPECT_EQ(f.size, size) << qPrintable(t.name + "." + f.name);
            }
        }
        EXPECT_EQ(t.indexes.size(), d.indexes.size()) << qPrintable(t.name);
        for (const auto& ix : t.indexes) {
            ASSERT_TRUE(d.indexes.contains(ix.name.toLower()))
                << qPrintable(t.name + "." + ix.name);
            // Index fields are compared as an ordered ';' list, so the right fields in another
            // order still fail.
            EXPECT_EQ(ix.fieldNames().join(u';').toLower(), d.indexes[ix.name.toLower()])
                << qPrintable(t.name + "." + ix.name);
        }
    }
    // The schema files declare only tables, fields and indexes, so no relations or stored queries
    // may appear.
    EXPECT_TRUE(db->relations().isEmpty());
    EXPECT_TRUE(db->queryDefs().isEmpty());
}

// Two backends times five schema files give ten instances of the test above.
INSTANTIATE_TEST_SUITE_P(ShippedSchemas, SchemaFileObjects,
                         ::testing::Combine(qvtest::bothBackends(),
                                            ::testing::Values("TENORIX.DEF", "TabOcorre.DEF",
                                                              "Ponteira.DEF", "COLETOR.DEF",
                                                              "MOV.DEF")));

// The indexes that the windows open by name or seek on, with the fields they
// give as keys, and whether the key must be unique.
struct RequiredIndex {
    const char* schema;
    const char* table;
    const char* index;
    const char* fields; // names only, in order
    // Compared with unique or primary, so a primary index satisfies a row that asks for a unique
    // key.
    bool unique;
};

// Several rows share one schema; the tests below build each schema's database once and reuse it.
const RequiredIndex kRequiredIndexes[] = {
    {"TENORIX.DEF", "Equip", "Ordem1", "Ref;Serie", true},
    {"TENORIX.DEF", "Det~Equip", "Ordem1", "Ref;ProTenorix;ProModBus", true},
    {"TENORIX.DEF", "Cmd~Equip", "Ordem1", "Ref;Protocolo;Descricao", false},
    {"TENORIX.DEF", "TbGateway", "Ordem1", "Ref;Serie", true},
    {"TENORIX.DEF", "Clientes", "Ordem1", "Codigo", true},
    {"TENORIX.DEF", "Clientes", "Ordem2", "nome;Codigo", false},
    {"TENORIX.DEF", "TFxTensao", "Ordem1", "Sistema;Nominal", true},
    {"TabOcorre.DEF", "TabOcorre", "Ordem1", "Ref;Codigo;Protocolo", true},
    {"MOV.DEF", "Medidas", "Ordem1", "Cliente;Data;Codigo", false},
    {"MOV.DEF", "Medidas", "Ordem2", "Data;Codigo", false},
    {"MOV.DEF", "CH", "Ordem1", "Cliente;Data", false},
    {"MOV.DEF", "CH", "Ordem2", "Data", false},
    {"MOV.DEF", "Coletas", "Ordem1", "Cliente;Data;Data2", false},
    {"MOV.DEF", "med_consumos", "Ordem2", "Data;Codigo", false},
};

class SchemaFilesCase : public qvtest::BackendOnly {};
using SchemaFiles = qvtest::OnBothBackends<SchemaFilesCase>;
INSTANTIATE_TEST_SUITE_P(Backends, SchemaFiles, qvtest::bothBackends(), qvtest::backendName);

TEST_P(SchemaFiles, HaveTheIndexesOtherWindowsOpen) {
    qvtest::TempDir dir;
    // One database per schema file, created on first use and reused by later rows. Each file is
    // the schema name with '.MDB' appended, e.g. 'MOV.DEF.MDB'.
    std::map<QString, qv::dbfiles::DbHandle> dbs;
    for (const RequiredIndex& r : kRequiredIndexes) {
        const QString schema = QString::fromLatin1(r.schema);
        if (dbs.count(schema) == 0) {
            dbs[schema] = qvtest::createFromSchema(dir.file(schema + ".MDB"), schema);
        }
        // Checked on every row, so a failed creation also stops the test when the handle comes
        // back from the map.
        ASSERT_TRUE(dbs[schema]);
        const auto t = dbs[schema]->tableDef(QString::fromUtf8(r.table));
        ASSERT_TRUE(t) << r.table;
        // A null pointer means the table has no index of that name.
        const auto* ix = t->index(QString::fromLatin1(r.index));
        ASSERT_NE(ix, nullptr) << r.table << "." << r.index;
        EXPECT_EQ(ix->fieldNames().join(u';').toLower(), QString::fromLatin1(r.fields).toLower())
            << r.table << "." << r.index;
        // A row with unique false fails if the index is either unique or primary.
        EXPECT_EQ(ix->unique || ix->primary, r.unique) << r.table << "." << r.index;
    }
}

// Fields written by SQL statements and recordsets elsewhere, which would fail
// at run time if a name were misspelt here.
struct RequiredFields {
    const char* schema;
    const char* table;
    const char* fields;
};

// Rows with an empty field list only check that the table exists.
const RequiredFields kRequiredFields[] = {
    {"TENORIX.DEF", "Equip",
     "Ref Serie Localizacao Protocolo ender Meio Taxa IP Porta Fone Programa Intervalo Integra "
     "dem_pt dem_fpt InitCH VESTAT VFases vSel VSELDEM X3 Ligacao"},
    {"TENORIX.DEF", "Det~Equip",
     "Ref ProTenorix ProModBus Veloc Portatil ColetaReg Relogio Fase Saidas AlarmesP Demanda "
     "Consumos Exc_KvaR Falta_KvaR CH_T_R CH_C_R CH_T_RO CH_C_RO CH_T_M CH_C_M CH_T_MO CH_C_MO "
     "Grand_EI Grand_QR Ocorre_EI Ocorre_QR CH_EI CH_QR EveSTART EveEND EveFalta EveRetorno "
     "Ocorre_FMT"},
    {"TENORIX.DEF", "Cmd~Equip", "Ref Protocolo Descricao CS ender"},
    {"TENORIX.DEF", "TbGateway", "Ref Serie IP1 IP2 IP3 IP4 Porta IPEX1 IPEX2 IPEX3 IPEX4 PortaEX"},
    {"TENORIX.DEF", "cnf~emp", "Empresa endereco Cidade UF CEP Fone CNPJ Insc_Est"},
    {"TENORIX.DEF", "TFxTensao",
     "Sistema Nominal Precar1 Precar2 Precar3 Precar4 Crit1 Crit2 Crit3 Crit4 DRPm DRCm"},
    {"TENORIX.DEF", "R2~Med2", ""},
    {"TENORIX.DEF", "Rel~Falta", ""},
    {"TENORIX.DEF", "Rel~Estat2", ""},
    {"TENORIX.DEF", "Rel~Res", ""},
    {"TENORIX.DEF", "Rel~Res2", ""},
    {"Ponteira.DEF", "Ponteiras", "Ref Versao Ponteira Corrente multi"},
    {"MOV.DEF", "Coletas", "Cliente Local Data Data2 Ligacao"},
    {"MOV.DEF", "Medidas",
     "Cliente Data Codigo Freq Vr vS Vt Cr CS ct FPr FPs FPt Modo TN TP Ligacao"},
    {"MOV.DEF", "med_consumos",
     "Cliente Codigo Data Consumo_at Consumo_atp Consumo_reat Consumo_reatp FPt Ligacao Modo TN "
     "Tp TC"},
    {"MOV.DEF", "Reg~Pos",
     "Grand_L Grand_P BGrand_L BGrand_P Grand_Dt Grand_Dtp Grand_mDt Ocorre_L Ocorre_P Ocorre_Dt "
     "Ocorre_Dtp Ocorre_mDt CH_L CH_P CH_Dt CH_Dtp CH_mDt"},
    {"MOV.DEF", "Controle", "Versao"},
};

TEST_P(SchemaFiles, HaveTheFieldsOtherPartsWrite) {
    qvtest::TempDir dir;
    std::map<QString, qv::dbfiles::DbHandle> dbs;
    for (const RequiredFields& r : kRequiredFields) {
        const QString schema = QString::fromLatin1(r.schema);
        if (dbs.count(schema) == 0) {
            dbs[schema] = qvtest::createFromSchema(dir.file(schema + ".MDB"), schema);
        }
        ASSERT_TRUE(dbs[schema]);
        const auto t = dbs[schema]->tableDef(QString::fromUtf8(r.table));
        ASSERT_TRUE(t) << r.table;
        // Empty parts are skipped, so an empty string adds no checks beyond the table lookup
        // above.
        for (const QString& f : QString::fromLatin1(r.fields).split(u' ', Qt::SkipEmptyParts)) {
            EXPECT_NE(t->field(f), nullptr) << r.table << "." << qPrintable(f);
        }
    }
}

TEST_P(SchemaFiles, HarmonicTableHasEveryOddOrderOfEveryPhase) {
    qvtest::TempDir dir;
    auto db =
        qvtest::createFromSchema(dir.file(QStringLiteral("I.MDB")), QStringLiteral("MOV.DEF"));
    ASSERT_TRUE(db);
    const auto ch = db->tableDef(QStringLiteral("CH"));
    ASSERT_TRUE(ch);
    int orders = 0;
    // Two kinds times three phases times the 25 odd orders from 1 to 49 give 150 fields. One 'T'
    // field per kind and phase adds 6 more.
    for (const char* kind : {"CHV_", "CHC_"}) {
        for (const char* phase : {"R", "S", "T"}) {
            EXPECT_NE(ch->field(QString::fromLatin1(kind) + "T" + phase), nullptr);
            for (int n = 1; n <= 49; n += 2) {
                const QString name = QString::fromLatin1(kind) + QString::number(n) + phase;
                EXPECT_NE(ch->field(name), nullptr) << qPrintable(name);
                ++orders;
            }
        }
    }
    EXPECT_EQ(orders, 150);
    // Besides the 6 'T' fields and the 150 orders, exactly two other fields may exist; any extra
    // field fails here.
    EXPECT_EQ(ch->fields.size(), 2 + 6 + 150);
}

TEST_P(SchemaFiles, DateFieldsOfCollectedTablesKeepTheTimeInExports) {
    // The grid export writes the time of a date only when the field's mask
    // (its description) is at least 11 characters long.
    qvtest::TempDir dir;
    auto db =
        qvtest::createFromSchema(dir.file(QStringLiteral("I.MDB")), QStringLiteral("MOV.DEF"));
    ASSERT_TRUE(db);
    // Each of these tables takes collected data, so each must keep the time in its Data field.
    for (const char* table : {"Medidas", "CH", "Coletas", "med_consumos"}) {
        const auto t = db->tableDef(QString::fromLatin1(table));
        ASSERT_TRUE(t);
        const FieldDef* data = t->field(QStringLiteral("Data"));
        ASSERT_NE(data, nullptr);
        // validationText is the description the export reads as the mask, so it must reach the
        // 11-character threshold.
        EXPECT_GE(data->validationText.size(), 11) << table;
    }
}

} // namespace
