#pragma once

#include "consultation/ChartSurface.h"
#include "consultation/SysGraf.h"

#include <QColor>
#include <QImage>

#include <cmath>

namespace charttest {

// Oscilloscope layout on a 400 x 300 pixel surface, worked out by hand:
// SW0 = 6000, SH = 4500, R = SW = 6000, T = 0, M = 0, BB = SH - 1 = 4499,
// PR = R + 100 = 6100; PL = 1, PT = 1, PB = 4498, W = 6100, H = 4498.
constexpr int kW = 400;
constexpr int kH = 300;
constexpr int kPL = 1;
constexpr int kT = 0;
constexpr int kPB = 4498;
constexpr int kPlotW = 6100;
constexpr int kPlotH = 4498;

inline const QColor kGreen(0, 255, 0);
inline const QColor kFrame(192, 192, 192);

inline int px(double twips) {
    return int(std::lround(twips / 15.0));
}

// Row (twips) of value v for series s on the hand-worked plot.
inline int rowTwips(double v, double yMin, double yMax, int s = 1) {
    return int(std::lround(kT + kPlotH - (v - yMin) * kPlotH / (yMax - yMin))) + s;
}

inline void prepareOscilloscope(qv::consultation::SysGraf& g, qv::consultation::ChartSurface& s,
                                int points, double yMin, double yMax) {
    g.setElementoFigura(&s);
    g.setFormaOnda(true);
    g.Limpar();
    g.setColorido(true);
    g.setMostraEtiq(false);
    g.setMostraConex(false);
    g.setqPontos(points);
    g.setYEstilo(1);
    g.setYMin(yMin);
    g.setYMax(yMax);
    g.setYIntervalo(250);
    g.setSerie(1);
    g.setCorSerie(kGreen);
}

inline bool is(const QImage& img, int x, int y, const QColor& c) {
    return img.pixelColor(x, y) == c;
}

} // namespace charttest
