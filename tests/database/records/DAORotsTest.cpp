/*
 * Exercises DAORots on each backend against a fake window and rows the fixture seeds. Each test
 * adds rows, opens the DAO, then makes the calls a record screen makes: Incluir and Modificar
 * begin an edit that Gravar saves or Cancelar drops, Excluir deletes after asking a question, and
 * Mover changes rows. Checks compare the DAO's own current record, its second source and the
 * window inputs, so the three must stay on the same row. Numbered results on the fake window let a
 * test make one of its steps fail, and ScriptedMessages answers and checks the message boxes a
 * call shows.
 */
#include "RecordFixture.h"

#include "core/Texts.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "support/ScriptedMessages.h"

#include <QDateTime>

using qv::records::DAORots;
using qvtest::FakeRecordWindow;
using qvtest::ScriptedMessages;

namespace {

// Input names the fake window is built with; every win.get and win.set below addresses an input by
// one of these names.
const QStringList kInputs = {QStringLiteral("Ref"), QStringLiteral("Serie"),
                             QStringLiteral("Localizacao"), QStringLiteral("ender"),
                             QStringLiteral("Data")};

// Fixture shared by all tests: a fake window, the DAO built on it, and helpers that read the
// current row from the places the tests compare.
class DAORotsCase : public qvtest::RecordFixture {
protected:
    // Declared before dao so it is constructed first, since dao is built from a reference to it.
    FakeRecordWindow win{kInputs};
    DAORots dao{win};

