#pragma once

#include "core/Messages.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

namespace qv {

// One entry of the database engine's error list.
struct EngineError {
    QString source;
    int number = 0;
    QString description;
};

// The error a protected step failed with.
struct ErrorInfo {
    int number = 0;
    QString source;
    QString description;
    int line = 0;        // source line where it arose; 0 when unknown
    int systemError = 0; // the operating system's last error code
    QList<EngineError> engineErrors;
};

// Thrown by a protected step to hand its error to the reporter. The line is
// taken from where the error was raised.
class StepError : public std::runtime_error {
public:
    explicit StepError(ErrorInfo info,
                       std::source_location where = std::source_location::current());
    StepError(int number, const QString& description, const QString& source = {},
              std::source_location where = std::source_location::current());
    const ErrorInfo& info() const { return m_info; }

private:
    ErrorInfo m_info;
};

// The report: place, origin, number, description, line, system error and,
// when the engine listed errors, their section. Lines end in CR LF.
QString errorReportText(const QString& place, const ErrorInfo& error);
// "<title> v.M.m.r  (dd/mm/yyyy hh:mm:ss)".
QString errorStamp(const QDateTime& when);
// "<title>-Erro.txt" in the data folder (the temporary folder before one is chosen).
QString errorLogPath();
// Appends one report to the log; false with a reason when the file cannot be written.
bool appendErrorLog(const QString& path, const QString& stamp, const QString& report,
                    QString* error = nullptr);

// Where the report is copied; the desktop installs the clipboard here, the
// command-line tool leaves it empty.
void setClipboardWriter(std::function<void(const QString&)> writer);

// Reports an unexpected error at `place` ("window, routine"): clipboard, log,
// Abort/Retry/Ignore question through messages(). Returns the answer.
MsgAnswer reportError(const QString& place, const ErrorInfo& error);

// Runs the steps of one protected procedure. A failing step (a thrown
// StepError or std::exception, or a returned ErrorInfo) is reported; Retry runs
// the same step again, Ignore goes on with the next step, Abort makes this and
// every later step of the procedure do nothing, so the caller's clean-up runs.
class ErrorGuard {
public:
    enum class Outcome { Done, Ignored, Aborted };

    explicit ErrorGuard(QString place) : m_place(std::move(place)) {}

    template <typename F> Outcome run(F&& step) {
        if (m_aborted) {
            return Outcome::Aborted;
        }
        for (;;) {
            std::optional<ErrorInfo> failure;
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                    step();
                } else {
                    failure = step();
                }
            } catch (const StepError& e) {
                failure = e.info();
            } catch (const std::exception& e) {
                failure = fromException(e);
            }
            if (!failure) {
                return Outcome::Done;
            }
            const MsgAnswer a = reportError(m_place, *failure);
            if (a == MsgAnswer::Retry) {
                continue;
            }
            if (a == MsgAnswer::Ignore) {
                return Outcome::Ignored;
            }
            m_aborted = true;
            return Outcome::Aborted;
        }
    }

    bool aborted() const { return m_aborted; }
    const QString& place() const { return m_place; }

private:
    static ErrorInfo fromException(const std::exception& e);

    QString m_place;
    bool m_aborted = false;
};

} // namespace qv
