/*
 * Prints a chart by sizing a surface from the printer's landscape inner page, scaling the painter
 * so one surface pixel covers 1/96 inch, and letting SysGraf::render draw it afresh; a failed
 * begin or end aborts the job and reports the printer's state and name.
 */
#include "consultation/ui/ChartPrinting.h"

#include "consultation/ChartScale.h"
#include "consultation/ChartSurface.h"
#include "consultation/SysGraf.h"
#include "core/Messages.h"
#include "core/Texts.h"

#include <QPainter>
#include <QPrinter>

namespace qv::consultation {

bool Imprimir(SysGraf& chart, QPrinter& printer) {
    // Read before landscape is forced, so it can be put back on success and failure alike.
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    // Taken after the orientation change, so width and height are the landscape ones.
    const QRectF inner = printer.pageRect(QPrinter::Inch);
    constexpr double kTwipsPerInch = 1440;
    // Inches to twips to surface pixels: a 10-inch-wide inner page gives 14400 twips, /1.06 ≈
    // 13585, /15 ≈ 906 pixels.
    const QSize pixels(
        roundTwips(inner.width() * kTwipsPerInch / 1.06 / ChartSurface::kTwipsPerPixel),
        roundTwips(inner.height() * kTwipsPerInch / 1.2 / ChartSurface::kTwipsPerPixel));
    QPainter painter;
    bool ok = painter.begin(&printer);
    if (ok) {
        // One surface pixel is 1/96 inch on the page.
        const double scale = printer.resolution() / 96.0;
        painter.scale(scale, scale);
        chart.render(painter, pixels);
        ok = painter.end();
    }
    if (!ok) {
        // Read before abort() changes the printer's state.
        const QString place =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        printer.abort();
        messages().show(Texto(9650) + QStringLiteral("\n\n") +
                            QString::number(int(printer.printerState())) + QLatin1Char(' ') + place,
                        MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
    printer.setPageOrientation(orientation);
    return ok;
}

} // namespace qv::consultation
