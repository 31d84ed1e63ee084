#pragma once

#include <QDateTime>
#include <QList>

// Where a ModBus record area is read from. A record's number is the start
// address of the function-4 request that reads it; an area holds the numbers
// first .. first + count - 1 in each of its memory banks, and the instrument
// writes them round: after the last number of a bank comes the first number of
// the next bank (of bank 0 after the last bank).
namespace qv::collection {

struct AreaGeometry {
    int first = 0; // `_EI`
    int count = 0; // `_QR`, or the records per bank of a banked instrument
    int banks = 1;

    int capacity() const { return count * banks; }
    bool readable() const { return count >= 1; }
};

struct AreaPoint {
    int bank = 0;
    int position = -1;

    bool operator==(const AreaPoint&) const = default;
};

// One area's reading state as `Reg~Pos` keeps it (a missing number counts as
// -1, a missing date as 01/01/1980).
struct StoredPosition {
    AreaPoint lastRead;     // `_L` (and `BGrand_L`)
    QDateTime lastReadDate; // `_Dt`
    AreaPoint newest;       // `_P` (and `BGrand_P`)
    QDateTime newestDate;   // `_Dtp`
};

// Date that stands for "never collected".
QDateTime neverCollected();

// Number of the newest record from the area's write-position register (1-based).
int newestPosition(int first, int writeRegister);

// True when `point` lies inside the area.
bool inArea(const AreaPoint& point, const AreaGeometry& area);

// Whether the record at the stored position must be read to decide where to
// start (nothing to check when nothing was collected or the position is
// outside the area).
bool needsPositionCheck(const StoredPosition& stored, const AreaGeometry& area);

enum class StartKind {
    Skip,          // nothing was written since the last collection
    Continue,      // the memory was not overwritten: go on from the stored position
    FromBeginning, // first number of bank 0
};

// Where to start. `dateAtStored` is the date read now at the stored position
// (invalid for an empty or erased record, or when it was not read).
StartKind startKind(const StoredPosition& stored, const AreaGeometry& area, const AreaPoint& newest,
                    const QDateTime& dateAtStored);

// The start point for a decision.
AreaPoint startPoint(StartKind kind, const StoredPosition& stored, const AreaGeometry& area);

// The point n records after `point`, round the banks.
AreaPoint advance(const AreaPoint& point, const AreaGeometry& area, int n = 1);

// Records from `start` to `newest`, both included; never more than the area
// holds.
int recordsToRead(const AreaPoint& start, const AreaPoint& newest, const AreaGeometry& area);

// One function-4 request: `count` records from `start` in `bank`.
struct ReadBlock {
    int bank = 0;
    int start = 0;
    int count = 0;

    bool operator==(const ReadBlock&) const = default;
};

// The requests that read `records` records from `start`: at most `perRequest`
// records each, never past the end of the area (the next request then starts
// at the first number of the next bank).
QList<ReadBlock> planBlocks(const AreaPoint& start, int records, const AreaGeometry& area,
                            int perRequest);

// Records per request in the quantity area: 7, or 4 through a GPRS modem.
int recordsPerRequest(const QString& medium);

} // namespace qv::collection
