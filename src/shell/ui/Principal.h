#pragma once

#include "shell/MenuState.h"
#include "shell/ui/InnerWindow.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProcess;
class QSlider;
class QToolBar;

namespace qv {

// The main window: a multi-document frame with the complete menu, the toolbar
// `Painel` driven by the toolbar state rule, and the help entries. Menu entries
// and toolbar buttons are QActions named after their controls (`mnuColeta`,
// `botIncluir`, ...), so callers and tests find them with action().
class Principal : public QMainWindow {
    Q_OBJECT

public:
    explicit Principal(QWidget* parent = nullptr);
    ~Principal() override;

    // The action of a menu entry, a submenu or a toolbar button; nullptr for an
    // unknown name.
    QAction* action(const QString& name) const;
    // Every menu entry and submenu with the text id that captions it.
    const QHash<QString, int>& captionIds() const { return m_captionIds; }
    QMdiArea* mdiArea() const { return m_mdi; }
    QToolBar* painel() const { return m_painel; }
    QMenu* gridPopupMenu() const { return m_gridPopup; }

    // Window load: captions, window properties, placement and toolbar from the
    // `Window` settings, toolbar state for no record window.
    void loadWindow();
    // Recaptions every menu entry and toolbar tip from the text table.
    void StartCaption();
    // The normal menu state.
    void AjustaMenus();
    // Disables the operations that need exclusive use of the databases.
    void BloqueiaMenusBD();
    // Product name, " - ", company name and a non-breaking space.
    void setCaption(const QString& companyName);
    // Start-up's last menu changes (graph simulation and voltage ranges enabled,
    // gateway entries shown, web collection only in test mode).
    void finishStartupMenus(bool testMode);

    // Runs the toolbar state rule for the active inner window (the main window
    // itself when none is active) with the new state `s`.
    void applyStateRule(int s);
    // The main window remembers whether the active window is browsing.
    bool activeWindowBrowsing() const { return m_browsing; }

    // Opens an inner window once: when a window of that object name exists it is
    // restored when minimized, otherwise shown and focused; else `make` builds it.
    QMdiSubWindow* showInnerWindow(const QString& name, const std::function<QWidget*()>& make);

    // An inner window that is closing: when no other one is left, the menus
    // that need exclusive use of the databases come back (AjustaMenus).
    void innerWindowClosing(const QWidget* closing);

    // Later subsystems fill the menu entries that are not built yet. An entry
    // without a handler shows a "not available yet" status message.
    void setCommandHandler(const QString& name, std::function<void()> handler);
    bool hasCommandHandler(const QString& name) const { return m_handlers.contains(name); }

    // Called on unload before the program ends (closes the databases).
    void setUnloadHandler(std::function<void()> handler) { m_onUnload = std::move(handler); }

    // Placement in the `Window` settings (twips).
    void savePlacement() const;
    void restorePlacement();

    // The calculator found on PATH; empty when none is installed.
    static QString calculatorProgram();
    // The change list, and the user guide shipped with the program: in the
    // share folder, or the source tree's docs/ when run from the build tree.
    static QString changeListPath();
    static QString manualPath();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    QMenu* addMenu(QMenu* parent, const QString& name, int textId, const QString& design);
    QAction* addEntry(QMenu* menu, const QString& name, int textId, const QString& design,
                      const QKeySequence& shortcut = {});
    QAction* addSeparator(QMenu* menu, const QString& name);
    QAction* addButton(const QString& name, int tipId, int icon);
    void connectCommands();
    void runHandler(const QString& name);
    void recordCommand(RecordCommand c);
    void onSubWindowActivated(QMdiSubWindow* w);
    InnerWindow* activeInner() const;
    void runCalculator();
    void showChangeList();
    void showManual();
    void showAbout();
    void updateWindowMenu();

    QMdiArea* m_mdi = nullptr;
    QToolBar* m_painel = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_counter = nullptr;
    QAction* m_sliderAction = nullptr;
    QAction* m_counterAction = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_gridPopup = nullptr;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, int> m_captionIds;
    QHash<QString, int> m_tipIds;
    QHash<QString, std::function<void()>> m_handlers;
    std::function<void()> m_onUnload;
    QPointer<QProcess> m_calculator;
    QList<QAction*> m_windowListActions;
    bool m_browsing = true;
    int m_vgTipo = KindMain;
    int m_vgCaracteristica = 0;
    int m_vgSituacao = StateBrowsing;
    bool m_vgMovePainel = false;
};

} // namespace qv
