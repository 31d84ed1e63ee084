#pragma once

#include "collection/CollectedRecord.h"

#include <QDateTime>
#include <QList>

#include <optional>

// Text models that nobody erases (no clock: QV3100C, QV3200C, QV3300C; or an
// erase the user declined) send their whole memory at every dump, newest
// first, with no time in the lines: the collection dates them from the
// computer's clock. So a later dump repeats what an earlier collection stored,
// and the computer's ten-minute grid need not fall where the instrument's
// records do. What is new is found by sequence and values: the time since the
// last collection says about how many lines can be new (one per ten minutes,
// give or take one), and the lines that follow them must carry the values of
// the newest stored records, in their order.
namespace qv::collection {

// Spacing of the records of the text models.
inline constexpr int kTextIntervalSeconds = 600;

// Which lines of a dump are new and how they are dated.
struct TextDumpPlan {
    int fresh = 0;           // lines 0 .. fresh-1 are new; the rest were stored before
    QDateTime newest;        // date of line 0; line i is dated newest - 600 * i
    bool recognised = false; // the stored records were found in the dump
};

// lines: the dump's lines in the order sent (nullopt for a malformed line,
// whose time step counts). stored: the newest stored records, newest first,
// with their `Medidas` values and `CH` harmonics. lastCollected: the date the
// last collection reached (01/01/1980 when never). reference: the time of the
// newest line by the computer's clock (firstTextRecordTime).
TextDumpPlan planTextDump(const QList<std::optional<CollectedRecord>>& lines,
                          const QList<CollectedRecord>& stored, const QDateTime& lastCollected,
                          const QDateTime& reference);

// Values a text line decodes to compared with a stored row: every field of
// the line's record, numbers as the single-precision values they are stored as.
bool sameTextValues(const CollectedRecord& line, const CollectedRecord& stored);

} // namespace qv::collection
