#pragma once

#include <QString>

namespace qv {

// The program's title: names the error log and the settings application.
QString programTitle();
// The product name shown in the main window's caption and the about box.
QString productName();
// "major.minor.revision".
QString versionText();

} // namespace qv
