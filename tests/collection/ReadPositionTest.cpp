/*
 * Tests the arithmetic of reading a circular record area. The area is given as first number, size
 * and bank count, as the cases use it. newestPosition turns the write register into a point.
 * recordsToRead counts the records from a start point to the newest point, wrapping past the area
 * end and across banks. planBlocks splits that count into request-sized blocks that never cross
 * the area end. startKind and startPoint decide, from the stored position and the date read back
 * at it, whether a collection skips, continues or starts again from the first position.
 */
#include "collection/ReadPosition.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

// The results match first + register − 1, with a register of 0 treated like 1. For example, 5001 +
// 3 − 1 = 5003.
TEST(ReadPosition, NewestPositionFromTheWriteRegister) {
    EXPECT_EQ(newestPosition(1, 0), 1);
    EXPECT_EQ(newestPosition(1, 1), 1);
    EXPECT_EQ(newestPosition(1, 4000), 4000);
    EXPECT_EQ(newestPosition(5001, 3), 5003);
}

// Worked wrap: from 3995 to 3 in a 4000-record area is 3995..4000 (6 records) plus 1..3 (3
// records), giving 9. A start one past the newest reads the whole area once. With three banks of
// 10, bank 2 position 8 to bank 0 position 2 is 8..10 plus 1..2, giving 5.
TEST(ReadPosition, RecordsToReadRoundTheAreaAndBanks) {
    struct Case {
        AreaGeometry area;
        AreaPoint start;
        AreaPoint newest;
        int expected;
    };
    const Case cases[] = {
        {{1, 4000, 1}, {0, 1}, {0, 1}, 1},
        {{1, 4000, 1}, {0, 1}, {0, 20}, 20},
        {{1, 4000, 1}, {0, 3995}, {0, 3}, 9},   // wraps to the first number
        {{1, 4000, 1}, {0, 11}, {0, 10}, 4000}, // the whole area, once
        {{5001, 1000, 1}, {0, 5001}, {0, 6000}, 1000},
        {{1, 10, 3}, {2, 8}, {0, 2}, 5}, // bank 2 wraps to bank 0
        {{1, 10, 3}, {0, 1}, {2, 10}, 30},
        {{1, 10, 3}, {0, 1}, {3, 10}, 0}, // bank outside the area
        {{1, 0, 1}, {0, 1}, {0, 1}, 0},   // unreadable area
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordsToRead(c.start, c.newest, c.area), c.expected)
            << c.start.bank << ":" << c.start.position << " -> " << c.newest.bank << ":"
            << c.newest.position;
    }
}

TEST(ReadPosition, BlocksNeverCrossTheEndOfTheArea) {
    struct Case {
        AreaGeometry area;
        AreaPoint start;
        int records;
        int perRequest;
        QList<ReadBlock> blocks;
    };
    // Each block is bank, position, count. In the two-bank case, 100 records from 0:5 are cut to
    // the 20 the area holds: 6 from 0:5, 7 and 3 in bank 1, then 4 from 0:1.
    const Case cases[] = {
        {{1, 4000, 1}, {0, 1}, 20, 7, {{0, 1, 7}, {0, 8, 7}, {0, 15, 6}}},
        {{1, 4000, 1}, {0, 3995}, 9, 7, {{0, 3995, 6}, {0, 1, 3}}},
        {{1, 4000, 1}, {0, 1}, 5, 4, {{0, 1, 4}, {0, 5, 1}}},
        {{1, 10, 3}, {2, 8}, 5, 7, {{2, 8, 3}, {0, 1, 2}}},
        {{1, 10, 2}, {0, 5}, 100, 7, {{0, 5, 6}, {1, 1, 7}, {1, 8, 3}, {0, 1, 4}}},
        {{5001, 1000, 1}, {0, 5999}, 3, 1, {{0, 5999, 1}, {0, 6000, 1}, {0, 5001, 1}}},
        {{1, 4000, 1}, {0, 0}, 5, 7, {}}, // start outside the area
    };
    for (const auto& c : cases) {
        EXPECT_EQ(planBlocks(c.start, c.records, c.area, c.perRequest), c.blocks)
            << c.start.bank << ":" << c.start.position << " n=" << c.records;
    }
}

