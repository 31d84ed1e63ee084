// Adapting a database to a changed schema file: rows kept and converted, an
// unchanged file left alone, failures and interruptions never losing data.

#include "EngineTestSupport.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/schema/AdaptProgress.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

using namespace qv::db;
using qvtest::ScriptedMessages;
using qvtest::TempDir;

namespace {

// The starting schema. Velha appears only here, so kV2 removes it, and Fator appears only here, so
// kV2 drops it.
const char* const kV1 = R"({
TABELA Medidas
{
CAMPO Cliente {TEXTO 3}
CAMPO Data {DATA}
CAMPO Valor {TEXTO 10}
CAMPO Num {LONGO}
CAMPO Fator {SIMPLES}
CAMPO FPr {SIMPLES}
CAMPO TP {INTEIRO}
INDICE Ordem1 {+Cliente;+Data}
}
TABELA Equip
{
CAMPO Ref {TEXTO 9}
CAMPO Meio {TEXTO 1}
CAMPO Porta {INTEIRO}
}
TABELA Controle
{
CAMPO Versao {TEXTO 20}
}
TABELA Velha
{
CAMPO x {LONGO}
}
}
)";

// Valor text -> long, Num long -> text of 2, Fator removed, two fields added,
// an index added, a table added and one removed.
const char* const kV2 = R"({
TABELA Medidas
{
CAMPO Cliente {TEXTO 3}
CAMPO Data {DATA}
CAMPO Valor {LONGO}
CAMPO Num {TEXTO 2}
CAMPO FPr {SIMPLES}
CAMPO TP {INTEIRO}
CAMPO Extra {LONGO}
CAMPO Nome {TEXTO 5} - descrição nova
INDICE Ordem1 {+Cliente;+Data}
INDICE Ordem2 {+Data}
}
TABELA Equip
{
CAMPO Ref {TEXTO 9}
CAMPO Meio {TEXTO 1}
CAMPO Porta {INTEIRO}
}
TABELA Controle
{
CAMPO Versao {TEXTO 20}
}
TABELA Nova
{
CAMPO y {TEXTO 4}
}
}
)";

// An unreadable or missing file hashes to an empty array, so two missing files compare equal.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A database built from `v1`: a file, or a schema on the test server.
class SchemaAdaptCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        // The timeout applies to every test in the fixture, including the one where a second
        // connection holds the database open.
        Engine::setBusyTimeoutMs(20);
        db = dir.file(QStringLiteral("QV7300R1.MDB"));
        v1 = write(QStringLiteral("v1.DEF"), kV1);
        v2 = write(QStringLiteral("v2.DEF"), kV2);
        ASSERT_TRUE(CriaBanco(db, v1));
        auto d = Engine::open(db, true);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->beginTrans());
        // Each list gives Cliente, the Valor text, Num, and one factor that is written to both
        // Fator and FPr; row C is all nulls, so the conversion of nulls can be checked.
        const QVariantList values[] = {
            {QStringLiteral("A"), QStringLiteral("12abc"), 123, 0.5},
            {QStringLiteral("B"), QStringLiteral("abc"), 7, 1.0},
            {QStringLiteral("C"), QVariant(), QVariant(), QVariant()},
            {QStringLiteral("D"), QStringLiteral("-3.6"), -45, 0.1},
        };
        // The day increases for each row, so every row gets a different Data at 08:00.
        int day = 1;
        for (const QVariantList& v : values) {
            // TP is always inserted as NULL, so the conversion test can check that it becomes 1.
            ASSERT_TRUE(d->execute(
                QStringLiteral("INSERT INTO Medidas(Cliente,Data,Valor,Num,Fator,FPr,TP) "
                               "VALUES(?,?,?,?,?,?,NULL)"),
                {v[0], QDateTime(QDate(2024, 1, day++), QTime(8, 0)), v[1], v[2], v[3], v[3]}));
        }
        // G1 has port 0, G2 has 8080 and S1 has a null Meio; the fix-up test checks each of these.
        ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Equip(Ref,Meio,Porta) VALUES"
                                              "('G1','T',0),('G2','T',8080),('S1',NULL,0)")));
        // An old version string, so the fix-up test can check that it is replaced.
        ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Controle(Versao) VALUES('1.1.9')")));
        ASSERT_TRUE(d->commitTrans());
    }

    QString write(const QString& name, const char* text) {
        const QString p = dir.file(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return p;
    }

    // Gives the work paths beside the database, such as ANT, NEW, REF, ADP and PAK.
    QString sib(const char* ext) const { return siblingPath(db, QString::fromLatin1(ext)); }

    // What shows that the database was not changed: a file's bytes; on the
    // server every table's fields and rows.
    QByteArray fingerprint() const {
        if (!onServer()) {
            return fileHash(db);
        }
        auto d = Engine::open(db, false);
        if (!d) {
            return {};
        }
        QByteArray out;
        for (const TableDef& t : d->tableDefs()) {
            // Each table is serialized as name{field:type:size;...rows} and then hashed, so any
            // change to a field, a type, a size or a value changes the result.
            out += t.name.toUtf8() + '{';
            QStringList cols;
            for (const FieldDef& f : t.fields) {
                out += QStringLiteral("%1:%2:%3;").arg(f.name).arg(f.type).arg(f.size).toUtf8();
                cols << u'[' + f.name + u']';
            }
            // Ordering by every column makes the row order fixed, so equal data always hashes
            // equally.
            auto rs = d->openReadOnly(
                QStringLiteral("SELECT * FROM [%1] ORDER BY %2").arg(t.name, cols.join(u',')));
            // A table whose query fails adds only its definition.
            for (; rs && !rs->isEOF(); rs->moveNext()) {
                for (int i = 0; i < cols.size(); ++i) {
                    out += rs->value(i).toString().toUtf8() + '|';
                }
                out += '\n';
            }
            out += '}';
        }
        return QCryptographicHash::hash(out, QCryptographicHash::Sha256);
    }
    // A work database left beside the database (a file, or a scratch schema).
    bool leftover(const char* ext) const {
        return onServer() ? Engine::exists(sib(ext)) : QFile::exists(sib(ext));
    }

    TempDir dir;
    QString db;
    QString v1;
    QString v2;
};

