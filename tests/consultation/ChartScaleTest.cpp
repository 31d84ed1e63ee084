#include "consultation/ChartScale.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv::consultation;

namespace {

TEST(ChartScale, PowerFactorPutsUnityOnTheZeroLine) {
    struct Case {
        double factor;
        double plotted;
    };
    // 1 lies on the zero line, lagging factors above it, leading below.
    const Case cases[] = {{1, 0}, {0.9, 0.1}, {-0.9, -0.1}, {0, 1}, {0.5, 0.5}, {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(mapPowerFactor(c.factor), c.plotted, 1e-12) << c.factor;
    }
    // The axis reads the factor back; a result of -1 reads 1.
    EXPECT_NEAR(powerFactorLabel(0.1), 0.9, 1e-12);
    EXPECT_NEAR(powerFactorLabel(-0.1), -0.9, 1e-12);
    EXPECT_EQ(powerFactorLabel(0), 1);
    EXPECT_EQ(powerFactorLabel(2), 1); // 1 - 2 = -1, shown as 1
}

TEST(ChartScale, AutomaticScaleKeepsThePreviousLimitsAndWidensTenPercent) {
    // After Limpar the limits are 0, 0: values between 10 and 20 give 0 .. 22.
    const AutoScale a = automaticScale({0, 0}, {10, 20}, 3000, 100);
    EXPECT_DOUBLE_EQ(a.min, 0);
    EXPECT_DOUBLE_EQ(a.max, 22);
    // n = 3000 / 100 / 1.5 = 20 steps.
    EXPECT_DOUBLE_EQ(a.interval, 22.0 / 20);

    const AutoScale b = automaticScale({0, 0}, {-10, 5}, 3000, 100);
    EXPECT_DOUBLE_EQ(b.min, -11);
    EXPECT_DOUBLE_EQ(b.max, 5.5);

    // A plot too low for one line of text: one step, not a division by zero.
    const AutoScale c = automaticScale({0, 0}, {0, 10}, 50, 100);
    EXPECT_DOUBLE_EQ(c.interval, 11);
    // An empty range stays empty with a zero interval.
    const AutoScale d = automaticScale({0, 0}, {0, 0}, 3000, 100);
    EXPECT_EQ(d.min, 0);
    EXPECT_EQ(d.max, 0);
    EXPECT_EQ(d.interval, 0);
}

TEST(ChartScale, LabelIntervalIsNeverSmallerThanTheTextAllows) {
    // 3000 / 100 / 1.4 = 21.4 -> 21 lines: smallest interval 2100 / 21 = 100.
    EXPECT_DOUBLE_EQ(labelInterval(0, 2100, 0, 3000, 100), 100);
    EXPECT_DOUBLE_EQ(labelInterval(0, 2100, 50, 3000, 100), 100);
    EXPECT_DOUBLE_EQ(labelInterval(0, 2100, 300, 3000, 100), 300);
    EXPECT_DOUBLE_EQ(labelInterval(5, 5, 0, 3000, 100), 0);
}

TEST(ChartScale, LabelsEndAtTheTopOfTheScale) {
    struct Case {
        double min, max, interval;
        std::vector<double> labels;
    };
    const Case cases[] = {
        {0, 22, 5, {0, 5, 10, 15, 20, 22}}, // not a multiple: the top label is YMax
        {0, 20, 5, {0, 5, 10, 15, 20}},     // a multiple: no repeated top label
        {-1024, 1024, 1024, {-1024, 0, 1024}},
        {5, 5, 0, {5}}, // empty range: one label
        {5, 5, 1, {5}},
        {0, 10, 0, {0, 10}}, // no interval: the two ends
        {10, 0, 1, {0}},     // reversed: the first label is taken as YMax
        {0, 10, std::nan(""), {0, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaleLabelValues(c.min, c.max, c.interval), c.labels)
            << c.min << " " << c.max << " " << c.interval;
    }
}

TEST(ChartScale, RowsOfValuesAndTheEmptyRange) {
    // y(v) = T + H - (v - YMin) * H / (YMax - YMin), rounded.
    EXPECT_EQ(valueRow(0, 0, 1000, 0, 4498), 4498);
    EXPECT_EQ(valueRow(1000, 0, 1000, 0, 4498), 0);
    EXPECT_EQ(valueRow(250, 0, 1000, 0, 4498), 3374); // 3373.5 rounds up
    EXPECT_EQ(valueRow(-512, -1024, 1024, 100, 2000), 1600);
    // YMax = YMin: mid-height, for every value.
    EXPECT_EQ(valueRow(5, 5, 5, 100, 2001), 1101);
    EXPECT_EQ(valueRow(-7, 5, 5, 100, 2001), 1101);
    // The inverse, and no division by an empty range or height.
    EXPECT_DOUBLE_EQ(rowValue(2249, 0, 1000, 4498, 4498), 500);
    EXPECT_DOUBLE_EQ(rowValue(10, 5, 5, 4498, 4498), 5);
    EXPECT_DOUBLE_EQ(rowValue(10, 0, 100, 4498, 0), 0);
}

TEST(ChartScale, LabelFormat) {
    const QLocale c(QLocale::C);
    EXPECT_EQ(formatScaleLabel(1024, 0, c), QStringLiteral("1,024"));
    EXPECT_EQ(formatScaleLabel(1234567.891, 2, c), QStringLiteral("1,234,567.89"));
    EXPECT_EQ(formatScaleLabel(0.125, 2, c), QStringLiteral("0.13"));
    EXPECT_EQ(formatScaleLabel(-0.001, 1, c), QStringLiteral("0.0"));
    EXPECT_EQ(formatScaleLabel(-2.5, 0, c), QStringLiteral("-3"));
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    EXPECT_EQ(formatScaleLabel(4096.5, 1, br), QStringLiteral("4.096,5"));
}

} // namespace
