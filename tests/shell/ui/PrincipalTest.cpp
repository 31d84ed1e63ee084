/*
 * Exercises the main window Principal. The tests cover menu captions under both language offsets,
 * shortcuts, menu visibility and enabling, a toolbar that follows the active inner window, reuse
 * of open inner windows, the order and questions of closing, saving and restoring placement, the
 * minimum frame size, the change list and the user guide. FakeInner implements InnerWindow with
 * one fixed data source and records every RecordCommand it receives, so tests can see what toolbar
 * and menu actions deliver. Each test uses its own settings file in a temporary directory, and the
 * language offset is set back to 0 on both sides of every test.
 */
#include "SourceDataDir.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "shell/ui/Principal.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using qv::MsgAnswer;
using qv::Principal;

namespace {

// A record or consultation window as the record framework will present it.
class FakeInner : public QWidget, public qv::InnerWindow {
public:
    // A record count of zero also sets eof, so the window reports an empty source. tableSource
    // decides isTable, which is false for the consultation windows used below.
    FakeInner(int kind, int records, bool tableSource = true) : m_kind(kind) {
        m_source.present = true;
        m_source.isTable = tableSource;
        m_source.recordCount = records;
        m_source.eof = records == 0;
        m_source.percentPosition = 50.0;
        auto* layout = new QVBoxLayout(this);
        m_painel = new QWidget(this);
        m_grid = new QTableView(this);
        layout->addWidget(m_painel);
        layout->addWidget(m_grid);
        // The panel starts disabled, and only state rule 2 enables it (see
        // ToolbarFollowsTheActiveWindow).
        m_painel->setEnabled(false);
    }
    int vgTipo() const override { return m_kind; }
    QString vgTitulo() const override { return QStringLiteral("Equipamentos"); }
    qv::DataSourceInfo fData(int i) const override {
        // Only source 0 is present; every other index returns a default DataSourceInfo.
        return i == 0 ? m_source : qv::DataSourceInfo{};
    }
    // Only record windows expose a panel; consultation windows return null.
    QWidget* Painel() const override { return m_kind == qv::KindRecord ? m_painel : nullptr; }
    QWidget* Grid() const override { return m_grid; }
    // Every command is appended in the order it arrives and reported as done.
    bool runCommand(qv::RecordCommand c) override {
        commands.append(c);
        return true;
    }

    QList<qv::RecordCommand> commands;

private:
    int m_kind;
    qv::DataSourceInfo m_source;
    QWidget* m_painel;
    QTableView* m_grid;
};

class PrincipalTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
    }
    void TearDown() override {
        qv::setSettingsFile(QString());
        qv::setLanguageOffset(0);
    }
    // An unknown action name records a test failure through EXPECT_NE, but the helper still
    // returns false instead of dereferencing null.
    bool enabled(const Principal& w, const char* name) {
        QAction* a = w.action(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a && a->isEnabled();
    }
    bool visible(const Principal& w, const char* name) {
        QAction* a = w.action(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a && a->isVisible();
    }

    qvtest::TempDir m_dir;
};

QString captionOf(const Principal& w, const QString& name) {
    return w.action(name)->text();
}

} // namespace