using SchemaAdaptTest = qvtest::OnBothBackends<SchemaAdaptCase>;
INSTANTIATE_TEST_SUITE_P(Backends, SchemaAdaptTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(SchemaAdaptTest, UnchangedSchemaLeavesTheFileUntouched) {
    // Last-modified time exists only for a file, so it is compared only on the file backend.
    const QByteArray before = fingerprint();
    const QDateTime modified = QFileInfo(db).lastModified();
    ASSERT_TRUE(AdaptaEstrutura(db, v1, false));
    EXPECT_EQ(fingerprint(), before);
    if (!onServer()) {
        EXPECT_EQ(QFileInfo(db).lastModified(), modified);
    }
    EXPECT_FALSE(leftover("ANT"));
    EXPECT_FALSE(leftover("NEW"));
}

TEST_P(SchemaAdaptTest, ChangedFieldsKeepEveryRowWithConvertedValues) {
    const QByteArray before = fingerprint();
    ASSERT_TRUE(AdaptaEstrutura(db, v2, false)) << lastError().number;
    EXPECT_FALSE(leftover("REF"));
    if (!onServer()) {
        // On the file backend, ANT must hold the exact bytes from before the adaptation.
        EXPECT_EQ(fileHash(sib("ANT")), before) << "ANT keeps the file as it was";
    }
    EXPECT_FALSE(leftover("NEW"));

    auto d = Engine::open(db, true);
    ASSERT_TRUE(d);
    const auto t = d->tableDef(QStringLiteral("Medidas"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->field(QStringLiteral("Valor"))->type, dbLong);
    EXPECT_EQ(t->field(QStringLiteral("Num"))->type, dbText);
    EXPECT_EQ(t->field(QStringLiteral("Num"))->size, 2);
    EXPECT_EQ(t->field(QStringLiteral("Fator")), nullptr);
    // The text after " - " on the kV2 field line becomes the field's validationText.
    EXPECT_EQ(t->field(QStringLiteral("Nome"))->validationText, QStringLiteral("descrição nova"));
    EXPECT_NE(t->index(QStringLiteral("Ordem2")), nullptr);
    EXPECT_TRUE(d->tableDef(QStringLiteral("Nova")));
    EXPECT_FALSE(d->tableDef(QStringLiteral("Velha")));

    auto rs = d->openReadOnly(QStringLiteral(
        "SELECT Cliente, Valor, Num, Extra, Nome, TP, Data FROM Medidas ORDER BY Cliente"));
    ASSERT_TRUE(rs);
    // Every one of the four original rows must survive the conversion.
    ASSERT_EQ(rs->recordCount(), 4);
    // For row D, "-3.6" is expected as -4, a rounding rather than a truncation to -3, and -45 cut
    // to two characters gives "-4".
    struct Row {
        const char* cliente;
        QVariant valor;
        QVariant num;
    } rows[] = {
        {"A", 12, QStringLiteral("12")}, // "12abc" reads as 12; 123 cut to two characters
        {"B", 0, QStringLiteral("7")},   // letters read as 0
        {"C", QVariant(), QString()},    // null: stays null, empty text for a text field
        {"D", -4, QStringLiteral("-4")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cliente);
        EXPECT_EQ(rs->value(0).toString(), QLatin1String(r.cliente));
        EXPECT_EQ(rs->value(1).isNull(), r.valor.isNull());
        if (!r.valor.isNull()) {
            EXPECT_EQ(rs->value(1).toInt(), r.valor.toInt());
        }
        EXPECT_EQ(rs->value(2).toString(), r.num.toString());
        // Num is never null after conversion, even for row C, whose Num was null.
        EXPECT_FALSE(rs->value(2).isNull());
        EXPECT_TRUE(rs->value(3).isNull()) << "an added field is empty in old rows";
        EXPECT_TRUE(rs->value(4).isNull());
        EXPECT_EQ(rs->value(5).toInt(), 1) << "a null TP becomes 1";
        EXPECT_TRUE(rs->value(6).toDateTime().isValid());
        rs->moveNext();
    }
    // A new row still gets the defaults.
    ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Medidas(Cliente) VALUES('E')")));
    // Extra is null in converted rows but is 0 in a row inserted afterwards.
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Extra FROM Medidas WHERE Cliente='E'")).toInt(), 0);
}

TEST_P(SchemaAdaptTest, FixUpsKeepUserPortsAndConvertOldPowerFactors) {
    ASSERT_TRUE(AdaptaEstrutura(db, v2, false));
    auto d = Engine::open(db, true);
    ASSERT_TRUE(d);
    // G1 had port 0 and is expected to hold 502 after the fix-up.
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Porta FROM Equip WHERE Ref='G1'")).toInt(), 502);
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Porta FROM Equip WHERE Ref='G2'")).toInt(), 8080)
        << "a port the user set is kept";
    // S1's null Meio is expected to become "S".
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Meio FROM Equip WHERE Ref='S1'")).toString(),
              QStringLiteral("S"));
    // The Controle version "1.1.9" is replaced by the version the build was made from.
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Versao FROM Controle")).toString(),
              QStringLiteral("%1.%2.%3")
                  .arg(QV_VERSION_MAJOR)
                  .arg(QV_VERSION_MINOR)
                  .arg(QV_VERSION_PATCH));
    // "1.1.9" is older than "1.1.16" when read as numbers.
    const struct {
        const char* cliente;
        double expected;
    } fp[] = {{"A", -0.72}, {"B", 1.0}, {"D", -0.79}};
    for (const auto& c : fp) {
        EXPECT_NEAR(d->scalar(QStringLiteral("SELECT FPr FROM Medidas WHERE Cliente=?"),
                              {QString::fromLatin1(c.cliente)})
                        .toDouble(),
                    c.expected, 1e-6)
            << c.cliente;
    }
    // Row C inserted a null factor, so its FPr stays null and reads as empty text.
    EXPECT_TRUE(d->scalar(QStringLiteral("SELECT FPr FROM Medidas WHERE Cliente='C'"))
                    .toString()
                    .isEmpty());
}

