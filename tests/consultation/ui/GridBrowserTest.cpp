// The grid browser over a real instrument database in a plain window: the
// remembered columns, the pop-up entries for the grid's state, the commands'
// messages, the exported columns, and the keys of the inputs.
#include "consultation/GridSettings.h"
#include "consultation/GridTestSupport.h"
#include "consultation/KeyRangeModel.h"
#include "consultation/ui/GridBrowser.h"
#include "core/Settings.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace qv::consultation;

// The fixture fills a temporary database with a three-row Medidas table and opens a window named
// frmGridTest holding three line edits and a table view. A GridBrowser over a KeyRangeModel shows
// five columns ordered by Data, then Codigo. The tests use these column indices: 0 Data, 1 Codigo,
// 2 Vr, 3 Cr, 4 FPr.
class GridBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.file(QStringLiteral("QV7450R3.MDB"));
        m_db = gridtest::newInstrumentDb(m_path);
        ASSERT_TRUE(m_db);
        // The rows are listed in Data order, so grid row 0 is the 08:00 reading (Vr 220.5, FPr
        // 0.5) that the export test expects first. The Cr values 5.25, 1.5 and 2.0 add up to the
        // 8.75 that the totals test compares against.
        const QVariantList rows[] = {
            {QStringLiteral("2026-03-01 08:00:00"), QStringLiteral("01"), 220.5, 5.25, 0.5},
            {QStringLiteral("2026-03-01 08:15:00"), QStringLiteral("51"), 127.25, 1.5, -0.5},
            {QStringLiteral("2026-03-01 08:30:00"), QStringLiteral("01"), 219.75, 2.0, 1.0},
        };
        for (const QVariantList& r : rows) {
            ASSERT_TRUE(m_db->execute(QStringLiteral("INSERT INTO Medidas(Cliente,Data,Codigo,Vr,"
                                                     "Cr,FPr) VALUES('',?,?,?,?,?)"),
                                      r));
        }
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("frmGridTest"));
        // The layout and every widget below are parented to m_window, so destroying the window
        // frees them all.
        auto* layout = new QVBoxLayout(m_window.get());
        for (int i = 0; i < 3; ++i) {
            m_inputs << new QLineEdit(m_window.get());
            layout->addWidget(m_inputs.last());
        }
        m_grid = new QTableView(m_window.get());
        layout->addWidget(m_grid);
        // The model is built from *m_db. m_window is declared after m_db, so it is destroyed first
        // and the model never outlives the database.
        m_model = new KeyRangeModel(*m_db, m_window.get());
        m_grid->setModel(m_model);
        m_browser = new GridBrowser(m_window.get(), m_grid, m_model);
        m_browser->setTitulo(QStringLiteral("Mov"));
        m_window->resize(600, 400);
        m_window->show();
        GridQuery q;
        q.table = QStringLiteral("Medidas");
        q.orderBy = {QStringLiteral("Data"), QStringLiteral("Codigo")};
        // Each column spec gives the field, the header text that the export writes, a number and a
        // display format; only Data has a format.
        ASSERT_TRUE(m_browser->runQuery(q, {{"Data", "Data", 0, "dd/MM/yy hh:mm:ss"},
                                            {"Codigo", "Ocorrência", 0, ""},
                                            {"Vr", "Tensão R", 0, ""},
                                            {"Cr", "Corrente R", 0, ""},
                                            {"FPr", "Fat.Pot. R", 0, ""}}));
        m_browser->finishCount();
    }

    // Returns the pop-up action with the given object name. preparePopup runs first on every call,
    // so the enabled state reflects the current selection and hidden columns.
    QAction* entry(const char* name) {
        m_browser->preparePopup();
        for (QAction* a : m_browser->popupMenu()->actions()) {
            if (a->objectName() == QLatin1String(name)) {
                return a;
            }
        }
        // For a missing entry the failure is recorded and a function-local static dummy action is
        // returned, so the caller's isEnabled() never dereferences null and the test's other
        // checks still run.
        ADD_FAILURE() << "no entry " << name;
        static QAction none;
        return &none;
    }

    // Replaces the selection with whole columns first..last inclusive; selecting the row-0 index
    // with the Columns flag marks the entire column.
    void selectColumns(int first, int last) {
        m_grid->clearSelection();
        for (int c = first; c <= last; ++c) {
            m_grid->selectionModel()->select(
                m_model->index(0, c), QItemSelectionModel::Select | QItemSelectionModel::Columns);
        }
    }

    qvtest::TempDir m_dir;
    QString m_path;
    std::unique_ptr<qv::db::Database> m_db;
    std::unique_ptr<QWidget> m_window;
    QList<QLineEdit*> m_inputs;
    QTableView* m_grid = nullptr;
    KeyRangeModel* m_model = nullptr;
    GridBrowser* m_browser = nullptr;
};

