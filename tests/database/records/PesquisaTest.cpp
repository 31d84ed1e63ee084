/*
 * Exercises record search and record selection on both database backends. montaCriterio turns a
 * field, type, operator and typed value into SQL text plus parameters, and the fixture's dynaset
 * walks the matches with findFirst and findNext. memoriaPesquisa and leMemoriaPesquisa pack and
 * unpack a remembered search. frmPesquisa drives a DAORots over the same table and recalls its
 * last search. montaSelecao and frmSelRegistro build selector lines with kTodos and kNenhum
 * entries and a preselected row, all from the three rows SetUp adds.
 */
#include "RecordFixture.h"

#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Recordset.h"
#include "database/records/Pesquisa.h"
#include "database/records/SelRegistro.h"
#include "database/records/ui/frmPesquisa.h"
#include "database/records/ui/frmSelRegistro.h"
#include "support/ScriptedMessages.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using qv::records::montaCriterio;

namespace {

class SearchCase : public qvtest::RecordFixture {
protected:
    // Returns early when the base setup skipped this backend or failed, because db is then
    // unusable. The three rows supply the search cases: only BETA gets a date and an ender of 250,
    // while ALFA and AMBAR keep the ender of 1 from addRow and a null Data.
    void SetUp() override {
        RecordFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Points settings at a file inside the per-test directory, so the search that the dialog
        // remembers in DialogTest stays within one test.
        qv::setSettingsFile(dir.file(QStringLiteral("settings.ini")));
        addRow(QStringLiteral("ALFA"), QStringLiteral("1"), QStringLiteral("O'Brien"));
        addRow(QStringLiteral("AMBAR"), QStringLiteral("2"), QStringLiteral("50% off"));
        addRow(QStringLiteral("BETA"), QStringLiteral("3"), QStringLiteral("x_y"));
        ASSERT_TRUE(db->execute(QStringLiteral("UPDATE Cad SET Data=?, ender=? WHERE Ref='BETA'"),
                                {QDateTime(QDate(2024, 3, 1), QTime(13, 45, 10)), 250}));
        // The list is ordered by Ref, which fixes the order of every expected result below.
        list = db->openDynaset(QStringLiteral("SELECT * FROM Cad ORDER BY Ref"));
        ASSERT_TRUE(list);
    }

    // Refs of every row matching, in list order.
    QStringList matches(const char* field, int type, int op, const QString& value) {
        // The criterion comes back as SQL text with its parameters, and both are handed to each
        // find. A find that fails is reported together with the SQL it ran.
        const auto c = montaCriterio(QString::fromLatin1(field), type, op, value);
        QStringList out;
        EXPECT_TRUE(list->findFirst(c.sql, c.params)) << c.sql.toStdString();
        // noMatch turns true once a find reaches no further row, which ends the walk. A criterion
        // that matches nothing therefore gives an empty list.
        while (!list->noMatch()) {
            out << list->value(QStringLiteral("Ref")).toString();
            EXPECT_TRUE(list->findNext(c.sql, c.params));
        }
        return out;
    }

