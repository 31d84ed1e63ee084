/*
 * Exercises ConsultaRegistros on an instrument database holding 30 records ten minutes apart in
 * both Medidas and CH, with one Reg~Pos row of read positions. A case opens through aberta(),
 * applies a period with aplica(), then deletes with excluiExibidos or excluiSelecionados.
 * ScriptedMessages supplies the expected questions and answers in order. It covers the proposed
 * period at opening, filtering, how a deletion resets only its own table's positions, and that a
 * blocked commit or a failing position update leaves both rows and positions as they were. The
 * last two cases run on files only.
 */
#include "consultation/ConsultaRegistros.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv::consultation;
using qv::MsgAnswer;
using qvtest::ScriptedMessages;

namespace {

// Records are dated 10:00, 10:10, …, 14:50 on this day.
const QDateTime kT0(QDate(2026, 5, 4), QTime(10, 0));

// An instrument database with records every 10 minutes from kT0 in both tables
// and read positions in every area; a file, or a schema on the test server.
class ConsultaExclusaoCase : public qvtest::BackendTest {
protected:
    qvtest::TempDir dir;
    QString path;
    std::unique_ptr<qv::db::Database> db;
    ConsultaMemoria memoria;
    int savedTimeout = 0;

    void SetUp() override {
        QV_SELECT_BACKEND();
        // A short busy timeout makes the locked-commit case give up quickly. TearDown restores the
        // old value, but only when a positive one was saved.
        savedTimeout = qv::db::Engine::busyTimeoutMs();
        qv::db::Engine::setBusyTimeoutMs(50);
        qv::setSettingsFile(dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        fill(QStringLiteral("QV7450R123"));
    }
    void TearDown() override {
        if (savedTimeout > 0) {
            qv::db::Engine::setBusyTimeoutMs(savedTimeout);
        }
    }

    // A new database of that name, filled.
    void fill(const QString& name) {
        // The previous connection is dropped before a new database file is created and opened in
        // its place.
        db.reset();
        path = dir.file(name + QStringLiteral(".MDB"));
        ASSERT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF"))));
        db = qv::db::Engine::open(path, false);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->beginTrans());
        // Medidas gets Vr = 220 + i and CH a fixed 1.5, both in one transaction.
        for (int i = 0; i < 30; ++i) {
            const QDateTime t = kT0.addSecs(600LL * i);
            ASSERT_TRUE(db->execute(
                QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr) VALUES (?,?,?,?)"),
                {QStringLiteral("A00"), t, QStringLiteral("01"), 220.0 + i}));
            ASSERT_TRUE(
                db->execute(QStringLiteral("INSERT INTO CH (Cliente, Data, CHV_TR) VALUES (?,?,?)"),
                            {QStringLiteral("A00"), t, 1.5}));
        }
        // The Grand and CH positions point past their 30 records, and the three newest dates stay
        // as given. The regPos strings in the tests start from these values.
        ASSERT_TRUE(db->execute(QStringLiteral(
            "INSERT INTO [Reg~Pos] (Grand_L, Grand_P, BGrand_L, BGrand_P, Grand_Dt, Grand_mDt, "
            "Ocorre_L, Ocorre_P, Ocorre_mDt, CH_L, CH_P, CH_Dt, CH_mDt) VALUES "
            "(30, 30, 0, 0, '2026-05-04 14:50:00', '2026-05-04 14:50:00', 2003, 2003, "
            "'2026-05-04 12:00:00', 3012, 3012, '2026-05-04 14:50:00', '2026-05-04 14:50:00')")));
        ASSERT_TRUE(db->commitTrans());
    }

    // Opens against reference QV7450R with 3 phases. Its "now" is ten days after kT0, well after
    // every record.
    ConsultaRegistros aberta(Tabela t, bool portatil = false) {
        ConsultaRegistros c(t, memoria);
        c.abre(*db, {QStringLiteral("QV7450R"), QStringLiteral("123"), {}, false},
               {QStringLiteral("QV7450R"), false, 3, portatil}, kT0.addDays(10));
        return c;
    }

