// The menu commands' windows: the main window is disabled while the work runs
// and enabled again afterwards, with the normal pointer back.

#include "DbTestUtil.h"
#include "FakeProgress.h"

#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "database/ui/DbMaintenanceActions.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qv::dbfiles;
using qv::MsgAnswer;

namespace {

TEST(DbMaintenanceActions, MainWindowIsDisabledOnlyWhileTheCommandWorks) {
    resetDbFilesState();
    // Sets the program version to the same three parts as the recorded version string written just
    // below, and reports 2^40 bytes free for any path, so both commands run against a database
    // whose recorded version matches the program.
    dbFilesState().programVersion = {3, 0, 75};
    dbFilesState().freeSpace = [](const QString&) { return qint64(1) << 40; };
    qvtest::TempDir dir;
    ASSERT_TRUE(writeRecordedVersion(dir.path(), QStringLiteral("003.000.075")));
    const QString mainPath = dir.file(QStringLiteral("TENORIX.MDB"));
    qvtest::createFromSchema(mainPath, QStringLiteral("TENORIX.DEF"));

    QWidget mainWindow;
    mainWindow.show();
    qvtest::ProgressLog log;
    QList<bool> enabledWhileShown;
    QList<bool> busyWhileShown;
    // Runs each time a progress window is shown: records whether the main window was enabled at
    // that moment and whether an override cursor was set, so the test can check the state during
    // the work and not just after it.
    log.onShow = [&] {
        enabledWhileShown.append(mainWindow.isEnabled());
        busyWhileShown.append(QApplication::overrideCursor() != nullptr);
    };
    // Must stay alive while both commands run; its destructor clears the progress factory again.
    qvtest::FakeProgressScope scope(log);

    DbHandle mainH;
    DbHandle instH;
    // The instrument database path is left empty, so only the main database file exists in the
    // folder.
    MaintenanceTargets t{&mainH,    mainPath, qvtest::schemaPath(QStringLiteral("TENORIX.DEF")),
                         &instH,    {},       qvtest::schemaPath(QStringLiteral("MOV.DEF")),
                         dir.path()};
    // Answers are consumed in order; each confirmation gets Yes, then the closing message is
    // expected.
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Deseja continuar com a Compactação?"), MsgAnswer::Yes)
        .expect(QStringLiteral("Operação terminada"));
    runCompactaBD(&mainWindow, t);
    msgs.expect(QStringLiteral("Deseja continuar com a Reparação?"), MsgAnswer::Yes)
        .expect(QStringLiteral("Operação terminada"));
    runReparaBD(&mainWindow, t);

    // Compaction, repair, and the adaptation that follows the repair.
    ASSERT_EQ(enabledWhileShown.size(), 3);
    // Every show counted above saw a disabled main window with the busy cursor set.
    EXPECT_FALSE(enabledWhileShown.contains(true));
    EXPECT_FALSE(busyWhileShown.contains(false));
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The main handle is open again once both commands have finished.
    EXPECT_TRUE(mainH);
    // The hooks are the command's alone: nothing is left installed.
    EXPECT_FALSE(dbFilesState().setBusy);
    EXPECT_FALSE(dbFilesState().setMainWindowEnabled);
    resetDbFilesState();
}

} // namespace
