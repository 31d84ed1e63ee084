/*
 * Tests the dialog that assigns collection runs to clients and locations, once on each database
 * backend. The dialog lists the runs in a grid. A click on a client cell opens a modal client
 * selector, a typed code can also name a client, and each client assigned is followed by a prompt
 * for the location. ModalDriver queues timer-polled actions that act on the next modal dialog of a
 * given type, so a test can drive nested modal loops from before the call that blocks.
 * ScriptedMessages supplies the expected prompts and messages in order and records their titles
 * and proposals. The fixture seeds clients 001 and 002 and two runs, and each test opens the
 * dialog either directly or through showSpecificationDialog.
 */
#include "ClientesFixture.h"

#include "collection/RunSpecificationRules.h"
#include "collection/ui/frmEspecificacao.h"
#include "core/ProgramState.h"
#include "database/records/ui/frmSelRegistro.h"
#include "support/ScriptedMessages.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using qv::Texto;
using qv::collection::frmEspecificacao;
using qv::collection::RunSpecification;
using qv::collection::SpecificationAnswer;
using qv::records::frmSelRegistro;
using qvtest::ScriptedMessages;

namespace {

// Acts on modal dialogs as they open: each queued action waits for the next
// modal dialog of its type. Timers die with the driver, so a failed test
// leaves nothing behind.
class ModalDriver {
public:
    // Each pass rejects whichever modal dialog is active at that moment, so up to five nested
    // dialogs are closed from the innermost outward.
    ~ModalDriver() {
        // A dialog left open by a failure must not block the next test.
        for (int i = 0; i < 5; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                d->reject();
            }
        }
    }

    // Polls every 10 ms for up to 301 checks, about three seconds, before failing. It must be
    // called before the call that opens the dialog, because that call blocks in the dialog's own
    // event loop and the timers fire inside it.
    template <typename T> void when(std::function<void(T*)> action) {
        poll<T>(std::move(action), 300);
    }

private:
    // Each attempt is a fresh single-shot timer that copies the action and the remaining tries. If
    // the active modal widget is not a T, it tries again with one fewer. At zero it reports a
    // failure and rejects the modal dialog, so the blocked call can return.
    template <typename T> void poll(std::function<void(T*)> action, int tries) {
        QTimer::singleShot(10, &m_owner, [this, action, tries] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
                action(w);
            } else if (tries > 0) {
                poll<T>(action, tries - 1);
            } else {
                ADD_FAILURE() << "no modal " << T::staticMetaObject.className();
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    d->reject();
                }
            }
        });
    }

    // Context object of every timer: once it is destroyed, pending timers never run, so no lambda
    // capturing this outlives the driver.
    QObject m_owner;
};

// Picks the selector line of a client code ("***" for "Nenhum").
void choose(frmSelRegistro* sel, const QString& code) {
    // Matches on the code that codeFromSelectorLine extracts, not on the whole line text, then
    // selects that row and clicks Selecionar.
    QListWidget* list = sel->lista();
    for (int i = 0; i < list->count(); ++i) {
        if (qv::collection::codeFromSelectorLine(list->item(i)->text()) == code) {
            list->setCurrentRow(i);
            sel->botSelecionar()->click();
            return;
        }
    }
    // With no match the selector is rejected so its modal loop still ends.
    ADD_FAILURE() << "no selector line for " << qPrintable(code);
    sel->reject();
}

// One key with its text, as the keyboard sends it (QTest's own typing knows ASCII only).
void typeChar(QWidget* w, QChar ch) {
    // A backspace has no text, so it is sent as a bare key.
    if (ch == u'\b') {
        QTest::keyClick(w, Qt::Key_Backspace);
        return;
    }
    // Other characters get the key code of their upper-case value with the character itself as
    // text, so 'z' arrives as Qt::Key_Z carrying "z".
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                        Qt::NoModifier);
}

// Found by object name rather than through an accessor.
void pressNew(frmSelRegistro* sel) {
    sel->findChild<QPushButton*>(QStringLiteral("botNovo"))->click();
}