    // Dynaset opened in SetUp over all of Cad ordered by Ref. matches moves its current row.
    std::unique_ptr<qv::db::Recordset> list;
};

using SearchTest = qvtest::OnBothBackends<SearchCase>;
INSTANTIATE_TEST_SUITE_P(Backends, SearchTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(SearchTest, CriteriaMatchAsTheUserMeans) {
    using L = QStringList;
    const int text = qv::db::dbText;
    // As the expectations show, operator 6 takes * for any run of characters and ? for one
    // character. Operator 0 compares text without regard to case, and operator 5 leaves out the
    // given value.
    EXPECT_EQ(matches("Ref", text, 6, QStringLiteral("A*")),
              (L{QStringLiteral("ALFA"), QStringLiteral("AMBAR")}));
    EXPECT_EQ(matches("Ref", text, 6, QStringLiteral("?ETA")), L{QStringLiteral("BETA")});
    EXPECT_EQ(matches("Ref", text, 0, QStringLiteral("alfa")), L{QStringLiteral("ALFA")});
    EXPECT_EQ(matches("Ref", text, 5, QStringLiteral("ALFA")),
              (L{QStringLiteral("AMBAR"), QStringLiteral("BETA")}));
    // Quotes, percent signs and underscores are plain characters.
    EXPECT_EQ(matches("Localizacao", text, 0, QStringLiteral("O'Brien")),
              L{QStringLiteral("ALFA")});
    EXPECT_EQ(matches("Localizacao", text, 6, QStringLiteral("50%*")), L{QStringLiteral("AMBAR")});
    EXPECT_EQ(matches("Localizacao", text, 6, QStringLiteral("x_*")), L{QStringLiteral("BETA")});
    EXPECT_EQ(matches("Localizacao", text, 6, QStringLiteral("x*y")), L{QStringLiteral("BETA")});
    // Numbers take the comma; dates keep their time and four-digit year.
    EXPECT_EQ(matches("ender", qv::db::dbInteger, 1, QStringLiteral("1,5")),
              L{QStringLiteral("BETA")});
    // In the number case, operator 1 passes only BETA: 1,5 is read as one and a half, which is
    // above the 1 held by ALFA and AMBAR and below BETA's 250. Equality on a date includes its
    // time, so the full timestamp finds BETA and the bare day finds nothing.
    EXPECT_EQ(matches("Data", qv::db::dbDate, 0, QStringLiteral("01/03/2024 13:45:10")),
              L{QStringLiteral("BETA")});
    EXPECT_EQ(matches("Data", qv::db::dbDate, 0, QStringLiteral("01/03/2024")), L{});
    // The year 1924 stays as written, so BETA's 2024 date lies after it. The rows with a null date
    // are not matched.
    EXPECT_EQ(matches("Data", qv::db::dbDate, 1, QStringLiteral("01/03/1924")),
              L{QStringLiteral("BETA")});
    // An empty value on a date with operator 0 matches the rows whose Data is null, here ALFA and
    // AMBAR.
    EXPECT_EQ(matches("Data", qv::db::dbDate, 0, QString()),
              (L{QStringLiteral("ALFA"), QStringLiteral("AMBAR")}));
}

TEST(SearchMemory, RoundTrip) {
    // For field 3 and operator 6, the text is 036 followed by the value with its surrounding
    // spaces trimmed.
    const QString m = qv::records::memoriaPesquisa(3, 6, QStringLiteral("  A* "));
    EXPECT_EQ(m, QStringLiteral("036A*"));
    int campo = 0;
    int op = 0;
    QString v;
    ASSERT_TRUE(qv::records::leMemoriaPesquisa(m, &campo, &op, &v));
    EXPECT_EQ(campo, 3);
    EXPECT_EQ(op, 6);
    EXPECT_EQ(v, QStringLiteral("A*"));
    // A text too short to hold the field and operator is refused.
    EXPECT_FALSE(qv::records::leMemoriaPesquisa(QStringLiteral("x"), &campo, &op, &v));
}

// The fixture itself serves as the RecordWindow handed to DAORots. Its overrides do nothing and
// report no inputs, so the dialog test deals only with searching.
class DialogCase : public SearchCase, public qv::records::RecordWindow {
protected:
    QString Executar(int) override { return {}; }
    int inputCount() const override { return 0; }
    QString inputField(int) const override { return {}; }
    QString inputText(int) const override { return {}; }
    void setInputText(int, const QString&) override {}
    void applyStateRule(int) override {}
};

using DialogTest = qvtest::OnBothBackends<DialogCase>;
INSTANTIATE_TEST_SUITE_P(Backends, DialogTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(DialogTest, SearchDialogRefusesTableAndRemembersSearch) {
    {
        // With listSql cleared, the DAORots has only the table. frmPesquisa refuses that after
        // showing text 4900 followed by the table name, and ScriptedMessages expects exactly that
        // message.
        qv::records::DAORots tableOnly(*this);
        auto c = config();
        c.listSql.clear();
        ASSERT_TRUE(tableOnly.Inicializa(*db, c));
        qvtest::ScriptedMessages msgs;
        msgs.expect(qv::Texto(4900) + QStringLiteral("Cad"));
        qv::records::frmPesquisa dlg(tableOnly, QStringLiteral("frmCad"), QStringLiteral("Cad"));
        EXPECT_TRUE(dlg.isRefused());
    }
    qv::records::DAORots dao(*this);
    ASSERT_TRUE(dao.Inicializa(*db, config()));
    {
        qv::records::frmPesquisa dlg(dao, QStringLiteral("frmCad"), QStringLiteral("Cad"));
        ASSERT_FALSE(dlg.isRefused());
        EXPECT_EQ(dlg.windowTitle(), qv::Texto(4890) + QStringLiteral("Cad"));
        EXPECT_EQ(dlg.cbOperador()->count(), 7); // Ref is text: LIKE offered
        qvtest::ScriptedMessages msgs;
        // Choosing operator 6 shows message 4915. The activated signal is emitted by hand because
        // setCurrentIndex alone does not emit it.
        msgs.expect(qv::Texto(4915));
        dlg.cbOperador()->setCurrentIndex(6);
        emit dlg.cbOperador()->activated(6);
        dlg.txtValor()->setText(QStringLiteral("AM*"));
        // busca(0) runs the search on the DAORots, so its current row becomes the first Ref that
        // matches AM*.
        ASSERT_TRUE(dlg.busca(0));
        EXPECT_EQ(dao.value(QStringLiteral("Ref")).toString(), QStringLiteral("AMBAR"));
    }
    // A new dialog on the same form and table comes back with the operator and value used by the
    // previous dialog.
    qv::records::frmPesquisa again(dao, QStringLiteral("frmCad"), QStringLiteral("Cad"));
    EXPECT_EQ(again.cbOperador()->currentIndex(), 6);
    EXPECT_EQ(again.txtValor()->text(), QStringLiteral("AM*"));
}

TEST_P(SearchTest, SelectorLinesAndPreselection) {
    qv::records::SelecaoRegistro sel;
    const QStringList fields = {QStringLiteral("Localizacao"), QStringLiteral("Ref")};
    // With both flags true, the lines are one per row followed by kTodos and kNenhum, five in all.
    // Each row line, as the first shows, is Localizacao padded to 30 characters followed by the
    // Ref in brackets.
    ASSERT_TRUE(qv::records::montaSelecao(*db, QStringLiteral("Cad"), QStringLiteral("Ref"), {},
                                          QStringLiteral("AMBAR"), true, true, fields, &sel));
    ASSERT_EQ(sel.lines.size(), 5);
    EXPECT_EQ(sel.lines.at(0),
              QStringLiteral("O'Brien").leftJustified(30) + QStringLiteral(" (ALFA)"));
    EXPECT_EQ(sel.lines.at(3), qv::records::kTodos);
    EXPECT_EQ(sel.lines.at(4), qv::records::kNenhum);
    // The preselection value picks the line of the row whose Ref it equals: AMBAR is row 1.
    EXPECT_EQ(sel.selected, 1);
    ASSERT_TRUE(qv::records::montaSelecao(*db, QStringLiteral("Cad"), QStringLiteral("Ref"), {},
                                          QStringLiteral("%%%"), true, true, fields, &sel));
    // The value %%% selects index 3, the kTodos line, and *** selects index 4, the kNenhum line.
    EXPECT_EQ(sel.selected, 3);
    ASSERT_TRUE(qv::records::montaSelecao(*db, QStringLiteral("Cad"), QStringLiteral("Ref"), {},
                                          QStringLiteral("***"), true, true, fields, &sel));
    EXPECT_EQ(sel.selected, 4);
    // A criterion that matches no row leaves only kNenhum. With both flags false, the same case
    // gives canSelect false.
    ASSERT_TRUE(qv::records::montaSelecao(*db, QStringLiteral("Cad"), QStringLiteral("Ref"),
                                          QStringLiteral("Ref = 'none'"), QString(), true, true,
                                          fields, &sel));
    EXPECT_EQ(sel.lines, QStringList{qv::records::kNenhum}); // no rows: only "none"
    ASSERT_TRUE(qv::records::montaSelecao(*db, QStringLiteral("Cad"), QStringLiteral("Ref"),
                                          QStringLiteral("Ref = 'none'"), QString(), false, false,
                                          fields, &sel));
    EXPECT_FALSE(sel.canSelect);

    // The dialog preselects BETA at row 2. Clicking the select button ends it with Selecionado and
    // the chosen line.
    qv::records::frmSelRegistro dlg(*db, QStringLiteral("Cad"), QStringLiteral("Ref"), {},
                                    QStringLiteral("BETA"), false, false, fields);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cad (Seleção)"));
    EXPECT_EQ(dlg.lista()->currentRow(), 2);
    dlg.botSelecionar()->click();
    EXPECT_EQ(dlg.result(), qv::records::frmSelRegistro::Selecionado);
    EXPECT_TRUE(dlg.linhaSelecionada().endsWith(QStringLiteral("(BETA)")));
}

} // namespace
