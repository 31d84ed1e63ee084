/*
 * Builds a pyramid of minimum and maximum spans over value and valid-flag arrays that it only
 * points to and does not copy. build scans one span per 16-point block into the bottom level and
 * merges pairs upward until one node is left. query adds scans of the partial blocks at either end
 * to whole nodes picked bottom-up. firstChange skips whole blocks whose span records no flag
 * change. build must be called again whenever the arrays change or move.
 */
#include "consultation/SeriesIndex.h"

#include <algorithm>

namespace qv::consultation {

// The default infinities make an empty span neutral here: adding it to any span leaves that span
// unchanged.
void SeriesIndex::Span::add(const Span& o) {
    validMin = std::min(validMin, o.validMin);
    validMax = std::max(validMax, o.validMax);
    allMin = std::min(allMin, o.allMin);
    allMax = std::max(allMax, o.allMax);
    validChange = validChange || o.validChange;
}

void SeriesIndex::clear() {
    m_levels.clear();
    m_n = 0;
    m_values = nullptr;
    m_valid = nullptr;
}

SeriesIndex::Span SeriesIndex::point(std::size_t i) const {
    Span s;
    const double v = m_values[i];
    s.allMin = v;
    s.allMax = v;
    if (m_valid[i] != 0) {
        // The mapping applies only to valid points; allMin and allMax keep the stored value.
        const double p = m_mapping != nullptr ? m_mapping(v) : v;
        s.validMin = p;
        s.validMax = p;
    }
    // The first point of the series has no predecessor, so it never counts as a change.
    s.validChange = i > 0 && (m_valid[i] != 0) != (m_valid[i - 1] != 0);
    return s;
}

SeriesIndex::Span SeriesIndex::scan(std::size_t first, std::size_t last) const {
    Span s;
    // Seeding from the point before `first` lets a change at the block's first point be recorded,
    // which is what allows firstChange to skip a block exactly.
    bool prev = first > 0 && m_valid[first - 1] != 0;
    for (std::size_t i = first; i <= last; ++i) {
        const double v = m_values[i];
        s.allMin = std::min(s.allMin, v);
        s.allMax = std::max(s.allMax, v);
        const bool ok = m_valid[i] != 0;
        if (ok) {
            const double p = m_mapping != nullptr ? m_mapping(v) : v;
            s.validMin = std::min(s.validMin, p);
            s.validMax = std::max(s.validMax, p);
        }
        if (i > 0 && ok != prev) {
            s.validChange = true;
        }
        prev = ok;
    }
    return s;
}

void SeriesIndex::build(const double* values, const std::uint8_t* valid, std::size_t n,
                        Mapping mapping) {
    m_values = values;
    m_valid = valid;
    m_mapping = mapping;
    m_n = n;
    m_levels.clear();
    if (n == 0) {
        return;
    }
    // Rounds up, so n = 40 gives 3 blocks covering 0..15, 16..31 and 32..39.
    std::vector<Span> blocks((n + kBlock - 1) / kBlock);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blocks[b] = scan(b * kBlock, std::min(n, (b + 1) * kBlock) - 1);
    }
    m_levels.push_back(std::move(blocks));
    // With an odd count the last node is carried up alone, so node i of a level always covers
    // nodes 2i and 2i+1 of the level below.
    while (m_levels.back().size() > 1) {
        const std::vector<Span>& below = m_levels.back();
        std::vector<Span> up((below.size() + 1) / 2);
        for (std::size_t i = 0; i < up.size(); ++i) {
            up[i] = below[2 * i];
            if (2 * i + 1 < below.size()) {
                up[i].add(below[2 * i + 1]);
            }
        }
        m_levels.push_back(std::move(up));
    }
}

SeriesIndex::Span SeriesIndex::query(std::size_t first, std::size_t last) const {
    if (m_n == 0 || first > last || first >= m_n) {
        return {};
    }
    last = std::min(last, m_n - 1);
    // For first = 5 and last = 50: firstBlock = 1 and endBlock = 3, so blocks 1 and 2 (points
    // 16..47) come from the pyramid and points 5..15 and 48..50 are scanned.
    std::size_t firstBlock = (first + kBlock - 1) / kBlock; // first whole block
    const std::size_t endBlock = (last + 1) / kBlock;       // one past the last whole block
    // The range holds no whole block, so it is scanned point by point.
    if (firstBlock >= endBlock) {
        return scan(first, last);
    }
    Span s;
    if (first < firstBlock * kBlock) {
        s.add(scan(first, firstBlock * kBlock - 1));
    }
    if (endBlock * kBlock <= last) {
        s.add(scan(endBlock * kBlock, last));
    }
    // Bottom-up walk over the pyramid: whole nodes at each level.
    std::size_t lo = firstBlock;
    std::size_t hi = endBlock;
    // Half-open [lo, hi) on each level: an odd lo is a right child whose parent would reach
    // outside the range, so it is taken alone; an odd hi does the same for the node just below hi.
    for (std::size_t level = 0; lo < hi && level < m_levels.size(); ++level) {
        const std::vector<Span>& nodes = m_levels[level];
        if ((lo & 1U) != 0) {
            s.add(nodes[lo++]);
        }
        if ((hi & 1U) != 0) {
            s.add(nodes[--hi]);
        }
        lo >>= 1U;
        hi >>= 1U;
    }
    return s;
}

std::size_t SeriesIndex::firstChange(std::size_t first, std::size_t last) const {
    if (m_n == 0 || first > last || first >= m_n) {
        // Nothing to search gives the "none found" answer of last + 1.
        return last + 1;
    }
    last = std::min(last, m_n - 1);
    std::size_t i = first;
    while (i <= last) {
        // A block is skipped only when it starts at i and ends inside the range, because its flag
        // covers exactly its own 16 points.
        if (i % kBlock == 0 && i + kBlock - 1 <= last && !m_levels[0][i / kBlock].validChange) {
            i += kBlock; // a whole block without a change
            continue;
        }
        if (point(i).validChange) {
            return i;
        }
        ++i;
    }
    return last + 1;
}

} // namespace qv::consultation
