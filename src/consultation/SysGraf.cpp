/*
 * Holds up to kMaxSeries series of values, valid flags, colours and legends, read and written
 * through the current series and point chosen by setSerie and setPonto. It paints them as a line
 * or bar chart in a report, quality or oscilloscope layout. Edits mark a series changed, so its
 * SeriesIndex is rebuilt lazily by indexOf, while loadSeries builds it at once. draw works out the
 * layout in twips, the scale, the frame and the axes, then hands each series to drawLineSeries or
 * drawBarSeries. Both of these switch from one segment per point to pixel-column spans when there
 * are more points than columns.
 */
#include "consultation/SysGraf.h"

#include "consultation/ChartScale.h"
#include "consultation/ChartSurface.h"
#include "core/Texts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLine>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv::consultation {

namespace {

// Every layout value is kept in twips and divided by this only when a pixel is drawn.
constexpr int kTpp = ChartSurface::kTwipsPerPixel;

// "Arial" and "MS Serif" where they exist, else the metric-compatible or
// look-alike faces a Linux desktop has.
QFont chartFont(bool serif, double points) {
    QFont f;
    if (serif) {
        f.setFamilies({QStringLiteral("MS Serif"), QStringLiteral("Liberation Serif"),
                       QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman"),
                       QStringLiteral("DejaVu Serif")});
        f.setStyleHint(QFont::Serif);
    } else {
        f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                       QStringLiteral("DejaVu Sans")});
        f.setStyleHint(QFont::SansSerif);
    }
    // Sized in pixels of the surface (a point is 20 twips), so that a painter
    // scaled onto a printer scales the text with the lines.
    f.setPixelSize(std::max(1, roundTwips(points * 20.0 / kTpp)));
    return f;
}

int textWidth(const QString& text, const QFont& font) {
    // Measured in surface pixels and scaled back to twips, so the result can be compared with
    // layout values.
    return roundTwips(QFontMetricsF(font).horizontalAdvance(text) * kTpp);
}

int textHeight(const QFont& font) {
    return roundTwips(QFontMetricsF(font).height() * kTpp);
}

bool blank(const QString& s) {
    return s.trimmed().isEmpty();
}

} // namespace

// One paint: the painter, the layout and the helpers that turn twips into
// pixels of the surface (rounded, as the surface does).
struct SysGraf::PaintContext {
    explicit PaintContext(QPainter& painter) : p(painter) {}
    QPainter& p;
    Layout L;
    bool bLimpar = false;
    // Frame and axis colour.
    QColor FC;
    QColor text;
    QColor drawing;
    int base = 0;  // 0-based table index of the first drawn point
    int count = 1; // points drawn
    // Points between ticks, labels and markers; always at least 1.
    int gx = 1;
    // Half the marker height in twips; line charts only.
    int markerHalf = 0;
    // Half the bar thickness in twips.
    int HB = 0;
    // Height in twips of each series' row in the bar chart.
    int RH = 0;
    // Set when any bar series draws a connection mark; it decides whether that mark's legend is
    // shown.
    bool conexDrawn = false;

    // Rounding the same way everywhere keeps lines, spans and text aligned on the same pixel.
    static int px(double twips) { return roundTwips(twips / kTpp); }
    // k is 1-based within the drawn range, so point 1 sits at the plot's left edge PL.
    int xOf(int k) const { return roundTwips(L.dx * (k - 1) + L.PL); }
    int colOf(int k) const { return px(xOf(k)); }
    // Last point k >= from drawn in the same pixel column as `from`: an
    // estimate from the step, then corrected against colOf itself.
    int lastInColumn(int from) const {
        // Column c ends half a pixel past its centre because px rounds, so points up to that edge
        // still round into c.
        const int c = colOf(from);
        int k = from;
        if (L.dx > 0) {
            const double edge = (c + 0.5) * kTpp - L.PL; // where column c ends
            const double est = std::floor(edge / L.dx) + 1;
            k = int(std::clamp(est, double(from), double(count)));
        }
        // The two loops correct rounding in the estimate, and the result is never below `from`.
        while (k < count && colOf(k + 1) <= c) {
            ++k;
        }
        while (k > from && colOf(k) > c) {
            --k;
        }
        return k;
    }