    // Loads the DAO from the fixture's database and configuration; tests call addRow first so the
    // rows exist when the DAO positions itself.
    void open() { ASSERT_TRUE(dao.Inicializa(*db, config())); }
    // Field of the row the DAO itself is on.
    QString current(const char* field) { return dao.value(QString::fromUtf8(field)).toString(); }
    // The same field read from source 1, which sourceInfo reports as not a table; comparing it
    // with current shows both sources sit on the same row.
    QString listCurrent(const char* field) {
        return dao.fData(1)->value(QString::fromUtf8(field)).toString();
    }
};

using DAORotsTest = qvtest::OnBothBackends<DAORotsCase>;
// Runs each TEST_P below once for every backend bothBackends returns, naming each run with
// backendName.
INSTANTIATE_TEST_SUITE_P(Backends, DAORotsTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(DAORotsTest, InitialisesOnFirstRowWithKeysAndMasks) {
    // Rows go in out of key order. Sorted by Ref then Serie they are QV2050T/9, QV7200R/1,
    // QV7200R/2, so the last key is QV7200R/2 and the row shown first is QV2050T/9.
    addRow(QStringLiteral("QV7200R"), QStringLiteral("2"));
    addRow(QStringLiteral("QV2050T"), QStringLiteral("9"));
    addRow(QStringLiteral("QV7200R"), QStringLiteral("1"));
    open();
    EXPECT_EQ(dao.situacao(), qv::StateBrowsing);
    EXPECT_EQ(dao.keyFields(), (QStringList{QStringLiteral("Ref"), QStringLiteral("Serie")}));
    // `ValorChave` holds the key of the last row in index order.
    EXPECT_EQ(dao.ValorChave().value(0).toString(), QStringLiteral("QV7200R"));
    EXPECT_EQ(dao.ValorChave().value(1).toString(), QStringLiteral("2"));
    // Shown: the first row, in both sources, inputs filled.
    EXPECT_EQ(current("Ref"), QStringLiteral("QV2050T"));
    EXPECT_EQ(win.get(QStringLiteral("Serie")), QStringLiteral("9"));
    EXPECT_EQ(win.get(QStringLiteral("ender")), QStringLiteral("1"));
    // Masks of bound inputs come from the validation texts.
    EXPECT_TRUE(dao.vgMascara().upperCase(0));
    EXPECT_EQ(dao.vgMascara().mask(3), QStringLiteral("999"));
    // The window was last told the browsing state.
    EXPECT_EQ(win.states.last(), qv::StateBrowsing);
}

TEST_P(DAORotsTest, MovesStopAtTheEndsAndKeepSourcesTogether) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    addRow(QStringLiteral("B"), QStringLiteral("1"));
    addRow(QStringLiteral("C"), QStringLiteral("1"));
    open();
    // Mover codes as these expectations show them: 3 jumps to the last row, 2 steps forward, 1
    // steps back, 0 goes to the first; a step past either end still returns true and stays put.
    ASSERT_TRUE(dao.Mover(3));
    EXPECT_EQ(current("Ref"), QStringLiteral("C"));
    ASSERT_TRUE(dao.Mover(2)); // past the end stays on the last
    EXPECT_EQ(current("Ref"), QStringLiteral("C"));
    // Source 1 is held on the last row rather than left at end of file.
    EXPECT_FALSE(dao.fData(1)->isEOF());
    ASSERT_TRUE(dao.Mover(1));
    EXPECT_EQ(current("Ref"), QStringLiteral("B"));
    EXPECT_EQ(listCurrent("Ref"), QStringLiteral("B"));
    ASSERT_TRUE(dao.Mover(0));
    ASSERT_TRUE(dao.Mover(1)); // before the start stays on the first
    EXPECT_EQ(current("Ref"), QStringLiteral("A"));
    EXPECT_EQ(win.get(QStringLiteral("Ref")), QStringLiteral("A"));
}

TEST_P(DAORotsTest, InsertSavesRowAndFindsItInTheList) {
    addRow(QStringLiteral("B"), QStringLiteral("1"));
    open();
    ASSERT_TRUE(dao.Incluir());
    EXPECT_EQ(dao.situacao(), qv::StateInserting);
    // Starting an insert makes the fake window record 4 then 6 as executed, in that order.
    EXPECT_EQ(win.executed, (QList<int>{4, 6}));
    EXPECT_EQ(win.get(QStringLiteral("Ref")), QString()); // a new row starts empty
    win.set(QStringLiteral("Ref"), QStringLiteral("A"));
    // An apostrophe in a key value must survive the write and the reread unchanged.
    win.set(QStringLiteral("Serie"), QStringLiteral("O'1"));
    win.set(QStringLiteral("ender"), QStringLiteral("12"));
    // A date with seconds, checked below both as the stored QDateTime and as the text put back in
    // the input.
    win.set(QStringLiteral("Data"), QStringLiteral("31/12/2024 23:59:58"));
    ASSERT_TRUE(dao.Gravar());
    EXPECT_EQ(dao.situacao(), qv::StateBrowsing);
    // The seeded row plus the one just written.
    EXPECT_EQ(rows(), 2);
    // Saving records 0 and 2 as executed in the window.
    EXPECT_TRUE(win.executed.contains(0));
    EXPECT_TRUE(win.executed.contains(2));
    // Positioned on the written row in both sources; the date kept its time.
    EXPECT_EQ(current("Serie"), QStringLiteral("O'1"));
    EXPECT_EQ(listCurrent("Serie"), QStringLiteral("O'1"));
    EXPECT_EQ(dao.value(QStringLiteral("Data")).toDateTime(),
              QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(win.get(QStringLiteral("Data")), QStringLiteral("31/12/2024 23:59:58"));
}

TEST_P(DAORotsTest, EmptyDateSavesNull) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    ASSERT_TRUE(dao.Incluir());
    win.set(QStringLiteral("Ref"), QStringLiteral("Z"));
    win.set(QStringLiteral("Serie"), QStringLiteral("1"));
    // An empty date input is written as NULL; the query below gets 1 from IS NULL.
    win.set(QStringLiteral("Data"), QString());
    ASSERT_TRUE(dao.Gravar());
    const QVariant d = db->scalar(QStringLiteral("SELECT Data IS NULL FROM Cad WHERE Ref='Z'"));
    EXPECT_EQ(d.toInt(), 1);
}

TEST_P(DAORotsTest, DuplicateKeyIsRefusedAndTypedValuesKept) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    ASSERT_TRUE(dao.Incluir());
    // A/1 repeats the seeded key.
    win.set(QStringLiteral("Ref"), QStringLiteral("A"));
    win.set(QStringLiteral("Serie"), QStringLiteral("1"));
    win.set(QStringLiteral("Localizacao"), QStringLiteral("typed"));
    {
        // Expected messages cover only the calls inside these braces, so allShown checks just this
        // save.
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6870));
        EXPECT_FALSE(dao.Gravar());
        EXPECT_TRUE(msgs.allShown());
    }
    // The refused insert writes nothing and stays in inserting mode with the typed text still in
    // the input, so the key can be corrected.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(dao.situacao(), qv::StateInserting);
    EXPECT_EQ(win.get(QStringLiteral("Localizacao")), QStringLiteral("typed"));
    // Correcting the key and saving again works.
    win.set(QStringLiteral("Serie"), QStringLiteral("2"));
    // With key A/2 the insert no longer clashes and goes through.
    ASSERT_TRUE(dao.Gravar());
    EXPECT_EQ(rows(), 2);
}

