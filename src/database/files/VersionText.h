#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv::dbfiles {

// A program or database version: major, minor, revision.
using VersionNumbers = std::array<int, 3>;

// "003.000.075": each number with three digits, joined by ".". This is how the
// recorded database version is written.
QString versionText(const VersionNumbers& v);

// Reads "major.minor.revision" (any number of digits per part, blanks around
// the parts allowed). Anything else, the empty text included, gives nothing.
std::optional<VersionNumbers> parseVersion(const QString& text);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`, comparing the
// numbers in order; nothing when either text is not a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

} // namespace qv::dbfiles