class frmEspecificacaoCase : public qvtest::ClientesFixture {
protected:
    // The list handed to each dialog. SetUp fills it with two runs, and tests may append to it or
    // alter it before opening.
    QList<RunSpecification> runs;
    // Declared after runs, so it is destroyed first and closes any dialog left open while the rest
    // of the fixture still exists.
    ModalDriver driver;

    void SetUp() override {
        ClientesFixture::SetUp();
        // On a skipped or failed backend, nothing is seeded.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // With 001 and 002 taken, a client created during a test gets 003.
        addClient(QStringLiteral("001"), QStringLiteral("Ana Lima"));
        addClient(QStringLiteral("002"), QStringLiteral("Posto Central"));
        runs = {run(QStringLiteral("A01"), 2), run(QStringLiteral("B01"), 3)};
    }

    // The dialog is shown non-modally, and pending events are processed so the grid has its
    // geometry before any cell is clicked.
    std::unique_ptr<frmEspecificacao> open() {
        auto d = std::make_unique<frmEspecificacao>(*mainDb, runs);
        d->show();
        QApplication::processEvents();
        return d;
    }

    // Clicks at the centre of the client cell's rectangle. The click opens the modal selector and
    // blocks, so an action must already be queued with the driver.
    static void clickClientCell(frmEspecificacao& d, int row) {
        QTableWidget* g = d.Grid();
        const QRect r = g->visualItemRect(g->item(row, frmEspecificacao::ColCliente));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Picks `code` in the selector opened from the run's client cell.
    void assign(frmEspecificacao& d, int row, const QString& code) {
        // Queued before the click for that reason. Choosing a real client then prompts for a
        // location, which the caller's script must expect; "***" prompts for nothing.
        driver.when<frmSelRegistro>([code](frmSelRegistro* s) { choose(s, code); });
        clickClientCell(d, row);
    }

    static QString cell(frmEspecificacao& d, int row, int column) {
        return d.Grid()->item(row, column)->text();
    }
};

using frmEspecificacaoTest = qvtest::OnBothBackends<frmEspecificacaoCase>;
// Each test runs once per backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, frmEspecificacaoTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(frmEspecificacaoTest, ShowsTheRunsWithCaptionsHintAndButtons) {
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Especificação das Coletas"));
    QStringList captions;
    for (int c = 0; c < d->Grid()->columnCount(); ++c) {
        captions << d->Grid()->horizontalHeaderItem(c)->text();
    }
    EXPECT_EQ(captions, (QStringList{"Nº", "Início", "Final", "Cliente", "Nome", "Local"}));
    ASSERT_EQ(d->Grid()->rowCount(), 2);
    QStringList row2;
    for (int c = 0; c < d->Grid()->columnCount(); ++c) {
        row2 << cell(*d, 1, c);
    }
    // While a run is unassigned, its client column shows the run's own code (B01), and the name
    // and location columns are empty.
    EXPECT_EQ(row2,
              (QStringList{"2", "03/03/2026 08:00:00", "03/03/2026 17:30:00", "B01", "", ""}));
    EXPECT_EQ(d->lbDica()->text(), Texto(3255));
    EXPECT_EQ(d->botOk()->text(), QStringLiteral("O K"));
    EXPECT_EQ(d->botCancelar()->text(), QStringLiteral("Cancelar"));
}

