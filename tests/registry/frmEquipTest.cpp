/*
 * Drives the equipment registry window (frmEquip) inside the main window the way a user would:
 * through the main window's named actions, typing through input masks, and clicking radio buttons
 * and grid rows. It then checks the Equip rows written to the main database, the messages shown,
 * the focus, the enabled controls and the per-instrument databases. ScriptedMessages lists the
 * messages each step must show and the answers to give. The fixture shortens the engine's busy
 * timeout and sends settings to the temporary folder, so lock and settings cases run fast and in
 * isolation. Every case runs on both backends.
 */
#include "RegistryFixture.h"

#include "consultation/ui/GridBrowser.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Recordset.h"
#include "database/records/Pesquisa.h"
#include "database/records/ui/frmPesquisa.h"
#include "registry/InstrumentDatabases.h"
#include "registry/ui/OpenEquipRegistry.h"
#include "registry/ui/frmEquip.h"
#include "shell/ui/Principal.h"
#include "support/ScriptedMessages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

using qv::registry::frmEquip;
using qv::registry::InEnder;
using qv::registry::InIP;
using qv::registry::InLocalizacao;
using qv::registry::InPorta;
using qv::registry::InRef;
using qv::registry::InSerie;
using qvtest::ScriptedMessages;

namespace {

class frmEquipCase : public qvtest::RegistryFixture {
protected:
    std::unique_ptr<qv::Principal> principal;
    QPointer<QMdiSubWindow> sub;
    // The busy timeout as it was before SetUp, put back in TearDown.
    int m_savedTimeout = 0;

    void SetUp() override {
        // Before the main database is opened: a row lock outlasting the
        // retries must not take seconds.
        m_savedTimeout = qv::db::Engine::busyTimeoutMs();
        qv::db::Engine::setBusyTimeoutMs(50);
        RegistryFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Window layout, grid columns and remembered searches are written to a file in the
        // temporary folder, which the grid and search cases read back.
        qv::setSettingsFile(dir.file(QStringLiteral("settings.ini")));
        // A fixed language offset, so the texts fetched with qv::Texto for the expectations are
        // taken at the same offset each run.
        qv::setLanguageOffset(0);
    }
    // The timeout is restored first. The QPointer is null if the window was already closed and
    // deleted, so only a live window is closed, and that happens before the main window goes.
    void TearDown() override {
        qv::db::Engine::setBusyTimeoutMs(m_savedTimeout);
        if (sub) {
            sub->close();
        }
        principal.reset();
    }

    // Opens the registry as an MDI subwindow of a fresh main window. It makes the registry the
    // active subwindow and the main window the active window, which the action and focus checks
    // depend on.
    frmEquip* open() {
        principal = std::make_unique<qv::Principal>();
        principal->resize(1000, 800);
        principal->show();
        sub = qv::registry::openEquipRegistry(*principal, *mainDb, dataDir, names, exist);
        EXPECT_TRUE(sub);
        principal->mdiArea()->setActiveSubWindow(sub);
        QApplication::setActiveWindow(principal.get());
        return static_cast<frmEquip*>(sub->widget());
    }

    // Inserts an Equip row straight into the main database. By default it uses protocol M, medium
    // S, address 1 and port 502.
    void addEquip(const QString& ref, const QString& serie,
                  const QString& prot = QStringLiteral("M"),
                  const QString& meio = QStringLiteral("S"), int ender = 1) {
        ASSERT_TRUE(mainDb->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Protocolo, "
                                                   "ender, Meio, Porta) VALUES (?,?,?,?,?,502)"),
                                    {ref, serie, prot, ender, meio}));
    }

    // A disabled action would do nothing when triggered, so the enabled check makes such a step
    // fail visibly, naming the action.
    void trigger(const char* action) {
        QAction* a = principal->action(QString::fromLatin1(action));
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }

    // Types into an input through its mask and leaves it.
    static void type(frmEquip* w, int index, const QString& text) {
        QLineEdit* e = w->EdBox(index);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        w->EdBox(InSerie == index ? InRef : InSerie)->setFocus();
    }
    static void click(QRadioButton* b) {
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        b->click();
    }
};

using frmEquipTest = qvtest::OnBothBackends<frmEquipCase>;
INSTANTIATE_TEST_SUITE_P(Backends, frmEquipTest, qvtest::bothBackends(), qvtest::backendName);

