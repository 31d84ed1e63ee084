/*
 * Checks that SeriesIndex answers every range query the same way a plain loop over the points
 * does. The random test builds indexes for sizes of 1, just around 32, 1000 and 70001, with and
 * without the power-factor mapping. Each index gets 400 random ranges, and the test compares query
 * and firstChange with the scan. A second test covers the edge cases: ranges with no valid point,
 * ranges past the end, reversed ranges and an empty index.
 */
#include "consultation/SeriesIndex.h"
#include "consultation/ChartScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using qv::consultation::SeriesIndex;

namespace {

// Plain loops over the points: what the index must answer for any range.
SeriesIndex::Span bruteForce(const std::vector<double>& v, const std::vector<std::uint8_t>& ok,
                             std::size_t first, std::size_t last, SeriesIndex::Mapping map) {
    // Starts from a default Span, the same value the index returns for a reversed range, so both
    // sides fold their min and max from the same start.
    SeriesIndex::Span s;
    for (std::size_t i = first; i <= last; ++i) {
        s.allMin = std::min(s.allMin, v[i]);
        s.allMax = std::max(s.allMax, v[i]);
        if (ok[i] != 0) {
            // The mapping applies only to the valid extremes. allMin and allMax always stay the
            // raw values.
            const double p = map != nullptr ? map(v[i]) : v[i];
            s.validMin = std::min(s.validMin, p);
            s.validMax = std::max(s.validMax, p);
        }
        if (i > 0 && (ok[i] != 0) != (ok[i - 1] != 0)) {
            s.validChange = true;
        }
    }
    return s;
}

TEST(SeriesIndex, AnyRangeMatchesAPlainScan) {
    // A fixed seed, so a failing range repeats from run to run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-1.5, 1.5);
    for (const std::size_t n : {std::size_t(1), std::size_t(31), std::size_t(32), std::size_t(33),
                                std::size_t(1000), std::size_t(70001)}) {
        std::vector<double> v(n);
        std::vector<std::uint8_t> ok(n);
        for (std::size_t i = 0; i < n; ++i) {
            v[i] = value(rng);
            // Runs of invalid points, so that some blocks have no change.
            ok[i] = (i / 97) % 5 == 3 || i % 1013 == 7 ? 0 : 1;
        }
        for (const SeriesIndex::Mapping map :
             {SeriesIndex::Mapping(nullptr), &qv::consultation::mapPowerFactor}) {
            SeriesIndex index;
            index.build(v.data(), ok.data(), n, map);
            std::uniform_int_distribution<std::size_t> pos(0, n - 1);
            for (int t = 0; t < 400; ++t) {
                std::size_t a = pos(rng);
                // Every fourth trial takes a short range of at most 69 points from a, clamped to
                // the last point. The other trials pair two random positions and put them in
                // order.
                std::size_t b = t % 4 == 0 ? std::min(n - 1, a + t % 70) : pos(rng);
                if (b < a) {
                    std::swap(a, b);
                }
                const SeriesIndex::Span want = bruteForce(v, ok, a, b, map);
                const SeriesIndex::Span got = index.query(a, b);
                // Exact equality: the index must give the very same doubles as the scan.
                ASSERT_EQ(got.validMin, want.validMin) << n << " " << a << ".." << b;
                ASSERT_EQ(got.validMax, want.validMax) << n << " " << a << ".." << b;
                ASSERT_EQ(got.allMin, want.allMin) << n << " " << a << ".." << b;
                ASSERT_EQ(got.allMax, want.allMax) << n << " " << a << ".." << b;
                ASSERT_EQ(got.validChange, want.validChange) << n << " " << a << ".." << b;

                // b + 1 stands for no change in a..b.
                std::size_t firstChange = b + 1;
                for (std::size_t i = std::max<std::size_t>(a, 1); i <= b; ++i) {
                    if ((ok[i] != 0) != (ok[i - 1] != 0)) {
                        firstChange = i;
                        break;
                    }
                }
                ASSERT_EQ(index.firstChange(a, b), firstChange) << n << " " << a << ".." << b;
            }
        }
    }
}

TEST(SeriesIndex, EmptyAndOutsideRanges) {
    const std::vector<double> v{1, 2, 3};
    const std::vector<std::uint8_t> ok{0, 0, 0};
    SeriesIndex index;
    index.build(v.data(), ok.data(), v.size(), nullptr);
    // All points are invalid, yet allMax still covers them.
    EXPECT_FALSE(index.query(0, 2).anyValid()); // no valid point
    EXPECT_EQ(index.query(0, 2).allMax, 3);
    EXPECT_FALSE(index.query(5, 9).anyValid());
    // A reversed range gives the default Span untouched.
    EXPECT_EQ(index.query(2, 1).allMax, SeriesIndex::Span().allMax);
    SeriesIndex none;
    // With zero points and null arrays, build must still leave an index that answers queries.
    none.build(nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(none.query(0, 0).anyValid());
}

} // namespace