TEST_F(GridBrowserTest, AShortColsSettingShowsTheExtraColumnsAndHiddenOnesAreSaved) {
    // The stored Cols string has one character per column, with 1 meaning shown. "101" covers only
    // columns 0 to 2, so column 1 is hidden, while columns 3 and 4, past the string's end, are
    // shown.
    qv::writeSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Cols"),
                     QStringLiteral("101"));
    m_browser->loadSettings(false);
    const QList<bool> shown = {!m_grid->isColumnHidden(0), !m_grid->isColumnHidden(1),
                               !m_grid->isColumnHidden(2), !m_grid->isColumnHidden(3),
                               !m_grid->isColumnHidden(4)};
    EXPECT_EQ(shown, (QList<bool>{true, false, true, true, true}));
    // Hiding Cr (column 3) on top of the hidden Codigo gives 1,0,1,0,1, which is saved as the full
    // five-character "10101".
    selectColumns(3, 3);
    m_browser->hideColumns();
    m_browser->saveSettings();
    EXPECT_EQ(qv::readSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Cols"), {}),
              QStringLiteral("10101"));
    QRect placement;
    EXPECT_TRUE(parsePlacement(
        qv::readSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Window"), {}),
        &placement));
    // The saved placement width is expected to be exactly 15 times the window's width in pixels.
    EXPECT_EQ(placement.width(), m_window->width() * 15);
}

TEST_F(GridBrowserTest, PopUpEntriesFollowTheSelectionAndHiddenColumns) {
    // With nothing selected and no column hidden, hiding, rebuilding and totalling are disabled,
    // while the three exports stay available.
    EXPECT_FALSE(entry("M_Grd_ApgCol")->isEnabled());
    EXPECT_FALSE(entry("M_Grd_Constroi")->isEnabled());
    EXPECT_FALSE(entry("M_Grd_Tot")->isEnabled());
    EXPECT_TRUE(entry("M_Exp_Txt")->isEnabled());
    EXPECT_TRUE(entry("M_Exp_Csv")->isEnabled());
    EXPECT_TRUE(entry("M_Exp_Xlsx")->isEnabled());
    selectColumns(2, 2);
    EXPECT_TRUE(entry("M_Grd_ApgCol")->isEnabled());
    EXPECT_TRUE(entry("M_Grd_Tot")->isEnabled());
    // Totalling needs exactly one selected column; with two columns selected it is disabled.
    selectColumns(2, 3);
    EXPECT_FALSE(entry("M_Grd_Tot")->isEnabled());
    m_browser->hideColumns();
    EXPECT_TRUE(m_grid->isColumnHidden(2) && m_grid->isColumnHidden(3));
    // Rebuild becomes available only once some column is hidden, and rebuildGrid shows every
    // column again.
    EXPECT_TRUE(entry("M_Grd_Constroi")->isEnabled());
    m_browser->rebuildGrid();
    EXPECT_FALSE(m_grid->isColumnHidden(2) || m_grid->isColumnHidden(3));
}

TEST_F(GridBrowserTest, CommandsWarnWhenTheirPreconditionFailsAndTotalsMatchSqlite3) {
    qvtest::ScriptedMessages msgs;
    // Each warning is queued with expect just before the command that should show it.
    msgs.expect(QStringLiteral("Não existem colunas selecionadas"));
    m_browser->hideColumns();
    msgs.expect(QStringLiteral("Não existe coluna selecionada"));
    m_browser->totalColumn();
    // Column 1 holds the Codigo values, which were inserted as text ("01", "51"), and totalling it
    // is refused.
    selectColumns(1, 1);
    msgs.expect(QStringLiteral("Este campo não pode ser totalizado."));
    m_browser->totalColumn();
    EXPECT_TRUE(msgs.allShown());
    ASSERT_EQ(msgs.shown().size(), 3);

    selectColumns(3, 3);
    // The expected sum is read from the same file by the separate sqlite3 command-line tool after
    // the database is idled. Here 5.25 + 1.5 + 2.0 = 8.75, formatted with two decimals in the
    // current locale, and the message names the column CR.
    m_db->idle();
    const double sum =
        gridtest::sqlite3Cli(m_path, QStringLiteral("SELECT SUM(Cr) FROM Medidas")).toDouble();
    msgs.expect(QStringLiteral("Total de CR:\n\n") + QLocale().toString(sum, 'f', 2));
    m_browser->totalColumn();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(m_browser->gauge(), nullptr) << "the progress window is gone";
}