// The compact, repair and options menus are locked while the registry is open. They come back only
// once the close has been processed by the event loop.
TEST_P(frmEquipTest, ExclusiveOperationsLockedWhileOpen) {
    open();
    for (const char* name : {"mnuCompacta", "mnuReparar", "mnuOpcoes"}) {
        EXPECT_FALSE(principal->action(QString::fromLatin1(name))->isEnabled()) << name;
    }
    sub->close();
    QApplication::processEvents();
    for (const char* name : {"mnuCompacta", "mnuReparar", "mnuOpcoes"}) {
        EXPECT_TRUE(principal->action(QString::fromLatin1(name))->isEnabled()) << name;
    }
}

// With no rows, only Insert is enabled; editing, deleting, saving and navigating are off.
TEST_P(frmEquipTest, EmptyRegistryOnlyAllowsInsert) {
    open();
    EXPECT_TRUE(principal->action(QStringLiteral("botIncluir"))->isEnabled());
    for (const char* off :
         {"botModificar", "botExcluir", "botGravar", "botCancelar", "botPrimeiro"}) {
        EXPECT_FALSE(principal->action(QString::fromLatin1(off))->isEnabled()) << off;
    }
}

// A new row defaults to port 502 and the first medium. The mask upper-cases the reference. The
// native protocol locks the other media, the address and the speed, and the speed shows the
// model's code 3 at index 2. The saved row therefore reads protocol S, medium S and speed 3,
// giving "SS3".
TEST_P(frmEquipTest, NewRowDefaultsAndNativeProtocolSerialOnly) {
    frmEquip* w = open();
    trigger("botIncluir");
    EXPECT_EQ(w->EdBox(InPorta)->text(), QStringLiteral("502"));
    EXPECT_TRUE(w->optMeio(0)->isChecked());
    type(w, InRef, QStringLiteral("qv7200r"));
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV7200R")); // upper-case mask
    click(w->optProtocolo(false));
    EXPECT_FALSE(w->optMeio(1)->isEnabled());
    EXPECT_FALSE(w->optMeio(3)->isEnabled());
    EXPECT_FALSE(w->EdBox(InEnder)->isEnabled());
    EXPECT_FALSE(w->cbTaxa()->isEnabled());
    EXPECT_EQ(w->cbTaxa()->currentIndex(), 2); // the model's fixed speed code 3
    type(w, InSerie, QStringLiteral("12.3/4"));
    trigger("botGravar");
    EXPECT_EQ(equipRows(), 1);
    EXPECT_EQ(
        mainDb->scalar(QStringLiteral("SELECT Protocolo || Meio || Taxa FROM Equip")).toString(),
        QStringLiteral("SS3"));
    // Closing the window creates the instrument's database.
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
    // The database for serial 12.3/4, named QV7200R12_3-4, appears only once the window is closed.
    sub->close();
    QApplication::processEvents();
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
    EXPECT_TRUE(names.contains(QStringLiteral("QV7200R12_3-4")));
}

// Walks one row through every validation message. After each refused save, the window stays in
// inserting state, focus is on the offending input, and no row is written. The last save stores
// medium M, port 3500 and address 5, giving "M35005".
TEST_P(frmEquipTest, EveryValidationErrorKeepsEditingWithFocus) {
    frmEquip* w = open();
    trigger("botIncluir");
    type(w, InRef, QStringLiteral("QV7200R"));
    click(w->optProtocolo(true));
    type(w, InSerie, QStringLiteral("1"));
    ASSERT_TRUE(w->EdBox(InEnder)->isEnabled());

    // medium is an optMeio index to click before saving, and -1 keeps the current one; focus is
    // the input expected to hold focus after the message.
    struct Step {
        int input;
        const char* text;
        int medium; // -1 keep
        QString message;
        int focus;
    };
    // An empty message only types (the next step saves).
    const Step steps[] = {
        {InEnder, "0", -1, QStringLiteral("ENDEREÇO inválido (1 a 247)."), InEnder},
        {InEnder, "248", -1, QStringLiteral("ENDEREÇO inválido (1 a 247)."), InEnder},
        {InEnder, "5", 1, qv::Texto(9788), InIP},
        {InIP, "1.", -1, qv::Texto(9788), InIP},
        {InIP, "10.0.0.9", -1, QString(), 0},
        {InPorta, "499", -1, qv::Texto(9850), InPorta},
        {InPorta, "601", -1, qv::Texto(9850), InPorta},
        {InPorta, "4501", 2, qv::Texto(9850), InPorta},
        {InPorta, "3499", 3, qv::Texto(9850), InPorta},
        {InPorta, "3500", -1, qv::Texto(9853), InLocalizacao},
    };
    // A location holding '|' is typed first, so that once the port passes, the save stops on the
    // location (Texto(9853)) instead of succeeding. It is replaced below by a value with quotes,
    // which is accepted.
    type(w, InLocalizacao, QStringLiteral("a|b"));
    for (const Step& s : steps) {
        type(w, s.input, QString::fromLatin1(s.text));
        if (s.medium >= 0) {
            click(w->optMeio(s.medium));
        }
        if (s.message.isEmpty()) {
            continue;
        }
        ScriptedMessages msgs;
        msgs.expect(s.message);
        trigger("botGravar");
        EXPECT_TRUE(msgs.allShown()) << s.message.toStdString();
        EXPECT_EQ(w->vgSituacao(), qv::StateInserting);
        EXPECT_EQ(QApplication::focusWidget(), w->EdBox(s.focus)) << s.message.toStdString();
        EXPECT_EQ(equipRows(), 0);
    }
    type(w, InLocalizacao, QStringLiteral("sala \"2\""));
    trigger("botGravar");
    EXPECT_EQ(equipRows(), 1);
    EXPECT_EQ(mainDb->scalar(QStringLiteral("SELECT Meio || Porta || ender FROM Equip")).toString(),
              QStringLiteral("M35005"));
}