TEST_P(frmEspecificacaoTest, ConfirmedRunsComeBackAssignedOrDiscarded) {
    ScriptedMessages script;
    script.expectInput(Texto(1371), QStringLiteral("Loja 1"));
    QList<RunSpecification> edited = runs;
    // The dialog is modal under showSpecificationDialog, so everything is done from this queued
    // action. The nested assign calls queue the selector actions while the outer loop runs.
    driver.when<frmEspecificacao>([this](frmEspecificacao* d) {
        assign(*d, 0, QStringLiteral("001"));
        assign(*d, 1, QStringLiteral("***"));
        d->botOk()->click();
    });
    // Only the first run asks for a location, so the script holds a single answer.
    EXPECT_EQ(qv::collection::showSpecificationDialog(nullptr, *mainDb, edited),
              SpecificationAnswer::Confirmed);
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(edited[0].client, QStringLiteral("001"));
    EXPECT_EQ(edited[0].clientName, QStringLiteral("Ana Lima"));
    EXPECT_EQ(edited[0].run.location, QStringLiteral("Loja 1"));
    // What identifies the run's records is untouched.
    EXPECT_EQ(edited[0].run.code, QStringLiteral("A01"));
    EXPECT_EQ(edited[0].run.start, runs[0].run.start);
    EXPECT_EQ(edited[0].run.end, runs[0].run.end);
    EXPECT_EQ(edited[1].client, QStringLiteral("***"));
    EXPECT_EQ(edited[1].clientName, QStringLiteral("Nenhum"));
    EXPECT_EQ(edited[1].run.code, QStringLiteral("B01"));
    EXPECT_EQ(script.titles(), QStringList{QStringLiteral("Local de Coleta")});
}

// A run already assigned to 002 with a location: the selector opens on that client's line, and
// choosing "***" clears the location and shows "Nenhum" as the name.
TEST_P(frmEspecificacaoTest, NenhumDiscardsAnAssignedRunAndIsPreselectedAfterwards) {
    runs[0].client = QStringLiteral("002");
    runs[0].clientName = QStringLiteral("Posto Central");
    runs[0].run.location = QStringLiteral("Sala 3");
    auto d = open();
    QString preselected;
    driver.when<frmSelRegistro>([&preselected](frmSelRegistro* s) {
        preselected = s->lista()->currentItem()->text();
        choose(s, QStringLiteral("***"));
    });
    clickClientCell(*d, 0);
    EXPECT_TRUE(preselected.endsWith(QStringLiteral("(002)"))) << qPrintable(preselected);
    EXPECT_EQ(d->runs()[0].client, QStringLiteral("***"));
    EXPECT_EQ(d->runs()[0].clientName, QStringLiteral("Nenhum"));
    EXPECT_EQ(d->runs()[0].run.location, QString());
    EXPECT_EQ(cell(*d, 0, frmEspecificacao::ColNome), QStringLiteral("Nenhum"));

    // Reopened on a discarded run, the list stands on "Nenhum"; cancelling changes nothing.
    driver.when<frmSelRegistro>([&preselected](frmSelRegistro* s) {
        preselected = s->lista()->currentItem()->text();
        s->reject();
    });
    clickClientCell(*d, 0);
    EXPECT_EQ(preselected, qv::records::kNenhum);
    EXPECT_EQ(d->runs()[0].client, QStringLiteral("***"));
}

