#include "collection/NativeTextHistory.h"

#include <algorithm>

namespace qv::collection {

namespace {

bool sameValue(const QVariant& line, const QVariant& stored) {
    if (stored.isNull() != line.isNull()) {
        return false;
    }
    bool lineNumber = false;
    bool storedNumber = false;
    const double a = line.toDouble(&lineNumber);
    const double b = stored.toDouble(&storedNumber);
    if (lineNumber && storedNumber) {
        return static_cast<float>(a) == static_cast<float>(b);
    }
    return line.toString() == stored.toString();
}

bool sameFields(const FieldValues& line, const FieldValues& stored) {
    for (const auto& [field, value] : line) {
        // The quantities tell records apart; the fixed texts (`Ligacao`) do not.
        if (value.typeId() == QMetaType::QString) {
            continue;
        }
        if (!sameValue(value, fieldValue(stored, field))) {
            return false;
        }
    }
    return true;
}

// Do the lines from `first` on carry the stored records, newest first, one
// after the other? Malformed lines were never stored and are passed over.
bool storedFrom(const QList<std::optional<CollectedRecord>>& lines, qsizetype first,
                const QList<CollectedRecord>& stored) {
    qsizetype index = first;
    int compared = 0;
    for (const CollectedRecord& row : stored) {
        while (index < lines.size() && !lines.at(index)) {
            ++index;
        }
        if (index >= lines.size()) {
            break;
        }
        if (!sameTextValues(*lines.at(index), row)) {
            return false;
        }
        ++compared;
        ++index;
    }
    return compared > 0;
}

} // namespace

bool sameTextValues(const CollectedRecord& line, const CollectedRecord& stored) {
    return sameFields(line.values, stored.values) && sameFields(line.harmonics, stored.harmonics);
}

TextDumpPlan planTextDump(const QList<std::optional<CollectedRecord>>& lines,
                          const QList<CollectedRecord>& stored, const QDateTime& lastCollected,
                          const QDateTime& reference) {
    const qint64 n = lines.size();
    // One record per ten minutes since the last collection; the instrument's
    // records and the computer's grid may be one apart either way.
    const qint64 estimate =
        lastCollected.isValid()
            ? std::clamp<qint64>(lastCollected.secsTo(reference) / kTextIntervalSeconds, 0, n)
            : n;
    TextDumpPlan plan;
    if (!stored.isEmpty() && stored.first().data.isValid()) {
        qint64 best = -1;
        for (qint64 k = 0; k <= std::min(n, estimate + 1); ++k) {
            if (!storedFrom(lines, k, stored)) {
                continue;
            }
            // The nearest to the estimate; of two as near, the one that keeps
            // more lines (identical records cannot say which is which).
            if (best < 0 || std::abs(k - estimate) <= std::abs(best - estimate)) {
                best = k;
            }
        }
        plan.recognised = best >= 0;
        plan.fresh = static_cast<int>(plan.recognised ? best : estimate);
    } else {
        plan.fresh = static_cast<int>(estimate);
    }
    if (!plan.recognised && n <= estimate + 1) {
        // Nothing stored is in the dump and all of it fits in the time since
        // the last collection (an instrument erased meanwhile): all is new.
        plan.fresh = static_cast<int>(n);
    }
    plan.newest = reference;
    if (!stored.isEmpty() && stored.first().data.isValid()) {
        // New lines come after what is stored, even when the grid of this
        // computer's clock has fewer steps than the instrument made records.
        const QDateTime after =
            stored.first().data.addSecs(static_cast<qint64>(kTextIntervalSeconds) * plan.fresh);
        plan.newest = std::max(reference, after);
    }
    return plan;
}

} // namespace qv::collection