// A second row with the same reference and serial is refused with Texto(6870). The row count stays
// 1, and the typed address is still in the form.
TEST_P(frmEquipTest, DuplicateKeyRefusedWithoutNewRow) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    frmEquip* w = open();
    trigger("botIncluir");
    type(w, InRef, QStringLiteral("QV7200R"));
    click(w->optProtocolo(true));
    type(w, InSerie, QStringLiteral("1"));
    type(w, InEnder, QStringLiteral("7"));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6870));
        trigger("botGravar");
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(equipRows(), 1);
    EXPECT_EQ(w->EdBox(InEnder)->text(), QStringLiteral("7")); // typed values kept
}

// Serial 1_2 cleans to the same database name as the existing 1.2, so the save is refused with the
// trimmed Texto(9992).
TEST_P(frmEquipTest, CollidingSerialRefused) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1.2"));
    frmEquip* w = open();
    trigger("botIncluir");
    type(w, InRef, QStringLiteral("QV7200R"));
    click(w->optProtocolo(true));
    type(w, InSerie, QStringLiteral("1_2"));
    type(w, InEnder, QStringLiteral("7"));
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(9992).trimmed());
    trigger("botGravar");
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(equipRows(), 1);
}

// Another connection changes the row after the window has loaded it. Both a save and a confirmed
// delete then report Texto(6855), and the row is kept.
TEST_P(frmEquipTest, ChangeFromSecondConnectionOnSaveAndDelete) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    frmEquip* w = open();
    auto other = qv::db::Engine::open(mainPath, false);
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Equip SET Localizacao='B' WHERE Serie='1'")));
    trigger("botModificar");
    type(w, InLocalizacao, QStringLiteral("mine"));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6855));
        trigger("botGravar");
        EXPECT_TRUE(msgs.allShown());
    }
    trigger("botCancelar");
    ASSERT_TRUE(other->execute(QStringLiteral("UPDATE Equip SET Localizacao='C' WHERE Serie='1'")));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes).expect(qv::Texto(6855));
        trigger("botExcluir");
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(equipRows(), 1);
}

// While serial 1's database is held open, a confirmed delete shows Texto(9854) and keeps both the
// row and the file. Once the handle is closed, the delete removes the row and the file and moves
// to serial 2.
TEST_P(frmEquipTest, DeleteRemovesDatabaseOrRefusesWhileInUse) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("2"));
    qv::registry::InstrumentDatabases bancos(dataDir, movDef(), names, exist);
    ASSERT_TRUE(bancos.AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    ASSERT_TRUE(bancos.AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("2")));
    frmEquip* w = open();
    {
        auto inUse = qv::db::Engine::open(bancos.caminho(QStringLiteral("QV7200R1")), false);
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes).expect(qv::Texto(9854));
        trigger("botExcluir");
        EXPECT_TRUE(msgs.allShown());
        EXPECT_EQ(equipRows(), 2);
        EXPECT_TRUE(fileExists(QStringLiteral("QV7200R1.MDB")));
    }
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes);
        trigger("botExcluir"); // the first row
    }
    EXPECT_EQ(equipRows(), 1);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_EQ(w->EdBox(InSerie)->text(), QStringLiteral("2")); // the new first row
}