TEST_F(PrincipalTest, StartCaptionCaptionsEveryMenuEntryInBothLanguages) {
    Principal w;
    w.StartCaption();
    // At least 70 entries must carry caption ids, so an accidentally empty or truncated map fails
    // here.
    ASSERT_GE(w.captionIds().size(), 70);
    for (auto it = w.captionIds().cbegin(); it != w.captionIds().cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        // captionIds maps action object names to text ids. Each id must resolve to text, and that
        // text must be the caption now set on the action.
        EXPECT_FALSE(qv::rawText(it.value()).isEmpty()) << "missing text " << it.value();
        EXPECT_EQ(captionOf(w, it.key()), qv::rawText(it.value()));
    }
    EXPECT_EQ(captionOf(w, "mnuArquivo"), QStringLiteral("&Arquivo"));
    EXPECT_EQ(captionOf(w, "mnuColeta"), QStringLiteral("&Coleta de Dados"));
    EXPECT_EQ(captionOf(w, "mnuAnterior"), QStringLiteral("&Anterior"));

    // Offset 30000 selects the second language, so every id plus 30000 must also have text, and
    // StartCaption must apply it.
    qv::setLanguageOffset(30000);
    w.StartCaption();
    for (auto it = w.captionIds().cbegin(); it != w.captionIds().cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        EXPECT_FALSE(qv::rawText(it.value() + 30000).isEmpty())
            << "missing Spanish text " << it.value() + 30000;
        EXPECT_EQ(captionOf(w, it.key()), qv::rawText(it.value() + 30000));
    }
    EXPECT_EQ(captionOf(w, "mnuArquivo"), QStringLiteral("&Archivo"));
    // Tool tips follow the language too.
    EXPECT_EQ(w.action("botGravar")->toolTip(), qv::rawText(9961 + 30000));

    // Returning to offset 0 and captioning again must restore the first language, which shows
    // switching works both ways.
    qv::setLanguageOffset(0);
    w.StartCaption();
    EXPECT_EQ(captionOf(w, "mnuArquivo"), QStringLiteral("&Arquivo"));
}

TEST_F(PrincipalTest, EveryMenuEntryHasACaptionText) {
    Principal w;
    // Walks the menu bar and the grid popup breadth-first, appending each submenu's actions as it
    // is reached and skipping separators.
    QList<QAction*> pending = w.menuBar()->actions();
    pending += w.gridPopupMenu()->actions();
    int entries = 0;
    while (!pending.isEmpty()) {
        QAction* a = pending.takeFirst();
        if (a->isSeparator()) {
            continue;
        }
        ++entries;
        EXPECT_TRUE(w.captionIds().contains(a->objectName()))
            << "no caption text for " << qPrintable(a->objectName()) << " "
            << qPrintable(a->text());
        if (a->menu()) {
            pending += a->menu()->actions();
        }
    }
    EXPECT_GE(entries, 70);
}

TEST_F(PrincipalTest, ShortcutsOfTheMenu) {
    Principal w;
    const struct {
        const char* name;
        QKeySequence key;
    } cases[] = {
        {"mnuImprimir", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"mnuIncluir", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"mnuModificar", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"mnuExcluir", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"mnuGravar", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"mnuCancelar", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"mnuPesquisa", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"mnuPrimeiro", QKeySequence(Qt::Key_F5)},
        {"mnuAnterior", QKeySequence(Qt::Key_F6)},
        {"mnuProximo", QKeySequence(Qt::Key_F7)},
        {"mnuUltimo", QKeySequence(Qt::Key_F8)},
        {"mnuConMed", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"mnuConCH", QKeySequence(Qt::CTRL | Qt::Key_H)},
        {"mnuSupervisao", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"mnuColeta", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"mnuColAuto", QKeySequence(Qt::CTRL | Qt::Key_U)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w.action(QString::fromLatin1(c.name))->shortcut(), c.key) << c.name;
    }
}

TEST_F(PrincipalTest, NormalMenuStateAndDatabaseLock) {
    Principal w;
    // BloqueiaMenusBD disables the four database and option entries. AjustaMenus enables them
    // again and hides the listed entries.
    w.BloqueiaMenusBD();
    for (const char* n : {"mnuReparar", "mnuCompacta", "mnuOpcoes", "mnuAssist"}) {
        EXPECT_FALSE(enabled(w, n)) << n;
    }
    w.AjustaMenus();
    for (const char* n :
         {"mnuFileBar2", "mnuFileBar4", "mnuBarCad1", "mnuClientes", "mnuCadFxTensao", "mnuBarCad2",
          "mnuTabEve", "mnuConfigImp", "mnuGra", "mnuImprimir", "mnuRelat", "mnuVisMod"}) {
        EXPECT_FALSE(visible(w, n)) << n;
    }
    for (const char* n : {"mnuAssist", "mnuColeta", "mnuInfo", "mnuMov"}) {
        EXPECT_TRUE(visible(w, n)) << n;
    }
    for (const char* n : {"mnuReparar", "mnuCompacta", "mnuOpcoes", "mnuAssist"}) {
        EXPECT_TRUE(enabled(w, n)) << n;
    }
    // finishStartupMenus shows the gateway entries either way, while mnuColWeb appears only when
    // it is passed true.
    w.finishStartupMenus(false);
    EXPECT_TRUE(visible(w, "mnuCnfGateway"));
    EXPECT_TRUE(visible(w, "mnuQlGate"));
    EXPECT_FALSE(visible(w, "mnuColWeb"));
    w.finishStartupMenus(true);
    EXPECT_TRUE(visible(w, "mnuColWeb"));
}

