#pragma once

#include <QImage>
#include <QSize>

namespace qv::consultation {

// The chart's drawing surface: a picture that keeps what was drawn on it
// (so that successive curves can be laid over each other) and is measured in
// twips, 15 to a pixel.
class ChartSurface {
public:
    static constexpr int kTwipsPerPixel = 15;

    explicit ChartSurface(QSize pixels = QSize(1, 1));

    // A new size starts a blank picture of the last clearing colour.
    void resize(QSize pixels);
    QSize size() const { return m_image.size(); }
    int widthTwips() const { return m_image.width() * kTwipsPerPixel; }
    int heightTwips() const { return m_image.height() * kTwipsPerPixel; }

    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    // Erases the picture to the oscilloscope's black or the report's white.
    void clear(bool oscilloscope);
    QColor background() const { return m_background; }

private:
    QImage m_image;
    QColor m_background = Qt::white;
};

} // namespace qv::consultation