TEST_P(DAORotsTest, ValidationMessageFocusesNamedInputOnlyWhenEnabled) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    ASSERT_TRUE(dao.Modificar());
    // A non-empty result in slot 0 makes the save fail and is shown as the message; ctrlError 3
    // names the input to focus.
    win.results[0] = QStringLiteral("bad address");
    win.ctrlError = 3;
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("bad address"));
        EXPECT_FALSE(dao.Gravar());
    }
    EXPECT_EQ(win.focusedInput, 3);
    EXPECT_EQ(dao.situacao(), qv::StateModifying);
    // Reset so any new focus would show; with input 3 disabled the same failure leaves focus
    // alone.
    win.focusedInput = -1;
    win.enabled[3] = false;
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("bad address"));
        EXPECT_FALSE(dao.Gravar());
    }
    EXPECT_EQ(win.focusedInput, -1);
}

TEST_P(DAORotsTest, ChangeFromSecondConnectionRefusesSaveAndDelete) {
    addRow(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("first"));
    open();
    // A second connection on the same file changes the row after the DAO has read it.
    auto other = qv::db::Engine::open(path, false);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Cad SET Localizacao='other' WHERE Ref='A'")));

    ASSERT_TRUE(dao.Modificar());
    win.set(QStringLiteral("Localizacao"), QStringLiteral("mine"));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6855));
        // The outside change makes the save fail with text 6855; the database keeps the other
        // connection's value and the window keeps the typed one.
        EXPECT_FALSE(dao.Gravar());
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Localizacao FROM Cad")).toString(),
              QStringLiteral("other"));
    EXPECT_EQ(win.get(QStringLiteral("Localizacao")), QStringLiteral("mine"));
    dao.Cancelar();
    // After cancelling, the input shows other rather than the seeded first, so the row has been
    // read again since open.
    EXPECT_EQ(win.get(QStringLiteral("Localizacao")), QStringLiteral("other"));

    // A second outside change; the delete is then refused the same way after the question is
    // answered Yes.
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Cad SET Localizacao='again' WHERE Ref='A'")));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes).expect(qv::Texto(6855));
        EXPECT_FALSE(dao.Excluir());
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(rows(), 1);
}

TEST_P(DAORotsTest, LockedRowIsRetriedThenReported) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    // The busy timeout is process-wide, so it is saved and put back; 1 ms makes the write against
    // the busy row fail quickly instead of waiting.
    const int savedTimeout = qv::db::Engine::busyTimeoutMs();
    qv::db::Engine::setBusyTimeoutMs(1);
    auto other = qv::db::Engine::open(path, false);
    // The other connection's open transaction with an uncommitted update keeps the row busy until
    // its rollback.
    ASSERT_TRUE(other->beginTrans());
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Cad SET ender=2 WHERE Ref='A'")));
    ASSERT_TRUE(dao.Modificar());
    win.set(QStringLiteral("Localizacao"), QStringLiteral("typed"));
    {
        ScriptedMessages msgs;
        // Text 6865 is shown once retrying the busy row gives up.
        msgs.expect(qv::Texto(6865));
        EXPECT_FALSE(dao.Gravar());
        EXPECT_TRUE(msgs.allShown());
    }
    // The failed save stays in modifying mode with the typed value kept.
    EXPECT_EQ(dao.situacao(), qv::StateModifying);
    // The other workstation gives the row up: the typed value saves.
    ASSERT_TRUE(other->rollback());
    qv::db::Engine::setBusyTimeoutMs(savedTimeout);
    ASSERT_TRUE(dao.Gravar());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Localizacao FROM Cad")).toString(),
              QStringLiteral("typed"));
}

TEST_P(DAORotsTest, RowDeletedByOtherUserOnSave) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    addRow(QStringLiteral("B"), QStringLiteral("1"));
    open();
    auto other = qv::db::Engine::open(path, false);
    // Row A, the one the DAO shows, is deleted by the other connection.
    ASSERT_TRUE(other->execute(QStringLiteral("DELETE FROM Cad WHERE Ref='A'")));
    ASSERT_TRUE(dao.Modificar());
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(6860));
    // Saving a row that no longer exists reports text 6860, drops back to browsing and moves onto
    // B, the row left.
    EXPECT_FALSE(dao.Gravar());
    EXPECT_EQ(dao.situacao(), qv::StateBrowsing);
    EXPECT_EQ(current("Ref"), QStringLiteral("B"));
}

