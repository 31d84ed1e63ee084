/*
 * Builds and delivers the report for a failed protected step. StepError and
 * ErrorGuard::fromException fill an ErrorInfo, and errorReportText turns it into CR LF lines.
 * reportError then copies the stamped report to the installed clipboard writer, appends it to the
 * log file and asks Abort/Retry/Ignore through messages(). The clipboard writer lives in one
 * function-local static that setClipboardWriter and reportError share; while it is empty,
 * reportError skips the copy.
 */
#include "core/ErrorReporter.h"

#include "core/Paths.h"
#include "core/ProgramInfo.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace qv {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

std::function<void(const QString&)>& clipboardWriter() {
    // Constructed on first use, so it exists whichever of setClipboardWriter or reportError runs
    // first.
    static std::function<void(const QString&)> writer;
    return writer;
}
} // namespace

StepError::StepError(ErrorInfo info, std::source_location where)
    : std::runtime_error(info.description.toStdString()), m_info(std::move(info)) {
    // An explicit line in the info is kept; only 0 (unknown) takes the caller's line, which the
    // default argument captures where the error was built.
    if (m_info.line == 0) {
        m_info.line = int(where.line());
    }
}

StepError::StepError(int number, const QString& description, const QString& source,
                     std::source_location where)
    : StepError(ErrorInfo{number, source, description, 0, errno, {}}, where) {}

ErrorInfo ErrorGuard::fromException(const std::exception& e) {
    ErrorInfo info;
    // -1 marks an error that arrived as a plain std::exception, which has no number of its own.
    info.number = -1;
    info.source = programTitle();
    info.description = QString::fromLocal8Bit(e.what());
    info.systemError = errno;
    return info;
}

QString errorReportText(const QString& place, const ErrorInfo& error) {
    QString r = Texto(9450) + place + kCrLf;
    r += Texto(9455) + error.source + kCrLf;
    r += Texto(9460) + QString::number(error.number) + kCrLf;
    r += Texto(20000) + error.description + kCrLf;
    r += Texto(9465) + QString::number(error.line) + kCrLf;
    r += Texto(9470) + QString::number(error.systemError);
    // The engine section, its entries and the closing 22-dash rule appear only when the engine
    // listed errors; otherwise the report ends at the system error line with no trailing CR LF.
    if (!error.engineErrors.isEmpty()) {
        r += kCrLf + QStringLiteral("------DAO Errors------") + kCrLf;
        for (const EngineError& e : error.engineErrors) {
            r += kCrLf + e.source + u':' + QString::number(e.number) + QStringLiteral(" - ") +
                 e.description;
        }
        r += kCrLf + QString(22, u'-');
    }
    return r;
}

QString errorStamp(const QDateTime& when) {
    return programTitle() + QStringLiteral(" v.") + versionText() + QStringLiteral("  (") +
           when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + u')';
}

QString errorLogPath() {
    // Until a data folder is set, the log goes to the temporary folder, so an error at start-up
    // can still be logged.
    const QString dir = state().dataPath.isEmpty() ? QDir::tempPath() : state().dataPath;
    return joinPath(dir, programTitle() + QStringLiteral("-Erro.txt"));
}

bool appendErrorLog(const QString& path, const QString& stamp, const QString& report,
                    QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    // Each entry is the stamp, a blank line, the report and an 80-dash rule, so successive appends
    // stay separable in the one file.
    const QString entry = stamp + kCrLf + kCrLf + report + kCrLf + QString(80, u'-') + kCrLf;
    const QByteArray bytes = entry.toUtf8();
    // A short write counts as a failure, with the device's error text as the reason.
    if (f.write(bytes) != bytes.size()) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    return true;
}

void setClipboardWriter(std::function<void(const QString&)> writer) {
    clipboardWriter() = std::move(writer);
}

MsgAnswer reportError(const QString& place, const ErrorInfo& error) {
    const QString report = errorReportText(place, error);
    const QString stamp = errorStamp(QDateTime::currentDateTime());
    if (clipboardWriter()) {
        // The copied text is the stamp and report as logged, without the closing rule.
        clipboardWriter()(stamp + kCrLf + kCrLf + report);
    }
    const QString logPath = errorLogPath();
    QString logError;
    const bool logged = appendErrorLog(logPath, stamp, report, &logError);

    QString text = report + kCrLf + QString(100, u'-') + kCrLf;
    if (logged) {
        text += Texto(9475) + Texto(20001) + logPath + u'\'';
    } else {
        // The report must still reach the user when the log cannot be written.
        text += Texto(9950) + u'\'' + logPath + QStringLiteral("' (") + logError + u')';
    }
    // The report is built with CR LF for the log file; the message box gets plain line feeds.
    text.replace(kCrLf, QStringLiteral("\n"));
    return messages().show(text, MsgButtons::AbortRetryIgnore, MsgIcon::Critical,
                           QStringLiteral("ERRO - ") + stamp);
}

} // namespace qv
