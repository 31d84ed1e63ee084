/*
 * Appends time-stamped lines to the communication log and keeps its size in bounds. The count of
 * lines since the last check lives in CommState, so every caller shares it.
 */
#include "comm/CommLog.h"

#include "comm/CommState.h"
#include "core/Paths.h"
#include "core/ProgramState.h"

#include <QDateTime>
#include <QFile>

namespace qv {

QString commLogPath() {
    const QString dir = state().dataPath;
    if (dir.isEmpty()) {
        return {};
    }
    return findFileNoCase(dir, QStringLiteral("MLOG.TXT"));
}

void EscreveLog(const QString& text) {
    const QString path = commLogPath();
    if (path.isEmpty()) {
        return;
    }
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("dd/MM HH:mm:ss")) +
         QStringLiteral("  ") + text + u'\n')
            .toUtf8();
    QFile f(path);
    if (!f.open(QIODevice::Append)) {
        return;
    }
    f.write(line);
    f.close();
    CommState& s = commState();
    if (++s.logLines < kCommLogCheckEvery) {
        return;
    }
    s.logLines = 0;
    // On each 50th line, a file of 6,524,001 bytes or more is truncated and rewritten, holding
    // only the line just appended.
    if (QFile(path).size() >= kCommLogLimit) {
        QFile again(path);
        if (again.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            again.write(line);
        }
    }
}

} // namespace qv
