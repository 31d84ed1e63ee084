/*
 * Keeps a grid window's remembered settings in the application settings, under a section named
 * from the window. The placement is always read, and it is written only when the caller says the
 * window is in its normal state. Browse, Cols and TXTFile are read and written only when
 * hasGridSettings accepts the characteristic. Cols holds one character per grid column, where '0'
 * hides the column. The placement travels as four numbers joined by "|", made by placementText and
 * read back by parsePlacement.
 */
#include "consultation/GridSettings.h"

#include "core/Settings.h"

#include <QStringList>

namespace qv::consultation {

namespace {

QString section(const QString& name) {
    // The window name gets the "W_" prefix, so a window named "Orders" uses section "W_Orders".
    return QStringLiteral("W_") + name;
}

QString numberWithSign(int v) {
    const QString t = singleText(float(v));
    // A value that is not negative gets a blank in the place a minus sign would take.
    return v < 0 ? t : u' ' + t;
}

} // namespace

bool hasGridSettings(int caracteristica) {
    return caracteristica != 0 && caracteristica != 5;
}

QString placementText(const QRect& r) {
    return QStringList{numberWithSign(r.x()), numberWithSign(r.y()), numberWithSign(r.width()),
                       numberWithSign(r.height())}
        .join(u'|');
}

// Needs exactly four parts, so an empty or missing value fails. Each part is trimmed and a comma
// becomes a point, so " 1,5" reads as 1.5. On failure `*twips` is left untouched.
bool parsePlacement(const QString& text, QRect* twips) {
    const QStringList parts = text.split(u'|');
    if (parts.size() != 4) {
        return false;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double d = parts.at(i).trimmed().replace(u',', u'.').toDouble(&ok);
        if (!ok) {
            return false;
        }
        // The conversion truncates toward zero, so "-7.9" becomes -7.
        v[i] = int(d);
    }
    *twips = QRect(v[0], v[1], v[2], v[3]);
    return true;
}

WindowSettings readWindowSettings(const QString& name, int caracteristica, int columnCount) {
    WindowSettings s;
    const QString window = readSetting(section(name), QStringLiteral("Window"), QString());
    s.hasPlacement = parsePlacement(window, &s.placementTwips);
    // Every column starts visible, so the same list is returned unchanged for characteristics 0
    // and 5.
    for (int i = 0; i < columnCount; ++i) {
        s.columns << true;
    }
    if (!hasGridSettings(caracteristica)) {
        return s;
    }
    // A missing Browse reads as "-1", so browsing defaults to on; any value that converts to a
    // non-zero number counts as on.
    s.browse = toInt16Tolerant(
                   readSetting(section(name), QStringLiteral("Browse"), QStringLiteral("-1"))) != 0;
    const QString cols = readSetting(section(name), QStringLiteral("Cols"), QString());
    // A Cols longer than the grid has its extra characters ignored. Any character other than '0',
    // such as '1', leaves the column visible.
    for (int i = 0; i < columnCount && i < cols.size(); ++i) {
        s.columns[i] = cols.at(i) != u'0';
    }
    s.txtFile = readSetting(section(name), QStringLiteral("TXTFile"), QString());
    return s;
}

void writeWindowSettings(const QString& name, int caracteristica, const WindowSettings& s,
                         bool normalState) {
    // When `normalState` is false the stored placement is kept as it was.
    if (normalState) {
        writeSetting(section(name), QStringLiteral("Window"), placementText(s.placementTwips));
    }
    if (!hasGridSettings(caracteristica)) {
        return;
    }
    writeSetting(section(name), QStringLiteral("Browse"),
                 s.browse ? QStringLiteral("-1") : QStringLiteral("0"));
    QString cols;
    for (const bool visible : s.columns) {
        cols += visible ? u'1' : u'0';
    }
    writeSetting(section(name), QStringLiteral("Cols"), cols);
    // A blank export path is not written, so the path stored earlier survives.
    if (!s.txtFile.trimmed().isEmpty()) {
        writeSetting(section(name), QStringLiteral("TXTFile"), s.txtFile);
    }
}

} // namespace qv::consultation
