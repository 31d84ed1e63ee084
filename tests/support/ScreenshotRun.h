#pragma once

#include "core/Settings.h"

#include <QString>
#include <QTemporaryDir>

namespace qvtest {

// The start the hand-run screenshot programs share, made before their
// QApplication: the offscreen platform unless one is named, the output
// folder from the first argument, and settings in a private temporary
// folder so a picture never reads or writes the user's.
class ScreenshotRun {
public:
    ScreenshotRun(int argc, char** argv) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        if (argc >= 2) {
            m_out = QString::fromLocal8Bit(argv[1]);
        }
        qv::setSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
    }

    // Empty when the program was started without its output folder.
    QString out() const { return m_out; }
    QTemporaryDir& dir() { return m_dir; }

private:
    QTemporaryDir m_dir;
    QString m_out;
};

} // namespace qvtest
