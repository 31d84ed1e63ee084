/*
 * Runs the compact and repair commands with window hooks installed in the shared dbFilesState for
 * the call's duration. WindowHooks saves that state and swaps in a busy hook showing or restoring
 * a wait cursor, plus an enable hook that re-activates and focuses the visible main window. Its
 * destructor restores both saved hooks, so later commands see the previous behaviour.
 */
#include "database/ui/DbMaintenanceActions.h"

#include "database/files/DbFilesState.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace qv::dbfiles {

namespace {

// Installs the window hooks of the core routines for one command and puts the
// previous ones back afterwards.
class WindowHooks {
public:
    explicit WindowHooks(QWidget* mainWindow) : m_saved(dbFilesState()), m_window(mainWindow) {
        auto& s = dbFilesState();
        s.setBusy = [](bool busy) {
            if (busy) {
                QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            } else {
                QApplication::restoreOverrideCursor();
            }
        };
        // Guarded pointer, so a main window destroyed while the hook is installed turns the hook
        // into a no-op.
        QPointer<QWidget> w = m_window;
        s.setMainWindowEnabled = [w](bool enabled) {
            if (!w) {
                return;
            }
            w->setEnabled(enabled);
            if (enabled && w->isVisible()) {
                w->activateWindow();
                w->setFocus();
            }
        };
    }
    ~WindowHooks() {
        auto& s = dbFilesState();
        s.setBusy = m_saved.setBusy;
        s.setMainWindowEnabled = m_saved.setMainWindowEnabled;
    }
    WindowHooks(const WindowHooks&) = delete;
    WindowHooks& operator=(const WindowHooks&) = delete;

private:
    // Whole state copied, though only the two hooks are put back.
    DbFilesState m_saved;
    QPointer<QWidget> m_window;
};

} // namespace

void runCompactaBD(QWidget* mainWindow, MaintenanceTargets& targets) {
    const WindowHooks hooks(mainWindow);
    CompactaBD(targets);
}

void runReparaBD(QWidget* mainWindow, MaintenanceTargets& targets) {
    const WindowHooks hooks(mainWindow);
    ReparaBD(targets);
}

} // namespace qv::dbfiles