TEST_F(PrincipalTest, ToolbarFollowsTheActiveWindow) {
    Principal w;
    // loadWindow comes before show, as in the other toolbar tests.
    w.loadWindow();
    w.show();
    // No inner window: every editing command off, on-line and calculator buttons alone.
    for (const char* n :
         {"botIncluir", "botGravar", "botCancelar", "botModificar", "botExcluir", "botImprimir",
          "botPesquisa", "botPrimeiro", "botUltimo", "mnuIncluir", "mnuGravar"}) {
        EXPECT_FALSE(enabled(w, n)) << n;
    }
    EXPECT_TRUE(enabled(w, "botOnLine"));

    // An empty registry: only insert.
    auto* empty = new FakeInner(qv::KindRecord, 0);
    QMdiSubWindow* sub = w.showInnerWindow("frmEquip", [empty] { return empty; });
    w.mdiArea()->setActiveSubWindow(sub);
    // With zero records, state rule 1 leaves only insert enabled, and the sub-window caption gets
    // text 9505 appended to the window's title.
    w.applyStateRule(1);
    EXPECT_TRUE(enabled(w, "botIncluir"));
    EXPECT_TRUE(enabled(w, "mnuIncluir"));
    EXPECT_FALSE(enabled(w, "botModificar"));
    EXPECT_FALSE(enabled(w, "botPrimeiro"));
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Equipamentos") + qv::Texto(9505));
    EXPECT_TRUE(w.activeWindowBrowsing());

    // Inserting opens the panel and offers save and cancel.
    w.applyStateRule(2);
    EXPECT_TRUE(enabled(w, "botGravar"));
    EXPECT_TRUE(enabled(w, "mnuCancelar"));
    EXPECT_FALSE(enabled(w, "botIncluir"));
    EXPECT_TRUE(empty->Painel()->isEnabled());
    EXPECT_FALSE(empty->Grid()->isEnabled());
    EXPECT_EQ(empty->vgSituacao(), 2);
    EXPECT_FALSE(w.activeWindowBrowsing());
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Equipamentos") + qv::Texto(9515));

    // Toolbar and menu commands reach the active window.
    w.action("botGravar")->trigger();
    w.action("mnuCancelar")->trigger();
    EXPECT_EQ(empty->commands,
              (QList<qv::RecordCommand>{qv::RecordCommand::Gravar, qv::RecordCommand::Cancelar}));
}

TEST_F(PrincipalTest, RecordPointerShowsForManyRecords) {
    Principal w;
    w.loadWindow();
    w.show();
    // The width keeps the record counter and slider on the toolbar itself rather than in its
    // overflow.
    w.resize(1000, 600); // room for the whole toolbar
    auto* list = new FakeInner(qv::KindConsultation, 25, false);
    QMdiSubWindow* sub = w.showInnerWindow("frmConMed", [list] { return list; });
    w.mdiArea()->setActiveSubWindow(sub);
    w.applyStateRule(1);
    QApplication::processEvents(); // the toolbar lays its widgets out lazily
    auto* counter = w.painel()->findChild<QLabel*>("lTReg");
    auto* slider = w.painel()->findChild<QSlider*>("Slider1");
    ASSERT_TRUE(counter && slider);
    EXPECT_TRUE(counter->isVisible());
    // The counter shows the record count. The slider runs from 0 to count-1, so 25 records give a
    // maximum of 24.
    EXPECT_EQ(counter->text(), QStringLiteral("# 25"));
    EXPECT_EQ(slider->maximum(), 24);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(enabled(w, "botProximo"));
    EXPECT_TRUE(enabled(w, "botPesquisa"));
    // A consultation window allows navigation and search but neither insert nor save.
    EXPECT_FALSE(enabled(w, "botIncluir"));
    EXPECT_FALSE(enabled(w, "botGravar"));
    // A consultation window's caption is its own.
    EXPECT_FALSE(sub->windowTitle().contains(qv::Texto(9505)));
}

