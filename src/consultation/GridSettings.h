#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace qv::consultation {

// A grid window's remembered settings, section "W_" + the window's name:
// placement (twips), browsing flag, visible columns and last export path.
struct WindowSettings {
    bool hasPlacement = false;
    QRect placementTwips;
    bool browse = true;
    QList<bool> columns; // visible flags, one per grid column
    QString txtFile;
};

// Whether `Browse`, `Cols` and `TXTFile` belong to a window of this
// characteristic (all but 0 and 5).
bool hasGridSettings(int caracteristica);

// Reads the settings of window `name` with `columnCount` columns. A `Cols`
// shorter than the grid leaves the extra columns visible.
WindowSettings readWindowSettings(const QString& name, int caracteristica, int columnCount);
// Writes them; `normalState` says whether the placement is written.
void writeWindowSettings(const QString& name, int caracteristica, const WindowSettings& s,
                         bool normalState);

// The `Window` value: four numbers as single-precision texts with a leading
// blank when not negative, joined by "|"; and back (false when malformed).
QString placementText(const QRect& twips);
bool parsePlacement(const QString& text, QRect* twips);

} // namespace qv::consultation
