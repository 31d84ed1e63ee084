#pragma once

#include <QLocale>
#include <QString>

#include <vector>

namespace qv::consultation {

// The value-scale arithmetic of the chart, apart from any drawing so that it
// can be checked by hand. Lengths are twips of the drawing surface.

// Plotted value of a power factor: 1 lies on the zero line, positive factors
// above it and negative ones below (0 counts as 1).
double mapPowerFactor(double v);
// The factor an axis label shows for a plotted value; -1 reads 1.
double powerFactorLabel(double plotted);

// "###,###,###0" with `decimals` decimals and the locale's group separator;
// never "-0".
QString formatScaleLabel(double v, int decimals, const QLocale& locale = QLocale());

struct ValueRange {
    double min = 0;
    double max = 0;
};

// The automatic scale: [current] widened by the data, then 10 % beyond each
// end; the interval divides the range into as many steps as text lines of
// 1.5 × `textHeight` fit in `plotHeight`. A plot too low for one line gets a
// single step instead of a division by zero.
struct AutoScale {
    double min = 0;
    double max = 0;
    double interval = 0;
};
AutoScale automaticScale(ValueRange current, ValueRange data, int plotHeight, double textHeight);

// The interval between value labels: `requested` unless it is 0 or smaller
// than the smallest interval the text height allows.
double labelInterval(double yMin, double yMax, double requested, int plotHeight, double textHeight);

// The values labelled on the axis: yMin, yMin + interval, ... with the last
// taken as yMax; always ends with yMax, and a range or interval that cannot
// step (empty, reversed, zero or not finite) gives one label only.
std::vector<double> scaleLabelValues(double yMin, double yMax, double interval);

// The row (twips) of value v on a plot whose top is `top` and height
// `height`. An empty range (yMax = yMin) puts every value at mid-height
// rather than dividing by zero.
int valueRow(double v, double yMin, double yMax, int top, int height);

// The value at a row, the inverse of valueRow (the bottom of the plot is
// yMin); an empty range or a plot of no height reads yMin.
double rowValue(int row, double yMin, double yMax, int bottom, int height);

// Rounding as the chart's arithmetic does it: to the nearest integer, halves
// away from zero; values beyond the integer range are held at its ends (NaN
// gives 0). Inline: a long series' columns call it many times a paint.
inline int roundTwips(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) {
        return v > 0 ? 2147483647 : (v < 0 ? -2147483647 - 1 : 0);
    }
    return int(v >= 0 ? v + 0.5 : v - 0.5);
}

} // namespace qv::consultation