TEST_F(PrincipalTest, ChoosingAnOpenWindowAgainRestoresIt) {
    Principal w;
    w.show();
    int made = 0;
    // made counts factory calls, so the test can prove the second request reuses the first window
    // instead of building a new one.
    const auto make = [&made]() -> QWidget* {
        ++made;
        return new FakeInner(qv::KindConsultation, 3, false);
    };
    QMdiSubWindow* first = w.showInnerWindow("frmConMed", make);
    // Minimizing first lets the test check that choosing the window again also restores it.
    first->showMinimized();
    QMdiSubWindow* again = w.showInnerWindow("frmConMed", make);
    EXPECT_EQ(first, again);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(w.mdiArea()->subWindowList().size(), 1);
}

TEST_F(PrincipalTest, EntriesOfSubsystemsNotBuiltOpenNothing) {
    Principal w;
    w.show();
    // Without a handler the entry only shows status text 9957; it opens no sub-window and no modal
    // dialog.
    w.action("mnuColeta")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), qv::Texto(9957));
    EXPECT_TRUE(w.mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    int calls = 0;
    // A handler is attached to mnuColeta alone. Triggering botOnLine afterwards must not reach it,
    // so calls ends at 1.
    w.setCommandHandler("mnuColeta", [&calls] { ++calls; });
    w.action("mnuColeta")->trigger();
    w.action("botOnLine")->trigger(); // no handler yet for on-line supervision
    EXPECT_EQ(calls, 1);
}

TEST_F(PrincipalTest, CloseAsksOnlyWhileOtherWindowsAreOpen) {
    {
        Principal w;
        w.show();
        int unloads = 0;
        w.setUnloadHandler([&unloads] { ++unloads; });
        // A ScriptedMessages with no expectations fails on any message, so closing with no inner
        // window must not ask and must run the unload handler once.
        qvtest::ScriptedMessages script; // any message fails the test
        EXPECT_TRUE(w.close());
        EXPECT_EQ(unloads, 1);
    }
    Principal w;
    w.show();
    int unloads = 0;
    w.setUnloadHandler([&unloads] { ++unloads; });
    w.showInnerWindow("frmEquip", [] { return new FakeInner(qv::KindRecord, 1); });
    qvtest::ScriptedMessages script;
    // Text 6660 is asked on each close attempt. No keeps the window visible and skips unload; Yes
    // on the second attempt closes it and unloads once.
    script.expect(qv::Texto(6660), MsgAnswer::No).expect(qv::Texto(6660), MsgAnswer::Yes);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(unloads, 0);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(unloads, 1);

    // A disabled main window refuses to close without asking.
    Principal busy;
    busy.show();
    // While disabled, close returns false and no question is scripted.
    busy.setEnabled(false);
    EXPECT_FALSE(busy.close());
}