// Each step either answers the location prompt or names the message expected next. An empty answer
// gives up. Answers are trimmed and may keep at most 14 characters. Length is checked before
// characters: "Sub/estacao/2/b" is 15 long and is refused as too long, and only "Sub/2" then draws
// the invalid-character message.
TEST_P(frmEspecificacaoTest, LocationQuestionRepeatsUntilValidOrEmpty) {
    struct Step {
        bool question; // a location answer, else the message expected next
        QString text;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QString location; // empty: the run stays unassigned
    };
    const QString tooLong = Texto(3290);
    const QString invalid = Texto(1372);
    const Case cases[] = {
        {"14 characters", {{true, "Sub-estacao_2."}}, "Sub-estacao_2."},
        {"trimmed", {{true, "   Loja 1  "}}, "Loja 1"},
        {"accented letters", {{true, "Galpão Açaí"}}, "Galpão Açaí"},
        {"15 refused, then cancelled",
         {{true, "Sub-estacao_2.b"}, {false, tooLong}, {true, ""}},
         ""},
        {"15 after trimming is 14", {{true, " Sub-estacao_2. "}}, "Sub-estacao_2."},
        {"invalid characters, then valid",
         {{true, "Sala#2"}, {false, invalid}, {true, "Sala 2"}},
         "Sala 2"},
        {"quote refused", {{true, "D'Ávila"}, {false, invalid}, {true, ""}}, ""},
        {"both faults in turn",
         {{true, "Sub/estacao/2/b"},
          {false, tooLong},
          {true, "Sub/2"},
          {false, invalid},
          {true, "Sub 2"}},
         "Sub 2"},
    };
    // Each case opens a fresh dialog, and the script's scope ends with the iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessages script;
        for (const Step& s : c.steps) {
            if (s.question) {
                script.expectInput(Texto(1371), s.text);
            } else {
                script.expect(s.text);
            }
        }
        auto d = open();
        assign(*d, 0, QStringLiteral("001"));
        const RunSpecification& r = d->runs()[0];
        // A prompt that was given up leaves the run as it was, with the client still showing the
        // run code A01.
        if (c.location.isEmpty()) {
            EXPECT_EQ(r.client, QStringLiteral("A01"));
            EXPECT_EQ(r.clientName, QString());
            EXPECT_EQ(r.run.location, QString());
        } else {
            EXPECT_EQ(r.client, QStringLiteral("001"));
            EXPECT_EQ(r.run.location, c.location);
            EXPECT_EQ(cell(*d, 0, frmEspecificacao::ColLocal), c.location);
        }
        for (const QString& title : script.titles()) {
            EXPECT_EQ(title, QStringLiteral("Local de Coleta"));
        }
        EXPECT_TRUE(script.allShown());
    }
}

// Proposals traced: run A01 has no location, so the proposal is empty. Run B01 gets the last one
// entered, "Loja 1". Run C01 has its own "Galpão". Reassigning A01 proposes its own "Loja 1"
// rather than the last one entered, "Galpão 2".
TEST_P(frmEspecificacaoTest, LocationProposalIsTheRunsOwnOrTheLastEntered) {
    runs << run(QStringLiteral("C01"), 4, QStringLiteral("Galpão"));
    ScriptedMessages script;
    script.expectInput(Texto(1371), QStringLiteral("Loja 1"))
        .expectInput(Texto(1371), QStringLiteral("Loja 1"))
        .expectInput(Texto(1371), QStringLiteral("Galpão 2"))
        .expectInput(Texto(1371), QStringLiteral("Loja 9"));
    auto d = open();
    assign(*d, 0, QStringLiteral("001"));
    assign(*d, 1, QStringLiteral("002"));
    assign(*d, 2, QStringLiteral("002"));
    assign(*d, 0, QStringLiteral("002"));
    EXPECT_EQ(script.proposals(), (QStringList{"", "Loja 1", "Galpão", "Loja 1"}));
    EXPECT_EQ(d->runs()[0].clientName, QStringLiteral("Posto Central"));
    EXPECT_EQ(d->runs()[0].run.location, QStringLiteral("Loja 9"));
    EXPECT_EQ(d->runs()[2].run.location, QStringLiteral("Galpão 2"));
}

TEST_P(frmEspecificacaoTest, OkRefusedUntilEveryKeptRunHasAClientAndALocation) {
    ScriptedMessages script;
    auto d = open();

    // With nothing assigned, O K shows this warning, the dialog stays open, and the grid moves to
    // the first run at fault.
    script.expect(Texto(3265));
    d->botOk()->click();
    EXPECT_FALSE(d->bOk());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Grid()->currentRow(), 0);

    // A client typed without a location is not enough.
    script.expectInput(Texto(1371), QStringLiteral("Loja 1"));
    assign(*d, 0, QStringLiteral("001"));
    d->Grid()->setFocus();
    d->Grid()->setCurrentCell(1, frmEspecificacao::ColCliente);
    // Three backspaces erase "B01" before the new code is typed.
    QTest::keyClick(d->Grid(), Qt::Key_Backspace);
    QTest::keyClick(d->Grid(), Qt::Key_Backspace);
    QTest::keyClick(d->Grid(), Qt::Key_Backspace);
    QTest::keyClicks(d->Grid(), QStringLiteral("002"));
    ASSERT_EQ(d->runs()[1].client, QStringLiteral("002"));
    // Moving away first shows that the refusal itself puts the current row on run 1, which has a
    // client but no location.
    d->Grid()->setCurrentCell(0, frmEspecificacao::ColNumero);
    script.expect(Texto(3265));
    d->botOk()->click();
    EXPECT_FALSE(d->bOk());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Grid()->currentRow(), 1);

    // Discarding run 1 leaves only kept runs that are complete, so O K then closes the dialog.
    assign(*d, 1, QStringLiteral("***"));
    d->botOk()->click();
    EXPECT_TRUE(d->bOk());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(script.titles(),
              (QStringList{QStringLiteral("Atenção"), QStringLiteral("Local de Coleta"),
                           QStringLiteral("Atenção")}));
}