    void pen(const QColor& c, int width = 1) {
        QPen pn(c);
        pn.setWidth(std::max(1, width));
        p.setPen(pn);
        // The brush is cleared so that later rectangles and ellipses are drawn as outlines.
        p.setBrush(Qt::NoBrush);
    }
    void line(int x1, int y1, int x2, int y2, const QColor& c, int width = 1) {
        pen(c, width);
        const QPoint a(px(x1), px(y1));
        const QPoint b(px(x2), px(y2));
        // A zero-length line is drawn as a point so that it still appears.
        if (a == b) {
            p.drawPoint(a);
        } else {
            p.drawLine(a, b);
        }
    }
    void hdots(int y, int from, int to, int step, const QColor& c) {
        QPolygon pts;
        // Both ends are included, so the dots run every `step` twips from `from` to at most `to`.
        for (int x = from; x <= to; x += step) {
            pts << QPoint(px(x), px(y));
        }
        pen(c);
        p.drawPoints(pts);
    }
    void vdots(int x, int from, int to, int step, const QColor& c) {
        QPolygon pts;
        for (int y = from; y <= to; y += step) {
            pts << QPoint(px(x), px(y));
        }
        pen(c);
        p.drawPoints(pts);
    }
    QRect box(int x1, int y1, int x2, int y2) const {
        // Normalising lets the corners be given in any order.
        return QRect(QPoint(px(x1), px(y1)), QPoint(px(x2), px(y2))).normalized();
    }
    void filledBox(int x1, int y1, int x2, int y2, const QColor& c) {
        p.fillRect(box(x1, y1, x2, y2), c);
    }
    void outlinedBox(int x1, int y1, int x2, int y2, const QColor& border, const QColor& fill) {
        const QRect r = box(x1, y1, x2, y2);
        p.fillRect(r, fill);
        pen(border);
        // A one-pixel outline of a rectangle extends one pixel right and down, so it is shrunk to
        // stay on the filled area.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // Text with its top-left corner at (x, top).
    void textAt(int x, int top, const QString& s, const QFont& f, const QColor& c) {
        p.setFont(f);
        p.setPen(c);
        const QFontMetricsF fm(f);
        // drawText places the baseline, so the ascent is added to put the top of the text at
        // `top`.
        p.drawText(QPointF(px(x), px(top) + fm.ascent()), s);
    }
};

SysGraf::SysGraf() {
    // Each series starts with table-sized value and flag arrays, so Valor and Grafia can index any
    // point that setPonto accepts.
    m_labels.assign(kMaxPontos, QString());
    for (SeriesData& s : m_series) {
        s.value.assign(kMaxPontos, 0);
        s.valid.assign(kMaxPontos, 0);
    }
}

// Resets to one series of one point, labelled P1 and coloured blue, and clears the surface when
// there is one.
void SysGraf::Limpar() {
    // Brings the point limit back to the table size after loadSeries may have raised it.
    m_capacity = kMaxPontos;
    m_labels.assign(kMaxPontos, QString());
    m_labelProvider = nullptr;
    for (SeriesData& s : m_series) {
        s.value.assign(kMaxPontos, 0);
        // Releases the memory of a long series loaded by loadSeries.
        s.value.shrink_to_fit();
        s.valid.assign(kMaxPontos, 0);
        s.valid.shrink_to_fit();
        s.color = QColor(0, 0, 0);
        s.legend.clear();
        s.index.clear();
        s.indexFresh = false;
    }
    m_destaques.clear();
    m_visibleFirst = 0;
    m_visibleLast = 0;

    m_modified = false;
    m_qSeries = 1;
    m_qPontos = 1;
    m_labels[0] = QStringLiteral("P1");
    m_rodape.clear();
    m_series[0].color = QColor(0, 0, 255);

    m_gradeX = false;
    m_gradeY = false;
    m_gxIntervalo = 0;
    m_largura = 1;
    m_tipoGrafico = 1;
    m_yMin = 0;
    m_yMax = 0;
    m_yIntervalo = 0;
    m_yDestaque = -1;
    m_yEstilo = 0;
    m_yDestacar = false;
    m_mostraEtiq = true;

    if (m_surface != nullptr) {
        m_surface->clear(m_formaOnda);
    }
}

bool SysGraf::setSerie(int s) {
    // 1-based; a rejected value leaves the current series as it was, and the accessors below index
    // with it unchecked.
    if (s < 1 || s > kMaxSeries) {
        return false;
    }
    m_serie = s;
    return true;
}

bool SysGraf::setPonto(int p) {
    // Limited to the table size even when loadSeries has stored a longer series.
    if (p < 1 || p > kMaxPontos) {
        return false;
    }
    m_ponto = p;
    return true;
}

double SysGraf::Valor() const {
    return m_series[m_serie - 1].value[m_ponto - 1];
}

void SysGraf::setValor(double v) {
    SeriesData& s = m_series[m_serie - 1];
    s.value[m_ponto - 1] = v;
    markSeriesChanged(s);
}

bool SysGraf::Grafia() const {
    return m_series[m_serie - 1].valid[m_ponto - 1] != 0;
}

void SysGraf::setGrafia(bool valid) {
    SeriesData& s = m_series[m_serie - 1];
    s.valid[m_ponto - 1] = valid ? 1 : 0;
    markSeriesChanged(s);
}

QString SysGraf::Etiqueta() const {
    return m_labels[m_ponto - 1];
}

void SysGraf::setEtiqueta(const QString& label) {
    m_labels[m_ponto - 1] = label;
    // Labels do not feed the series index, so only the modified flag is set.
    m_modified = true;
}

void SysGraf::setCorSerie(const QColor& c) {
    m_series[m_serie - 1].color = c;
    m_modified = true;
}

void SysGraf::setLegenda(const QString& legend) {
    m_series[m_serie - 1].legend = legend;
    m_modified = true;
}

void SysGraf::clampCounts() {
    m_qSeries = std::clamp(m_qSeries, 1, kMaxSeries);
    // The point count may go above the table size only as far as loadSeries has raised m_capacity.
    m_qPontos = std::clamp(m_qPontos, 1, m_capacity);
}

void SysGraf::setQSeries(int n) {
    m_qSeries = n;
    clampCounts();
    m_modified = true;
}

void SysGraf::setqPontos(int n) {
    m_qPontos = n;
    clampCounts();
    m_modified = true;
}

void SysGraf::AdicLegDestaque(double vData, const QString& vLeg) {
    // Values and labels are kept in parallel vectors that draw reads at the same position.
    m_legDestaqueValues.push_back(vData);
    m_legDestaqueLabels.push_back(vLeg);
}

void SysGraf::AdicDestaque(double v) {
    m_destaques.push_back(v);
}

void SysGraf::markSeriesChanged(SeriesData& s) {
    s.indexFresh = false;
    m_modified = true;
}

bool SysGraf::loadSeries(int serie, std::vector<double> values, std::vector<std::uint8_t> valid) {
    // An empty flag vector is accepted and means that every point is valid; flags of any other
    // length must match the values.
    if (serie < 1 || serie > kMaxSeries || (!valid.empty() && valid.size() != values.size())) {
        return false;
    }
    const std::size_t n = values.size();
    if (valid.empty()) {
        valid.assign(n, 1);
    }
    // A short series is padded to the table size with invalid zeros, so point access through
    // setPonto stays in range.
    if (n < std::size_t(kMaxPontos)) {
        values.resize(kMaxPontos, 0);
        valid.resize(kMaxPontos, 0);
    }
    // The capacity only grows, and it is capped to what an int holds; the point count itself is
    // left to the caller.
    m_capacity = std::max<int>(m_capacity, int(std::min<std::size_t>(values.size(), INT32_MAX)));
    SeriesData& s = m_series[serie - 1];
    s.value = std::move(values);
    s.valid = std::move(valid);
    markSeriesChanged(s);
    // The one pass over the points is paid here, so that painting never is.
    indexOf(s, m_fatorPotencia);
    return true;
}

void SysGraf::setLabelProvider(std::function<QString(int)> provider) {
    m_labelProvider = std::move(provider);
    m_modified = true;
}

void SysGraf::setVisibleRange(int first, int last) {
    // Stored as given; visibleFirst and visibleLast decide whether the range is usable.
    m_visibleFirst = first;
    m_visibleLast = last;
}

int SysGraf::visibleFirst() const {
    const bool ok =
        m_visibleFirst >= 1 && m_visibleFirst <= m_visibleLast && m_visibleLast <= m_qPontos;
    return ok ? m_visibleFirst : 1;
}

int SysGraf::visibleLast() const {
    const bool ok =
        m_visibleFirst >= 1 && m_visibleFirst <= m_visibleLast && m_visibleLast <= m_qPontos;
    return ok ? m_visibleLast : m_qPontos;
}

QString SysGraf::pointLabel(int point) const {
    // A provider takes precedence over the table and receives the 1-based table point.
    if (m_labelProvider) {
        return m_labelProvider(point);
    }
    return point >= 1 && point <= int(m_labels.size()) ? m_labels[point - 1] : QString();
}

const SeriesIndex& SysGraf::indexOf(const SeriesData& s, bool powerFactor) const {
    // The index keeps pointers into value and valid, so it has to be rebuilt whenever they are
    // replaced, and also when the power-factor mapping is switched.
    if (!s.indexFresh || s.indexPowerFactor != powerFactor) {
        s.index.build(s.value.data(), s.valid.data(), s.value.size(),
                      powerFactor ? &mapPowerFactor : nullptr);
        s.indexFresh = true;
        s.indexPowerFactor = powerFactor;
    }
    return s.index;
}

void SysGraf::Pintar(bool bLimpar) {
    if (m_surface == nullptr) {
        return;
    }
    // Without modifications the chart is reset and nothing is painted.
    if (!m_modified) {
        Limpar();
        return;
    }
    // The surface is cleared before the callback runs and before any drawing.
    if (bLimpar) {
        m_surface->clear(m_formaOnda);
    }
    if (m_callback) {
        m_callback();
    }
    QPainter painter(&m_surface->image());
    draw(painter, m_surface->size(), bLimpar);
}

void SysGraf::render(QPainter& painter, QSize pixels) {
    // draw rewrites the scale, interval, tick step, geometry and layout. They are saved here and
    // restored afterwards, so painting onto another device, such as a printer, leaves the
    // on-screen state that GeraSelecao reads unchanged.
    const double yMin = m_yMin;
    const double yMax = m_yMax;
    const double yIntervalo = m_yIntervalo;
    const int gx = m_gxIntervalo;
    const Geometry geometry = m_geometry;
    const Layout layout = m_layout;
    painter.fillRect(QRect(QPoint(0, 0), pixels), m_formaOnda ? Qt::black : Qt::white);
    if (m_modified) {
        draw(painter, pixels, true);
    }
    m_yMin = yMin;
    m_yMax = yMax;
    m_yIntervalo = yIntervalo;
    m_gxIntervalo = gx;
    m_geometry = geometry;
    m_layout = layout;
}

// Turns a dragged rectangle, given in twips, into table point numbers for X and into values times
// 1000 for Y, using the geometry of the last paint.
void SysGraf::GeraSelecao(int& X1, int& X2, int& Y1, int& Y2) const {
    const Geometry& g = m_geometry;
    if (X2 < X1) {
        std::swap(X1, X2);
    }
    X1 = std::max(X1, g.left);
    X2 = std::min(X2, g.right);
    if (g.step > 0) {
        // The bounds are widened by one step on each side, so a partial point at either edge is
        // included.
        X1 = roundTwips((X1 - g.left + 1) / g.step - 1);
        X2 = roundTwips((X2 - g.left + 1) / g.step + 1);
    } else {
        // No step to divide by: the whole drawn range.
        X1 = 0;
        X2 = m_layout.points + 1;
    }
    const int offset = visibleFirst() - 1;
    // Point numbers are relative to the drawn range and are shifted to table numbers here.
    X1 += offset;
    X2 += offset;

    if (Y1 < Y2) {
        // Y1 becomes the lower edge on screen, which is the smaller value.
        std::swap(Y1, Y2);
    }
    Y1 = std::min(Y1, g.bottom);
    Y2 = std::max(Y2, g.top);
    Y1 = roundTwips(rowValue(Y1, m_yMin, m_yMax, g.bottom, g.height) * 1000);
    Y2 = roundTwips(rowValue(Y2, m_yMin, m_yMax, g.bottom, g.height) * 1000);
}

void SysGraf::draw(QPainter& painter, QSize pixels, bool bLimpar) {
    PaintContext c(painter);
    c.bLimpar = bLimpar;
    c.base = visibleFirst() - 1;
    c.count = visibleLast() - visibleFirst() + 1;
    // Without antialiasing, one-pixel lines and filled spans land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);

    Layout& L = c.L;
    const bool osc = m_formaOnda;
    const bool quali = m_grafQuali;
    const bool report = !osc && !quali;
    L.points = c.count;
    L.SW0 = pixels.width() * kTpp;
    L.SH = pixels.height() * kTpp;
    // The quality layout keeps 470 twips at the right for its legend.
    L.SW = quali ? L.SW0 - 470 : L.SW0;

    // Legend width.
    const QFont arial10 = chartFont(false, 10);
    const QFont arial8 = chartFont(false, 8);
    // The legend column is at least as wide as the text that labels connection marks.
    L.L = textWidth(Texto(9665), arial8);
    for (int s = 1; s <= m_qSeries; ++s) {
        L.L = std::max(L.L, textWidth(m_series[s - 1].legend, arial10));
    }

    // Layout: oscilloscope values win over the quality ones except for
    // SW, T, M and PR.
    const QString rodape = blank(m_rodape) ? QStringLiteral(" ") : m_rodape;
    const int SW = L.SW;
    if (osc) {
        // The oscilloscope plot fills the whole width and height.
        c.FC = QColor(192, 192, 192);
        L.R = SW;
        L.LC = SW;
        L.LS = SW;
        L.B = 0;
        L.BB = L.SH - 1;
    } else if (quali) {
        c.FC = QColor(128, 128, 128);
        L.R = SW + 80 - L.L;
        L.LC = roundTwips(SW + 80 - L.L / 2.0);
        L.LS = L.LC - 150;
        L.B = 0;
        L.BB = L.SH - 210;
    } else {
        c.FC = QColor(128, 128, 128);
        L.R = SW - L.L - 100;
        L.LC = roundTwips(SW - L.L / 2.0 - 100);
        L.LS = L.LC - 150;
        // In the report, the plot starts below the caption band, which ends 50 twips under the
        // footer text.
        L.B = 560 + textHeight(arial8) + 50;
        L.BB = L.SH - 400 - (m_mostraEtiq ? 230 : 50);
    }
    if (quali) {
        L.T = 70;
        L.M = SW - L.R - 12;
        L.PR = L.R - 55;
    } else if (osc) {
        L.T = 0;
        L.M = 0;
        L.PR = L.R + 100;
    } else {
        L.T = L.B + 150;
        L.M = SW - L.R;
        L.PR = L.R - 155;
    }
    // The plot area lies one twip inside the frame lines on each side.
    L.PL = L.M + 1;
    L.PT = L.T + 1;
    L.PB = L.BB - 1;
    L.W = L.PR - L.PL + 1;
    L.H = L.PB - L.PT + 1;
    // Whole twips for the table's own points, as its arithmetic has it; a
    // longer series needs the exact step or it would not fit the plot.
    L.dx =
        c.count <= kMaxPontos ? double(roundTwips(double(L.W) / c.count)) : double(L.W) / c.count;
    // Legend row spacing, for example H = 6000 and 3 series: 6000 / 5 = 1200, then × 1.2 = 1440
    // twips.
    L.LR = roundTwips(roundTwips(double(L.H) / (m_qSeries + 2)) * 1.2);

    c.text = osc ? QColor(Qt::white) : QColor(Qt::black);
    c.drawing = c.text;

    // Caption band.
    if (report) {
        c.line(150, 550, L.SW0 - 150, 550, Qt::black);
        c.textAt(160, 590, rodape, arial8, QColor(128, 0, 0));
        c.line(150, L.B, L.SW0 - 150, L.B, Qt::black);
    }

    // For example SH = 6000 and m_largura = 1: 210 × 0.5 = 105 twips above and below each bar's
    // centre.
    c.HB = roundTwips(roundTwips(L.SH * 0.035) * m_largura / 2.0);

    // Point-label width; a long series measures a sample of its labels.
    const QFont axis7 = chartFont(true, 7);
    int LW = 0;
    if (m_mostraEtiq) {
        // For a long series the labels at 1 and at count are always measured, with the others
        // evenly spaced between them.
        const int samples = std::min(c.count, kMaxPontos);
        for (int i = 0; i < samples; ++i) {
            const int k = samples == c.count
                              ? i + 1
                              : 1 + int((long long)(c.count - 1) * i / std::max(1, samples - 1));
            LW = std::max(LW, textWidth(pointLabel(c.base + k), axis7));
        }
        // Adds half a label width as spacing between labels.
        LW = roundTwips(LW * 1.5);
    }
    const double th = textHeight(axis7);
    const bool lineChart = m_tipoGrafico == 1;

    // Automatic scale over every value drawn, valid or not.
    if (lineChart && m_yEstilo == 0) {
        m_yIntervalo = 0;
        ValueRange data{m_yMin, m_yMax};
        for (int s = 1; s <= m_qSeries; ++s) {
            const SeriesData& sd = m_series[s - 1];
            const std::size_t first = std::size_t(c.base);
            const std::size_t last = std::size_t(c.base + c.count - 1);
            // query clamps `last` to the series length, so the points past it are counted by the
            // step below.
            const SeriesIndex::Span span = indexOf(sd, m_fatorPotencia).query(first, last);
            data.min = std::min(data.min, span.allMin);
            data.max = std::max(data.max, span.allMax);
            if (last >= sd.value.size()) {
                // Points the series does not reach hold the table's 0.
                data.min = std::min(data.min, 0.0);
                data.max = std::max(data.max, 0.0);
            }
        }
        const AutoScale a = automaticScale({m_yMin, m_yMax}, data, L.H, th);
        m_yMin = a.min;
        m_yMax = a.max;
        m_yIntervalo = a.interval;
    }

    auto y = [&](double v) { return valueRow(v, m_yMin, m_yMax, L.T, L.H); };

    m_geometry.valueOffset = -m_yMin;
    c.RH = roundTwips(double(L.H) / m_qSeries);
    m_geometry.left = L.PL;
    m_geometry.step = L.dx;
    // Saved for GeraSelecao, which maps a selection back onto points and values.
    m_geometry.right = roundTwips(L.PL + (c.count - 1) * L.dx);
    m_geometry.bottom = L.PB;
    m_geometry.top = L.PT;
    m_geometry.height = L.H;

    if (m_gxIntervalo == 0) {
        // With labels, the step is the number of points per label width: for 100 points, W = 9000
        // and LW = 450, it is 100 / 20 = 5. The isfinite check and the max catch a zero step or
        // zero width.
        const double g = m_mostraEtiq ? c.count / (double(L.W) / LW) : c.count / L.dx;
        m_gxIntervalo = std::isfinite(g) ? roundTwips(g) : 0;
        m_gxIntervalo = std::max(m_gxIntervalo, 1);
    }
    c.gx = std::max(1, m_gxIntervalo);

    const double YI = labelInterval(m_yMin, m_yMax, m_yIntervalo, L.H, th);

    // Frame.
    c.line(L.PL, L.PT, L.PL, L.PB, c.FC);
    c.line(L.PL, L.PB, L.PR, L.PB, c.FC);
    c.line(L.PL, L.PT, L.PR, L.PT, c.FC);
    c.line(L.PR, L.PT, L.PR, L.PB, c.FC);

    QFont pointFont = axis7;
    if (lineChart) {
        // The highlight line is drawn only on a paint that clears the surface, like the grid.
        if (bLimpar && m_yDestacar && m_gradeY) {
            const int yv = y(std::min(m_yDestaque, m_yMax));
            c.line(L.PL - 100, yv, L.PL + 5, yv, c.FC);
            c.hdots(yv, L.PL + 45, L.PR + 25, 15, c.FC);
        }
        const int labelHeight = textHeight(axis7);
        for (const double v : scaleLabelValues(m_yMin, m_yMax, YI)) {
            const int yv = y(v);
            c.line(L.PL - 100, yv, L.PL + 5, yv, c.FC);
            if (bLimpar && m_gradeY) {
                c.hdots(yv, L.PL + 45, L.PR + 25, 45, c.FC);
            }
            const QString label =
                formatScaleLabel(m_fatorPotencia ? powerFactorLabel(v) : v, m_yDec);
            // Each label is right-aligned 150 twips left of the plot and centred on its tick.
            c.textAt(L.PL - 150 - textWidth(label, axis7), yv - labelHeight / 2, label, axis7,
                     c.text);
        }
        for (const double v : m_destaques) {
            // Values above the scale are drawn at its top.
            c.hdots(y(std::min(v, m_yMax)), L.PL + 49, L.PR + 14, 40, c.FC);
        }
        // In line charts, the point labels drawn below also use this 5-point font.
        pointFont = chartFont(true, 5);
        const int h5 = textHeight(pointFont);
        for (std::size_t i = 0; i < m_legDestaqueValues.size(); ++i) {
            const int yv = y(std::min(m_legDestaqueValues[i], m_yMax));
            c.textAt(L.PR + 40, yv - h5 / 2, m_legDestaqueLabels[i], pointFont, c.text);
        }
    } else {
        for (int s = 1; s <= m_qSeries; ++s) {
            // Each series gets a band RH twips high, with its bar HB twips above and below the
            // band's centre.
            const int ys = roundTwips(L.PT + (s - 1) * c.RH + std::trunc(c.RH / 2.0));
            c.line(L.PL - 100, ys - c.HB, L.PR + 100, ys - c.HB, c.FC);
            c.line(L.PL - 100, ys + c.HB, L.PR + 100, ys + c.HB, c.FC);
        }
    }

    // Point axis, from the last point back; a long series draws one tick per
    // pixel column at most.
    const bool longSeries = c.count > kMaxPontos;
    int lastTickColumn = -1;
    // Counting back from the last point means the last point always gets a tick.
    for (int p = c.count - 1; p >= 0; p -= c.gx) {
        const int x = roundTwips(L.dx * p + L.PL);
        // Skipping a tick whose pixel column was already used keeps a long series from drawing
        // more ticks than the axis has columns.
        if (longSeries && c.px(x) == lastTickColumn) {
            continue;
        }
        lastTickColumn = c.px(x);
        if (report && p > c.gx / 2.0) {
            // The report also draws a longer tick halfway between two ticks.
            const int xm = roundTwips(L.dx * (p - c.gx / 2.0) + L.PL);
            c.line(xm, L.PB, xm, L.PB + 175, c.FC);
        }
        c.line(x, L.PB - 50, x, L.PB + 50, c.FC);
        if (bLimpar && m_gradeX && p > 0) {
            c.vdots(x, L.T, L.PB + 50, 45, c.FC);
        }
        if (m_mostraEtiq) {
            const QString label = pointLabel(c.base + p + 1);
            c.textAt(x - textWidth(label, pointFont) / 2, L.PB + 51, label, pointFont, c.text);
        }
    }

    if (lineChart) {
        // Capped at 54 twips.
        c.markerHalf = std::min(roundTwips(L.SH * 0.025), 54);
        // Drawn from the last series to the first, so series 1 ends up on top.
        for (int s = m_qSeries; s >= 1; --s) {
            drawLineSeries(c, s);
        }
    } else {
        for (int s = 1; s <= m_qSeries; ++s) {
            drawBarSeries(c, s);
        }
        const QFont f8 = chartFont(false, 8);
        const int hx = textHeight(f8);
        // A white and a black key box, each with its text, placed two thirds of the way across.
        const int lx = roundTwips(SW / 1.5);
        const QString off = Texto(9675);
        c.textAt(lx - 250 - textWidth(off, f8), 86 - hx / 2, off, f8, Qt::black);
        c.textAt(lx + 690, 86 - hx / 2, Texto(9680), f8, Qt::black);
        c.outlinedBox(lx - 200, 50, lx + 200, 170, Qt::black, Qt::white);
        c.filledBox(lx + 200, 50, lx + 600, 170, Qt::black);
        // Shown only when some bar series actually drew a connection mark.
        if (c.conexDrawn && m_mostraConex) {
            c.textAt(L.R - 50, 120 - hx / 2, Texto(9665), f8, Qt::black);
            c.line(L.R - 150, 50, L.R - 150, 204, Qt::black);
        }
    }
    m_layout = L;
}

namespace {

// The series markers of the monochrome drawing, in the box (x1, y1)-(x2, y2)
// given in pixels.
void drawMarker(QPainter& p, int serie, const QRect& box) {
    // Series 1 is a filled circle, 2 a filled square, 3 an open square and 4 an open circle; other
    // series get no marker.
    const int x1 = box.left();
    const int y1 = box.top();
    const int x2 = box.right();
    const int y2 = box.bottom();
    const QPoint centre(x1 + (x2 - x1 + 1) / 2, y1 + (y2 - y1 + 1) / 2);
    const int radius = (y2 - y1) / 2;
    p.setPen(QPen(Qt::black, 1));
    switch (serie) {
    case 1:
        p.setBrush(Qt::black);
        p.drawEllipse(centre, radius, radius);
        break;
    case 2:
        p.fillRect(box, Qt::black);
        break;
    case 3:
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        break;
    case 4:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, radius, radius);
        break;
    default:
        break;
    }
    p.setBrush(Qt::NoBrush);
}

} // namespace