// Inner windows may still write when they close (the registry creates new
// instruments' databases then), so they must close before the databases do.
TEST_F(PrincipalTest, InnerWindowsCloseBeforeTheUnloadHandler) {
    // Appends to the shared log when it closes, or ignores the close event when refuse is set.
    class RecordingInner : public FakeInner {
    public:
        RecordingInner(QStringList* log, bool refuse)
            : FakeInner(qv::KindRecord, 1), m_log(log), m_refuse(refuse) {}

    protected:
        void closeEvent(QCloseEvent* e) override {
            if (m_refuse) {
                e->ignore();
                return;
            }
            m_log->append(QStringLiteral("inner closed"));
            e->accept();
        }

    private:
        QStringList* m_log;
        bool m_refuse;
    };

    QStringList log;
    {
        Principal w;
        w.show();
        w.setUnloadHandler([&log] { log.append(QStringLiteral("unload")); });
        w.showInnerWindow("frmEquip", [&log] { return new RecordingInner(&log, false); });
        qvtest::ScriptedMessages script;
        script.expect(qv::Texto(6660), MsgAnswer::Yes);
        EXPECT_TRUE(w.close());
    }
    // The log proves the inner window closed before the unload handler ran.
    EXPECT_EQ(log, (QStringList{"inner closed", "unload"}));

    // A window that refuses to close (unsaved edits) keeps the program open.
    log.clear();
    Principal w;
    w.show();
    w.setUnloadHandler([&log] { log.append(QStringLiteral("unload")); });
    w.showInnerWindow("frmEquip", [&log] { return new RecordingInner(&log, true); });
    qvtest::ScriptedMessages script;
    script.expect(qv::Texto(6660), MsgAnswer::Yes);
    // A refused inner close makes the whole close fail, so neither the inner close nor the unload
    // handler is logged.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PrincipalTest, PlacementAndToolbarAreSavedAndRestored) {
    {
        Principal w;
        w.loadWindow();
        w.show();
        // The geometry is set in pixels; the checks below read it back from settings.
        w.setGeometry(40, 60, 700, 500);
        // Triggering the checked toolbar entry hides the toolbar, which is saved as BarraFer "0".
        w.action("mnuBarFer")->trigger(); // hide the toolbar
        // Re-adding the toolbar at the bottom area is saved as BarraPos "2".
        w.addToolBar(Qt::BottomToolBarArea, w.painel());
        w.savePlacement();
    }
    // Placement is stored as pixels times 15, so a width of 700 is saved as 10500 and a left edge
    // of 40 as 600.
    EXPECT_EQ(qv::readSetting(qv::setting::Window, qv::setting::MainWidth).toDouble(), 700 * 15);
    EXPECT_EQ(qv::readSetting(qv::setting::Window, qv::setting::MainLeft).toDouble(), 40 * 15);
    EXPECT_EQ(qv::readSetting(qv::setting::Window, qv::setting::BarraFer), QStringLiteral("0"));
    EXPECT_EQ(qv::readSetting(qv::setting::Window, qv::setting::BarraPos), QStringLiteral("2"));
    EXPECT_EQ(qv::readSetting(qv::setting::Window, qv::setting::State), QStringLiteral("0"));

    Principal again;
    again.loadWindow();
    // Only the size is compared on restore; the position is not checked.
    EXPECT_EQ(again.geometry().size(), QSize(700, 500));
    EXPECT_FALSE(again.action("mnuBarFer")->isChecked());
    EXPECT_EQ(again.toolBarArea(again.painel()), Qt::BottomToolBarArea);
}

TEST_F(PrincipalTest, FrameNeverShrinksBelowItsMinimum) {
    Principal w;
    w.show();
    w.resize(100, 100);
    // The minimum is given as 8800 by 5520 divided by 15, which in integer arithmetic is at least
    // 586 by 368 pixels.
    EXPECT_GE(w.width(), 8800 / 15);
    EXPECT_GE(w.height(), 5520 / 15);
}

TEST_F(PrincipalTest, MissingChangeListIsReported) {
    Principal w;
    // Pointing the share directory at the empty temporary directory means the change list cannot
    // be found, so a message naming MTENORIX.TXT is expected.
    qputenv("QV_SHARE_DIR", m_dir.path().toUtf8());
    qvtest::ScriptedMessages script;
    script.expect(QStringLiteral("MTENORIX.TXT"));
    w.action("mnuVisMod")->trigger();
    // The environment variable is restored before the assertion, so other tests still find the
    // source data directory.
    qputenv("QV_SHARE_DIR", QByteArray(QV_SOURCE_DATA_DIR));
    // The reported message must begin with text 710.
    EXPECT_TRUE(script.shown().value(0).startsWith(qv::Texto(710)));
}