TEST_F(GridBrowserTest, TheExportHoldsTheVisibleColumnsFromTheFirstSelectedOne) {
    qvtest::ScriptedMessages msgs;
    const QString file = m_dir.file(QStringLiteral("out.csv"));
    // The chooser replaces the save dialog: it checks the title and filter the CSV export passes
    // and returns the temporary path.
    m_browser->setFileChooser([&](const QString& title, const QString& filter, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Exportar Arquivo CSV"));
        EXPECT_EQ(filter, QStringLiteral("Arquivo CSV (*.csv)"));
        return file;
    });
    // With Cr hidden and Vr selected, the export starts at column 2 and skips hidden columns, so
    // only Vr and FPr are written.
    m_grid->setColumnHidden(3, true);
    selectColumns(2, 2);
    msgs.allowAny(qv::MsgAnswer::No); // the decimal question, when the locale asks it
    m_browser->exportFile(ExportFormat::Csv);
    EXPECT_TRUE(msgs.shown().last().startsWith(QStringLiteral("Operação concluída\n\n"
                                                              "Registros Gravados: 3")))
        << qPrintable(msgs.shown().join(u'|'));
    // Lines end in CRLF, so splitting on '\n' leaves a '\r' on each line. The header row uses the
    // column titles given to runQuery, and row 0 is the 08:00 reading.
    const QList<QByteArray> lines = gridtest::readAll(file).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "Tensão R,Fat.Pot. R\r");
    EXPECT_EQ(lines.at(1), "220.5,0.5\r");

    // An existing file is replaced only on Yes.
    qvtest::ScriptedMessages again;
    // The first export already created the file, so the browser asks before overwriting, and
    // answering No ends the export.
    again.expect(QStringLiteral("Arquivo já existente. Sobrescrever?"), qv::MsgAnswer::No);
    m_browser->exportFile(ExportFormat::Csv);
    EXPECT_TRUE(again.allShown());
}

TEST_F(GridBrowserTest, EnterMovesToTheNextInputAndEscClosesAWindowThatIsNotEditing) {
    // installInputKeys takes the inputs in the order Return moves through them, so Return on the
    // first input focuses the second.
    m_browser->installInputKeys({m_inputs.at(0), m_inputs.at(1), m_inputs.at(2)});
    // setFocus and hasFocus only take effect in the active window, so the window is activated
    // first under the test runner.
    QApplication::setActiveWindow(m_window.get());
    m_inputs.at(0)->setFocus();
    QTest::keyClick(m_inputs.at(0), Qt::Key_Return);
    EXPECT_TRUE(m_inputs.at(1)->hasFocus());
    // With no edit under way, Escape closes the window, which the test sees as the window no
    // longer being visible.
    QTest::keyClick(m_inputs.at(1), Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(GridBrowserTest, ClosingSavesTheSettingsAndDetachesTheGrid) {
    // Characteristic 6 saves the column layout on close. With column 0 hidden the expected string
    // is "01111", and windowClosing(3) is expected to return 1.
    m_browser->setCaracteristica(6);
    m_grid->setColumnHidden(0, true);
    EXPECT_EQ(m_browser->windowClosing(3), 1);
    EXPECT_EQ(qv::readSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Cols"), {}),
              QStringLiteral("01111"));
    // After closing, the grid is detached: the model holds no rows and no columns.
    EXPECT_EQ(m_model->rowCount(), 0);
    EXPECT_EQ(m_model->columnCount(), 0);

    // A consultation window of characteristic 5 keeps only its placement.
    qv::removeSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Cols"));
    // After Cols is removed, closing with characteristic 5 writes the Window entry but not Cols.
    m_browser->setCaracteristica(5);
    m_browser->windowClosing(1);
    EXPECT_FALSE(qv::hasSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Cols")));
    EXPECT_TRUE(qv::hasSetting(QStringLiteral("W_frmGridTest"), QStringLiteral("Window")));
}

} // namespace
