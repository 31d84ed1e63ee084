/*
 * Keeps the chart's RGB32 picture at least one pixel each way; constructing, resizing and clearing
 * all fill it with the background colour, which only clear changes.
 */
#include "consultation/ChartSurface.h"

#include <algorithm>

namespace qv::consultation {

ChartSurface::ChartSurface(QSize pixels)
    : m_image(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32) {
    m_image.fill(m_background);
}

void ChartSurface::resize(QSize pixels) {
    m_image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(m_background);
}

void ChartSurface::clear(bool oscilloscope) {
    m_background = oscilloscope ? QColor(Qt::black) : QColor(Qt::white);
    m_image.fill(m_background);
}

} // namespace qv::consultation
