/*
 * Implements the start-up host on the desktop: a splash window kept in m_splash, a data-folder
 * dialog, the wait cursor and a launcher for the desktop's region settings. chooseDataFolder hides
 * the splash and lifts the busy pointer around the dialog, then puts both back as they were.
 */
#include "shell/ui/GuiStartupHost.h"

#include "shell/Startup.h"
#include "shell/ui/frmControle.h"
#include "shell/ui/frmSplash.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

namespace qv {

GuiStartupHost::GuiStartupHost() = default;

GuiStartupHost::~GuiStartupHost() {
    // Pops the wait cursor if it is still pushed, so the pointer does not stay busy after
    // start-up.
    setBusy(false);
}

QString GuiStartupHost::chooseDataFolder(const QString& initialFolder) {
    // The dialog must not hide behind the splash.
    const bool hadSplash = m_splash && m_splash->isVisible();
    if (hadSplash) {
        m_splash->hide();
    }
    const bool wasBusy = m_busy;
    // The dialog gets the normal pointer; the earlier busy state is restored afterwards.
    setBusy(false);
    const QString folder = frmControle::choose(initialFolder);
    setBusy(wasBusy);
    if (hadSplash) {
        m_splash->showCentred();
    }
    return folder;
}

void GuiStartupHost::showSplash() {
    // A new splash replaces and destroys any earlier one; it shows the company name from the
    // start-up state.
    m_splash = std::make_unique<frmSplash>(startupState().companyName);
    m_splash->showCentred();
}

void GuiStartupHost::closeSplash() {
    m_splash.reset();
}

void GuiStartupHost::processEvents() {
    QApplication::processEvents();
}

void GuiStartupHost::setBusy(bool busy) {
    // Repeated calls with the same value do nothing, so the override cursor is pushed at most once
    // and one restore always undoes it.
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void GuiStartupHost::openRegionalSettings() {
    // Desktops that have a regions panel get it opened; the message already
    // said how to set the locale by hand.
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty()) {
        // GNOME is tried first and KDE only when no GNOME control centre is found; with neither,
        // nothing starts.
        QProcess::startDetached(gnome, {QStringLiteral("region")});
        return;
    }
    const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    if (!kde.isEmpty()) {
        QProcess::startDetached(kde, {QStringLiteral("kcm_regionandlang")});
    }
}

} // namespace qv
