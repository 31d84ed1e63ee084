/*
 * Checks that saveChart writes a SysGraf chart as PNG, SVG or PDF. SetUp prepares an oscilloscope
 * chart of 100 points with values 9 to 900 and a Y grid on a kW by kH ChartSurface. The tests
 * compare the saved PNG with the picture Pintar painted on the surface, require that saving leaves
 * the automatic Y scale as painting set it, parse the SVG for shapes drawn in the series colour
 * and read the PDF's page box and page count. Each test writes into its own TempDir.
 */
#include "ChartTestSupport.h"

#include "consultation/ChartExport.h"
#include "core/Texts.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace charttest;
using qv::consultation::ChartFileFormat;
using qv::consultation::ChartSurface;
using qv::consultation::saveChart;
using qv::consultation::SysGraf;

namespace {

class ChartExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text language is fixed so the chart's texts do not depend on an earlier test.
        qv::setLanguageOffset(0);
        prepareOscilloscope(g, surface, 100, 0, 1000);
        g.setGradeY(true);
        // Point k gets value 9k, so the series runs from 9 to 900.
        for (int k = 1; k <= 100; ++k) {
            g.setPonto(k);
            g.setValor(k * 9);
            g.setGrafia(true);
        }
    }
    qvtest::TempDir dir;
    ChartSurface surface{QSize(kW, kH)};
    SysGraf g;

    QByteArray read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
};

// The saved PNG must match, pixel for pixel, what Pintar painted on the surface, once converted to
// RGB32 for the comparison.
TEST_F(ChartExportTest, PngIsThePaintedPicture) {
    g.Pintar(true);
    const QString path = dir.file(QStringLiteral("chart.png"));
    QString error;
    ASSERT_TRUE(saveChart(g, path, ChartFileFormat::Png, QSize(kW, kH), &error))
        << error.toStdString();
    QImage saved;
    ASSERT_TRUE(saved.load(path));
    ASSERT_EQ(saved.size(), QSize(kW, kH));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), surface.image());
}

// Style 0 with limits 0 and 0 lets Pintar choose the scale; the limits and interval it chose are
// taken, and each format's save must leave all three unchanged. chartFormatOf picks the format
// from the extension, ignoring case, and refuses ".bmp".
TEST_F(ChartExportTest, SavingLeavesTheAutomaticScaleAlone) {
    g.setYEstilo(0);
    g.setYMin(0);
    g.setYMax(0);
    g.Pintar(true);
    const double yMin = g.YMin();
    const double yMax = g.YMax();
    const double interval = g.YIntervalo();
    ASSERT_GT(yMax, 900); // widened by the paint
    for (const char* name : {"a.png", "a.svg", "a.pdf"}) {
        ChartFileFormat f{};
        ASSERT_TRUE(qv::consultation::chartFormatOf(QString::fromLatin1(name), &f));
        ASSERT_TRUE(saveChart(g, dir.file(QString::fromLatin1(name)), f, QSize(kW, kH)));
        EXPECT_EQ(g.YMin(), yMin) << name;
        EXPECT_EQ(g.YMax(), yMax) << name;
        EXPECT_EQ(g.YIntervalo(), interval) << name;
    }
    ChartFileFormat f{};
    EXPECT_FALSE(qv::consultation::chartFormatOf(QStringLiteral("chart.bmp"), &f));
    EXPECT_TRUE(qv::consultation::chartFormatOf(QStringLiteral("CHART.SVG"), &f));
    EXPECT_EQ(f, ChartFileFormat::Svg);
}

TEST_F(ChartExportTest, SvgIsWellFormedAndHoldsTheSeries) {
    const QString path = dir.file(QStringLiteral("chart.svg"));
    ASSERT_TRUE(saveChart(g, path, ChartFileFormat::Svg, QSize(kW, kH)));
    // strokes is a stack with one entry per open element: an element without a stroke takes its
    // parent's, and the end tag pops it, so a shape inside a group stroked #00ff00 counts as
    // series.
    QXmlStreamReader xml(read(path));
    QStringList strokes; // stroke of each open element
    int seriesShapes = 0;
    QString width;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString stroke = xml.attributes().value(QStringLiteral("stroke")).toString();
            strokes << (stroke.isEmpty() && !strokes.isEmpty() ? strokes.last() : stroke);
            if (xml.name() == QLatin1String("svg")) {
                width = xml.attributes().value(QStringLiteral("width")).toString();
            }
            const bool shape = xml.name() == QLatin1String("polyline") ||
                               xml.name() == QLatin1String("path") ||
                               xml.name() == QLatin1String("line");
            if (shape &&
                strokes.last().compare(QLatin1String("#00ff00"), Qt::CaseInsensitive) == 0) {
                ++seriesShapes;
            }
        } else if (xml.isEndElement()) {
            strokes.removeLast();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(seriesShapes, 0);
    // 400 px at 96 px to the inch is 400 / 96 * 25.4, about 105.8 mm.
    EXPECT_TRUE(width.startsWith(QLatin1String("105"))) << width.toStdString(); // 400 px in mm
}

TEST_F(ChartExportTest, PdfIsOnePageOfTheSurfaceSize) {
    const QString path = dir.file(QStringLiteral("chart.pdf"));
    ASSERT_TRUE(saveChart(g, path, ChartFileFormat::Pdf, QSize(kW, kH)));
    const QByteArray pdf = read(path);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_GT(pdf.size(), 1000);
    // 400 x 300 pixels at 96 to the inch: 300 x 225 points.
    const QRegularExpression box(QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+))"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), 300, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), 225, 0.5);
    EXPECT_TRUE(pdf.contains("/Count 1"));

    // Saving into a directory that does not exist must fail, for PNG and for PDF alike.
    EXPECT_FALSE(saveChart(g, QStringLiteral("/nonexistent-dir/x.png"), ChartFileFormat::Png,
                           QSize(kW, kH)));
    EXPECT_FALSE(saveChart(g, QStringLiteral("/nonexistent-dir/x.pdf"), ChartFileFormat::Pdf,
                           QSize(kW, kH)));
}

} // namespace
