#pragma once

namespace qv {

// Sends the error reports to the desktop clipboard.
void installErrorReportClipboard();

} // namespace qv