TEST(ReadPosition, WhereToStart) {
    const QDateTime t1(QDate(2026, 6, 1), QTime(10, 0));
    const QDateTime t2(QDate(2026, 6, 2), QTime(10, 0));
    const AreaGeometry area{1, 4000, 1};
    // A stored position is last read point, its date, newest point, and its date. caughtUp read
    // everything. interrupted stopped at 50 while the newest was 100. never uses −1 and
    // neverCollected(). outside lies beyond the 4000-record area.
    const StoredPosition caughtUp{{0, 100}, t1, {0, 100}, t1};
    const StoredPosition interrupted{{0, 50}, t2, {0, 100}, t1};
    const StoredPosition never{{0, -1}, neverCollected(), {0, -1}, neverCollected()};
    const StoredPosition outside{{0, 4500}, t1, {0, 4500}, t1};
    struct Case {
        const char* what;
        StoredPosition stored;
        AreaPoint newest;
        QDateTime dateAtStored;
        StartKind expected;
    };
    // The date read back at the stored point decides whether the stored position still holds. A
    // different date (t2 against t1) means it was overwritten. An invalid date means the records
    // were erased, even when the write position is the same. Either way reading starts from the
    // beginning.
    const Case cases[] = {
        {"never collected", never, {0, 10}, {}, StartKind::FromBeginning},
        {"nothing new", caughtUp, {0, 100}, t1, StartKind::Skip},
        {"new records", caughtUp, {0, 120}, t1, StartKind::Continue},
        {"overwritten", caughtUp, {0, 120}, t2, StartKind::FromBeginning},
        {"erased", caughtUp, {0, 1}, {}, StartKind::FromBeginning},
        {"erased, same write position", caughtUp, {0, 100}, {}, StartKind::FromBeginning},
        {"area shrank", outside, {0, 10}, t1, StartKind::FromBeginning},
        {"stopped short of the newest", interrupted, {0, 100}, t2, StartKind::Continue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startKind(c.stored, area, c.newest, c.dateAtStored), c.expected) << c.what;
    }
    // No check of the stored point against the instrument is needed when nothing was ever read, or
    // when the stored point is outside the area.
    EXPECT_FALSE(needsPositionCheck(never, area));
    EXPECT_FALSE(needsPositionCheck(outside, area));
    EXPECT_TRUE(needsPositionCheck(caughtUp, area));
    EXPECT_EQ(startPoint(StartKind::Continue, interrupted, area), (AreaPoint{0, 50}));
    // Continue resumes at the last read point. FromBeginning goes to bank 0 at the area's first
    // number.
    EXPECT_EQ(startPoint(StartKind::FromBeginning, interrupted, area), (AreaPoint{0, 1}));
}

TEST(ReadPosition, BankedSkipNeedsTheSameBank) {
    const QDateTime t1(QDate(2026, 6, 1), QTime(10, 0));
    const AreaGeometry area{1, 10, 4};
    const StoredPosition stored{{1, 5}, t1, {1, 5}, t1};
    EXPECT_EQ(startKind(stored, area, {1, 5}, t1), StartKind::Skip);
    // Skip needs both the bank and the position to match. The same position in another bank still
    // counts as new records.
    EXPECT_EQ(startKind(stored, area, {2, 5}, t1), StartKind::Continue);
}

TEST(ReadPosition, RecordsPerRequestByMedium) {
    // The records per request depend only on the medium letter: 7 for "S" and "T", 4 for "G".
    EXPECT_EQ(recordsPerRequest(QStringLiteral("S")), 7);
    EXPECT_EQ(recordsPerRequest(QStringLiteral("T")), 7);
    EXPECT_EQ(recordsPerRequest(QStringLiteral("G")), 4);
}

} // namespace
