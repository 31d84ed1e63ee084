// The adaptation progress window as the core drives it.

#include "database/schema/AdaptProgress.h"
#include "database/ui/frmAdapta.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qv::db;

namespace {

// Returns the first visible frmAdapta among the top-level widgets, or nullptr when none is shown;
// the final check relies on a hidden or destroyed window no longer counting.
frmAdapta* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<frmAdapta*>(w); f != nullptr && f->isVisible()) {
            return f;
        }
    }
    return nullptr;
}

TEST(SchemaProgressWindow, CoreDrivesTheInstalledWindowAndSeesCancel) {
    // The frmAdapta window is installed before makeAdaptProgress, so the progress object the core
    // creates drives that window; setAdaptProgressFactory({}) at the end clears the factory so
    // later tests start without it.
    frmAdapta::install(nullptr);
    {
        auto p = makeAdaptProgress();
        p->setLabel1(QStringLiteral("Compactando Banco de Dados..."));
        p->setLabel2(QString());
        p->setOverallVisible(false);
        p->setStep(40);
        p->setCancelEnabled(true);
        p->showWindow();
        frmAdapta* f = shownWindow();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("lbl1"))->text(),
                  QStringLiteral("Compactando Banco de Dados..."));
        EXPECT_FALSE(f->findChild<QProgressBar*>(QStringLiteral("SGauge"))->isVisible());
        EXPECT_EQ(f->findChild<QProgressBar*>(QStringLiteral("gTabela"))->value(), 40);
        EXPECT_FALSE(p->cancelRequested());
        // Clicking botCancelar must be seen through the core's object, since the core reads
        // cancelRequested and never the window.
        f->findChild<QPushButton*>(QStringLiteral("botCancelar"))->click();
        EXPECT_TRUE(p->cancelRequested());
    }
    // Leaving the scope destroys p; processing events lets the window's removal take effect before
    // the check below.
    QApplication::processEvents();
    EXPECT_EQ(shownWindow(), nullptr) << "the window goes with the core's progress object";
    setAdaptProgressFactory({});
}

} // namespace
