#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::consultation {

// Minimum and maximum of a series over any range of points, in time that
// does not grow with the length of the series (blocks of points, and a
// pyramid of blocks above them). The chart asks it once per pixel column, so
// drawing a series of millions of points costs what drawing a plot's width of
// points does. Built once per change of the data, in one pass.
class SeriesIndex {
public:
    static constexpr std::size_t kBlock = 16;

    struct Span {
        // Plotted values of the valid points (after the value mapping).
        double validMin = std::numeric_limits<double>::infinity();
        double validMax = -std::numeric_limits<double>::infinity();
        // Stored values of every point, valid or not, before the mapping.
        double allMin = std::numeric_limits<double>::infinity();
        double allMax = -std::numeric_limits<double>::infinity();
        // Some point of the range has a valid flag different from the point
        // before it (the first point of the series has none before it).
        bool validChange = false;

        bool anyValid() const { return validMin <= validMax; }
        void add(const Span& o);
    };

    using Mapping = double (*)(double);

    // `mapping` (may be null) turns a stored value into the plotted one.
    void build(const double* values, const std::uint8_t* valid, std::size_t n, Mapping mapping);
    void clear();

    std::size_t size() const { return m_n; }
    // Inclusive range of 0-based points; an empty or outside range gives an
    // empty span.
    Span query(std::size_t first, std::size_t last) const;
    // The first point of [first, last] whose valid flag differs from the one
    // before it, or `last + 1` when none does.
    std::size_t firstChange(std::size_t first, std::size_t last) const;

private:
    Span point(std::size_t i) const;
    Span scan(std::size_t first, std::size_t last) const;

    const double* m_values = nullptr;
    const std::uint8_t* m_valid = nullptr;
    Mapping m_mapping = nullptr;
    std::size_t m_n = 0;
    // m_levels[0]: one span per block; each level above halves the count.
    std::vector<std::vector<Span>> m_levels;
};

} // namespace qv::consultation
