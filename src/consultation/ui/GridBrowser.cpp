/*
 * Gives each inner window with a data grid its pop-up menu, its export, its column total and its
 * remembered layout. GridBrowser watches the grid's viewport and header for right-button releases
 * and shows a menu whose entries are enabled from the selected columns and whether there are
 * records. With a main window, the menu and its commands belong to the main window and are routed
 * to the active inner window's browser; without one, the browser builds its own menu. Totals and
 * exports run under a frmGauge; callbacks poll its cancel flag and process events. Placement is
 * kept in twips, along with column visibility and the last text export path.
 */
#include "consultation/ui/GridBrowser.h"

#include "consultation/GridSettings.h"
#include "consultation/GridTotals.h"
#include "consultation/ui/frmGauge.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "shell/ui/InnerWindow.h"
#include "shell/ui/Principal.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace qv::consultation {

namespace {

// Settings keep sizes in twips; for example, 1500 twips becomes 100 pixels, and 100 pixels is
// saved as 1500 twips.
constexpr int kTwipsPerPixel = 15;

// For each format, the text ids of the save dialog's title and filter, and the file suffix the
// proposed name gets.
struct ExportTexts {
    int title;
    int filter;
    const char* suffix;
};

// Text breaks out of the switch to the shared return, so any value that is not Csv or Xlsx gets
// the text-file entry.
ExportTexts exportTexts(ExportFormat f) {
    switch (f) {
    case ExportFormat::Csv:
        return {9632, 9633, ".csv"};
    case ExportFormat::Xlsx:
        return {9634, 9635, ".xlsx"};
    case ExportFormat::Text:
        break;
    }
    return {9615, 9620, ".txt"};
}

// "Arquivo Texto (*.txt)|*.txt" as a Qt file-dialog filter.
QString dialogFilter(const QString& text) {
    // A text with no '|' is returned whole, because section() then yields the entire string.
    return text.section(u'|', 0, 0);
}

// Resolves the browser when a command fires; returns null when no sub window is active or its
// widget has no browser child.
GridBrowser* activeBrowser(Principal& principal) {
    QMdiSubWindow* sub = principal.mdiArea()->activeSubWindow();
    return sub != nullptr ? GridBrowser::of(sub->widget()) : nullptr;
}

// Climbs the parents because the window may sit inside a QMdiSubWindow frame; returns null outside
// an MDI area, and callers then use the window itself.
QMdiSubWindow* subWindowOf(QWidget* w) {
    for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
            return sub;
        }
    }
    return nullptr;
}

// Uses `design` when the text id resolves to an empty string. The object name is what
// preparePopup() matches to enable the entry. The menu is the connection context, so the handler
// goes away with the menu.
void addEntry(QMenu* menu, const char* name, int textId, const char* design,
              const std::function<void()>& run) {
    QAction* a =
        menu->addAction(Texto(textId).isEmpty() ? QString::fromUtf8(design) : Texto(textId));
    a->setObjectName(QLatin1String(name));
    QObject::connect(a, &QAction::triggered, menu, run);
}

} // namespace

void installGridCommands(Principal& principal) {
    // M_Grd_Tot is registered below, so on a second call this returns early and the CSV and XLSX
    // entries are not added to the menu twice.
    if (principal.hasCommandHandler(QStringLiteral("M_Grd_Tot"))) {
        return;
    }
    Principal* p = &principal;
    // Turns a member-function pointer into a handler that looks up the active browser each time it
    // runs, so one handler serves every inner window; with none active it does nothing.
    const auto serve = [p](void (GridBrowser::*command)()) {
        return [p, command] {
            if (GridBrowser* b = activeBrowser(*p)) {
                (b->*command)();
            }
        };
    };
    principal.setCommandHandler(QStringLiteral("M_Grd_ApgCol"), serve(&GridBrowser::hideColumns));
    principal.setCommandHandler(QStringLiteral("M_Grd_Constroi"), serve(&GridBrowser::rebuildGrid));
    principal.setCommandHandler(QStringLiteral("M_Grd_Tot"), serve(&GridBrowser::totalColumn));
    const auto exportAs = [p](ExportFormat f) {
        return [p, f] {
            if (GridBrowser* b = activeBrowser(*p)) {
                b->exportFile(f);
            }
        };
    };
    // Only the text export is a command handler; CSV and XLSX are added directly to the main
    // window's grid menu as actions.
    principal.setCommandHandler(QStringLiteral("M_Exp_Txt"), exportAs(ExportFormat::Text));
    // Beyond the text file: CSV and a workbook.
    QMenu* menu = principal.gridPopupMenu();
    addEntry(menu, "M_Exp_Csv", 9632, "Exportar Arquivo CSV", exportAs(ExportFormat::Csv));
    addEntry(menu, "M_Exp_Xlsx", 9634, "Exportar Pasta de Trabalho XLSX",
             exportAs(ExportFormat::Xlsx));
}

