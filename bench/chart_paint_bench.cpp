// Painting a chart whose series has 1,500,000 points against the same chart
// with 2,000 points, in the same run: report layout, grids, point labels,
// automatic scale, one series. The figure printed is the ratio of the two
// paint times (each the mean of the iterations). Two surface widths: one
// whose plot is narrower than 2,000 pixels (both series drawn by columns) and
// one wider (the 2,000 points drawn point by point).

#include "consultation/ChartSurface.h"
#include "consultation/SysGraf.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>

namespace {

using qv::consultation::ChartSurface;
using qv::consultation::SysGraf;

constexpr int kSmall = 2000;
constexpr int kLarge = 1500000;

// One-minute measurements: a daily swing, a slow drift and noise.
std::vector<double> series(int n) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 1.5);
    std::vector<double> v(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)] = 220 + 6 * std::sin(i * 2 * M_PI / 1440) + 0.000002 * i + noise(rng);
    }
    return v;
}

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Chart {
    ChartSurface surface;
    SysGraf chart;
    Chart(QSize pixels, int n) : surface(pixels) {
        chart.setElementoFigura(&surface);
        chart.Limpar();
        chart.setColorido(true);
        chart.setGradeX(true);
        chart.setGradeY(true);
        chart.setRodape(QStringLiteral("Tensão R"));
        chart.setLegenda(QStringLiteral("Vr"));
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        chart.setLabelProvider([start](int point) {
            return start.addSecs(60LL * (point - 1)).toString(QStringLiteral("dd/MM/yy hh:mm"));
        });
        chart.loadSeries(1, series(n));
        chart.setqPontos(n);
    }
    // Wall and CPU seconds of one paint (the CPU time is steadier on a
    // loaded machine).
    std::pair<double, double> paint() {
        // Start each paint from the loaded scale: the automatic one is
        // stored by every paint.
        chart.setYMin(0);
        chart.setYMax(0);
        chart.setGXIntervalo(0);
        const double cpu0 = cpuNow();
        const auto t0 = std::chrono::steady_clock::now();
        chart.Pintar(true);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                cpuNow() - cpu0};
    }
};

void PaintLongSeries(benchmark::State& state) {
    const QSize pixels(int(state.range(0)), int(state.range(1)));
    Chart small(pixels, kSmall);
    Chart large(pixels, kLarge);
    small.paint(); // fonts and caches
    large.paint();
    double tSmall = 0;
    double tLarge = 0;
    double cSmall = 0;
    double cLarge = 0;
    int i = 0;
    for (auto _ : state) {
        std::pair<double, double> a;
        std::pair<double, double> b;
        // Alternate the order so that neither always runs on a warmer cache.
        if (i++ % 2 == 0) {
            a = small.paint();
            b = large.paint();
        } else {
            b = large.paint();
            a = small.paint();
        }
        tSmall += a.first;
        cSmall += a.second;
        tLarge += b.first;
        cLarge += b.second;
        state.SetIterationTime(b.first);
    }
    const double n = double(state.iterations());
    state.counters["plot_px"] = large.chart.layout().W / ChartSurface::kTwipsPerPixel;
    state.counters["ms_2000"] = 1000 * tSmall / n;
    state.counters["ms_1500000"] = 1000 * tLarge / n;
    state.counters["ratio"] = tLarge / tSmall;
    state.counters["cpu_ratio"] = cLarge / cSmall;
}

BENCHMARK(PaintLongSeries)
    ->Args({1280, 720})
    ->Args({2400, 900})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