void SysGraf::drawLineSeries(PaintContext& c, int s) {
    const Layout& L = c.L;
    const SeriesData& sd = m_series[s - 1];
    const std::size_t size = sd.value.size();
    auto valueAt = [&](int k) {
        // Points beyond the stored array read as 0 and as invalid, like the table's unused points.
        const std::size_t i = std::size_t(c.base + k - 1);
        return i < size ? sd.value[i] : 0.0;
    };
    auto validAt = [&](int k) {
        const std::size_t i = std::size_t(c.base + k - 1);
        return k >= 1 && i < size && sd.valid[i] != 0;
    };
    const double lo = std::min(m_yMin, m_yMax);
    const double hi = std::max(m_yMin, m_yMax);
    // Row (twips) of a plotted value; series s lies s twips lower.
    auto rowOfPlotted = [&](double pv) {
        // Clamping draws values outside the scale on the frame's edge.
        return valueRow(std::clamp(pv, lo, hi), m_yMin, m_yMax, L.T, L.H) + s;
    };
    auto rowOf = [&](int k) {
        const double v = valueAt(k);
        return rowOfPlotted(m_fatorPotencia ? mapPowerFactor(v) : v);
    };

    // The oscilloscope draws no legend entry.
    if (!m_formaOnda) {
        const QFont f = chartFont(false, std::clamp(L.SH * 0.0035, 6.0, 9.0));
        const int lcx = m_grafQuali ? L.LC + 510 : L.LC;
        c.textAt(lcx - textWidth(sd.legend, f) / 2, roundTwips(s * L.LR + L.SH * 0.02 + L.B),
                 sd.legend, f, Qt::black);
        const int G = m_grafQuali ? 510 : 0;
        const int x1 = L.LS + G;
        const int x2 = x1 + std::min(roundTwips(L.SH * 0.05), 300);
        const int y1 = s * L.LR + L.B - 56;
        const int y2 = s * L.LR + L.B + 56;
        if (m_colorido) {
            c.filledBox(x1, y1, x2, y2, sd.color);
        } else {
            drawMarker(c.p, s, c.box(x1, y1, x2, y2));
        }
    }

    const QColor colour = m_colorido ? sd.color : QColor(Qt::black);
    const int width = m_colorido ? m_largura : 1;
    const int m = c.markerHalf;
    QVector<QLine> lines;
    QPolygon dots;
    QVector<QLine> conex;
    QVector<QRect> markers;
    QVector<QRect> spans; // one-pixel-wide column spans, filled rather than stroked
    auto segment = [&](QPoint a, QPoint b) {
        if (a == b) {
            dots << a;
        } else {
            lines << QLine(a, b);
        }
    };

    // The number of pixel columns between the first and the last drawn point.
    const int columns = c.colOf(c.count) - c.colOf(1) + 1;
    if (c.count <= columns) {
        // One segment per point, in the order of the points.
        bool prevValid = false;
        QPoint start;
        int nextMarker = c.gx;
        for (int k = 1; k <= c.count; ++k) {
            const bool valid = validAt(k);
            const int x = c.xOf(k);
            const int yv = rowOf(k);
            const QPoint here(c.px(x), c.px(yv));
            // After an invalid point, the segment starts at the current point, so the line resumes
            // with a dot instead of bridging the gap.
            if (!prevValid) {
                start = here;
            }
            if (valid) {
                // Monochrome markers go on points gx + 1, 2gx + 1, and so on, and only where the
                // point before is valid too.
                if (!m_colorido && k - 1 == nextMarker && k > 1 && prevValid) {
                    markers << c.box(x - m, yv - m, x + 56, yv + m);
                }
                segment(start, here);
            }
            if (k - 1 == nextMarker) {
                nextMarker += c.gx;
            }
            if (m_mostraConex && k > 1 && valid != prevValid) {
                // A vertical mark of ±59 twips wherever validity flips between neighbouring
                // points.
                conex << QLine(c.px(x), c.px(yv - 59), c.px(x), c.px(yv + 59));
            }
            prevValid = valid;
            start = here;
        }
    } else {
        // More points than pixel columns: per column the span between the
        // lowest and highest valid point, joined to the column before by the
        // segment the points themselves would draw.
        const SeriesIndex& index = indexOf(sd, m_fatorPotencia);
        QRect prevSpan; // the column before's span (null when it had none)
        for (int a = 1; a <= c.count;) {
            // Points a..b share one pixel column, and their span comes from the index in a single
            // query.
            const int b = c.lastInColumn(a);
            const int col = c.colOf(a);
            const SeriesIndex::Span span =
                index.query(std::size_t(c.base + a - 1), std::size_t(c.base + b - 1));
            QRect curSpan;
            if (span.anyValid()) {
                const QPoint top(col, c.px(rowOfPlotted(span.validMax)));
                const QPoint bottom(col, c.px(rowOfPlotted(span.validMin)));
                curSpan = QRect(top, bottom).normalized();
                if (width == 1) {
                    // The pixels a one-pixel vertical line covers, written
                    // straight into the picture.
                    spans << QRect(top, bottom).normalized();
                } else {
                    segment(top, bottom);
                }
            }
            if (a > 1 && validAt(a - 1) && validAt(a)) {
                const QPoint from(c.colOf(a - 1), c.px(rowOf(a - 1)));
                const QPoint to(col, c.px(rowOf(a)));
                // A one-pixel join stays within the rows between its ends, so
                // it adds nothing when both columns' spans hold those rows, or
                // when its ends are at most a row apart.
                const int lo = std::min(from.y(), to.y());
                const int hi = std::max(from.y(), to.y());
                const bool covered = !prevSpan.isNull() && !curSpan.isNull() &&
                                     prevSpan.top() <= lo && prevSpan.bottom() >= hi &&
                                     curSpan.top() <= lo && curSpan.bottom() >= hi;
                // Wider pens always draw the join.
                if (width > 1 || (hi - lo > 1 && !covered)) {
                    segment(from, to);
                }
            }
            prevSpan = curSpan;
            if (!m_colorido) {
                // The first marker point of the column, if any.
                const int k = std::max(c.gx + 1, ((a - 1 + c.gx - 1) / c.gx) * c.gx + 1);
                if (k <= b && validAt(k) && validAt(k - 1)) {
                    const int yv = rowOf(k);
                    markers << c.box(c.xOf(k) - m, yv - m, c.xOf(k) + 56, yv + m);
                }
            }
            if (m_mostraConex && span.validChange) {
                // Point 1 is not tested against the point before the drawn range, the same as the
                // one-segment-per-point branch does.
                const int from = a == 1 ? 2 : a;
                const std::size_t j =
                    index.firstChange(std::size_t(c.base + from - 1), std::size_t(c.base + b - 1));
                if (j <= std::size_t(c.base + b - 1)) {
                    // Converts the table index back to a drawn point number.
                    const int yv = rowOf(int(j) - c.base + 1);
                    conex << QLine(col, c.px(yv - 59), col, c.px(yv + 59));
                }
            }
            a = b + 1;
        }
    }

    // Markers are drawn first, then spans, lines and dots, and connection marks last, so those are
    // on top.
    for (const QRect& r : markers) {
        drawMarker(c.p, s, r);
    }
    for (const QRect& r : spans) {
        c.p.fillRect(r, colour);
    }
    c.pen(colour, width);
    c.p.drawLines(lines);
    c.p.drawPoints(dots);
    if (!conex.isEmpty()) {
        c.pen(c.drawing, 1);
        c.p.drawLines(conex);
    }
    // For line charts, the selection range ends one step past the last point.
    m_geometry.right = c.xOf(c.count) + roundTwips(L.dx);
}