    qint64 rows(const QString& table, const QString& where = QStringLiteral("1=1")) {
        return db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") +
                     where)
            .toLongLong();
    }
    // Puts the row into one text string, in the order listed. The '|' items separate groups, and
    // the replace drops the space in front of each one, so "null |3012" becomes "null|3012".
    // COALESCE is needed because || with NULL makes the whole text NULL.
    QString regPos() {
        const QStringList parts = {"Grand_L",
                                   "Grand_P",
                                   "BGrand_L",
                                   "BGrand_P",
                                   "Ocorre_L",
                                   "Ocorre_P",
                                   "COALESCE(Grand_mDt,'null')",
                                   "'|' || CH_L",
                                   "CH_P",
                                   "COALESCE(CH_mDt,'null')",
                                   "CH_Dt",
                                   "'|' || Ocorre_L",
                                   "Ocorre_P",
                                   "Grand_Dt",
                                   "COALESCE(Ocorre_mDt,'null')"};
        QString text =
            db->scalar(QStringLiteral("SELECT ") + parts.join(QStringLiteral(" || ' ' || ")) +
                       QStringLiteral(" FROM [Reg~Pos]"))
                .toString();
        return text.replace(QStringLiteral(" |"), QStringLiteral("|"));
    }
};

// Records at 10:00 .. 14:50; the period 11:00 .. 12:30 holds 10 of them.
Periodo meioDoDia() {
    // 3600 s and 9000 s after kT0 are 11:00 and 12:30. That covers records 6..15, which is 10
    // rows.
    return {kT0.addSecs(3600), kT0.addSecs(9000)};
}

using ConsultaExclusaoTest = qvtest::OnBothBackends<ConsultaExclusaoCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ConsultaExclusaoTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(ConsultaExclusaoTest, FixedInstrumentOpensOnItsNewestRecordOrNow) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    // Opening proposes midnight of the oldest record's day up to the newest record at 14:50 (600 *
    // 29 s).
    EXPECT_EQ(c.periodoProposto(),
              (Periodo{QDateTime(kT0.date(), QTime(0, 0)), kT0.addSecs(600 * 29)}));
    // The next query starts where this one started.
    ASSERT_TRUE(c.aplica({QDateTime(QDate(2026, 4, 20), QTime(7, 0)), kT0}));
    // With Grand_mDt cleared there is no newest date, so the proposal ends at "now". It starts at
    // midnight of the previous query's start date.
    ASSERT_TRUE(db->execute(QStringLiteral("UPDATE [Reg~Pos] SET Grand_mDt=NULL")));
    const QDateTime agora = kT0.addDays(10);
    ConsultaRegistros outra = aberta(Tabela::Medidas);
    EXPECT_EQ(outra.periodoProposto(),
              (Periodo{QDateTime(QDate(2026, 4, 20), QTime(0, 0)), agora}));
    EXPECT_EQ(memoria.ref, QStringLiteral("QV7450R"));
    // A portable instrument proposes an empty period.
    ConsultaRegistros portatil = aberta(Tabela::CH, true);
    // A portable instrument gets an empty period: both ends are one day after "now".
    EXPECT_EQ(portatil.periodoProposto(), (Periodo{agora.addDays(1), agora.addDays(1)}));
}

TEST_P(ConsultaExclusaoTest, FilterShowsThePeriodAndAnInvalidPeriodKeepsTheRows) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    ASSERT_TRUE(c.aplica(meioDoDia()));
    EXPECT_EQ(c.contagem(), 10);
    // The filter's SQL with its bound values returns exactly the 10 rows, starting with 11:00.
    const auto rs = db->openReadOnly(c.fonte(), c.filtro().params);
    ASSERT_TRUE(rs && !rs->isEOF());
    EXPECT_EQ(rs->value(QStringLiteral("Data")).toDateTime(), kT0.addSecs(3600));
    EXPECT_EQ(rs->recordCount(), 10);
    const Filtro antes = c.filtro();
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2755));
        // A reversed period shows its message and returns false, leaving the previous filter and
        // count in place.
        EXPECT_FALSE(c.aplica({kT0.addSecs(9000), kT0.addSecs(3600)}));
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(c.filtro(), antes);
    EXPECT_EQ(c.contagem(), 10);
    // Moving the start keeps the length of the last query.
    EXPECT_EQ(c.fimPara(kT0), kT0.addSecs(5400));
}