// The other connection's open transaction keeps the delete's commit locked past the 50 ms busy
// timeout. The window shows Texto(6865), and the row and file stay. The reservation is released,
// so the file opens, and after the rollback a second delete removes the row, the .MDB and the
// .LDB.
TEST_P(frmEquipTest, DeletionThatDoesNotCommitKeepsTheDatabase) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    qv::registry::InstrumentDatabases bancos(dataDir, movDef(), names, exist);
    ASSERT_TRUE(bancos.AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    open();
    // Another workstation reading the registry: the row's deletion is written
    // but its commit stays locked beyond the retries.
    auto reader = qv::db::Engine::open(mainPath, false);
    ASSERT_TRUE(reader && reader->beginTrans());
    ASSERT_EQ(reader->scalar(QStringLiteral("SELECT COUNT(*) FROM Equip")).toInt(), 1);
    // On the server, a plain read would not block the delete, so the reader also updates the row
    // to hold a lock on it.
    if (onServer()) {
        // Readers never block a writer on the server: there the other
        // workstation is editing the row.
        ASSERT_TRUE(reader->execute(QStringLiteral("UPDATE Equip SET Ref=Ref")));
    }
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes).expect(qv::Texto(6865));
        trigger("botExcluir");
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(equipRows(), 1);
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R1.MDB")));
    // The file was let go: it opens, and the deletion succeeds once the
    // reader has finished.
    EXPECT_TRUE(qv::db::Engine::open(bancos.caminho(QStringLiteral("QV7200R1")), false));
    reader->rollback();
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(6880), qv::MsgAnswer::Yes);
        trigger("botExcluir");
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(equipRows(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.LDB")));
}

// Changing serial 1 to 9.9 moves the database to QV7200R9_9, and the window returns to browsing.
TEST_P(frmEquipTest, RenamingMovesTheDatabase) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    qv::registry::InstrumentDatabases bancos(dataDir, movDef(), names, exist);
    ASSERT_TRUE(bancos.AsseguraBanco(QStringLiteral("QV7200R"), QStringLiteral("1")));
    frmEquip* w = open();
    trigger("botModificar");
    type(w, InSerie, QStringLiteral("9.9"));
    trigger("botGravar");
    EXPECT_EQ(w->vgSituacao(), qv::StateBrowsing);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R9_9.MDB")));
}

// A row with medium G (optMeio index 2) keeps it after an input is left during editing. In that
// state the IP input is disabled and the port input is enabled.
TEST_P(frmEquipTest, GprsRowKeepsMediumWhenLeavingInput) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"), QStringLiteral("M"),
             QStringLiteral("G"));
    frmEquip* w = open();
    EXPECT_TRUE(w->optMeio(2)->isChecked());
    trigger("botModificar");
    type(w, InLocalizacao, QStringLiteral("x"));
    EXPECT_EQ(w->dados().Meio, QStringLiteral("G"));
    EXPECT_FALSE(w->EdBox(InIP)->isEnabled());
    EXPECT_TRUE(w->EdBox(InPorta)->isEnabled());
}

// The QV2050T row lets the speed be chosen. After moving to the QV7200R row, the speed is locked
// at index 2, that model's code 3.
TEST_P(frmEquipTest, SpeedSelectableOnlyForQV20Serial) {
    addEquip(QStringLiteral("QV2050T"), QStringLiteral("1"));
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    frmEquip* w = open();
    EXPECT_TRUE(w->cbTaxa()->isEnabledTo(w->Painel()));
    trigger("botProximo");
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV7200R"));
    EXPECT_FALSE(w->cbTaxa()->isEnabledTo(w->Painel()));
    EXPECT_EQ(w->cbTaxa()->currentIndex(), 2);
}

// The main database is closed before the window is destroyed. The window's teardown then does not
// create serial 1's database.
TEST_P(frmEquipTest, DestroyedAfterTheMainDatabaseClosedAtExit) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    open();
    mainDb.reset(); // the program's unload closes the databases first
    principal.reset();
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R1.MDB")));
}

