#pragma once

#include "collection/NativeRecords.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace qv::collection {

// Walks the lines of a native text dump ("PRE") in the order they arrive and
// gives each record its time stamp and code: groups 1 and 3 count back from
// the reference time in steps of 600 s; group 2 counts back from the stop time
// of the "PARADA" line before the records, the first record after it being the
// stop ("27"). A stop line whose time is no date (or whose interval is not
// positive) loses none of its records: they are dated on from the record
// before it, and the dump is marked as having invalid dates.
class NativeTextDump {
public:
    // Most records group 2 sends in one dump.
    static constexpr int kGroup2Limit = 1364;

    NativeTextDump(int group, const QDateTime& now, const NativeTextSettings& settings = {});

    enum class Outcome {
        Record,    // `record` holds a record to store
        Malformed, // too few fields: skipped (its time step still counts)
        Parada,    // a group 2 stop line: nothing to store
        End,       // "FIM" or the record limit: the dump is over
    };
    struct Step {
        Outcome outcome = Outcome::End;
        std::optional<CollectedRecord> record;
    };
    Step feed(const QByteArray& line);

    // Ordinary lines seen so far.
    int count() const { return m_count; }
    // A "PARADA" line had a stop time that is not a date, or no interval.
    bool invalidStop() const { return m_invalidStop; }

private:
    int m_group;
    NativeTextSettings m_settings;
    QDateTime m_now; // whole seconds
    int m_interval = 600;
    QDateTime m_previous; // time stamp of the last ordinary line
    bool m_stopNext = false;
    bool m_invalidStop = false;
    int m_count = 0;
};

} // namespace qv::collection
