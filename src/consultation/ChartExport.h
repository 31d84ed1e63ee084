#pragma once

#include <QSize>
#include <QString>

namespace qv::consultation {

class SysGraf;

enum class ChartFileFormat { Png, Svg, Pdf };

// The format a file name asks for by its extension (case ignored); false when
// it is none of ".png", ".svg" and ".pdf".
bool chartFormatOf(const QString& fileName, ChartFileFormat* format);

// Draws the chart afresh on a surface of `pixels` and writes it to `fileName`:
// a PNG picture, an SVG drawing of the same size, or a one-page PDF whose page
// is the surface at 96 pixels to the inch. The chart's own scale and
// geometry are left as they were. False with a reason when the file cannot
// be written.
bool saveChart(SysGraf& chart, const QString& fileName, ChartFileFormat format, QSize pixels,
               QString* error = nullptr);

} // namespace qv::consultation
