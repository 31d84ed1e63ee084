/*
 * Arithmetic for the consultation chart's value axis: power-factor folding, label text, automatic
 * range, label spacing and label values, and conversion between values and pixel rows. The
 * functions share no state. Pixel counts go through roundTwips, and rows grow downward from top.
 */
#include "consultation/ChartScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::consultation {

double mapPowerFactor(double v) {
    if (v == 0) {
        return 1;
    }
    // Folds a power factor onto one continuous axis: 0.9 gives 0.1, -0.9 gives -0.1, 1 gives 0,
    // and 0 gives 1.
    return v < 0 ? -(1 + v) : 1 - v;
}

double powerFactorLabel(double plotted) {
    const double r = mapPowerFactor(plotted);
    // A plotted 2 maps back to -1 and is labelled 1 instead.
    return r == -1 ? 1 : r;
}

QString formatScaleLabel(double v, int decimals, const QLocale& locale) {
    const int dec = std::max(0, decimals);
    const double scale = std::pow(10.0, dec);
    // Halves away from zero, as the format of the labels rounds.
    double r = std::round(v * scale) / scale;
    if (r == 0) {
        r = 0; // drops the sign of -0
    }
    QLocale l = locale;
    // Group separators are switched on, so 1234.5 with one decimal reads "1,234.5" in an English
    // locale.
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(r, 'f', dec);
}

AutoScale automaticScale(ValueRange current, ValueRange data, int plotHeight, double textHeight) {
    // The range first takes in both the current scale and the data, then each end is pushed out by
    // 10 % of its own magnitude: 0..50 becomes 0..55, and -20..50 becomes -22..55.
    AutoScale s{std::min(current.min, data.min), std::max(current.max, data.max), 0};
    s.min -= std::fabs(s.min * 0.1);
    s.max += std::fabs(s.max * 0.1);
    // One interval per 1.5 text heights of plot: a height of 3000 with text height 200 gives
    // 3000/200/1.5 = 10 before roundTwips.
    const int n = textHeight > 0 ? roundTwips(plotHeight / textHeight / 1.5) : 0;
    const double range = s.max - s.min;
    s.interval = n > 0 ? range / n : range;
    return s;
}

double labelInterval(double yMin, double yMax, double requested, int plotHeight,
                     double textHeight) {
    const double range = yMax - yMin;
    const int lines = textHeight > 0 ? roundTwips(plotHeight / textHeight / 1.4) : 0;
    const double smallest = lines > 0 ? range / lines : range;
    // A requested interval that is zero, not finite, or tighter than one label per 1.4 text
    // heights is replaced by the tightest allowed interval.
    if (requested == 0 || requested < smallest || !std::isfinite(requested)) {
        return smallest;
    }
    return requested;
}

std::vector<double> scaleLabelValues(double yMin, double yMax, double interval) {
    std::vector<double> values;
    const bool canStep = std::isfinite(yMin) && std::isfinite(yMax) && std::isfinite(interval) &&
                         interval > 0 && yMax > yMin;
    if (!canStep) {
        // Without a usable step, only the ends are labelled: a single value when they coincide or
        // are reversed.
        values.push_back(std::min(yMin, yMax));
        if (yMax > yMin) {
            values.push_back(yMax);
        }
        return values;
    }
    // The label count is bounded by the caller's interval; the cap only
    // guards against an interval so small that the sum no longer moves.
    constexpr std::size_t kMaxLabels = 100000;
    for (double v = yMin;; v += interval) {
        // The last step is clamped to yMax: 0..10 in steps of 4 gives 0, 4, 8, 10.
        const double shown = v > yMax ? yMax : v;
        values.push_back(shown);
        if (shown >= yMax || values.size() >= kMaxLabels) {
            break;
        }
    }
    // Reached only when the cap stopped the loop, so the top label is still added.
    if (values.back() < yMax) {
        values.push_back(yMax);
    }
    return values;
}

int valueRow(double v, double yMin, double yMax, int top, int height) {
    const double range = yMax - yMin;
    if (range == 0 || !std::isfinite(range)) {
        // A flat or non-finite range puts every value at mid-height.
        return roundTwips(top + height / 2.0);
    }
    // yMin sits at row top + height and yMax at row top.
    return roundTwips(top + height - (v - yMin) * height / range);
}

double rowValue(int row, double yMin, double yMax, int bottom, int height) {
    if (height == 0 || yMax == yMin) {
        return yMin;
    }
    // Inverse of valueRow measured from bottom: with bottom 500, height 400 and range 0..100, row
    // 300 gives 200/400*100 = 50.
    return std::fabs(double(bottom) - row) / height * (yMax - yMin) + yMin;
}

} // namespace qv::consultation
