/*
 * A widget that owns a SysGraf and the ChartSurface it paints into, shows the surface image, and
 * turns left-button drags into GeraSelecao results and zooms. Every paint stores an automatic
 * scale, so m_loaded keeps the scale captured by showChart and, while not zoomed, each repaint,
 * save and print first restores it. zoomTo replaces that scale and sets a visible range until
 * resetZoom. A double click or Esc first undoes a zoom and otherwise asks to go back.
 */
#include "consultation/ui/ChartView.h"

#include "consultation/ChartExport.h"
#include "consultation/ui/ChartPrinting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace qv::consultation {

namespace {
// A drag shorter than this (pixels, either way) is a click, not a selection.
constexpr int kMinDrag = 3;
} // namespace

// The surface is 1x1 until the first resize gives it the widget's size; strong focus lets Esc
// reach keyPressEvent.
ChartView::ChartView(QWidget* parent) : QWidget(parent), m_surface(QSize(1, 1)) {
    m_chart.setElementoFigura(&m_surface);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(80, 60);
}

ChartView::Scale ChartView::currentScale() const {
    return {m_chart.YEstilo(), m_chart.YMin(), m_chart.YMax(), m_chart.YIntervalo(),
            m_chart.GXIntervalo()};
}

void ChartView::applyScale(const Scale& s) {
    m_chart.setYEstilo(s.yEstilo);
    m_chart.setYMin(s.yMin);
    m_chart.setYMax(s.yMax);
    m_chart.setYIntervalo(s.yIntervalo);
    m_chart.setGXIntervalo(s.gxIntervalo);
}

void ChartView::showChart() {
    m_loaded = currentScale();
    m_zoomed = false;
    m_chart.setVisibleRange(0, 0);
    repaintChart();
}

// Nothing is restored before showChart or while zoomed, so a zoom's scale survives resizes.
void ChartView::repaintChart() {
    if (m_loaded && !m_zoomed) {
        // The automatic scale and interval are stored by every paint; start
        // each repaint from what the chart was loaded with.
        applyScale(*m_loaded);
    }
    m_chart.Pintar(true);
    update();
}

// Without showChart, the current scale is captured here so resetZoom has one to return to.
void ChartView::zoomTo(int first, int last, double low, double high) {
    if (!m_loaded) {
        m_loaded = currentScale();
    }
    // Clamped, then ordered: 700..5 with 640 points becomes 640..5, then 5..640.
    first = std::clamp(first, 1, m_chart.qPontos());
    last = std::clamp(last, 1, m_chart.qPontos());
    if (last < first) {
        std::swap(first, last);
    }
    m_chart.setVisibleRange(first, last);
    // The zoom's style, bounds and both intervals replace the loaded ones; repaintChart leaves
    // them alone while m_zoomed.
    m_chart.setYEstilo(1);
    m_chart.setYMin(std::min(low, high));
    m_chart.setYMax(std::max(low, high));
    m_chart.setYIntervalo(0);
    m_chart.setGXIntervalo(0);
    m_zoomed = true;
    repaintChart();
}

void ChartView::resetZoom() {
    if (!m_zoomed) {
        return;
    }
    m_zoomed = false;
    m_chart.setVisibleRange(0, 0);
    repaintChart();
}

bool ChartView::saveAs(const QString& fileName, QString* error) {
    ChartFileFormat format{};
    if (!chartFormatOf(fileName, &format)) {
        if (error != nullptr) {
            *error = QStringLiteral("unknown file type: %1").arg(fileName);
        }
        return false;
    }
    // The file matches a fresh paint of the loaded scale, not whatever the last paint stored.
    if (!m_zoomed && m_loaded) {
        applyScale(*m_loaded);
    }
    return saveChart(m_chart, fileName, format, size(), error);
}

bool ChartView::print(QPrinter& printer) {
    if (!m_zoomed && m_loaded) {
        applyScale(*m_loaded);
    }
    return Imprimir(m_chart, printer);
}

QRect ChartView::selectionRect() const {
    return m_dragging ? QRect(m_dragFrom, m_dragTo).normalized() : QRect();
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_surface.image());
    if (m_dragging) {
        // A dotted outline that contrasts with a black or any other background.
        QPen pen(m_surface.background() == QColor(Qt::black) ? Qt::white : Qt::black);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Shrunk by one so the outline stays inside the dragged pixels.
        p.drawRect(selectionRect().adjusted(0, 0, -1, -1));
    }
}

void ChartView::resizeEvent(QResizeEvent*) {
    m_surface.resize(size());
    if (m_loaded) {
        repaintChart();
    }
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position().toPoint();
        m_dragTo = m_dragFrom;
    }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragTo = event->position().toPoint();
        update();
    }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    // A release of another button leaves the drag going.
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_dragTo = event->position().toPoint();
    const QPoint from = m_dragFrom;
    const QPoint to = m_dragTo;
    // Cleared and repainted before the size test, so even a click removes the outline.
    m_dragging = false;
    update();
    // From (10,10) to (60,12): the height of 2 is under 3, so it counts as a click.
    if (std::abs(to.x() - from.x()) < kMinDrag || std::abs(to.y() - from.y()) < kMinDrag) {
        return;
    }
    // GeraSelecao works in surface twips and rewrites the four values as point numbers and values
    // in thousandths.
    constexpr int t = ChartSurface::kTwipsPerPixel;
    int X1 = from.x() * t;
    int X2 = to.x() * t;
    int Y1 = from.y() * t;
    int Y2 = to.y() * t;
    m_chart.GeraSelecao(X1, X2, Y1, Y2);
    emit selectionMade(X1, X2, Y1, Y2);
    // Zooms only when the chart reports modified() after the selection; the thousandths go back to
    // values.
    if (m_zoomEnabled && m_chart.modified()) {
        zoomTo(X1, X2, Y1 / 1000.0, Y2 / 1000.0);
    }
}

void ChartView::mouseDoubleClickEvent(QMouseEvent*) {
    if (m_zoomed) {
        resetZoom();
    } else {
        emit backRequested();
    }
}

// Esc undoes a zoom before it is offered as a way back.
void ChartView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_zoomed) {
        resetZoom();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_backAvailable) {
        emit backRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qv::consultation
