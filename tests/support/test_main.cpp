#include <QCoreApplication>
#include <QStandardPaths>

#include "support/ProcessSettings.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Settings written by tests go to a throw-away location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVPROG-test"));
    qvtest::useProcessSettingsFile();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