// The rows are ordered by reference, so QV2050T is current at first. The field is chosen by its
// text and activated as a user would, and the operator at index 6 with QV73* lands on QV7300R.
TEST_P(frmEquipTest, SearchWithWildcardFindsRow) {
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    addEquip(QStringLiteral("QV2050T"), QStringLiteral("O'1"));
    addEquip(QStringLiteral("QV7300R"), QStringLiteral("2"), QStringLiteral("S"));
    frmEquip* w = open();
    ASSERT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV2050T"));
    qv::records::frmPesquisa dlg(w->dao(), w->objectName(), w->windowTitle(), w);
    ASSERT_FALSE(dlg.isRefused());
    dlg.cbCampo()->setCurrentIndex(dlg.cbCampo()->findText(QStringLiteral("Ref")));
    emit dlg.cbCampo()->activated(dlg.cbCampo()->currentIndex());
    dlg.cbOperador()->setCurrentIndex(6);
    dlg.txtValor()->setText(QStringLiteral("QV73*"));
    ASSERT_TRUE(dlg.busca(0));
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV7300R"));
    // A quote in the value is just a character.
    dlg.cbCampo()->setCurrentIndex(dlg.cbCampo()->findText(QStringLiteral("Serie")));
    // Operator index 0 with O'1 finds the QV2050T row, so the quote matches as an ordinary
    // character.
    dlg.cbOperador()->setCurrentIndex(0);
    dlg.txtValor()->setText(QStringLiteral("O'1"));
    ASSERT_TRUE(dlg.busca(0));
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV2050T"));
    dlg.txtValor()->setText(QStringLiteral("none"));
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(4885));
    // A value with no match shows Texto(4885), returns false and leaves the current row unchanged.
    EXPECT_FALSE(dlg.busca(0));
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV2050T"));
    // The search is remembered for the window.
    EXPECT_EQ(
        qv::readSetting(QStringLiteral("Pesquisa"), QStringLiteral("P_frmEquip")),
        qv::records::memoriaPesquisa(dlg.cbCampo()->currentIndex(), 0, QStringLiteral("none")));
}

} // namespace

namespace {

// The registry's grid: it follows the current row, is hidden while a row is
// edited, keeps the user's columns and place, and exports what it shows.
TEST_P(frmEquipTest, TheGridSharesTheGridServices) {
    // Three rows in different models give a known order: QV2050T, QV7200R, QV7300R.
    addEquip(QStringLiteral("QV7200R"), QStringLiteral("1"));
    addEquip(QStringLiteral("QV2050T"), QStringLiteral("7"));
    addEquip(QStringLiteral("QV7300R"), QStringLiteral("2"), QStringLiteral("S"));
    frmEquip* w = open();
    QTableView* grid = w->grid();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    // Ordered by reference and serial; the first row is the current one.
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("QV2050T"));
    EXPECT_EQ(grid->model()->index(2, 0).data().toString(), QStringLiteral("QV7300R"));
    ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid->selectionModel()->selectedRows().first().row(), 0);

    // Moving to the last row selects it; clicking a row moves there.
    trigger("botUltimo");
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV7300R"));
    EXPECT_EQ(grid->selectionModel()->selectedRows().first().row(), 2);
    const QRect cell = grid->visualRect(grid->model()->index(1, 0));
    // Clicking the middle row's first cell makes QV7200R the current row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->EdBox(InRef)->text(), QStringLiteral("QV7200R"));

    // Editing hides the grid; cancelling shows it again.
    EXPECT_TRUE(grid->isVisible());
    trigger("botModificar");
    EXPECT_FALSE(grid->isVisible());
    trigger("botCancelar");
    EXPECT_TRUE(grid->isVisible());

    // The text export holds the visible columns from the first selected one.
    grid->setColumnHidden(2, true);
    const QString path = dir.file(QStringLiteral("equip.csv"));
    ASSERT_TRUE(w->browser()->exportTo(path, qv::consultation::ExportFormat::Csv));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(0).startsWith("Ref.,")) << lines.at(0).toStdString();
    EXPECT_FALSE(lines.at(0).contains("Protocolo"));
    EXPECT_TRUE(lines.at(2).startsWith("QV7200R,1,")) << lines.at(2).toStdString();

    // Closed and opened again: the hidden column and the place are kept.
    sub->move(40, 30);
    const QRect place = sub->geometry();
    sub->close();
    QApplication::processEvents();
    // One flag per column, with '0' in the third place for the hidden column 2.
    EXPECT_EQ(qv::readSetting(QStringLiteral("W_frmEquip"), QStringLiteral("Cols")),
              QStringLiteral("110111111"));
    // Reopening restores the hidden column and the subwindow's geometry from the settings file.
    w = open();
    EXPECT_TRUE(w->grid()->isColumnHidden(2));
    EXPECT_FALSE(w->grid()->isColumnHidden(3));
    EXPECT_EQ(sub->geometry(), place);
}

} // namespace
