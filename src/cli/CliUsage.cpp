/*
 * Prints a command's error to standard error and returns the matching exit status.
 */
#include "cli/CliUsage.h"

#include <QTextStream>

namespace qv::cli {

int usageError(const QString& text, const char* usage) {
    QTextStream(stderr) << text << "\n" << usage;
    return kUsage;
}

int failure(const QString& text) {
    QTextStream(stderr) << text << '\n';
    return kFailed;
}

} // namespace qv::cli