GridBrowser::GridBrowser(QWidget* window, QTableView* grid, KeyRangeModel* model,
                         Principal* principal)
    : QObject(window), m_window(window), m_grid(grid), m_model(model), m_principal(principal) {
    setObjectName(QStringLiteral("GridBrowser"));
    // Both viewports are filtered so a right-button release on the cells or the header opens the
    // pop-up. PreventContextMenu keeps the grid's own context-menu event from being delivered as
    // well.
    m_grid->viewport()->installEventFilter(this);
    m_grid->horizontalHeader()->viewport()->installEventFilter(this);
    m_grid->setContextMenuPolicy(Qt::PreventContextMenu);
    if (m_principal != nullptr) {
        installGridCommands(*m_principal);
    } else {
        // The menu's parent is the grid, so it is destroyed with the grid.
        m_ownMenu = new QMenu(m_grid);
        m_ownMenu->setObjectName(QStringLiteral("M_PropGrade"));
        addEntry(m_ownMenu, "M_Grd_ApgCol", 6585, "&Apagar colunas", [this] { hideColumns(); });
        addEntry(m_ownMenu, "M_Grd_Constroi", 6590, "&Remontar a grade", [this] { rebuildGrid(); });
        addEntry(m_ownMenu, "M_Grd_Tot", 6595, "&Totalizar a coluna", [this] { totalColumn(); });
        addEntry(m_ownMenu, "M_Exp_Txt", 6600, "&Exportar Arquivo TXT",
                 [this] { exportFile(ExportFormat::Text); });
        addEntry(m_ownMenu, "M_Exp_Csv", 9632, "Exportar Arquivo CSV",
                 [this] { exportFile(ExportFormat::Csv); });
        addEntry(m_ownMenu, "M_Exp_Xlsx", 9634, "Exportar Pasta de Trabalho XLSX",
                 [this] { exportFile(ExportFormat::Xlsx); });
    }
}

GridBrowser::~GridBrowser() = default;

// The constructor parents the browser to the window and names it, which is what this direct-child
// lookup depends on.
GridBrowser* GridBrowser::of(QWidget* window) {
    return window != nullptr ? window->findChild<GridBrowser*>(QStringLiteral("GridBrowser"),
                                                               Qt::FindDirectChildrenOnly)
                             : nullptr;
}

QWidget* GridBrowser::mainWindow() const {
    // Used as the gauge's owner and as the widget disabled during an export.
    return m_principal != nullptr ? static_cast<QWidget*>(m_principal) : m_window->window();
}

bool GridBrowser::runQuery(const GridQuery& query, const QList<GridColumn>& columns) {
    // About one screen per page: the first screen is one short query.
    const int rowHeight = std::max(1, m_grid->verticalHeader()->defaultSectionSize());
    // Page size is one screen plus two rows, with a floor of 16. For example, a 400 px viewport
    // with 20 px rows gives 22. The max(1, …) above keeps the division off zero.
    m_model->setPageSize(std::max(16, m_grid->viewport()->height() / rowHeight + 2));
    const bool ok = m_model->setQuery(query, columns);
    applyColumnWidths();
    // The count is deferred only when the query succeeded and the model does not yet know it. The
    // zero-time timer lets the first page paint first. The flag also stops a direct finishCount()
    // call and the timer from both counting.
    m_countPending = ok && !m_model->countKnown();
    if (m_countPending) {
        QTimer::singleShot(0, this, &GridBrowser::finishCount);
    }
    return ok;
}