// The pictures a document shows, by the names it gives them.
QStringList imageNames(const QTextDocument& doc) {
    // Walks every fragment of every block and collects the name of each image format, in document
    // order.
    QStringList names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) {
                names << f.toImageFormat().name();
            }
        }
    }
    return names;
}

// "&Manual do Usuário" shows the guide shipped with the program, with its
// pictures, whether the program runs from the build tree or from an
// installed share folder.
TEST_F(PrincipalTest, UserGuideOpensInsideTheMainWindowWithItsPictures) {
    // The guide is tested both from the source tree and from a copy laid out like an installed
    // share folder.
    const QString sourceGuide = QStringLiteral(QV_SOURCE_DOCS_DIR "/user-guide.md");
    // An installed share folder: data and doc/ with the guide and its pictures.
    const QString share = m_dir.path() + QStringLiteral("/share/qvprog");
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/texts")));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/doc/images")));
    ASSERT_TRUE(QFile::copy(sourceGuide, share + QStringLiteral("/doc/user-guide.md")));
    const QDir pictures(QStringLiteral(QV_SOURCE_DOCS_DIR "/images"));
    // Every picture is copied so the installed layout can resolve the same image names as the
    // source tree.
    for (const QString& f : pictures.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(pictures.filePath(f), share + QStringLiteral("/doc/images/") + f));
    }
    const struct {
        const char* name;
        QString shareDir;
        QString guide;
    } cases[] = {
        {"build tree", QStringLiteral(QV_SOURCE_DATA_DIR), sourceGuide},
        {"installed", share, share + QStringLiteral("/doc/user-guide.md")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("QV_SHARE_DIR", c.shareDir.toUtf8());
        Principal w;
        qvtest::ScriptedMessages script; // no message: the guide is there
        w.action("mnuManual")->trigger();
        ASSERT_EQ(w.mdiArea()->subWindowList().size(), 1);
        QMdiSubWindow* sub = w.mdiArea()->subWindowList().first();
        auto* browser = qobject_cast<QTextBrowser*>(sub->widget());
        ASSERT_NE(browser, nullptr);
        // Canonical paths are compared so that symbolic links or relative parts in either path do
        // not cause a mismatch.
        EXPECT_EQ(QFileInfo(browser->source().toLocalFile()).canonicalFilePath(),
                  QFileInfo(c.guide).canonicalFilePath());
        EXPECT_EQ(sub->windowTitle(), QStringLiteral("Manual do Usuário"));
        // Rendered Markdown: headings are text, not "#" marks.
        const QString text = browser->toPlainText();
        // The plain text must start with the heading text and contain no raw image markup, which
        // shows Markdown was rendered.
        EXPECT_TRUE(text.startsWith(QStringLiteral("User guide"))) << qPrintable(text.left(80));
        EXPECT_FALSE(text.contains(QStringLiteral("![")));
        const QStringList images = imageNames(*browser->document());
        EXPECT_GE(images.size(), 3);
        for (const QString& name : images) {
            // Each image name must resolve either to non-empty bytes or to a non-null image.
            const QVariant data = browser->loadResource(QTextDocument::ImageResource, QUrl(name));
            EXPECT_FALSE(data.toByteArray().isEmpty() && data.value<QImage>().isNull())
                << qPrintable(name);
        }
        // Chosen again, the one window comes forward.
        w.action("mnuManual")->trigger();
        EXPECT_EQ(w.mdiArea()->subWindowList().size(), 1);
    }
    // Restores the share directory for the tests that follow.
    qputenv("QV_SHARE_DIR", QByteArray(QV_SOURCE_DATA_DIR));
}

TEST_F(PrincipalTest, CalculatorEntryOnlyWhenOneIsInstalled) {
    Principal w;
    // The calculator button is enabled exactly when calculatorProgram returns a non-empty path.
    EXPECT_EQ(w.action("botCalc")->isEnabled(), !Principal::calculatorProgram().isEmpty());
}