TEST_P(ConsultaExclusaoTest, DeletingTheShownRecordsResetsTheirTablesPositions) {
    struct Caso {
        Tabela tabela;
        const char* table;
        const char* other;
        const char* regPos;
    };
    // Positions of the table's areas go to -1 and its newest date to null;
    // every other area and date stays.
    const Caso casos[] = {
        {Tabela::Medidas, "Medidas", "CH",
         "-1 -1 0 0 -1 -1 null|3012 3012 2026-05-04 14:50:00 2026-05-04 14:50:00|-1 -1 "
         "2026-05-04 14:50:00 2026-05-04 12:00:00"},
        {Tabela::CH, "CH", "Medidas",
         "30 30 0 0 2003 2003 2026-05-04 14:50:00|-1 -1 null 2026-05-04 14:50:00|2003 2003 "
         "2026-05-04 14:50:00 2026-05-04 12:00:00"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.table);
        // Each case starts from a newly filled file, so the first case's deletion cannot affect
        // the second.
        fill(QLatin1String(k.table));
        ConsultaRegistros c = aberta(k.tabela);
        ASSERT_TRUE(c.aplica(meioDoDia()));
        ScriptedMessages msgs;
        // Two questions, both answered Yes. The second is built from two texts with the count 10
        // between them.
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes)
            .expect(qv::Texto(2675) + QStringLiteral("10") + qv::Texto(2680), MsgAnswer::Yes);
        EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Excluidos);
        EXPECT_TRUE(msgs.allShown());
        EXPECT_EQ(rows(QLatin1String(k.table)), 20);
        EXPECT_EQ(
            rows(QLatin1String(k.table),
                 QStringLiteral("Data BETWEEN '2026-05-04 11:00:00' AND '2026-05-04 12:30:00'")),
            0);
        // The other table keeps all 30 rows.
        EXPECT_EQ(rows(QLatin1String(k.other)), 30);
        EXPECT_EQ(regPos(), QLatin1String(k.regPos));
        EXPECT_EQ(c.contagem(), 0);
    }
}

TEST_P(ConsultaExclusaoTest, NothingIsDeletedWithoutAccessConsentOrRows) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    ASSERT_TRUE(c.aplica(meioDoDia()));
    const QString before = regPos();
    {
        // A wrong or cancelled access password: not even a question.
        ScriptedMessages msgs;
        // Passing false as the first argument ends in Desistiu, and no question is scripted for
        // it.
        EXPECT_EQ(c.excluiExibidos(false), ConsultaRegistros::Exclusao::Desistiu);
        EXPECT_EQ(c.excluiSelecionados({1, 2}, false), ConsultaRegistros::Exclusao::Desistiu);
    }
    {
        ScriptedMessages msgs;
        // Answering No to the second question also ends in Desistiu, and nothing is deleted.
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes).expect(qv::Texto(2675), MsgAnswer::No);
        EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Desistiu);
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 30);
    // No records fall a day later, so one message is shown and the result is NadaExibido.
    ASSERT_TRUE(c.aplica({kT0.addDays(1), kT0.addDays(2)}));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2665));
        EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::NadaExibido);
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 30);
    EXPECT_EQ(regPos(), before);
}

// Files only: a reader holds a file's commit back; the server's readers never
// block a writer.
TEST_F(ConsultaExclusaoCase, ADeletionThatCannotCommitLeavesRowsAndPositions) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    ASSERT_TRUE(c.aplica(meioDoDia()));
    const QString before = regPos();
    // Another workstation reading the file: the deletion and the reset are
    // written, but the commit stays locked beyond the retries.
    auto reader = qv::db::Engine::open(path, false);
    ASSERT_TRUE(reader && reader->beginTrans());
    ASSERT_EQ(reader->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 30);
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes)
            .expect(qv::Texto(2675), MsgAnswer::Yes)
            .expect(qv::Texto(2685));
        // The failure shows its message and returns Falhou.
        EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Falhou);
        EXPECT_TRUE(msgs.allShown());
    }
    reader->rollback();
    reader.reset();
    // No transaction may stay open after the failure, and both the rows and the positions are as
    // before.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 30);
    EXPECT_EQ(regPos(), before);
    // Once the reader has gone the same deletion goes through.
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(2670), MsgAnswer::Yes).expect(qv::Texto(2675), MsgAnswer::Yes);
    EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Excluidos);
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 20);
}

