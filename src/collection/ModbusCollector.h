#pragma once

#include "collection/ModbusRecords.h"
#include "collection/ReadPosition.h"
#include "collection/RecordStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace qv {
class StatusPanels;
}
namespace qv::db {
class Database;
}

namespace qv::collection {

// The record areas of a model as the catalogue (`Det~Equip`) describes them.
struct ModbusModel {
    int grandEI = 0, grandQR = 0;
    int ocorreEI = 0, ocorreQR = 0;
    int chEI = 0, chQR = 0;
    int chTR = 0; // samples per waveform record
    QString eveStart, eveEnd;
    bool portable = false;
};

// What the "Coletar" list selects.
enum class AreaChoice { All, Grand, Ocorre, CH };

// The instrument and the session around one ModBus collection.
struct ModbusCollectionSetup {
    QString ref;
    QString firmware;
    int address = 1;
    QString medium = QStringLiteral("S"); // "S", "T", "M", "G"
    ModbusModel model;
    AreaChoice choice = AreaChoice::All;
    QList<double> probeTable; // multipliers of the model's probes
    bool testMode = false;
    QString harmonicLogFile; // test mode: waveforms with a high distortion
};

// What one area's reading came to.
struct AreaOutcome {
    bool read = false;      // the area was selected and readable
    bool skipped = false;   // nothing written since the last collection
    bool completed = false; // read up to the newest record
    int recordsRead = 0;
    StoreCounts counts;
};

// What the whole collection came to.
struct ModbusCollectionResult {
    bool ok = false; // every selected area was read to its newest record
    bool cancelled = false;
    bool commError = false;    // no answer (the error is in commState())
    bool failureShown = false; // the read failure was already reported on the panel
    bool storeError = false;   // the database refused (see the engine error)
    bool invalidDates = false;
    int eraseForbidden = 0;           // register 36 (portable instruments)
    bool transferCoilRefused = false; // coil 2 was not acknowledged (reported, not fatal)
    QString ligacao;                  // connection letter of the last record stored
    // Texts of the location records (code 54) read now, by their time stamp
    // (the store keeps them too, for the runs of later collections).
    QHash<QDateTime, QString> locations;
    AreaOutcome grand, ocorre, ch;
    int recordsRead() const { return grand.recordsRead + ocorre.recordsRead + ch.recordsRead; }
    StoreCounts counts() const {
        StoreCounts c = grand.counts;
        c += ocorre.counts;
        c += ch.counts;
        return c;
    }
};

// The reading side of `Coleta_ModBus`: the parameters, then each selected area
// from where the last collection stopped to the newest record, decoding the
// records and storing each request's worth together with the position reached
// (RecordStore), so a collection cut at any point resumes exactly there.
class ModbusCollector {
public:
    // Texts of the status line ("Lendo Registros de ...").
    using StatusLine = std::function<void(const QString&)>;
    // Progress of the area being read: done of total records.
    using Progress = std::function<void(int done, int total)>;
    // Polled between requests; true ends the reading as a cancel does.
    using CancelCheck = std::function<bool()>;

    ModbusCollector(ModbusCollectionSetup setup, db::Database& db, StatusPanels* panels);

    void setStatusLine(StatusLine f) { m_statusLine = std::move(f); }
    void setProgress(Progress f) { m_progress = std::move(f); }
    void setCancelCheck(CancelCheck f) { m_cancel = std::move(f); }
    // Time used for the "date in the future" test (tests fix it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    // Longest time read records wait before they are committed with their
    // position (0: after every request). A commit costs a disk flush, so
    // committing every request would slow a collection down; a process killed
    // meanwhile only reads those records again.
    void setCommitIntervalMs(int ms) { m_commitIntervalMs = ms; }

    ModbusCollectionResult run();

    // Reading state of the instrument's parameters, for the window's test mode.
    const ModbusRecordContext& context() const { return m_context; }

private:
    enum class Step { Ok, NoAnswer, Cancelled, StoreFailed };

    bool cancelled() const;
    // One exchange; busy answers are asked again a few times. `out` gets the
    // data; Step::NoAnswer on "-1" (or repeated busy answers).
    Step exchange(int function, int start, int quantity, QByteArray& out,
                  const QList<int>& values = {});
    Step readWord(int reg, int count, QList<int>& words);
    Step readParameters();
    Step readArea(ModbusArea area, AreaOutcome& outcome);
    Step selectBank(int bank);
    CollectedRecord decode(ModbusArea area, const QByteArray& record) const;
    int recordRegisters(ModbusArea area) const;
    AreaGeometry geometry(ModbusArea area) const;
    int writeRegister(ModbusArea area) const;
    QString statusText(ModbusArea area) const;

    ModbusCollectionSetup m_setup;
    db::Database& m_db;
    RecordStore m_store;
    StatusPanels* m_panels;
    StatusLine m_statusLine;
    Progress m_progress;
    CancelCheck m_cancel;
    std::function<QDateTime()> m_now;
    int m_commitIntervalMs = 2000;

    ModbusRecordContext m_context;
    RegPos m_positions;
    int m_banks = 1;
    int m_currentBank = 0;
    int m_selectedBank = -1;
    int m_grandQR = 0;
    ModbusCollectionResult m_result;
    // Run-separation rule: a "01" record stamped like the start event before it.
    QString m_previousCode;
    QDateTime m_previousDate;
};

} // namespace qv::collection
