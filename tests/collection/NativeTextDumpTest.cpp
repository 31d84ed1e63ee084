/*
 * Feeds a dump's text lines one at a time to NativeTextDump and checks the outcome and dated
 * record that each feed returns. Group 1 dates its records backwards from the reference time.
 * Group 2 dates them from the stop lines that open each run. A malformed line is rejected but
 * still uses up a time step. A dump ends at "FIM", or for group 2 once its record limit is
 * reached. The cases where group 2 has to repair a stop line raise invalidStop() without losing
 * any record.
 */
#include "collection/NativeTextDump.h"

#include <gtest/gtest.h>

namespace {

using qv::collection::NativeTextDump;
using Outcome = NativeTextDump::Outcome;

// Two lines the parser accepts as records: the first for group 1 and the second, with a trailing
// comma, for group 2. The tests feed each one several times, so both are plain fixtures.
const QByteArray kGood1 = "+0.923,0127.0,010.5,003.5,002.0,001.0,000.5\r\n";
const QByteArray kGood2 = "-0.500,220.0,012.3,004.0,003.0,002.0,001.0,002.5,001.5,001.0,000.5,\r\n";

TEST(NativeTextDump, Group1CountsBackTenMinutesFromTheReferenceTime) {
    const QDate d(2026, 6, 15);
    // The reference 10:23:45 falls on the ten-minute grid at 10:20, which is where the first
    // record is dated. Each later line, malformed or not, steps ten minutes further back.
    NativeTextDump dump(1, QDateTime(d, QTime(10, 23, 45)));
    auto s = dump.feed(kGood1);
    ASSERT_EQ(s.outcome, Outcome::Record);
    EXPECT_EQ(s.record->data, QDateTime(d, QTime(10, 20)));
    EXPECT_EQ(s.record->codigo, QStringLiteral("01"));
    // A malformed line is skipped but its time step counts.
    EXPECT_EQ(dump.feed("1,2,3\r\n").outcome, Outcome::Malformed);
    s = dump.feed(kGood1);
    ASSERT_EQ(s.outcome, Outcome::Record);
    // The records come at 10:20 and then 10:00, because the malformed line in between took the
    // 10:10 slot.
    EXPECT_EQ(s.record->data, QDateTime(d, QTime(10, 0)));
    EXPECT_EQ(dump.feed("FIM").outcome, Outcome::End);
    // The count covers the two records and the malformed line, but not the "FIM" that ended the
    // dump.
    EXPECT_EQ(dump.count(), 3);
}

TEST(NativeTextDump, Group2DatesFromTheStopLine) {
    const QDateTime stop(QDate(2026, 6, 15), QTime(10, 30));
    // The reference is three days after the stop, so a record dated at the stop proves that group
    // 2 takes its dates from the stop line and not from the reference.
    NativeTextDump dump(2, stop.addDays(3));
    EXPECT_EQ(dump.feed(qv::collection::encodeParadaLine(900, stop)).outcome, Outcome::Parada);
    auto s = dump.feed(kGood2);
    ASSERT_EQ(s.outcome, Outcome::Record);
    EXPECT_EQ(s.record->data, stop);
    // The first record after a stop carries code "27" and the later ones "01", as the asserts here
    // and on the second run show.
    EXPECT_EQ(s.record->codigo, QStringLiteral("27"));
    EXPECT_EQ(dump.feed("bad\r\n").outcome, Outcome::Malformed);
    s = dump.feed(kGood2);
    ASSERT_EQ(s.outcome, Outcome::Record);
    // The stop line's interval is 900 s, and the malformed line used one step, so the second
    // record is two steps back: 2 × 900 = 1800 s.
    EXPECT_EQ(s.record->data, stop.addSecs(-1800));
    EXPECT_EQ(s.record->codigo, QStringLiteral("01"));

    // A second stop starts a new run of records.
    const QDateTime earlier = stop.addDays(-1);
    EXPECT_EQ(dump.feed(qv::collection::encodeParadaLine(600, earlier)).outcome, Outcome::Parada);
    s = dump.feed(kGood2);
    EXPECT_EQ(s.record->data, earlier);
    EXPECT_EQ(s.record->codigo, QStringLiteral("27"));
    s = dump.feed(kGood2);
    // The new stop line gives 600 s, so this run steps by 600 and not by the 900 of the first run.
    EXPECT_EQ(s.record->data, earlier.addSecs(-600));
    // Every stop line here carried both a date and an interval, so none needed repair.
    EXPECT_FALSE(dump.invalidStop());
}

TEST(NativeTextDump, Group2StopLinesThatMakeNoSenseLoseNoRecord) {
    // The reference has seconds and milliseconds. The expected dates keep 10:00:17 and drop the
    // .400, then step back 600 s to 9:50:17.
    const QDateTime now(QDate(2026, 6, 15), QTime(10, 0, 17, 400));
    const QDateTime stop(QDate(2026, 6, 15), QTime(9, 0));
    // For "no date after a run", the first run ends at stop − 900. The undated 300 s stop then
    // starts one of its own steps earlier, at stop − 1200, and the next record comes at stop −
    // 1500.
    const struct {
        const char* name;
        QByteArrayList lines;   // the dump, kGood2 standing for a record line
        QList<QDateTime> dates; // of the record lines, in order
        QStringList codes;
    } cases[] = {
        // At the head of the dump: the stop is the computer's time, where
        // recording was just stopped.
        {"no date first",
         {"PARADA,600,40,13,26,10,30,00,\r\n", kGood2, kGood2},
         {QDateTime(now.date(), QTime(10, 0, 17)), QDateTime(now.date(), QTime(9, 50, 17))},
         {"27", "01"}},
        // After another run: dated on from its last record.
        {"no date after a run",
         {qv::collection::encodeParadaLine(900, stop), kGood2, kGood2,
          "PARADA,300,00,00,00,00,00,00,\r\n", kGood2, kGood2},
         {stop, stop.addSecs(-900), stop.addSecs(-1200), stop.addSecs(-1500)},
         {"27", "01", "27", "01"}},
        // No interval: ten minutes apart from the stop time.
        {"no interval",
         {qv::collection::encodeParadaLine(0, stop), kGood2, kGood2},
         {stop, stop.addSecs(-600)},
         {"27", "01"}},
    };
    for (const auto& c : cases) {
        // Each case gets a new dump with the same reference, so no state carries over from one
        // case to the next.
        NativeTextDump dump(2, now);
        QList<QDateTime> dates;
        QStringList codes;
        for (const QByteArray& line : c.lines) {
            const auto step = dump.feed(line);
            if (step.outcome == Outcome::Record) {
                dates << step.record->data;
                codes << step.record->codigo;
            } else {
                // In these cases the only lines that are not records are stop lines.
                EXPECT_EQ(step.outcome, Outcome::Parada) << c.name;
            }
        }
        EXPECT_EQ(dates, c.dates) << c.name;
        EXPECT_EQ(codes, c.codes) << c.name;
        // Each case needs at least one stop line repaired, and the flag records that.
        EXPECT_TRUE(dump.invalidStop()) << c.name;
    }
}

TEST(NativeTextDump, Group2EndsAtItsRecordLimit) {
    NativeTextDump dump(2, QDateTime(QDate(2026, 6, 15), QTime(10, 0)));
    dump.feed(qv::collection::encodeParadaLine(600, QDateTime(QDate(2026, 6, 1), QTime(0, 0))));
    // Exactly kGroup2Limit records are accepted as records. The next one ends the dump without any
    // "FIM" line.
    for (int i = 0; i < NativeTextDump::kGroup2Limit; ++i) {
        ASSERT_EQ(dump.feed(kGood2).outcome, Outcome::Record) << i;
    }
    EXPECT_EQ(dump.feed(kGood2).outcome, Outcome::End);
}

} // namespace