TEST_P(SchemaAdaptTest, LockedFileIsLeftUntouched) {
    const QByteArray before = fingerprint();
    // This open connection is what locks the database while AdaptaEstrutura runs.
    auto other = Engine::open(db, false);
    ASSERT_TRUE(other);
    ScriptedMessages msgs;
    // ScriptedMessages checks that exactly this message text is shown.
    msgs.expect(QStringLiteral("Erro 75 - Arquivo bloqueado por outro processo/usuário."));
    EXPECT_FALSE(AdaptaEstrutura(db, v2, false));
    EXPECT_EQ(fingerprint(), before);
    EXPECT_FALSE(leftover("ANT"));
}

// Every display call does nothing, and cancelRequested always returns true, so the adaptation
// stops at its first check for a cancel.
class CancelAtOnce : public AdaptProgress {
public:
    void setLabel1(const QString&) override {}
    void setLabel2(const QString&) override {}
    void setOverall(int) override {}
    void setStep(int) override {}
    void setOverallVisible(bool) override {}
    void setCancelEnabled(bool) override {}
    void showWindow() override {}
    void processEvents() override {}
    bool cancelRequested() const override { return true; }
};

TEST_P(SchemaAdaptTest, CancelDuringComparisonRestoresNothingChanged) {
    const QByteArray before = fingerprint();
    // The factory is installed before the call, so the adaptation receives a CancelAtOnce as its
    // progress object.
    setAdaptProgressFactory([] { return std::make_unique<CancelAtOnce>(); });
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Operação cancelada"));
    EXPECT_FALSE(AdaptaEstrutura(db, v2, true));
    // Resets the factory so that later tests get the default progress object.
    setAdaptProgressFactory({});
    EXPECT_EQ(fingerprint(), before);
}