// The name prompt is titled "Novo Cliente:". A refused name shows Texto(3315) titled "Novo
// Cliente" and asks again. Names are trimmed, 50 characters are accepted and 51 are refused, and a
// blank answer creates nothing and returns an empty string.
TEST_P(frmEspecificacaoTest, NovoClienteAsksUntilTheNameFits) {
    struct Case {
        const char* name;
        QStringList answers; // every refused answer is followed by "Nome muito grande."
        QString result;
        QString storedName;
    };
    const Case cases[] = {
        {"first client of an empty table", {"  Nova Loja  "}, "001)", "Nova Loja"},
        {"54 characters refused", {QString(54, u'n'), "Nova Loja"}, "001)", "Nova Loja"},
        {"longer than the field refused",
         {QString(51, u'n'), QString(50, u'n')},
         "001)",
         QString(50, u'n')},
        {"empty name creates nothing", {"   "}, "", ""},
        {"refused, then given up", {QString(60, u'n'), ""}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is emptied for each case, so any client created gets code 001.
        ASSERT_TRUE(mainDb->execute(QStringLiteral("DELETE FROM Clientes")));
        ScriptedMessages script;
        QStringList titles;
        // Every answer but the last is followed by the too-long message.
        for (int i = 0; i < c.answers.size(); ++i) {
            script.expectInput(Texto(3305), c.answers.at(i));
            titles << QStringLiteral("Novo Cliente:");
            if (i + 1 < c.answers.size()) {
                script.expect(Texto(3315));
                titles << QStringLiteral("Novo Cliente");
            }
        }
        auto d = open();
        EXPECT_EQ(d->NovoCliente(), c.result);
        EXPECT_EQ(mainDb->recordCount(QStringLiteral("Clientes")), c.result.isEmpty() ? 0 : 1);
        if (!c.result.isEmpty()) {
            EXPECT_EQ(clientName(QStringLiteral("001")), c.storedName);
        }
        EXPECT_EQ(script.titles(), titles);
        EXPECT_TRUE(script.allShown());
    }
}

TEST_P(frmEspecificacaoTest, NovoClienteReportsAFailureAndCreatesNothing) {
    // Every code taken: nothing can be added, and the user is told so.
    ASSERT_TRUE(mainDb->beginTrans());
    for (int i = 3; i <= 999; ++i) {
        addClient(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("C"));
    }
    ASSERT_TRUE(mainDb->commitTrans());
    const QString savedPath = qv::state().dataPath;
    // Restored only after the script's scope has ended and the dialog is gone.
    qv::state().dataPath = dir.path() + u'/'; // the error log goes there
    {
        ScriptedMessages script;
        // The error is shown titled after the form and method. Retry fails again, and Abort ends
        // the attempt with an empty result.
        script.expectInput(Texto(3305), QStringLiteral("Loja"))
            .expect(QStringLiteral("frmEspecificacao, NovoCliente"), qv::MsgAnswer::Retry)
            .expect(QStringLiteral("frmEspecificacao, NovoCliente"), qv::MsgAnswer::Abort);
        auto d = open();
        EXPECT_EQ(d->NovoCliente(), QString());
        EXPECT_TRUE(script.allShown());
    }
    qv::state().dataPath = savedPath;
    // 999 rows: the ones added here and the two seeded.
    EXPECT_EQ(mainDb->recordCount(QStringLiteral("Clientes")), 999);
}

TEST_P(frmEspecificacaoTest, NewClientFromTheSelectorIsAssignedToTheRun) {
    ScriptedMessages script;
    // Nothing created: the selector comes back, and cancelling it changes nothing.
    script.expectInput(Texto(3305), QString());
    auto d = open();
    // The inner action is queued before pressNew, so it is waiting for the selector that comes
    // back after the blank name.
    driver.when<frmSelRegistro>([this](frmSelRegistro* s) {
        driver.when<frmSelRegistro>([](frmSelRegistro* again) { again->reject(); });
        pressNew(s);
    });
    clickClientCell(*d, 1);
    // The reopened selector was rejected, so run 1 still shows its run code.
    EXPECT_EQ(d->runs()[1].client, QStringLiteral("B01"));
    EXPECT_TRUE(script.allShown());

    script.expectInput(Texto(3305), QStringLiteral("Mercado Sul"))
        .expectInput(Texto(1371), QStringLiteral("Doca 4"));
    // pressNew converts directly to the std::function the driver takes.
    driver.when<frmSelRegistro>(pressNew);
    clickClientCell(*d, 1);
    EXPECT_EQ(clientName(QStringLiteral("003")), QStringLiteral("Mercado Sul"));
    EXPECT_EQ(d->runs()[1].client, QStringLiteral("003"));
    EXPECT_EQ(d->runs()[1].clientName, QStringLiteral("Mercado Sul"));
    EXPECT_EQ(d->runs()[1].run.location, QStringLiteral("Doca 4"));

    // The new client is listed the next time.
    QStringList lines;
    driver.when<frmSelRegistro>([&lines](frmSelRegistro* s) {
        for (int i = 0; i < s->lista()->count(); ++i) {
            lines << s->lista()->item(i)->text();
        }
        s->reject();
    });
    clickClientCell(*d, 0);
    // Clients 001, 002 and 003, plus the "Nenhum" line.
    EXPECT_EQ(lines.size(), 4); // three clients and "Nenhum"
    EXPECT_TRUE(lines.filter(QStringLiteral("(003)")).size() == 1) << qPrintable(lines.join('|'));
}

// Return and Enter both move to the number column of the next row from any column. On the last
// row, only the column changes.
TEST_P(frmEspecificacaoTest, EnterGoesToTheNextRowsFirstColumn) {
    runs << run(QStringLiteral("C01"), 4);
    struct Case {
        int row;
        int column;
        Qt::Key key;
        int expectedRow;
    };
    const Case cases[] = {
        {0, frmEspecificacao::ColLocal, Qt::Key_Return, 1},
        {1, frmEspecificacao::ColCliente, Qt::Key_Enter, 2},
        {0, frmEspecificacao::ColNumero, Qt::Key_Return, 1},
        {2, frmEspecificacao::ColNome, Qt::Key_Return, 2}, // the last row stays
    };
    // An empty script also checks that no message appears.
    ScriptedMessages script; // Enter never reaches "O K": no message
    auto d = open();
    d->Grid()->setFocus();
    for (const Case& c : cases) {
        d->Grid()->setCurrentCell(c.row, c.column);
        QTest::keyClick(d->Grid(), c.key);
        EXPECT_EQ(d->Grid()->currentRow(), c.expectedRow) << c.row << "," << c.column;
        EXPECT_EQ(d->Grid()->currentColumn(), frmEspecificacao::ColNumero);
    }
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->bOk());
}

