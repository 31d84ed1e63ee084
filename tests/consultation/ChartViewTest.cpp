/*
 * Drives a shown ChartView with real mouse events. The chart is an oscilloscope of 100 points, all
 * at 500 on a fixed 0..1000 scale, which gives the hand-worked layout of ChartTestSupport. Every
 * test starts from that painted state. The tests drag to select and zoom, double-click to show
 * everything again, resize, and save and print. Pixel checks read the surface image, whose size
 * must equal the widget's.
 */
#include "ChartTestSupport.h"

#include "consultation/ui/ChartPrinting.h"
#include "consultation/ui/ChartView.h"
#include "core/Texts.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace charttest;
using qv::consultation::ChartView;

namespace {

class ChartViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::setLanguageOffset(0);
        view.resize(kW, kH);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The pixel arithmetic in the tests assumes the surface is exactly kW x kH; a different
        // size would shift every expected pixel.
        ASSERT_EQ(view.surface().size(), QSize(kW, kH));
        prepareOscilloscope(view.chart(), view.surface(), 100, 0, 1000);
        // Each point is chosen with setPonto first. setValor and setGrafia then apply to that
        // point.
        for (int k = 1; k <= 100; ++k) {
            view.chart().setPonto(k);
            view.chart().setValor(500);
            view.chart().setGrafia(true);
        }
        view.showChart();
    }
    ChartView view;
    qvtest::TempDir dir;

    // Press, a move to the midpoint, a move to the end, then release. The moves make sure the view
    // receives mouse-move events between press and release.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&view, (from + to) / 2);
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(ChartViewTest, DraggingSelectsAndZoomsDoubleClickShowsAllAgain) {
    QSignalSpy spy(&view, &ChartView::selectionMade);
    // Pixels (66, 200)-(200, 66) are twips 990, 3000 and 3000, 990:
    // points round(990 / 61 - 1) = 15 and round(3000 / 61 + 1) = 50; values
    // |4498 - 3000| / 4498 and |4498 - 990| / 4498 of 1000, in thousandths.
    drag(QPoint(66, 200), QPoint(200, 66));
    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args.at(0).toInt(), 15);
    EXPECT_EQ(args.at(1).toInt(), 50);
    EXPECT_EQ(args.at(2).toInt(), 333037);
    EXPECT_EQ(args.at(3).toInt(), 779902);

    // The zoom adopts the selection: points 15..50 and the scale in the thousandths that were
    // reported.
    EXPECT_TRUE(view.zoomed());
    EXPECT_EQ(view.chart().visibleFirst(), 15);
    EXPECT_EQ(view.chart().visibleLast(), 50);
    EXPECT_DOUBLE_EQ(view.chart().YMin(), 333.037);
    EXPECT_DOUBLE_EQ(view.chart().YMax(), 779.902);
    // 36 points over the plot: dx = round(6100 / 36) = 169.
    EXPECT_EQ(view.chart().layout().dx, 169);
    // The flat series at 500 now lies at 4498 - (500 - 333.037) * 4498 /
    // 446.865 = 2817.4 -> 2817 + 1 twips, pixel 188.
    EXPECT_TRUE(is(view.surface().image(), 100, 188, kGreen));

    // A selection inside the zoom gives points of the whole chart.
    drag(QPoint(15, 100), QPoint(400, 150));
    ASSERT_EQ(spy.count(), 1);
    // (225 - 1 + 1) / 169 - 1 = 0.33 -> 0, after the 14 points left of the zoom.
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 14);

    // Double-clicking restores points 1..100 and the loaded 0..1000 scale. The value 500 goes back
    // to 4498 - 2249 + 1 = 2250 twips, which is pixel 150.
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(view.zoomed());
    EXPECT_EQ(view.chart().visibleFirst(), 1);
    EXPECT_EQ(view.chart().visibleLast(), 100);
    EXPECT_EQ(view.chart().YMin(), 0);
    EXPECT_EQ(view.chart().YMax(), 1000);
    EXPECT_TRUE(is(view.surface().image(), 100, 150, kGreen));

    // A click is not a selection.
    drag(QPoint(50, 50), QPoint(51, 52));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ChartViewTest, WithoutZoomTheSelectionIsOnlyReported) {
    // With zoom off the same drag still emits selectionMade once, but the chart keeps its whole
    // range.
    view.setZoomEnabled(false);
    QSignalSpy spy(&view, &ChartView::selectionMade);
    drag(QPoint(66, 200), QPoint(200, 66));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(view.zoomed());
    EXPECT_EQ(view.chart().visibleLast(), 100);
}

TEST_F(ChartViewTest, ResizingRepaintsFromTheLoadedScale) {
    view.chart().setYEstilo(0); // automatic: each paint would widen it again
    view.chart().setYMin(0);
    view.chart().setYMax(0);
    view.showChart();
    const double yMax = view.chart().YMax();
    EXPECT_DOUBLE_EQ(yMax, 550);
    // Widening the view and shrinking it back repaints twice. YMax must stay at the 550 computed
    // when the chart was shown, not be widened again.
    view.resize(kW + 40, kH);
    view.resize(kW, kH);
    EXPECT_DOUBLE_EQ(view.chart().YMax(), yMax);
    EXPECT_EQ(view.surface().size(), QSize(kW, kH));
}

TEST_F(ChartViewTest, SavesAndPrints) {
    // The PNG is written at the surface size. A .bmp name makes saveAs return false and fill in
    // the error text.
    EXPECT_TRUE(view.saveAs(dir.file(QStringLiteral("v.png"))));
    QImage png(dir.file(QStringLiteral("v.png")));
    EXPECT_EQ(png.size(), QSize(kW, kH));
    QString error;
    EXPECT_FALSE(view.saveAs(dir.file(QStringLiteral("v.bmp")), &error));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.file(QStringLiteral("print.pdf")));
    printer.setPageOrientation(QPageLayout::Portrait);
    ASSERT_TRUE(view.print(printer));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait); // put back
    QFile f(dir.file(QStringLiteral("print.pdf")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_GT(pdf.size(), 1000);
}

// A file in a directory that does not exist cannot be printed to. Imprimir shows one message,
// titled as checked below, and returns false.
TEST_F(ChartViewTest, APrintingFailureIsReported) {
    qvtest::ScriptedMessages messages;
    messages.expect(QStringLiteral("Ocorreu um erro na impressão do gráfico."));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-dir/print.pdf"));
    EXPECT_FALSE(qv::consultation::Imprimir(view.chart(), printer));
    EXPECT_TRUE(messages.allShown());
    EXPECT_EQ(messages.titles().value(0), QStringLiteral("Atenção"));
}

} // namespace
