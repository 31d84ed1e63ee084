#include "ChartTestSupport.h"

#include "consultation/ChartScale.h"
#include "core/Texts.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace charttest;
using qv::consultation::ChartSurface;
using qv::consultation::SysGraf;

namespace {

class SysGrafTest : public ::testing::Test {
protected:
    void SetUp() override { qv::setLanguageOffset(0); }
    ChartSurface surface{QSize(kW, kH)};
    SysGraf g;

    void flat(int points, double v) {
        for (int k = 1; k <= points; ++k) {
            g.setPonto(k);
            g.setValor(v);
            g.setGrafia(true);
        }
    }
    std::set<int> columnsOf(int row, const QColor& c) const {
        std::set<int> cols;
        for (int x = 0; x < kW; ++x) {
            if (is(surface.image(), x, row, c)) {
                cols.insert(x);
            }
        }
        return cols;
    }
    int greenCount() const {
        int n = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                n += is(surface.image(), x, y, kGreen) ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(SysGrafTest, PropertiesClampAndRejectBadIndexes) {
    g.Limpar();
    g.setqPontos(0);
    EXPECT_EQ(g.qPontos(), 1);
    g.setqPontos(1000);
    EXPECT_EQ(g.qPontos(), 640);
    g.setQSeries(11);
    EXPECT_EQ(g.QSeries(), 10);
    g.setQSeries(0);
    EXPECT_EQ(g.QSeries(), 1);
    EXPECT_FALSE(g.setPonto(641));
    EXPECT_FALSE(g.setPonto(0));
    EXPECT_FALSE(g.setSerie(11));
    EXPECT_TRUE(g.setPonto(640));
    EXPECT_EQ(g.Ponto(), 640);

    // What Limpar leaves.
    g.Limpar();
    EXPECT_FALSE(g.modified());
    g.setPonto(1);
    EXPECT_EQ(g.Etiqueta(), QStringLiteral("P1"));
    EXPECT_EQ(g.CorSerie(), QColor(0, 0, 255));
    g.setSerie(2);
    EXPECT_EQ(g.CorSerie(), QColor(0, 0, 0));
    EXPECT_EQ(g.TipoGrafico(), 1);
    EXPECT_EQ(g.YDestaque(), -1);
    EXPECT_TRUE(g.MostraEtiq());

    // A long series lifts the table's limit until the next Limpar.
    EXPECT_TRUE(g.loadSeries(1, std::vector<double>(5000, 1.0)));
    g.setqPontos(5000);
    EXPECT_EQ(g.qPontos(), 5000);
    EXPECT_FALSE(g.loadSeries(11, {1.0}));
    EXPECT_FALSE(g.loadSeries(1, {1.0, 2.0}, {1}));
    g.Limpar();
    g.setqPontos(5000);
    EXPECT_EQ(g.qPontos(), 640);
}

TEST_F(SysGrafTest, PaintRightAfterLimparOnlyClears) {
    surface.image().fill(Qt::red);
    g.setElementoFigura(&surface);
    g.setFormaOnda(true);
    g.Limpar();
    g.Pintar(true);
    const QImage& img = surface.image();
    for (int y = 0; y < kH; y += 7) {
        for (int x = 0; x < kW; x += 7) {
            ASSERT_TRUE(is(img, x, y, Qt::black)) << x << "," << y;
        }
    }
    // Without a surface nothing happens at all.
    SysGraf none;
    none.Limpar();
    none.setqPontos(3);
    none.Pintar(true);
}

TEST_F(SysGrafTest, OscilloscopeGeometryAsWorkedByHand) {
    prepareOscilloscope(g, surface, 100, 0, 1000);
    flat(100, 500);
    g.Pintar(true);
    const SysGraf::Layout& L = g.layout();
    EXPECT_EQ(L.R, 6000);
    EXPECT_EQ(L.PR, 6100);
    EXPECT_EQ(L.PL, kPL);
    EXPECT_EQ(L.PT, 1);
    EXPECT_EQ(L.PB, kPB);
    EXPECT_EQ(L.W, kPlotW);
    EXPECT_EQ(L.H, kPlotH);
    EXPECT_EQ(L.dx, 61); // 6100 / 100
    const SysGraf::Geometry& geo = g.geometry();
    EXPECT_EQ(geo.left, 1);
    EXPECT_EQ(geo.step, 61);
    EXPECT_EQ(geo.right, 61 * 99 + 1 + 61); // x(100) + dx
    EXPECT_EQ(geo.bottom, 4498);
    EXPECT_EQ(geo.top, 1);
    EXPECT_EQ(geo.height, 4498);
    EXPECT_EQ(g.GXIntervalo(), 2); // 100 / 61 rounded, stored

    // The series: 500 lies at 4498 - 500 * 4498 / 1000 = 2249, one twip
    // lower for series 1: pixel row 150, across the whole surface.
    EXPECT_EQ(columnsOf(150, kGreen).size(), std::size_t(kW));
    EXPECT_TRUE(columnsOf(149, kGreen).empty());
    EXPECT_TRUE(columnsOf(151, kGreen).empty());
    // The frame's left side.
    EXPECT_TRUE(is(surface.image(), 0, 100, kFrame));
}

TEST_F(SysGrafTest, GridLabelRowsHighlightAndReferenceLines) {
    prepareOscilloscope(g, surface, 100, 0, 1000);
    g.setGradeY(true);
    g.setYDestacar(true);
    g.setYDestaque(300);
    g.AdicDestaque(800);
    g.setPonto(1);
    g.setGrafia(false); // loaded, nothing to draw
    g.Pintar(true);

    // Grid dots every 45 twips from PL + 45 to PR + 25 on each label's row
    // (0, 250, ..., 1000: the interval 250 is above the text's minimum).
    for (const double v : {250.0, 500.0, 750.0}) {
        std::set<int> want{0}; // the tick and the frame
        for (int x = kPL + 45; x <= 6100 + 25; x += 45) {
            if (px(x) < kW) {
                want.insert(px(x));
            }
        }
        const int row = px(std::lround(kPlotH - v * kPlotH / 1000));
        EXPECT_EQ(columnsOf(row, kFrame), want) << v;
    }
    // The reference value: dots every 40 twips from PL + 49 to PR + 14 on
    // the row of 800 (899.6 -> 900 twips -> pixel 60).
    std::set<int> ref{0};
    for (int x = kPL + 49; x <= 6100 + 14; x += 40) {
        if (px(x) < kW) {
            ref.insert(px(x));
        }
    }
    EXPECT_EQ(columnsOf(60, kFrame), ref);
    // The highlight: dots every 15 twips, a solid row from PL + 45 on
    // (300 -> 3148.6 -> 3149 twips -> pixel 210).
    const std::set<int> highlight = columnsOf(210, kFrame);
    for (int x = 3; x < kW; ++x) {
        ASSERT_TRUE(highlight.count(x)) << x;
    }
    // Pintar(false) draws labels and reference lines but no grid.
    surface.image().fill(Qt::black);
    g.Pintar(false);
    EXPECT_EQ(columnsOf(60, kFrame), ref);
    EXPECT_EQ(columnsOf(150, kFrame), std::set<int>{0});
    EXPECT_EQ(columnsOf(210, kFrame), std::set<int>{0});
}

TEST_F(SysGrafTest, PowerFactorScaleAndBrokenLines) {
    prepareOscilloscope(g, surface, 5, -0.5, 0.5);
    g.setFatorPotencia(true);
    // Points 1, 3 and 5 valid, 2 and 4 not: three isolated dots.
    const double values[] = {1, 0, 0.9, 0, -0.9};
    for (int k = 1; k <= 5; ++k) {
        g.setPonto(k);
        g.setValor(values[k - 1]);
        g.setGrafia(k % 2 == 1);
    }
    g.Pintar(true);
    // dx = 6100 / 5 = 1220; x(1) = 1, x(3) = 2441, x(5) = 4881 twips.
    // Plotted 0, 0.1, -0.1 at 2249, 1799, 2699 twips, one lower for series 1.
    const QImage& img = surface.image();
    EXPECT_TRUE(is(img, px(1), px(2250), kGreen));
    EXPECT_TRUE(is(img, px(2441), px(1800), kGreen));
    EXPECT_TRUE(is(img, px(4881), px(2700), kGreen));
    EXPECT_EQ(greenCount(), 3);
}

TEST_F(SysGrafTest, ConnectionMarksWhereTheValidFlagChanges) {
    prepareOscilloscope(g, surface, 5, 0, 1000);
    g.setMostraConex(true);
    const bool valid[] = {true, true, false, true, true};
    for (int k = 1; k <= 5; ++k) {
        g.setPonto(k);
        g.setValor(500);
        g.setGrafia(valid[k - 1]);
    }
    g.Pintar(true);
    // Marks at x(3) = 2441 and x(4) = 3661 twips (pixels 163, 244), from
    // y - 59 to y + 59 around 2250 (pixels 146 .. 154), in the drawing
    // colour: white in the oscilloscope style.
    const QImage& img = surface.image();
    for (const int x : {163, 244}) {
        EXPECT_TRUE(is(img, x, 146, Qt::white)) << x;
        EXPECT_TRUE(is(img, x, 154, Qt::white)) << x;
        EXPECT_FALSE(is(img, x, 145, Qt::white)) << x;
        EXPECT_FALSE(is(img, x, 155, Qt::white)) << x;
    }
    EXPECT_FALSE(is(img, 82, 146, Qt::white)); // x(2): no change there
}

TEST_F(SysGrafTest, AutomaticScaleKeepsZeroAndStaysInTheProperties) {
    prepareOscilloscope(g, surface, 11, 0, 0);
    g.setYEstilo(0);
    for (int k = 1; k <= 11; ++k) {
        g.setPonto(k);
        g.setValor(9 + k); // 10 .. 20
        g.setGrafia(k != 4);
    }
    g.Pintar(true);
    EXPECT_DOUBLE_EQ(g.YMin(), 0);
    EXPECT_DOUBLE_EQ(g.YMax(), 22);
    EXPECT_GT(g.YIntervalo(), 0);
}

TEST_F(SysGrafTest, MonochromeMarkersEveryIntervalOfPoints) {
    g.setElementoFigura(&surface);
    g.Limpar();
    g.setGrafQuali(true); // white background, no caption band
    g.setMostraEtiq(false);
    g.setColorido(false);
    g.setqPontos(10);
    g.setYEstilo(1);
    g.setYMin(0);
    g.setYMax(1000);
    g.setYIntervalo(500);
    g.setGXIntervalo(3);
    flat(10, 400);
    g.Pintar(true);
    const SysGraf::Layout& L = g.layout();
    ASSERT_EQ(L.T, 70);
    ASSERT_EQ(L.H, 4500 - 210 - 1 - 71 + 1);
    // 400 at 70 + 4219 - 400 * 4.219 = 2601.4 -> 2601, + 1 for series 1;
    // the marker box runs from y - 54 to y + 54 (2548 .. 2656 twips, rows
    // 170 .. 177): a filled circle of radius 3 centred on row 174.
    const int y = 2602;
    ASSERT_EQ(px(y - 54), 170);
    ASSERT_EQ(px(y + 54), 177);
    for (int k = 1; k <= 10; ++k) {
        const int x = std::lround(L.dx * (k - 1) + L.PL);
        const int x1 = px(x - 54);
        const int cx = x1 + (px(x + 56) - x1 + 1) / 2;
        // A marker at the points after each third: 4, 7 and 10.
        const bool marker = k == 4 || k == 7 || k == 10;
        EXPECT_EQ(is(surface.image(), cx, 172, Qt::black), marker) << k;
    }
}

TEST_F(SysGrafTest, OverlaidPaintKeepsThePreviousCurve) {
    prepareOscilloscope(g, surface, 50, 0, 1000);
    flat(50, 200);
    g.Pintar(true);
    flat(50, 700);
    g.Pintar(false);
    // 200 -> 3598.4 -> 3598 + 1 -> pixel 240; 700 -> 1349.4 -> 1349 + 1 -> 90.
    EXPECT_TRUE(is(surface.image(), 100, 240, kGreen));
    EXPECT_TRUE(is(surface.image(), 100, 90, kGreen));
    g.Pintar(true);
    EXPECT_FALSE(is(surface.image(), 100, 240, kGreen));
    EXPECT_TRUE(is(surface.image(), 100, 90, kGreen));
}

// A chart whose range is empty draws without dividing by zero: the series
// lies at mid-height (2249 twips, pixel 150 with the series' twip).
TEST_F(SysGrafTest, EmptyRangesDrawAtMidHeight) {
    struct Case {
        const char* name;
        std::function<void(SysGraf&)> load;
        int greenRow; // -1: nothing drawn
        int greenColumn;
        bool emptyRange;
    };
    const Case cases[] = {
        {"YMax = YMin, one point",
         [](SysGraf& c) {
             c.setYMin(5);
             c.setYMax(5);
             c.setqPontos(1);
             c.setPonto(1);
             c.setValor(5);
             c.setGrafia(true);
         },
         150, 0, true},
        {"automatic scale, every value 0",
         [](SysGraf& c) {
             c.setYEstilo(0);
             c.setYMin(0);
             c.setYMax(0);
             c.setqPontos(3);
             for (int k = 1; k <= 3; ++k) {
                 c.setPonto(k);
                 c.setValor(0);
                 c.setGrafia(true);
             }
         },
         150, 200, true},
        {"manual YMax = YMin, values elsewhere",
         [](SysGraf& c) {
             c.setYMin(-3);
             c.setYMax(-3);
             c.setqPontos(2);
             for (int k = 1; k <= 2; ++k) {
                 c.setPonto(k);
                 c.setValor(40);
                 c.setGrafia(true);
             }
         },
         150, 100, true},
        {"no valid point",
         [](SysGraf& c) {
             c.setqPontos(4);
             c.setPonto(2);
             c.setValor(9);
         },
         -1, 0, false},
        {"an empty long series",
         [](SysGraf& c) {
             c.loadSeries(1, {});
             c.setYEstilo(0);
             c.setYMin(0);
             c.setYMax(0);
         },
         -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareOscilloscope(g, surface, 1, 0, 1000);
        c.load(g);
        g.Pintar(true);
        if (c.greenRow < 0) {
            EXPECT_EQ(greenCount(), 0);
        } else {
            EXPECT_TRUE(is(surface.image(), c.greenColumn, c.greenRow, kGreen));
            EXPECT_EQ(columnsOf(c.greenRow - 1, kGreen).size(), 0U);
        }
        if (!c.emptyRange) {
            continue;
        }
        // The selection of an empty range reads YMin, not a division by 0.
        int x1 = 10, x2 = 3000, y1 = 100, y2 = 4000;
        g.GeraSelecao(x1, x2, y1, y2);
        EXPECT_EQ(y1, qv::consultation::roundTwips(g.YMin() * 1000));
        EXPECT_EQ(y2, qv::consultation::roundTwips(g.YMin() * 1000));
    }
    // A surface too small for a plot (negative heights) paints and returns.
    ChartSurface tiny(QSize(4, 4));
    SysGraf t;
    t.setElementoFigura(&tiny);
    t.Limpar();
    t.setqPontos(3);
    t.setPonto(2);
    t.setValor(7);
    t.setGrafia(true);
    t.Pintar(true);
    EXPECT_LT(t.layout().H, 0);
}

TEST_F(SysGrafTest, SelectionGivesPointsAndThousandthsEitherWayRound) {
    prepareOscilloscope(g, surface, 100, 0, 1000);
    flat(100, 500);
    g.Pintar(true);
    struct Case {
        int x1, x2, y1, y2;
        int p1, p2, v1, v2;
    };
    // X: (X - 1 + 1) / 61 - 1 and + 1, rounded; Y: |4498 - y| / 4498 * 1000
    // in thousandths, the lower point first.
    const Case cases[] = {
        {1000, 3000, 3000, 1000, 15, 50, 333037, 777679},
        {3000, 1000, 1000, 3000, 15, 50, 333037, 777679}, // dragged the other way
        {-500, 99999, 99999, -500, -1, 101, 0, 999778},   // cut at the plot's edges
    };
    for (const Case& c : cases) {
        int x1 = c.x1, x2 = c.x2, y1 = c.y1, y2 = c.y2;
        g.GeraSelecao(x1, x2, y1, y2);
        EXPECT_EQ(x1, c.p1) << c.x1;
        EXPECT_EQ(x2, c.p2) << c.x1;
        EXPECT_EQ(y1, c.v1) << c.x1;
        EXPECT_EQ(y2, c.v2) << c.x1;
    }
}

TEST_F(SysGrafTest, BarChartFillsOnlyValidPositivePoints) {
    prepareOscilloscope(g, surface, 10, 0, 1000);
    g.setTipoGrafico(2);
    const int on[] = {1, 1, 0, 1, 0, 0, 1, 1, 1, 0};
    for (int k = 1; k <= 10; ++k) {
        g.setPonto(k);
        g.setValor(on[k - 1] != 0 ? 3 : (k == 5 ? -2 : 0));
        g.setGrafia(true);
    }
    g.Pintar(true);
    // RH = 4498, ys = 1 + 2249 = 2250, HB = round(157.5) / 2 = 79: rows
    // px(2172) = 145 .. px(2329) = 155. dx = 610, x(k) = 610 (k - 1) + 1.
    // On points fill from x(k - 1) to x(k): 0..0, 0..41, 81..122,
    // 203..244, 244..285, 285..325.
    std::set<int> want;
    for (int x = 0; x <= 41; ++x) {
        want.insert(x);
    }
    for (int x = 81; x <= 122; ++x) {
        want.insert(x);
    }
    for (int x = 203; x <= 325; ++x) {
        want.insert(x);
    }
    for (const int row : {145, 150, 155}) {
        EXPECT_EQ(columnsOf(row, kGreen), want) << row;
    }
    EXPECT_TRUE(columnsOf(144, kGreen).empty());
    EXPECT_TRUE(columnsOf(156, kGreen).empty());
}

// The reference drawing of a long series: every segment between two valid
// points, as the points themselves give it, with nothing decimated.
QImage referenceDrawing(const std::vector<double>& v, const std::vector<std::uint8_t>& ok,
                        double yMin, double yMax, int width) {
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(QPen(kGreen, width));
    const double dx = double(kPlotW) / double(v.size());
    auto at = [&](std::size_t i) {
        const double clamped = std::clamp(v[i], yMin, yMax);
        return QPoint(px(std::lround(dx * double(i) + kPL)), px(rowTwips(clamped, yMin, yMax)));
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (ok[i] == 0) {
            continue;
        }
        const QPoint here = at(i);
        const QPoint from = i > 0 && ok[i - 1] != 0 ? at(i - 1) : here;
        if (from == here) {
            p.drawPoint(here);
        } else {
            p.drawLine(from, here);
        }
    }
    return img;
}

struct ColumnExtent {
    int top = -1;
    int bottom = -1;
    bool operator==(const ColumnExtent&) const = default;
};

std::vector<ColumnExtent> greenExtents(const QImage& img) {
    std::vector<ColumnExtent> out(kW);
    for (int x = 0; x < kW; ++x) {
        for (int y = 0; y < kH; ++y) {
            if (img.pixelColor(x, y) == kGreen) {
                if (out[x].top < 0) {
                    out[x].top = y;
                }
                out[x].bottom = y;
            }
        }
    }
    return out;
}

TEST_F(SysGrafTest, DecimatedSeriesMatchesThePlainDrawing) {
    std::mt19937 rng(5);
    std::normal_distribution<double> step(0, 4);
    constexpr std::size_t n = 60000;
    std::vector<double> v(n);
    double level = 500;
    for (std::size_t i = 0; i < n; ++i) {
        level = std::clamp(level + step(rng), 50.0, 950.0);
        v[i] = i % 7919 == 13 ? 1200 : (i % 5003 == 2 ? -300 : level); // spikes beyond the scale
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> ok;
        bool wholeMask; // every pixel the same, not only each column's ends
        int width;
    };
    std::vector<std::uint8_t> gaps(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        if ((i / 3001) % 4 == 1 || i % 977 == 0) {
            gaps[i] = 0;
        }
    }
    const Case cases[] = {{"every point valid", std::vector<std::uint8_t>(n, 1), true, 1},
                          {"gaps", gaps, false, 1},
                          {"a line two pixels wide", std::vector<std::uint8_t>(n, 1), true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareOscilloscope(g, surface, 1, 0, 1000);
        ASSERT_TRUE(g.loadSeries(1, v, c.ok));
        g.setqPontos(int(n));
        g.setLargura(c.width);
        g.Pintar(true);
        const QImage want = referenceDrawing(v, c.ok, 0, 1000, c.width);
        const std::vector<ColumnExtent> got = greenExtents(surface.image());
        const std::vector<ColumnExtent> ref = greenExtents(want);
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(got[x].top, ref[x].top) << "column " << x;
            ASSERT_EQ(got[x].bottom, ref[x].bottom) << "column " << x;
        }
        if (c.wholeMask) {
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    ASSERT_EQ(is(surface.image(), x, y, kGreen), is(want, x, y, kGreen))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST_F(SysGrafTest, DecimatedBarsMatchThePlainFilling) {
    std::mt19937 rng(9);
    constexpr std::size_t n = 30011;
    std::vector<double> v(n);
    std::vector<std::uint8_t> ok(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Runs of on, off and invalid points of random lengths.
        const std::size_t run = (i * 7 + (i / 41) * 13) / 170;
        v[i] = run % 3 == 0 ? 5 : (run % 3 == 1 ? 0 : -1);
        ok[i] = (run / 3) % 4 == 2 ? 0 : 1;
        if (rng() % 2000 == 0) {
            v[i] = 5; // lone on points
        }
    }
    prepareOscilloscope(g, surface, 1, 0, 1000);
    g.setTipoGrafico(2);
    ASSERT_TRUE(g.loadSeries(1, v, ok));
    g.setqPontos(int(n));
    g.Pintar(true);
    // Plain filling, point by point, from x(k - 1) (or x(k) after an invalid
    // point) to x(k), on row 150 (the middle of the bar).
    std::set<int> want;
    const double dx = double(kPlotW) / double(n);
    auto col = [&](std::size_t i) { return px(std::lround(dx * double(i) + kPL)); };
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] != 0 && v[i] > 0) {
            const int from = i > 0 && ok[i - 1] != 0 ? col(i - 1) : col(i);
            for (int x = from; x <= col(i) && x < kW; ++x) {
                want.insert(x);
            }
        }
    }
    EXPECT_EQ(columnsOf(150, kGreen), want);
}

TEST_F(SysGrafTest, ReportAndQualityLayouts) {
    ChartSurface big(QSize(640, 480));
    g.setElementoFigura(&big);
    g.Limpar();
    g.setqPontos(24);
    flat(24, 3);
    g.setLegenda(QStringLiteral("Tensão R"));
    g.Pintar(true);
    const SysGraf::Layout& L = g.layout();
    // Report layout: SW0 = 9600, SH = 7200; every quantity follows from the
    // measured legend width L and caption height.
    EXPECT_EQ(L.SW, 9600);
    EXPECT_GT(L.L, 0);
    EXPECT_EQ(L.R, 9600 - L.L - 100);
    EXPECT_EQ(L.PR, L.R - 155);
    EXPECT_EQ(L.M, 9600 - L.R);
    EXPECT_EQ(L.T, L.B + 150);
    EXPECT_GT(L.B, 610);
    EXPECT_EQ(L.BB, 7200 - 400 - 230);
    EXPECT_EQ(L.PB, L.BB - 1);
    EXPECT_EQ(L.dx, std::lround(double(L.W) / 24));
    // The caption band's first line (550 twips: row 37) runs from 150 to
    // SW0 - 150 twips; the frame's bottom lies on PB.
    EXPECT_TRUE(is(big.image(), px(150), px(550), Qt::black));
    EXPECT_TRUE(is(big.image(), px(9450), px(550), Qt::black));
    EXPECT_FALSE(is(big.image(), px(9450) + 2, px(550), Qt::black));
    EXPECT_TRUE(is(big.image(), px(L.PL) + 5, px(L.PB), QColor(128, 128, 128)));

    // Both styles: quality values for SW, T, M and PR, oscilloscope ones
    // for the rest.
    g.setFormaOnda(true);
    g.setGrafQuali(true);
    g.Pintar(true);
    const SysGraf::Layout& Q = g.layout();
    EXPECT_EQ(Q.SW, 9600 - 470);
    EXPECT_EQ(Q.R, Q.SW);
    EXPECT_EQ(Q.T, 70);
    EXPECT_EQ(Q.M, -12);
    EXPECT_EQ(Q.PR, Q.SW - 55);
    EXPECT_EQ(Q.BB, 7200 - 1);
    EXPECT_EQ(Q.B, 0);
}

} // namespace