void GridBrowser::applyColumnWidths() {
    // A date column keeps its time in view whatever the font.
    const QFontMetrics fm(m_grid->font());
    // A fixed sample date formatted like the grid's date columns, plus 16 px of margin, sets the
    // minimum width of any column whose format contains hh:mm.
    const int dateWidth = fm.horizontalAdvance(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59))
                                                   .toString(QStringLiteral("dd/MM/yy hh:mm:ss"))) +
                          16;
    for (int i = 0; i < m_model->columns().size(); ++i) {
        const GridColumn& c = m_model->columns().at(i);
        int width = c.widthTwips > 0 ? c.widthTwips / kTwipsPerPixel : 0;
        if (c.format.contains(QStringLiteral("hh:mm"))) {
            width = std::max(width, dateWidth);
        }
        // A width of 0 (no stored width and not a date) leaves the view's current width untouched.
        if (width > 0) {
            m_grid->setColumnWidth(i, width);
        }
    }
}

void GridBrowser::finishCount() {
    // m_model is a QPointer, so this is skipped when the model has been deleted before the timer
    // fires.
    if (m_countPending && m_model) {
        m_countPending = false;
        m_model->countRows();
    }
}

void GridBrowser::loadSettings(bool applyPlacement) {
    const WindowSettings s =
        readWindowSettings(m_window->objectName(), m_caracteristica, m_model->columnCount());
    QWidget* frame = subWindowOf(m_window);
    frame = frame != nullptr ? frame : m_window.data();
    // The stored placement is applied only to a frame in its normal state, converted from twips.
    if (applyPlacement && s.hasPlacement && !frame->isMinimized() && !frame->isMaximized()) {
        const QRect& t = s.placementTwips;
        frame->setGeometry(t.x() / kTwipsPerPixel, t.y() / kTwipsPerPixel,
                           t.width() / kTwipsPerPixel, t.height() / kTwipsPerPixel);
    }
    // Column visibility and the remembered text path are taken only when hasGridSettings() accepts
    // this window's m_caracteristica. The loop covers just as many columns as the settings list.
    if (hasGridSettings(m_caracteristica)) {
        for (int i = 0; i < s.columns.size(); ++i) {
            m_grid->setColumnHidden(i, !s.columns.at(i));
        }
        m_nomeTxt = s.txtFile;
    }
}

void GridBrowser::saveSettings() {
    QWidget* frame = subWindowOf(m_window);
    frame = frame != nullptr ? frame : m_window.data();
    WindowSettings s;
    const QRect g = frame->geometry();
    s.placementTwips = QRect(g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel,
                             g.width() * kTwipsPerPixel, g.height() * kTwipsPerPixel);
    for (int i = 0; i < m_model->columnCount(); ++i) {
        s.columns << !m_grid->isColumnHidden(i);
    }
    s.txtFile = m_nomeTxt;
    // The last argument passes whether the frame is neither minimized nor maximized when its
    // geometry was read.
    writeWindowSettings(m_window->objectName(), m_caracteristica, s,
                        !frame->isMinimized() && !frame->isMaximized());
}

QList<int> GridBrowser::selectedColumns() const {
    QList<int> cols;
    // Returns empty when there are no rows, so column commands stay disabled on an empty grid. The
    // result is sorted, which makes first() the leftmost selected column.
    if (m_grid->selectionModel() == nullptr || m_model->rowCount() == 0) {
        return cols;
    }
    for (const QModelIndex& i : m_grid->selectionModel()->selectedColumns()) {
        cols << i.column();
    }
    std::sort(cols.begin(), cols.end());
    return cols;
}