TEST_P(SchemaAdaptTest, DataThatViolatesANewIndexFailsAndKeepsTheOriginal) {
    {
        auto d = Engine::open(db, true);
        // A second G1 row makes the Ref values in Equip duplicate.
        ASSERT_TRUE(d->execute(QStringLiteral("INSERT INTO Equip(Ref) VALUES('G1')")));
    }
    QString def = QString::fromLatin1(kV1);
    // Adds a primary index on Ref to Equip, which the duplicate G1 rows violate.
    def.replace(QStringLiteral("CAMPO Porta {INTEIRO}\n"),
                QStringLiteral("CAMPO Porta {INTEIRO}\nINDICE Ordem1 {Ref PRIMARIO}\n"));
    const QString v3 = write(QStringLiteral("v3.DEF"), def.toLatin1().constData());
    const QByteArray before = fingerprint();
    ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Erro indeterminado \nCódigo :3022"));
    EXPECT_FALSE(AdaptaEstrutura(db, v3, false));
    EXPECT_EQ(fingerprint(), before);
    // The failed attempt must not leave its NEW work database behind.
    EXPECT_FALSE(leftover("NEW"));
}

// Set only in the forked child, so the parent process never exits from the hook.
const char* g_killAt = nullptr;

// The engine calls this hook at named points; at the point under test the child exits at once with
// status 9.
void killHook(const char* point) {
    if (g_killAt != nullptr && std::strcmp(point, g_killAt) == 0) {
        ::_exit(9);
    }
}

class AdaptInterruptTest
    : public SchemaAdaptCase,
      public ::testing::WithParamInterface<std::tuple<qvtest::Backend, const char*>> {
protected:
    // The backend comes from the first tuple element, and the kill point comes from the second.
    qvtest::Backend backend() const override { return std::get<0>(GetParam()); }
    const char* point() const { return std::get<1>(GetParam()); }
};

TEST_P(AdaptInterruptTest, KilledProcessLeavesEveryRowOnTheNextStart) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child is given no message handler before it runs.
        qv::setMessages(nullptr);
        g_killAt = point();
        Engine::setFaultHook(killHook);
        // Points named "compact..." run a compaction into PAK; every other point runs the
        // adaptation to kV2.
        const bool ok = std::strncmp(point(), "compact", 7) == 0 ? Engine::compact(db, sib("PAK"))
                                                                 : AdaptaEstrutura(db, v2, false);
        ::_exit(ok ? 0 : 1);
    }
    // Status 9 shows that the hook fired; 0 or 1 would mean the child finished without ever
    // reaching the point.
    ASSERT_EQ(qvtest::waitChild(pid), 9) << "the child was stopped at " << point();
    // The next start: the adaptation recovers and runs again.
    ASSERT_TRUE(AdaptaEstrutura(db, v2, false)) << lastError().number;
    auto d = Engine::open(db, true);
    ASSERT_TRUE(d);
    // Every row is still present, and row A still has its converted Valor of 12.
    EXPECT_EQ(d->recordCount(QStringLiteral("Medidas")), 4);
    EXPECT_EQ(d->scalar(QStringLiteral("SELECT Valor FROM Medidas WHERE Cliente='A'")).toInt(), 12);
    EXPECT_FALSE(leftover("NEW"));
    EXPECT_FALSE(leftover("ADP"));
    EXPECT_FALSE(leftover("PAK")) << "a compaction never leaves a partial PAK";
    EXPECT_FALSE(leftover("REF"));
}

// The server has no files to move aside: its adaptation stops at fewer points.
INSTANTIATE_TEST_SUITE_P(
    Points, AdaptInterruptTest,
    ::testing::Values(std::make_tuple(qvtest::Backend::File, "adapt:copied"),
                      std::make_tuple(qvtest::Backend::File, "adapt:work-ready"),
                      std::make_tuple(qvtest::Backend::File, "adapt:moved-aside"),
                      std::make_tuple(qvtest::Backend::File, "adapt:renamed"),
                      std::make_tuple(qvtest::Backend::File, "compact:written"),
                      std::make_tuple(qvtest::Backend::Server, "adapt:copied"),
                      std::make_tuple(qvtest::Backend::Server, "adapt:work-ready"),
                      std::make_tuple(qvtest::Backend::Server, "adapt:renamed")),
    [](const auto& info) {
        // Builds names such as File_adapt_work_ready from (File, "adapt:work-ready"); colons and
        // hyphens become underscores, so the result can be used as a test name.
        std::string name =
            std::string(std::get<0>(info.param) == qvtest::Backend::File ? "File_" : "Server_") +
            std::get<1>(info.param);
        for (char& c : name) {
            c = (c == ':' || c == '-') ? '_' : c;
        }
        return name;
    });

} // namespace