void SysGraf::drawBarSeries(PaintContext& c, int s) {
    const Layout& L = c.L;
    const SeriesData& sd = m_series[s - 1];
    const std::size_t size = sd.value.size();
    auto valueAt = [&](int k) {
        const std::size_t i = std::size_t(c.base + k - 1);
        return i < size ? sd.value[i] : 0.0;
    };
    auto validAt = [&](int k) {
        const std::size_t i = std::size_t(c.base + k - 1);
        return k >= 1 && i < size && sd.valid[i] != 0;
    };

    const QFont f = chartFont(false, std::clamp(L.SH * 0.0035, 6.0, 11.0));
    const int hf = textHeight(f);
    const int mid = roundTwips(L.PT + (s - 1) * c.RH + c.RH / 2.0);
    // The legend appears twice: near the left edge of the series' row and at the right, where the
    // legend column starts.
    c.textAt(L.PL + L.R - L.SW, mid - hf / 2, sd.legend, f, Qt::black);
    c.textAt(L.R - 50, mid - hf / 2, sd.legend, f, Qt::black);

    const QColor colour = m_colorido ? sd.color : QColor(Qt::black);
    const int ys = roundTwips(L.PT + (s - 1) * c.RH + std::trunc(c.RH / 2.0));
    // Connection marks reach 7% of the height beyond each edge of the bar.
    const int reach = roundTwips(L.SH * 0.07);
    const int top = c.px(ys - c.HB + 1);
    const int bottom = c.px(ys + c.HB);
    QVector<QLine> conex;
    auto fill = [&](int col1, int col2) {
        c.p.fillRect(QRect(QPoint(col1, top), QPoint(col2, bottom)).normalized(), colour);
    };
    auto mark = [&](int col) {
        conex << QLine(col, c.px(ys - c.HB - reach), col, c.px(ys + c.HB + reach));
        c.conexDrawn = true;
    };

    const int columns = c.colOf(c.count) - c.colOf(1) + 1;
    if (c.count <= columns) {
        bool prevValid = false;
        int barStart = 0;
        for (int k = 1; k <= c.count; ++k) {
            const bool valid = validAt(k);
            const int x = c.xOf(k);
            if (!prevValid) {
                // After an invalid point the bar starts at the current point, so only a valid
                // predecessor gives the bar width.
                barStart = x;
            }
            // Only valid positive values are filled, from the previous point's x to this one.
            if (valueAt(k) > 0 && valid) {
                fill(c.px(barStart), c.px(x));
            }
            if (m_mostraConex && k > 1 && valid != prevValid) {
                mark(c.px(x));
            }
            prevValid = valid;
            barStart = x;
        }
    } else {
        // Built without the power-factor mapping, so validMax is tested against 0 as stored; if
        // line charts use the mapping, this rebuilds the shared index.
        const SeriesIndex& index = indexOf(sd, false);
        for (int a = 1; a <= c.count;) {
            const int b = c.lastInColumn(a);
            const int col = c.colOf(a);
            const SeriesIndex::Span span =
                index.query(std::size_t(c.base + a - 1), std::size_t(c.base + b - 1));
            if (span.anyValid() && span.validMax > 0) {
                // Joins back to the previous column under the same rule the per-point bars use:
                // both points valid and this one positive.
                const bool joined = a > 1 && validAt(a - 1) && validAt(a) && valueAt(a) > 0;
                fill(joined ? c.colOf(a - 1) : col, col);
            }
            if (m_mostraConex) {
                const int from = a == 1 ? 2 : a;
                // A result at or below the column's last index means validity flips inside this
                // column.
                if (from <= b &&
                    index.firstChange(std::size_t(c.base + from - 1),
                                      std::size_t(c.base + b - 1)) <= std::size_t(c.base + b - 1)) {
                    mark(col);
                }
            }
            a = b + 1;
        }
    }
    if (!conex.isEmpty()) {
        c.pen(Qt::black, 1);
        c.p.drawLines(conex);
    }
}

} // namespace qv::consultation