TEST_P(DAORotsTest, DeletingFirstRowPositionsOnNewFirst) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    addRow(QStringLiteral("B"), QStringLiteral("1"));
    addRow(QStringLiteral("C"), QStringLiteral("1"));
    open();
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes);
    // Text 6880 is the question Excluir asks first; answering Yes lets the delete go on.
    ASSERT_TRUE(dao.Excluir());
    EXPECT_EQ(rows(), 2);
    // With no row before the deleted A, both sources and the input move to B.
    EXPECT_EQ(current("Ref"), QStringLiteral("B"));
    EXPECT_EQ(listCurrent("Ref"), QStringLiteral("B"));
    EXPECT_EQ(win.get(QStringLiteral("Ref")), QStringLiteral("B"));
    // Deleting records 1 as executed in the window.
    EXPECT_TRUE(win.executed.contains(1));
}

TEST_P(DAORotsTest, DeletingMiddleRowPositionsOnPrevious) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    addRow(QStringLiteral("B"), QStringLiteral("1"));
    addRow(QStringLiteral("C"), QStringLiteral("1"));
    open();
    // Steps from A to B so the deleted row has a row before it.
    dao.Mover(2);
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes);
    ASSERT_TRUE(dao.Excluir());
    // With a row before it, the delete lands on A rather than on C.
    EXPECT_EQ(current("Ref"), QStringLiteral("A"));
    EXPECT_EQ(listCurrent("Ref"), QStringLiteral("A"));
}

TEST_P(DAORotsTest, DeleteAnsweredNoOrRefusedByHookKeepsRow) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    {
        ScriptedMessages msgs;
        // Answering No leaves the row and shows nothing more.
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::No);
        EXPECT_FALSE(dao.Excluir());
    }
    // A non-empty result in slot 1 refuses the delete after the Yes, showing that text.
    win.results[1] = QStringLiteral("file in use");
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes).expect(QStringLiteral("file in use"));
        EXPECT_FALSE(dao.Excluir());
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(current("Ref"), QStringLiteral("A"));
}

TEST_P(DAORotsTest, HookErrorAbortsInsertionInsideTransaction) {
    open();
    ASSERT_TRUE(dao.Incluir());
    win.set(QStringLiteral("Ref"), QStringLiteral("A"));
    win.set(QStringLiteral("Serie"), QStringLiteral("1"));
    // A non-empty result in slot 2 makes the insert fail; it is reported with text 6870, as the
    // duplicate-key case is.
    win.results[2] = QStringLiteral("3022");
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6870));
        EXPECT_FALSE(dao.Gravar());
    }
    // Nothing was written and no transaction is left open, so the insert was undone within its
    // transaction.
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(db->inTransaction());
}

TEST_P(DAORotsTest, CancelInsertReturnsToBrowsingWithStoredValues) {
    addRow(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("kept"));
    open();
    ASSERT_TRUE(dao.Incluir());
    win.set(QStringLiteral("Localizacao"), QStringLiteral("typed"));
    dao.Cancelar();
    EXPECT_EQ(dao.situacao(), qv::StateBrowsing);
    // Cancelling shows the stored row again instead of the typed text, and records 5 as executed.
    EXPECT_EQ(win.get(QStringLiteral("Localizacao")), QStringLiteral("kept"));
    EXPECT_TRUE(win.executed.contains(5));
    EXPECT_EQ(rows(), 1);
}

TEST_P(DAORotsTest, BadNumberIsReportedAsCriticalError) {
    addRow(QStringLiteral("A"), QStringLiteral("1"));
    open();
    ASSERT_TRUE(dao.Modificar());
    // 1x is not a number, so the save fails with text 6875 and the edit stays open.
    win.set(QStringLiteral("ender"), QStringLiteral("1x"));
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(6875));
    EXPECT_FALSE(dao.Gravar());
    EXPECT_EQ(dao.situacao(), qv::StateModifying);
}

TEST_P(DAORotsTest, EmptyTableHasNoRecordAndCannotDelete) {
    open();
    // An empty table reports zero records; source 0 is the table and source 1 is not.
    EXPECT_EQ(dao.sourceInfo(0).recordCount, 0);
    EXPECT_TRUE(dao.sourceInfo(0).isTable);
    EXPECT_FALSE(dao.sourceInfo(1).isTable);
    // With no current row, delete and modify are refused, while a move still returns true.
    EXPECT_FALSE(dao.Excluir());
    EXPECT_FALSE(dao.Modificar());
    EXPECT_TRUE(dao.Mover(2));
}

} // namespace
