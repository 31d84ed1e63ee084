/*
 * Gives this process a settings file in a temporary folder, unless QV_SETTINGS_FILE already names
 * one.
 */
#include "support/ProcessSettings.h"

#include <QTemporaryDir>

namespace qvtest {

void useProcessSettingsFile() {
    if (!qEnvironmentVariableIsEmpty("QV_SETTINGS_FILE")) {
        return; // the caller chose one
    }
    // Static, so the folder and its file last until the process ends.
    static QTemporaryDir dir;
    if (dir.isValid()) {
        qputenv("QV_SETTINGS_FILE", dir.filePath(QStringLiteral("settings.ini")).toUtf8());
    }
}

} // namespace qvtest