// Files only: the failing step is a SQLite trigger.
TEST_F(ConsultaExclusaoCase, APositionResetThatFailsTakesTheDeletionBack) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    ASSERT_TRUE(c.aplica(meioDoDia()));
    const QString before = regPos();
    // The records' deletion succeeds, the step after it does not.
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER travaPos BEFORE UPDATE ON [Reg~Pos] "
                                           "BEGIN SELECT RAISE(ABORT, 'locked'); END")));
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(2670), MsgAnswer::Yes)
        .expect(qv::Texto(2675), MsgAnswer::Yes)
        .expect(qv::Texto(2685));
    EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Falhou);
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 30);
    EXPECT_EQ(regPos(), before);
}

TEST_P(ConsultaExclusaoTest, ACollectionDeletedFromEitherWindowLeavesTheList) {
    for (const Tabela t : {Tabela::Medidas, Tabela::CH}) {
        SCOPED_TRACE(nomeTabela(t).toStdString());
        fill(nomeTabela(t));
        // Two collections of client "O'B" (a quote in a code is just a value).
        const Coleta primeira{QStringLiteral("O'B"), QStringLiteral("Loja 1"), kT0,
                              kT0.addSecs(3000)};
        const Coleta segunda{QStringLiteral("O'B"), QStringLiteral("Loja 2"), kT0.addSecs(3600),
                             kT0.addSecs(9000)};
        // The collections are inserted in reverse, so the ordered list below cannot come from
        // insertion order.
        for (const Coleta& k : {segunda, primeira}) {
            ASSERT_TRUE(db->execute(
                QStringLiteral(
                    "INSERT INTO Coletas (Cliente, Local, Data, Data2) VALUES (?,?,?,?)"),
                {k.cliente, k.local, k.data, k.data2}));
        }
        ConsultaRegistros c = aberta(t, true);
        // Collections come back ordered by date. The first one is listed as long as its Data and
        // Data2 are kept.
        ASSERT_EQ(c.coletas(QStringLiteral("O'B")), (QList<Coleta>{primeira, segunda}));
        // The location is padded to a fixed width, followed by dd/MM hh:mm - hh:mm of Data and
        // Data2.
        EXPECT_EQ(ConsultaRegistros::linhaColeta(segunda),
                  QStringLiteral("Loja 2         04/05 11:00 - 12:30"));
        // Choosing a collection makes its Data..Data2 the proposed period. For the second
        // collection that is 11:00..12:30, or 10 records.
        c.escolheColeta(segunda, kT0.addDays(10));
        ASSERT_TRUE(c.aplica(c.periodoProposto()));
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes).expect(qv::Texto(2675), MsgAnswer::Yes);
        EXPECT_EQ(c.excluiExibidos(true), ConsultaRegistros::Exclusao::Excluidos);
        EXPECT_EQ(c.coletas(QStringLiteral("O'B")), QList<Coleta>{primeira});
        // Both tables lose the period's records.
        EXPECT_EQ(rows(QStringLiteral("Medidas")), 20);
        EXPECT_EQ(rows(QStringLiteral("CH")), 20);
    }
}

TEST_P(ConsultaExclusaoTest, SelectedRowsAreDeletedAfterOneQuestion) {
    ConsultaRegistros c = aberta(Tabela::Medidas);
    ASSERT_TRUE(c.aplica(meioDoDia()));
    const QString before = regPos();
    // The rowids of the 11:00 and 11:10 Medidas records.
    const QList<qint64> ids = {
        db->scalar(QStringLiteral("SELECT rowid FROM Medidas WHERE Data=?"), {kT0.addSecs(3600)})
            .toLongLong(),
        db->scalar(QStringLiteral("SELECT rowid FROM Medidas WHERE Data=?"), {kT0.addSecs(4200)})
            .toLongLong()};
    ScriptedMessages msgs;
    // One question, with the count 2 placed between two texts. Deleting selected rows leaves the
    // count at 8 and the positions unchanged.
    msgs.expect(qv::Texto(2650) + QStringLiteral("2") + qv::Texto(2655), MsgAnswer::Yes);
    EXPECT_EQ(c.excluiSelecionados(ids, true), ConsultaRegistros::Exclusao::Excluidos);
    EXPECT_EQ(c.contagem(), 8);
    EXPECT_EQ(rows(QStringLiteral("Medidas")), 28);
    EXPECT_EQ(regPos(), before);
}

} // namespace
