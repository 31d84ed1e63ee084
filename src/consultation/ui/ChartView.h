#pragma once

#include "consultation/ChartSurface.h"
#include "consultation/SysGraf.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QPrinter;

namespace qv::consultation {

// A chart on screen: the widget is the chart's drawing surface. Dragging a
// rectangle over the plot selects a range of points and values (signal
// selectionMade, with the results of GeraSelecao) and, when zooming is on,
// shows just that range; a double click or Esc shows the whole chart again.
//
// Two ways to use it: a window that drives the paints itself (the waveform
// boxes: Limpar, properties, Pintar) only gets the surface and the
// selection; a window that calls showChart() after loading also gets
// repainting on resize, zooming, saving and printing of the chart as it
// loaded it.
class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);

    SysGraf& chart() { return m_chart; }
    ChartSurface& surface() { return m_surface; }

    // Remembers the scale the chart was loaded with and paints it afresh.
    void showChart();
    void setZoomEnabled(bool on) { m_zoomEnabled = on; }
    bool zoomed() const { return m_zoomed; }
    // Shows points first..last (1-based, clamped to the chart) between the
    // values low and high.
    void zoomTo(int first, int last, double low, double high);
    void resetZoom();
    // Whether Esc on a chart that is not zoomed asks for backRequested
    // (else the key goes on to the window).
    void setBackAvailable(bool on) { m_backAvailable = on; }

    // Saves the chart as shown (visible range and scale) at the view's size;
    // the format comes from the extension (.png, .svg, .pdf).
    bool saveAs(const QString& fileName, QString* error = nullptr);
    bool print(QPrinter& printer);

    // The rectangle being dragged, in widget pixels (empty when none).
    QRect selectionRect() const;

signals:
    void selectionMade(int X1, int X2, int Y1, int Y2);
    // A double click or Esc on a chart that is not zoomed: the window may
    // have a wider chart to go back to.
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Scale {
        int yEstilo = 0;
        double yMin = 0;
        double yMax = 0;
        double yIntervalo = 0;
        int gxIntervalo = 0;
    };
    Scale currentScale() const;
    void applyScale(const Scale& s);
    void repaintChart();

    SysGraf m_chart;
    ChartSurface m_surface;
    std::optional<Scale> m_loaded; // set by showChart
    bool m_zoomEnabled = true;
    bool m_zoomed = false;
    bool m_backAvailable = false;
    bool m_dragging = false;
    QPoint m_dragFrom;
    QPoint m_dragTo;
};

} // namespace qv::consultation