bool GridBrowser::hasRecords() const {
    return m_model && m_model->rowCount() > 0;
}

QMenu* GridBrowser::popupMenu() const {
    return m_principal != nullptr ? m_principal->gridPopupMenu() : m_ownMenu;
}

void GridBrowser::preparePopup() {
    const QList<int> selected = selectedColumns();
    bool anyHidden = false;
    for (int i = 0; i < m_model->columnCount(); ++i) {
        anyHidden = anyHidden || m_grid->isColumnHidden(i);
    }
    // Hiding needs a selection; rebuilding needs a hidden column; totalling needs exactly one
    // selected column and records; every M_Exp_ entry needs records.
    for (QAction* a : popupMenu()->actions()) {
        const QString n = a->objectName();
        if (n == u"M_Grd_ApgCol") {
            a->setEnabled(!selected.isEmpty());
        } else if (n == u"M_Grd_Constroi") {
            a->setEnabled(anyHidden);
        } else if (n == u"M_Grd_Tot") {
            a->setEnabled(selected.size() == 1 && hasRecords());
        } else if (n.startsWith(QLatin1String("M_Exp_"))) {
            a->setEnabled(hasRecords());
        }
    }
}

void GridBrowser::showPopup(const QPoint& globalPos) {
    preparePopup();
    popupMenu()->popup(globalPos);
}

