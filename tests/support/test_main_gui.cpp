/*
 * Runs the GUI test suites with a QApplication, on the offscreen platform unless QT_QPA_PLATFORM
 * names another, and with throw-away settings.
 */
#include <QApplication>
#include <QStandardPaths>

#include "support/ProcessSettings.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    // Must be set before the QApplication is made, since it picks its platform then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVPROG-test"));
    qvtest::useProcessSettingsFile();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