// Codes of up to three characters are stored as typed, and the name is filled only when the code
// matches a client. A fourth character, or any character above code 122, is refused and emits
// keyRefused, as counted by the spy.
TEST_P(frmEspecificacaoTest, TypedClientCodesAreStoredAsTypedAndHighCharactersRefused) {
    auto d = open();
    QSignalSpy refused(d.get(), &frmEspecificacao::keyRefused);
    QTableWidget* g = d->Grid();
    g->setFocus();
    g->setCurrentCell(0, frmEspecificacao::ColCliente);
    // Three backspaces clear "A01".
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(g, Qt::Key_Backspace);
    }
    EXPECT_EQ(d->runs()[0].client, QString());

    struct Case {
        const char* typed;
        QString client;
        QString name;
        int refusals;
    };
    const Case cases[] = {
        {"0", "0", "", 0},
        {"0", "00", "", 0},
        {"2", "002", "Posto Central", 0},
        {"9", "002", "Posto Central", 1}, // the code is full
        {"\b", "00", "", 1},
        {"1", "001", "Ana Lima", 1},
        {"\b\b\b", "", "", 1},
        {"é", "", "", 2},  // above code 122
        {"{", "", "", 3},  // 123
        {"z", "z", "", 3}, // 122 is still taken, and kept lower case
    };
    for (const Case& c : cases) {
        // Decoded from UTF-8, so "é" is a single QChar.
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            typeChar(g, ch);
        }
        EXPECT_EQ(d->runs()[0].client, c.client) << c.typed;
        EXPECT_EQ(d->runs()[0].clientName, c.name) << c.typed;
        EXPECT_EQ(cell(*d, 0, frmEspecificacao::ColCliente), c.client) << c.typed;
        EXPECT_EQ(refused.count(), c.refusals) << c.typed;
    }

    // Other cells take no typing, and typing does not jump to a matching row.
    g->setCurrentCell(1, frmEspecificacao::ColNumero);
    QTest::keyClicks(g, QStringLiteral("1"));
    EXPECT_EQ(g->currentRow(), 1);
    EXPECT_EQ(g->currentColumn(), frmEspecificacao::ColNumero);
    EXPECT_EQ(cell(*d, 1, frmEspecificacao::ColNumero), QStringLiteral("2"));
    typeChar(g, QChar(0xE7)); // ç
    EXPECT_EQ(refused.count(), 4);
}

