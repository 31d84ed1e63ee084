#pragma once

#include "consultation/GridExport.h"
#include "consultation/GridQuery.h"
#include "consultation/KeyRangeModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QMenu;
class QTableView;
class QWidget;

namespace qv {
class Principal;
}

namespace qv::consultation {

class frmGauge;

// The grid services an inner window with a data grid shares: its remembered
// placement and columns, the grid's pop-up menu (hide columns, rebuild the
// grid, total a column, export to text, CSV or XLSX) with the progress window,
// and the Enter and Esc keys of its inputs. The window keeps the view and the
// model; the browser is a child of the window and works on them.
class GridBrowser : public QObject {
    Q_OBJECT

public:
    // `principal` may be null (tests): the pop-up is then the browser's own
    // menu with the same entries.
    GridBrowser(QWidget* window, QTableView* grid, KeyRangeModel* model,
                Principal* principal = nullptr);
    ~GridBrowser() override;

    // The browser of a window, or null.
    static GridBrowser* of(QWidget* window);

    // Window identity used by the settings and the progress window.
    void setCaracteristica(int c) { m_caracteristica = c; }
    int vgCaracteristica() const { return m_caracteristica; }
    void setTitulo(const QString& t) { m_titulo = t; }
    void setUltimoTabIndex(int i) { m_ultimoTabIndex = i; }
    QString vgNomeTxt() const { return m_nomeTxt; }

    // Shows `query`: the first screen at once, the exact count right after
    // (before the next events are served). False when the query fails.
    bool runQuery(const GridQuery& query, const QList<GridColumn>& columns = {});
    // Sets each column's width from its column definition; a date column is
    // at least as wide as a date in the grid's font. runQuery() calls it; a
    // window that attaches the model afterwards calls it again.
    void applyColumnWidths();
    // Counts now when the count is still pending.
    void finishCount();

    // Placement (when `applyPlacement`), columns and last export path from
    // the settings; and back.
    void loadSettings(bool applyPlacement = true);
    void saveSettings();

    // Pop-up menu: the entries set for the grid's state, then shown.
    QMenu* popupMenu() const;
    void preparePopup();
    void showPopup(const QPoint& globalPos);

    // The four commands and the two exports of the pop-up.
    void hideColumns();
    void rebuildGrid();
    void totalColumn();
    void exportFile(ExportFormat format);
    // The export itself, to `path` (no file dialog); the end message is shown.
    bool exportTo(const QString& path, ExportFormat format, char decimal = '.');
    // Fields exported: the visible columns from the first selected one (the
    // first column when none is selected) to the last.
    QStringList exportFields(QStringList* captions = nullptr) const;

    // The save dialog; tests replace it: (title, filter, proposed) -> path or "".
    using FileChooser = std::function<QString(const QString&, const QString&, const QString&)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    // Enter and Esc of the window's inputs, in tab order.
    void installInputKeys(const QList<QWidget*>& inputs);
    // Focus on the first enabled input that stops on Tab (none when none).
    void focusFirstInput();

    // The window was activated: the toolbar state rule with its state when
    // it is the main window's active inner window, then the focus.
    void windowActivated(int vgSituacao, bool vgPriVez = false);
    // The window closes: its settings saved (unless `vgCaracteristica` is 7),
    // the main menu back to normal when it was the last inner window, and the
    // grid detached from its data. Returns the window's new `vgSituacao`.
    int windowClosing(int vgSituacao);

    // The progress window of the command running, or null.
    frmGauge* gauge() const { return m_gauge; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<int> selectedColumns() const;
    bool hasRecords() const;
    void startGauge();
    void endGauge();
    bool inputKey(QWidget* input, int key);
    QWidget* mainWindow() const;

    QPointer<QWidget> m_window;
    QPointer<QTableView> m_grid;
    QPointer<KeyRangeModel> m_model;
    Principal* m_principal = nullptr;
    QMenu* m_ownMenu = nullptr;
    frmGauge* m_gauge = nullptr;
    FileChooser m_chooser;
    QList<QWidget*> m_inputs;
    int m_caracteristica = 6;
    int m_ultimoTabIndex = 0;
    QString m_titulo;
    QString m_nomeTxt;
    bool m_countPending = false;
};

// Serves the main window's grid pop-up entries (and adds the CSV and XLSX
// entries to it) for whichever inner window is active. Done once per main
// window; a GridBrowser made with a main window does it itself.
void installGridCommands(Principal& principal);

} // namespace qv::consultation
