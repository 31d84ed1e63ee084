#pragma once

#include <QString>

namespace qv::cli {

// Exit statuses of qvprog-cli's commands.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The reason and then the command's usage text on standard error; kUsage.
int usageError(const QString& text, const char* usage);
// The reason on standard error; kFailed.
int failure(const QString& text);

} // namespace qv::cli
