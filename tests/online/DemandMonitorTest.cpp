// The tab "Monitor": the peak period, the energy in and out of it and the
// integrated demand, with values worked by hand from the readings given.
#include "online/DemandMonitor.h"
#include "core/Texts.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::online;

// 2026-12-11 is a Friday.
QDateTime at(int day, const char* time) {
    return QDateTime(QDate(2026, 12, day), QTime::fromString(QLatin1String(time), u"HH:mm:ss"));
}

LiveReading powers(double p, double q, double s) {
    LiveReading r;
    r.ok = true;
    for (std::size_t i = 0; i < 3; ++i) {
        r.P[i] = p;
        r.Q[i] = q;
        r.S[i] = s;
    }
    return r;
}

TEST(PeakPeriod, RangesAndDays) {
    struct Case {
        const char* start;
        const char* end;
        int day;
        const char* time;
        bool peak;
    };
    const Case cases[] = {
        {"18:00", "21:00", 11, "18:00:00", true}, // Friday, both ends included
        {"18:00", "21:00", 11, "21:00:00", true},
        {"18:00", "21:00", 11, "21:00:01", false},
        {"18:00", "21:00", 11, "17:59:59", false},
        {"18:00", "21:00", 12, "18:00:00", false}, // Saturday
        {"18:00", "21:00", 13, "19:00:00", false}, // Sunday
        {"22:00", "02:00", 8, "23:30:00", true},   // Tuesday, across midnight
        {"22:00", "02:00", 9, "01:59:59", true},
        {"22:00", "02:00", 9, "02:00:00", true},
        {"22:00", "02:00", 9, "02:00:01", false},
        {"22:00", "02:00", 9, "21:59:59", false},
    };
    for (const Case& c : cases) {
        const PeakPeriod p = peakFromPickers(QTime::fromString(QLatin1String(c.start), u"HH:mm"),
                                             QTime::fromString(QLatin1String(c.end), u"HH:mm"));
        EXPECT_EQ(isPeak(p, at(c.day, c.time)), c.peak)
            << c.start << '-' << c.end << ' ' << c.day << ' ' << c.time;
    }
    const PeakPeriod night = peakFromPickers(QTime(22, 0), QTime(2, 0));
    EXPECT_EQ(night.pt1, QTime(22, 0, 0));
    EXPECT_EQ(night.pt2, QTime(23, 59, 59));
    EXPECT_EQ(night.pt3, QTime(0, 0, 0));
    EXPECT_EQ(night.pt4, QTime(2, 0, 0));
}

// Energy moves into a total only once more than 9 s went by: the mean of the
// readings since then times the hours elapsed, into the period of the
// reading that closes the span.
TEST(DemandMonitor, EnergyGoesToThePeriodOfTheClosingReading) {
    DemandMonitor::Settings s;
    s.peak = peakFromPickers(QTime(18, 0), QTime(21, 0));
    s.instrumentDemand = true;
    DemandMonitor m(s);
    m.reset(at(11, "17:59:50"));
    // Phases of 120 kW and 60 kVAr: 360 kW and 180 kVAr in all.
    DemandMonitor::Result r = m.add(powers(120, 60, 0), at(11, "17:59:55"));
    EXPECT_EQ(r.leitura[2].toStdString(), "0.00 ") << "5 s: nothing yet";
    r = m.add(powers(120, 60, 0), at(11, "18:00:00"));
    // 360 kW x 10 s / 3600 = 1.00 kWh, 180 x 10 / 3600 = 0.50 kVAh, in the
    // peak period that started at 18:00:00.
    EXPECT_TRUE(r.peak);
    EXPECT_EQ(r.period, qv::Texto(4360));
    EXPECT_EQ(r.leitura[0].toStdString(), "1.00 ");
    EXPECT_EQ(r.leitura[1].toStdString(), "0.50 ");
    EXPECT_EQ(r.leitura[2].toStdString(), "0.00 ");
    // The same on Saturday goes off-peak.
    m.reset(at(12, "17:59:50"));
    r = m.add(powers(120, 60, 0), at(12, "18:00:00"));
    EXPECT_FALSE(r.peak);
    EXPECT_EQ(r.period, qv::Texto(4375));
    EXPECT_EQ(r.leitura[2].toStdString(), "1.00 ");
    EXPECT_EQ(r.leitura[3].toStdString(), "0.50 ");
}

// The first integration after a selection is due half an interval later:
// the start goes back 7 whole minutes of 15, so it comes at 8 minutes; then
// every whole interval. Averages take the previous value.
TEST(DemandMonitor, IntegrationAfterHalfTheIntervalThenEveryInterval) {
    DemandMonitor::Settings s;
    s.integrationMinutes = 15;
    DemandMonitor m(s);
    m.reset(at(11, "10:00:00"));
    DemandMonitor::Result r = m.add(powers(100, 30, 110), at(11, "10:07:59"));
    EXPECT_FALSE(r.integrated);
    r = m.add(powers(200, 60, 220), at(11, "10:08:00"));
    ASSERT_TRUE(r.integrated);
    // Means over two readings: P (300 + 600) / 2 = 450, Q 135, S 495.
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(9)")).toStdString(), "450 ");
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(10)")).toStdString(), "135 ");
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(11)")).toStdString(), "225 "); // (0 + 450) / 2
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(13)")).toStdString(), "248 "); // 247.5
    EXPECT_EQ(r.leitura[4].toStdString(), "450.0 ");

    r = m.add(powers(50, 0, 50), at(11, "10:22:59"));
    EXPECT_FALSE(r.integrated);
    r = m.add(powers(50, 0, 50), at(11, "10:23:00"));
    ASSERT_TRUE(r.integrated);
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(9)")).toStdString(), "150 ");
    EXPECT_EQ(r.cells.value(QStringLiteral("CpME_R(11)")).toStdString(), "300 "); // (450 + 150) / 2
}

TEST(DemandMonitor, AlarmOnlyWhenTickedAndOverThePeriodsLimit) {
    DemandMonitor::Settings s;
    s.instrumentDemand = true;
    s.peak = peakFromPickers(QTime(18, 0), QTime(21, 0));
    s.peakLimit = 500;
    s.offPeakLimit = 1000;
    LiveReading reading = powers(0, 0, 0);
    reading.activeDemand = 700;

    DemandMonitor off(s);
    off.reset(at(11, "19:00:00"));
    EXPECT_FALSE(off.add(reading, at(11, "19:00:01")).alarm) << "monitor unticked";

    s.monitor = true;
    DemandMonitor on(s);
    on.reset(at(11, "19:00:00"));
    EXPECT_TRUE(on.add(reading, at(11, "19:00:01")).alarm) << "700 over the peak 500";
    EXPECT_FALSE(on.add(reading, at(11, "22:00:00")).alarm) << "700 under the off-peak 1000";
    reading.activeDemand = 500;
    EXPECT_FALSE(on.add(reading, at(11, "19:30:00")).alarm) << "at the limit is no alarm";
}

} // namespace
