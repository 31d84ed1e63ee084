/*
 * Turns an area's stored reading state into a start decision, a record count and the read
 * requests. Each point maps to one running index, bank * count + (position - first), so every step
 * wraps round the banks by modular arithmetic.
 */
#include "collection/ReadPosition.h"

#include <algorithm>

namespace qv::collection {

namespace {
int indexOf(const AreaPoint& point, const AreaGeometry& area) {
    // Example: first 100, count 50, bank 1 position 110 gives 50 + 10 = 60.
    return point.bank * area.count + (point.position - area.first);
}
} // namespace

QDateTime neverCollected() {
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0));
}

int newestPosition(int first, int writeRegister) {
    // A register of 0 is taken like 1, giving first.
    return first + std::max(writeRegister - 1, 0);
}

bool inArea(const AreaPoint& point, const AreaGeometry& area) {
    return area.readable() && point.bank >= 0 && point.bank < area.banks &&
           point.position >= area.first && point.position < area.first + area.count;
}

bool needsPositionCheck(const StoredPosition& stored, const AreaGeometry& area) {
    return stored.lastRead.position >= 0 && inArea(stored.lastRead, area);
}

StartKind startKind(const StoredPosition& stored, const AreaGeometry& area, const AreaPoint& newest,
                    const QDateTime& dateAtStored) {
    if (!needsPositionCheck(stored, area) || !dateAtStored.isValid() ||
        dateAtStored != stored.lastReadDate) {
        return StartKind::FromBeginning;
    }
    // The stored record is still there; when it is also the newest and the
    // write position has not moved, nothing was written since.
    if (newest == stored.newest && stored.newest == stored.lastRead) {
        return StartKind::Skip;
    }
    return StartKind::Continue;
}

AreaPoint startPoint(StartKind kind, const StoredPosition& stored, const AreaGeometry& area) {
    if (kind == StartKind::Continue) {
        return stored.lastRead;
    }
    return AreaPoint{0, area.first};
}

AreaPoint advance(const AreaPoint& point, const AreaGeometry& area, int n) {
    if (!area.readable()) {
        return point;
    }
    const int total = area.capacity();
    // Adding total after the first modulo keeps a negative n in range; with total 100, index 95
    // plus 10 gives 5: bank 0, position first + 5.
    const int index = ((indexOf(point, area) + n) % total + total) % total;
    return AreaPoint{index / area.count, area.first + index % area.count};
}

int recordsToRead(const AreaPoint& start, const AreaPoint& newest, const AreaGeometry& area) {
    if (!area.readable() || !inArea(start, area) || !inArea(newest, area)) {
        return 0;
    }
    const int total = area.capacity();
    // With total 100, start index 90 and newest 5 give (-85 % 100 + 100) % 100 + 1 = 16; start
    // equal to newest gives 1.
    return ((indexOf(newest, area) - indexOf(start, area)) % total + total) % total + 1;
}

QList<ReadBlock> planBlocks(const AreaPoint& start, int records, const AreaGeometry& area,
                            int perRequest) {
    QList<ReadBlock> blocks;
    // A perRequest below 1 would never shrink `records`, so no blocks are planned.
    if (!inArea(start, area) || perRequest < 1) {
        return blocks;
    }
    records = std::min(records, area.capacity());
    AreaPoint at = start;
    while (records > 0) {
        const int room = area.first + area.count - at.position;
        // Example: first 100, count 50, start bank 0 position 145, 10 records, 7 per request: room
        // 5 gives (0,145,5), then (1,100,5).
        const int n = std::min({records, perRequest, room});
        blocks.append(ReadBlock{at.bank, at.position, n});
        records -= n;
        at = advance(at, area, n);
    }
    return blocks;
}

int recordsPerRequest(const QString& medium) {
    return medium == u"G" ? 4 : 7;
}

} // namespace qv::collection