// On cancel, the runs come back unassigned, with the client back to the run code and the original
// name. A location typed in the dialog is kept. A run discarded with "***" keeps its earlier
// location, "Obra 9".
TEST_P(frmEspecificacaoTest, CancelKeepsOnlyTheLocationsTyped) {
    ScriptedMessages script;
    script.expectInput(Texto(1371), QStringLiteral("Loja 1"));
    QList<RunSpecification> edited = runs;
    edited[1].run.location = QStringLiteral("Obra 9");
    driver.when<frmEspecificacao>([this](frmEspecificacao* d) {
        assign(*d, 0, QStringLiteral("001"));
        assign(*d, 1, QStringLiteral("***"));
        d->botCancelar()->click();
    });
    EXPECT_EQ(qv::collection::showSpecificationDialog(nullptr, *mainDb, edited),
              SpecificationAnswer::Cancelled);
    ASSERT_EQ(edited.size(), 2);
    // The runs wait for the next dialog with the location typed, unassigned.
    EXPECT_EQ(edited[0].client, QStringLiteral("A01"));
    EXPECT_EQ(edited[0].clientName, runs[0].clientName);
    EXPECT_EQ(edited[0].run.location, QStringLiteral("Loja 1"));
    // Discarding is a choice of the dialog that was cancelled: the location stays.
    EXPECT_EQ(edited[1].client, QStringLiteral("B01"));
    EXPECT_EQ(edited[1].run.location, QStringLiteral("Obra 9"));
}

// With no runs, showSpecificationDialog returns Cancelled without showing anything. The zero-delay
// timer would reject any modal dialog and set shown. Processing events after the return lets it
// fire now, and it finds nothing.
TEST_P(frmEspecificacaoTest, NoRunsClosesAtOnceUnconfirmed) {
    QList<RunSpecification> none;
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            d->reject();
        }
    });
    EXPECT_EQ(qv::collection::showSpecificationDialog(nullptr, *mainDb, none),
              SpecificationAnswer::Cancelled);
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
