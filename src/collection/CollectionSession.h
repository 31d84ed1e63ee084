#pragma once

#include "collection/ModbusCollector.h"
#include "collection/NativeCollector.h"
#include "collection/RunSplitter.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace qv {
class StatusPanels;
}
namespace qv::db {
class Database;
}

// One instrument's collection from start to end, shared by the collection
// window and qvprog-cli: the instrument database opened, the clock checked,
// the records read (ModbusCollector / NativeCollector), the end of the
// collection (fixed instruments: records released to the empty client;
// portable analyzers: runs split and specified), erasing and the invalid-date
// clock correction. The caller has opened the line and identified the
// instrument; what the user sees and answers goes through CollectionHost and
// the program's messages interface.
namespace qv::collection {

enum class CollectMode { Manual, Automatic };

// An instrument as the registry and the model catalogue describe it.
struct InstrumentEntry {
    QString ref;
    QString serie;
    int protocol = 1; // 1 native ("S"), 2 ModBus
    int address = 0;  // `Equip.ender`
    QString medium;   // `Equip.Meio`: "S", "T", "M", "G"
    QString ip;
    int port = 0;
    QString phone;
    int speedCode = 0;          // `Equip.Taxa`, or the model's `Veloc` when it is 0
    QString location;           // `Equip.Localizacao`
    bool portable = false;      // `Det~Equip.Portatil`
    bool hasClock = false;      // `Det~Equip.Relogio`
    bool storesRecords = false; // `Det~Equip.ColetaReg`
    ModbusModel modbusModel;    // record areas (ModBus models)
};

// Reads the `Equip` row (ref, serie) and its `Det~Equip` row from the main
// database; false when the instrument or its model row is missing (the
// engine error or *message says why).
bool loadInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                    InstrumentEntry* entry, QString* message = nullptr);

// One row of a model's probe table (`Ponteiras` of the probe database).
struct ProbeEntry {
    QString caption; // probe name left-aligned in 9, current right-aligned in 5, "A"
    double multi = 1;
};

// The probe table of a model at a firmware version: the rows of the first
// version not above `firmware`, ordered by probe and current.
bool loadProbeTable(db::Database& probeDb, const QString& ref, const QString& firmware,
                    QList<ProbeEntry>* table);

// A run of a portable analyzer's records, as the runs dialog edits it.
struct RunSpecification {
    Run run;            // start, end, run code, location, connection letter
    QString client;     // run code before assignment, a client code, or "***"
    QString clientName; // `Clientes.nome`, or "Nenhum" for a discarded run
};

enum class SpecificationAnswer {
    Confirmed, // assign the runs as edited
    Cancelled, // the user cancelled: nothing is assigned (locations typed are kept)
    Deferred,  // no user to ask (command line): the records stay unassigned
};

// What the collection shows and asks besides message boxes.
class CollectionHost {
public:
    virtual ~CollectionHost() = default;
    virtual void statusLine(const QString& text) = 0;
    virtual void progress(int done, int total) = 0;
    // Panels "stat", "prot", "dhc"; may be null.
    virtual StatusPanels* panels() = 0;
    // A line of the automatic run's message log.
    virtual void log(const QString& text) = 0;
    // Cancel or close requested by the user.
    virtual bool cancelRequested() = 0;
    // Portable analyzers: the runs found, to be specified by the user.
    virtual SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) = 0;
};

// Pauses of the collection besides the exchanges' own, so tests can shrink them.
struct SessionTiming {
    NativeCollectionTiming native;
    // Native erase: after the first and after the second sending.
    int eraseFirstPauseMs = 1000;
    int eraseSecondPauseMs = 500;
};

struct CollectionRequest {
    InstrumentEntry instrument;
    QString firmware; // from the identification
    CollectMode mode = CollectMode::Manual;
    AreaChoice choice = AreaChoice::All;
    bool testMode = false;
    QList<ProbeEntry> probeTable;
    // Folder of the instrument databases (the data folder).
    QString dataPath;
    // The main database (`Equip.Ligacao`); null means the one start-up opened.
    db::Database* mainDb = nullptr;
    SessionTiming timing;
    // ModBus: longest time read records wait before they are committed with
    // their position.
    int commitIntervalMs = 2000;
};

struct CollectionSummary {
    bool ok = false; // read to the end and stored
    bool cancelled = false;
    bool commError = false;
    bool storeError = false;
    bool invalidDates = false;
    bool erased = false;
    int recordsRead = 0;
    int stored = 0;
    int skipped = 0; // already present
    int runsAssigned = 0;
    // Portable analyzers: records kept unassigned for the next collection's
    // specification (dialog cancelled, deferred, or no run found).
    bool assignmentPending = false;
    bool clockSet = false; // the instrument clock was corrected
    qint64 elapsedMs = 0;
    QString message; // why it failed, in the program's words
};

// Path of an instrument's database in the data folder (`Ref` + cleaned
// `Serie` + ".MDB", found whatever the case of the file name).
QString instrumentDbPath(const QString& dataPath, const QString& ref, const QString& serie);

// `Coleta_ModBus` and `Coleta_Tenorix`; collectInstrument picks by protocol.
CollectionSummary Coleta_ModBus(const CollectionRequest& request, CollectionHost& host);
CollectionSummary Coleta_Tenorix(const CollectionRequest& request, CollectionHost& host);
CollectionSummary collectInstrument(const CollectionRequest& request, CollectionHost& host);

} // namespace qv::collection
