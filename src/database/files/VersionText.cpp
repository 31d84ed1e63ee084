/*
 * Formats, parses and compares "major.minor.revision" version strings. `versionText` writes each
 * number as at least three zero-padded digits. `parseVersion` accepts any digit counts.
 * `compareVersions` parses both texts and compares their numbers in order.
 */
#include "database/files/VersionText.h"

#include <QStringList>

namespace qv::dbfiles {

QString versionText(const VersionNumbers& v) {
    // Pads to three digits but never truncates: {3, 0, 75} gives "003.000.075", and 1234 stays
    // "1234".
    return QStringLiteral("%1.%2.%3")
        .arg(v[0], 3, 10, QLatin1Char('0'))
        .arg(v[1], 3, 10, QLatin1Char('0'))
        .arg(v[2], 3, 10, QLatin1Char('0'));
}

std::optional<VersionNumbers> parseVersion(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    VersionNumbers v{};
    for (int i = 0; i < 3; ++i) {
        const QString p = parts[i].trimmed();
        // At most 9 digits per part, so `toInt` cannot overflow an int.
        if (p.isEmpty() || p.size() > 9) {
            return std::nullopt;
        }
        for (const QChar c : p) {
            // Only ASCII digits pass, so signs, inner blanks and other characters reject the whole
            // text: " 3 .0. 75" reads as {3, 0, 75}, but "3.-1.0" gives nothing.
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
        }
        v[i] = p.toInt();
    }
    return v;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto va = parseVersion(a);
    const auto vb = parseVersion(b);
    if (!va || !vb) {
        return std::nullopt;
    }
    // Compares major first, then minor, then revision: "3.1.0" against "3.0.99" gives 1 at the
    // second number.
    for (int i = 0; i < 3; ++i) {
        if ((*va)[i] != (*vb)[i]) {
            return (*va)[i] < (*vb)[i] ? -1 : 1;
        }
    }
    return 0;
}

} // namespace qv::dbfiles
