#pragma once

#include "collection/CollectedRecord.h"
#include "collection/ModbusRecords.h"
#include "collection/ReadPosition.h"
#include "collection/RunSplitter.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace qv::db {
class Database;
}

namespace qv::collection {

// Client code of records not yet assigned.
inline constexpr char kUnassigned[] = "A00";
// Client code the runs dialog gives a discarded run.
inline constexpr char kDiscarded[] = "***";

// How far each record area of an instrument has been collected (`Reg~Pos`).
struct RegPos {
    StoredPosition grand;
    StoredPosition ocorre;
    StoredPosition ch;
    // Newest stored record of each area; invalid when none (null).
    QDateTime grandMDt;
    QDateTime ocorreMDt;
    QDateTime chMDt;

    StoredPosition& area(ModbusArea a);
    const StoredPosition& area(ModbusArea a) const;
    QDateTime& newestStored(ModbusArea a);
};

// What a store call did.
struct StoreCounts {
    int stored = 0;  // rows added (or harmonic contents merged)
    int skipped = 0; // already present
    StoreCounts& operator+=(const StoreCounts& o) {
        stored += o.stored;
        skipped += o.skipped;
        return *this;
    }
};

// Writes decoded records into an instrument database (schema "MOV.DEF").
// Records and the reading position that covers them are committed in one
// transaction, so an interrupted collection never leaves a position ahead of
// the records it stands for, nor records the position does not know about.
class RecordStore {
public:
    explicit RecordStore(db::Database& db);

    // Reads `Reg~Pos`, creating its row (positions -1) when the table is empty.
    // Missing numbers read as -1, missing dates as 01/01/1980 (the newest
    // stored dates stay invalid when null).
    bool loadPositions(RegPos& positions);

    // Stores `records` under `client` and writes `positionFields` into the
    // `Reg~Pos` row, all in one transaction; nothing is written on failure
    // (the engine error tells why). A record whose date and code are already
    // in `Medidas` (`med_consumos`) is skipped, as is a `CH` row whose date is
    // present; a waveform record merges into the `CH` row of its date. Blank
    // records and records without a valid date are ignored.
    bool store(const QList<CollectedRecord>& records, const FieldValues& positionFields,
               const QString& client = QString::fromLatin1(kUnassigned),
               StoreCounts* counts = nullptr);

    // The newest `count` `Medidas` rows, newest first, each with every field
    // in `values` and the fields of the `CH` row of its date in `harmonics`
    // (whatever client they were given): what a text model's dump is matched
    // against.
    bool newestRecords(int count, QList<CollectedRecord>& rows);

    // `Reg~Pos` fields of an area's position (and of its newest stored date
    // when valid).
    static FieldValues positionFields(ModbusArea area, const StoredPosition& position,
                                      const QDateTime& newestStored = {});

    // Records not yet assigned to a client are given the empty client (fixed
    // instruments at the end of a collection).
    bool assignToFixedInstrument();

    // Portable analyzers. Location texts outlive the collection that read
    // them, in `Coletas` rows that are not collection periods: the text of a
    // location record (code "54") under the location code "XYZ" with `Data`
    // and `Data2` the record's time, stored with the record; the location of
    // a run left unassigned under the unassigned code with `Data` the run's
    // start (keepLocations). assignRuns drops both.
    //
    // The unassigned `Medidas` rows in date and code order, location rows
    // with their text.
    bool unassignedRows(QList<RunRow>& rows);
    // Keeps the locations of runs whose specification was cancelled or
    // deferred, replacing those kept before.
    bool keepLocations(const QList<Run>& runs);
    // Runs that start where a kept run started take its location.
    bool recallLocations(QList<Run>& runs);
    // Gives each unassigned row its run code (and the `CH` rows of each run's
    // period), in one transaction.
    bool markRuns(const QList<RunRow>& rows, const RunSplit& split);
    // Moves each run whose client is a real client code (before "A00", after
    // "000") to that client and adds its `Coletas` row; deletes the rows of
    // discarded runs ("***") and the location rows; rows of runs left without
    // a client go back to the unassigned code and keep their location; all
    // in one transaction. Run codes of `runs` must be those given by
    // markRuns; `client` holds each run's chosen client ("***" discards it).
    struct Assignment {
        Run run;
        QString client;
    };
    bool assignRuns(const QList<Assignment>& assignments);
    // A cancelled assignment: every run goes back to the unassigned code, so
    // the records wait for the next collection's dialog.
    bool unmarkRuns();

private:
    bool storeOne(const CollectedRecord& record, const QString& client, StoreCounts& counts);
    bool insert(const QString& table, const QString& client, const CollectedRecord& record,
                const FieldValues& values, bool withCode);
    bool keepLocationText(const CollectedRecord& record);
    bool insertKeptLocations(const QList<Run>& runs);

    db::Database& m_db;
};

} // namespace qv::collection