void GridBrowser::hideColumns() {
    const QList<int> selected = selectedColumns();
    if (selected.isEmpty()) {
        messages().show(Texto(9575), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        return;
    }
    for (const int c : selected) {
        m_grid->setColumnHidden(c, true);
    }
    m_grid->clearSelection();
}

void GridBrowser::rebuildGrid() {
    for (int i = 0; i < m_model->columnCount(); ++i) {
        // Rebuilding shows every column except those whose caption contains '~', which are hidden
        // again.
        m_grid->setColumnHidden(i, m_model->columns().at(i).caption.contains(u'~'));
    }
    m_grid->clearSelection();
}

void GridBrowser::startGauge() {
    // Closes any previous gauge so there is at most one. processEvents() lets the new gauge paint
    // before the blocking work begins.
    endGauge();
    m_gauge = new frmGauge(m_window, m_titulo, mainWindow());
    m_gauge->start();
    QApplication::processEvents();
}

void GridBrowser::endGauge() {
    if (m_gauge != nullptr) {
        m_gauge->close();
        m_gauge->deleteLater();
        m_gauge = nullptr;
    }
}

// Warns and stops unless exactly one column is selected and its field type can be totalled.
void GridBrowser::totalColumn() {
    const QList<int> selected = selectedColumns();
    if (selected.size() != 1) {
        messages().show(Texto(9580), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        return;
    }
    const db::FieldDef field = m_model->fields().at(selected.first());
    if (!isTotalizable(field.type)) {
        messages().show(Texto(9585), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        return;
    }
    startGauge();
    // One aggregate: the gauge only says that it is working.
    m_gauge->setPercent(-1);
    // The gauge pointer is copied for the callback. The cancel flag is read into `cancelled`
    // before endGauge() schedules the gauge's deletion.
    frmGauge* g = m_gauge;
    const std::function<bool()> keepGoing = [g] {
        QApplication::processEvents();
        return !g->vgQuerCancelar();
    };
    ColumnTotal total;
    const bool ok = consultation::totalColumn(m_model->database(), m_model->query(), field.name,
                                              &total, keepGoing);
    const bool cancelled = g->vgQuerCancelar();
    endGauge();
    // A cancelled total shows nothing, even when the aggregate finished.
    if (cancelled) {
        return;
    }
    if (!ok) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return;
    }
    messages().show(totalMessage(field.name, total), MsgButtons::Ok, MsgIcon::Information,
                    Texto(330));
}

QStringList GridBrowser::exportFields(QStringList* captions) const {
    const QList<int> selected = selectedColumns();
    // Starts at the leftmost selected column and skips hidden ones. For example, with columns
    // 0..5, a selection of {2,4} and column 3 hidden, the fields are 2, 4 and 5.
    const int first = selected.isEmpty() ? 0 : selected.first();
    QStringList fields;
    for (int i = first; i < m_model->columnCount(); ++i) {
        if (!m_grid->isColumnHidden(i)) {
            fields << m_model->columns().at(i).field;
            if (captions != nullptr) {
                captions->append(m_model->columns().at(i).caption);
            }
        }
    }
    return fields;
}

void GridBrowser::exportFile(ExportFormat format) {
    if (!hasRecords()) {
        return;
    }
    const ExportTexts t = exportTexts(format);
    QString proposed = m_nomeTxt;
    // For CSV and XLSX, the last text export's name gets the format's suffix, so /d/med.txt
    // becomes /d/med.csv. With no remembered name, the data path is proposed.
    if (!proposed.isEmpty() && format != ExportFormat::Text) {
        const QFileInfo fi(proposed);
        proposed = fi.path() + u'/' + fi.completeBaseName() + QLatin1String(t.suffix);
    }
    if (proposed.isEmpty()) {
        proposed = state().dataPath;
    }
    const QString title = Texto(t.title);
    const QString filter = dialogFilter(Texto(t.filter));
    QString path;
    if (m_chooser) {
        path = m_chooser(title, filter, proposed);
    } else {
        // The dialog's own overwrite prompt is off because the existing-file question is asked
        // next, for both the dialog and a test chooser.
        path = QFileDialog::getSaveFileName(m_window, title, proposed, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo::exists(path) &&
        messages().show(Texto(9625), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) !=
            MsgAnswer::Yes) {
        return;
    }
    // Text always uses the user's decimal separator and XLSX always '.'. CSV asks only when the
    // user's separator is not '.', and keeps '.' unless the answer is Yes.
    char decimal = '.';
    const QChar user = state().decimalSeparator;
    if (format == ExportFormat::Text) {
        decimal = char(user.unicode());
    } else if (format == ExportFormat::Csv && user != u'.' &&
               messages().show(Texto(9636), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
                   MsgAnswer::Yes) {
        decimal = char(user.unicode());
    }
    exportTo(path, format, decimal);
}

bool GridBrowser::exportTo(const QString& path, ExportFormat format, char decimal) {
    const ExportTexts t = exportTexts(format);
    QFile file(path);
    // The file is opened and truncated before the gauge starts; if it cannot be opened, only the
    // path message is shown.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        messages().show(Texto(9145) + u'"' + path + u'"', MsgButtons::Ok, MsgIcon::Critical,
                        Texto(330));
        return false;
    }
    startGauge();
    // The main window stays disabled while the progress callback processes events, and is
    // re-enabled before the result message.
    mainWindow()->setEnabled(false);
    ExportOptions o;
    o.format = format;
    o.decimal = decimal;
    GridQuery q = m_model->query();
    q.fields = exportFields(&o.headers);
    o.expectedRows = m_model->knownRows();
    frmGauge* g = m_gauge;
    // Captures `o` by reference, which holds because exportRows() returns before `o` goes out of
    // scope. For example, 250 rows done of 1000 expected gives 25%. With no known row count (0),
    // the percent is left as it was.
    o.progress = [g, &o](qint64 done) {
        if (o.expectedRows > 0) {
            g->setPercent(int(done * 100 / o.expectedRows));
        }
        QApplication::processEvents();
        return !g->vgQuerCancelar();
    };
    ExportResult r;
    const bool ok = exportRows(m_model->database(), q, file, o, &r);
    file.close();
    mainWindow()->setEnabled(true);
    endGauge();
    if (!ok) {
        messages().show(Texto(9145) + u'"' + path + u'"' + QStringLiteral("\n\n") +
                            db::lastError().description,
                        MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    // A cancelled export still returns true and reports the rows written, under a different
    // heading text.
    messages().show((r.cancelled ? Texto(1080) : Texto(1070)) + QStringLiteral("\n\n") +
                        Texto(9630) + QLocale().toString(r.rows),
                    MsgButtons::Ok, MsgIcon::Information, Texto(t.title));
    // Only a text export updates the remembered path that the next export proposes.
    if (format == ExportFormat::Text) {
        m_nomeTxt = path;
    }
    return true;
}

void GridBrowser::installInputKeys(const QList<QWidget*>& inputs) {
    // The list's order is the tab order: focusFirstInput() walks it, and inputKey() compares
    // positions in it with m_ultimoTabIndex.
    m_inputs = inputs;
    for (QWidget* w : inputs) {
        w->installEventFilter(this);
    }
}

void GridBrowser::focusFirstInput() {
    for (QWidget* w : m_inputs) {
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) != 0) {
            w->setFocus();
            return;
        }
    }
}

void GridBrowser::windowActivated(int vgSituacao, bool vgPriVez) {
    QMdiSubWindow* sub = subWindowOf(m_window);
    // The state rule is applied only when this window's frame is the main window's active sub
    // window.
    if (m_principal != nullptr && sub != nullptr &&
        m_principal->mdiArea()->activeSubWindow() == sub) {
        m_principal->applyStateRule(vgSituacao);
    }
    // On later activations, pending events are handled before the focus goes back to the window.
    if (!vgPriVez) {
        QApplication::processEvents();
        m_window->setFocus();
    }
}

int GridBrowser::windowClosing(int vgSituacao) {
    constexpr int kKeepsState = 7;
    if (m_caracteristica != kKeepsState) {
        saveSettings();
    }
    // The closing window and the main one: fewer than four loaded means no
    // other inner window but at most one more.
    if (m_principal != nullptr && m_principal->mdiArea()->subWindowList().size() < 3) {
        m_principal->AjustaMenus();
        m_principal->applyStateRule(StateBrowsing);
    }
    // A window with m_caracteristica 0 keeps its model's data after closing.
    if (m_caracteristica != 0) {
        m_model->clear();
    }
    // A window with m_caracteristica 7 keeps the state it was given; any other returns to
    // browsing.
    return m_caracteristica != kKeepsState ? int(StateBrowsing) : vgSituacao;
}

bool GridBrowser::inputKey(QWidget* input, int key) {
    QAction* gravar =
        m_principal != nullptr ? m_principal->action(QStringLiteral("botGravar")) : nullptr;
    QAction* cancelar =
        m_principal != nullptr ? m_principal->action(QStringLiteral("botCancelar")) : nullptr;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter on an input at or after m_ultimoTabIndex, with save enabled and the panel visible,
        // moves the focus to the save button without pressing it. Otherwise a synthetic Tab moves
        // to the next input.
        const bool toSave = gravar != nullptr && gravar->isEnabled() &&
                            m_principal->painel()->isVisible() &&
                            m_inputs.indexOf(input) >= m_ultimoTabIndex;
        if (toSave) {
            if (QWidget* b = m_principal->painel()->widgetForAction(gravar)) {
                b->setFocus();
            }
        } else {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(input, &tab);
        }
        return true;
    }
    // Reached for Esc, because eventFilter() passes only Enter, Return and Escape. Esc cancels the
    // edit when cancel is enabled; otherwise it closes the window's frame.
    if (cancelar != nullptr && cancelar->isEnabled()) {
        if (auto* inner = dynamic_cast<InnerWindow*>(m_window.data())) {
            inner->runCommand(RecordCommand::Cancelar);
        }
        return true;
    }
    QWidget* frame = subWindowOf(m_window);
    (frame != nullptr ? frame : m_window.data())->close();
    return true;
}

bool GridBrowser::eventFilter(QObject* watched, QEvent* event) {
    // The pop-up opens on the right button's release over either watched viewport, and the event
    // is consumed.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        (watched == m_grid->viewport() || watched == m_grid->horizontalHeader()->viewport())) {
        showPopup(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* input = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Keys are taken only from widgets registered with installInputKeys(); everything else
        // goes to the default filter.
        if (input != nullptr && m_inputs.contains(input) &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
            return inputKey(input, key);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv::consultation
