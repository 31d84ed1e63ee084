/*
 * Writes a SysGraf chart to a file as PNG, SVG or PDF. chartFormatOf picks the format from the
 * extension, and saveChart sets up a surface of the requested pixel size and has the chart render
 * itself onto a painter over it. All three formats draw with the same render(p, pixels) call at
 * the same logical size. Failures return false and put the reason in the optional error text.
 */
#include "consultation/ChartExport.h"

#include "consultation/SysGraf.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace qv::consultation {

namespace {

constexpr int kScreenDpi = 96;

// Stores the reason only when the caller asked for one and always returns false, so each failure
// fits in one return statement.
bool fail(QString* error, const QString& why) {
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

} // namespace

bool chartFormatOf(const QString& fileName, ChartFileFormat* format) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // format is left unchanged whenever false is returned.
    if (suffix == QLatin1String("png")) {
        *format = ChartFileFormat::Png;
    } else if (suffix == QLatin1String("svg")) {
        *format = ChartFileFormat::Svg;
    } else if (suffix == QLatin1String("pdf")) {
        *format = ChartFileFormat::Pdf;
    } else {
        return false;
    }
    return true;
}

bool saveChart(SysGraf& chart, const QString& fileName, ChartFileFormat format, QSize pixels,
               QString* error) {
    // A zero or negative size is raised to 1×1, so each surface has at least one pixel.
    pixels = pixels.expandedTo(QSize(1, 1));
    switch (format) {
    case ChartFileFormat::Png: {
        QImage image(pixels, QImage::Format_RGB32);
        {
            // The painter lives in its own scope so that it has finished before save() reads the
            // image.
            QPainter p(&image);
            chart.render(p, pixels);
        }
        if (!image.save(fileName, "PNG")) {
            return fail(error, QStringLiteral("cannot write %1").arg(fileName));
        }
        return true;
    }
    case ChartFileFormat::Svg: {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(pixels);
        svg.setViewBox(QRect(QPoint(0, 0), pixels));
        // The SVG uses the same 96 dpi as the PDF path, so one pixel is 1/96 inch in both.
        svg.setResolution(kScreenDpi);
        QPainter p;
        if (!p.begin(&svg)) {
            return fail(error, QStringLiteral("cannot write %1").arg(fileName));
        }
        chart.render(p, pixels);
        if (!p.end()) {
            return fail(error, QStringLiteral("cannot write %1").arg(fileName));
        }
        return true;
    }
    case ChartFileFormat::Pdf: {
        QPdfWriter pdf(fileName);
        pdf.setResolution(kScreenDpi);
        // The page size is in inches: 960×480 pixels give a 10×5 inch page.
        const QSizeF inches(double(pixels.width()) / kScreenDpi,
                            double(pixels.height()) / kScreenDpi);
        pdf.setPageLayout(
            QPageLayout(QPageSize(inches, QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
        QPainter p;
        if (!p.begin(&pdf)) {
            return fail(error, QStringLiteral("cannot write %1").arg(fileName));
        }
        // The writer's unit is its resolution; keep one unit a surface pixel.
        const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
        // Scaling maps the chart's pixel coordinates onto the page's paint rectangle, so the
        // drawing fills the page whatever the rounding of its pixel size.
        p.scale(double(page.width()) / pixels.width(), double(page.height()) / pixels.height());
        chart.render(p, pixels);
        if (!p.end()) {
            return fail(error, QStringLiteral("cannot write %1").arg(fileName));
        }
        return true;
    }
    }
    // Reached only for a value outside the enum.
    return fail(error, QStringLiteral("unknown format"));
}

} // namespace qv::consultation
