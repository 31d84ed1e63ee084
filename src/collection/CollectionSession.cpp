#include "collection/CollectionSession.h"

#include "collection/NativeRecords.h"
#include "collection/RecordStore.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/ModelRow.h"
#include "shell/Startup.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace qv::collection {

namespace {

constexpr int kCoilOn = 0xFF00;
// "A coleta foi interrompida..." and "Registros guardados sem especificação...".
constexpr int kInterruptedText = 1791;
constexpr int kDeferredText = 1792;
// "O relógio do equipamento não foi acertado."
constexpr int kClockNotSetText = 7040;

QString engineMessage() {
    const db::EngineError e = db::lastError();
    return QStringLiteral("%1 %2").arg(e.number).arg(e.description);
}

// One collection from the opening of the instrument database to its closing;
// what both protocols share.
class Session {
public:
    Session(const CollectionRequest& request, CollectionHost& host) : m_req(request), m_host(host) {
        m_timer.start();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const InstrumentEntry& instrument() const { return m_req.instrument; }
    bool automatic() const { return m_req.mode == CollectMode::Automatic; }
    int protocol() const { return instrument().protocol == 1 ? 1 : 2; }
    db::Database& db() { return *m_db; }
    RecordStore& store() { return *m_store; }
    CollectionSummary& summary() { return m_summary; }
    StatusPanels* panels() { return m_host.panels(); }

    void status(const QString& text) { m_host.statusLine(text); }
    void panel(const QString& text) {
        if (panels() != nullptr) {
            panels()->setPanel(kPanelStatus, text);
        }
    }
    // Automatic runs write what a manual run shows into the message log.
    void tell(const QString& text, MsgIcon icon, const QString& title) {
        if (automatic()) {
            m_host.log(text);
        } else {
            messages().show(text, MsgButtons::Ok, icon, title);
        }
    }
    bool cancelRequested() { return state().CancelaComm || m_host.cancelRequested(); }

    // Opens the instrument database through the program's guarded open, makes
    // sure `Reg~Pos` has its row, checks the clock and takes back the leftovers
    // of an earlier collection.
    bool prepare(bool clockCheck) {
        const QString path = instrumentDbPath(m_req.dataPath, instrument().ref, instrument().serie);
        if (!db::Engine::exists(path)) {
            // The registry creates it; without it there is nowhere to store.
            m_summary.storeError = true;
            m_summary.message = Texto(9995) + path;
            tell(m_summary.message, MsgIcon::Critical, Texto(330));
            return false;
        }
        if (!dbfiles::AbreBanco(m_db, path, shareFile(QStringLiteral("schema/MOV.DEF")), false,
                                m_req.dataPath)) {
            return storeFailure();
        }
        m_store = std::make_unique<RecordStore>(*m_db);
        RegPos positions;
        if (!m_store->loadPositions(positions)) {
            return storeFailure();
        }
        if (clockCheck && !checkClock()) {
            return false;
        }
        // Leftovers. Every record in the database was committed together with
        // the read position that covers it, so the instrument will not send it
        // again: deleting any of them would lose it for good. Rows still under
        // the unassigned code wait for this collection's end (released to the
        // empty client, or offered again when runs are specified); rows left
        // with a run code or the location code by an interrupted
        // specification go back to the unassigned code. Nothing is dropped.
        if (!m_store->unmarkRuns()) {
            return storeFailure();
        }
        return true;
    }

    // The clock read last must be within 100 s of the computer's; otherwise it
    // is set (automatic) or the user is asked (manual), then read back.
    bool checkClock() {
        const int p = protocol();
        if (clockKind(p, instrument().ref) == ClockKind::None) {
            return true;
        }
        if (relogioAceitavel(commState().RelogioEquip, commTiming().now())) {
            return true;
        }
        const bool set =
            VerificaRelogio(panels(), p, instrument().ref, instrument().address, automatic());
        if (cancelRequested()) {
            return cancelled();
        }
        if (set) {
            clockWasSet();
        } else if (automatic()) {
            m_host.log(Texto(kClockNotSetText));
        }
        return true;
    }

    // After a set that held: a native set has read the clock back already,
    // a ModBus one reads it now.
    void clockWasSet() {
        m_summary.clockSet = true;
        if (protocol() == 2) {
            LeRelogio(panels(), 2, instrument().ref, instrument().address);
        }
    }

    bool storeFailure() {
        m_summary.storeError = true;
        m_summary.message = engineMessage();
        tell(m_summary.message, MsgIcon::Critical, Texto(330));
        return false;
    }

    bool commFailure(bool failureShown = false) {
        m_summary.commError = true;
        if (!failureShown) {
            // The report beeps and pauses: once is enough.
            FalhaLeitura(panels());
        }
        const QString detail =
            panels() != nullptr ? panels()->panel(kPanelStatus).trimmed() : QString();
        m_summary.message = detail.isEmpty() ? Texto(1490) : Texto(1490) + u' ' + detail;
        tell(Texto(1490), MsgIcon::Warning, Texto(330));
        return false;
    }

    // A cancel keeps what was read: it was committed with its position, and
    // the next collection goes on from there.
    bool cancelled() {
        m_summary.cancelled = true;
        panel(Texto(1760));
        tell(Texto(kInterruptedText), MsgIcon::Warning, Texto(330));
        m_summary.message = Texto(1750);
        return false;
    }

    // The reading's outcome; false when it ended the collection.
    bool readingEnded(bool wasCancelled, bool storeError, bool commError,
                      bool failureShown = false) {
        if (wasCancelled) {
            return cancelled();
        }
        if (storeError) {
            return storeFailure();
        }
        if (commError) {
            return commFailure(failureShown);
        }
        return true;
    }

    // Fixed instruments: the new records belong to no client; `Equip.Ligacao`
    // takes the connection of the last record.
    bool releaseFixed(const QString& ligacao) {
        if (!m_store->assignToFixedInstrument()) {
            return storeFailure();
        }
        db::Database* mainDb = m_req.mainDb != nullptr ? m_req.mainDb : startupState().mainDb.get();
        if (mainDb != nullptr && !ligacao.isEmpty() &&
            !mainDb->execute(QStringLiteral("UPDATE Equip SET Ligacao=? WHERE Ref=? AND Serie=?"),
                             {ligacao, instrument().ref, instrument().serie})) {
            return storeFailure();
        }
        return true;
    }

    // Portable analyzers: the unassigned records split into runs, specified by
    // the user and assigned. True when the instrument may be erased: the runs
    // were assigned, there was nothing to assign, or the records were kept for
    // a later specification without anyone to ask.
    bool specify(bool modbus, const QHash<QDateTime, QString>& locations) {
        status(Texto(1715));
        QList<RunRow> rows;
        if (!m_store->unassignedRows(rows)) {
            return storeFailure();
        }
        if (rows.isEmpty()) {
            return true;
        }
        for (RunRow& row : rows) {
            if (row.codigo == u"54" && row.location.isEmpty()) {
                row.location = locations.value(row.data);
            }
        }
        const ModbusModel& model = instrument().modbusModel;
        RunSplit split =
            modbus ? splitModbus(rows, model.eveStart, model.eveEnd) : splitNative(rows);
        if (split.runs.isEmpty()) {
            // Kept unassigned: a later collection may bring the run's start.
            m_summary.assignmentPending = true;
            tell(Texto(1730), MsgIcon::Warning, Texto(330));
            return false;
        }
        status(Texto(1720));
        // What an earlier, unfinished specification gave these runs.
        if (!m_store->recallLocations(split.runs) || !m_store->markRuns(rows, split)) {
            return storeFailure();
        }
        QList<RunSpecification> specs;
        for (const Run& run : split.runs) {
            specs << RunSpecification{run, run.code, {}};
        }
        switch (m_host.specifyRuns(specs)) {
        case SpecificationAnswer::Confirmed: {
            status(Texto(1735));
            QList<RecordStore::Assignment> assignments;
            for (const RunSpecification& spec : specs) {
                assignments << RecordStore::Assignment{spec.run, spec.client.trimmed()};
                if (spec.client.trimmed() > u"000" && spec.client.trimmed() < u"A00") {
                    ++m_summary.runsAssigned;
                }
            }
            if (!m_store->assignRuns(assignments)) {
                m_summary.runsAssigned = 0;
                m_store->unmarkRuns();
                return storeFailure();
            }
            return true;
        }
        case SpecificationAnswer::Cancelled:
            if (!m_store->unmarkRuns() || !keepLocations(specs)) {
                return storeFailure();
            }
            m_summary.assignmentPending = true;
            tell(Texto(1740), MsgIcon::Information, Texto(1745));
            return false;
        case SpecificationAnswer::Deferred:
            if (!m_store->unmarkRuns() || !keepLocations(specs)) {
                return storeFailure();
            }
            m_summary.assignmentPending = true;
            m_host.log(Texto(kDeferredText));
            return true;
        }
        return false;
    }

    // The runs wait for a later dialog with the locations they have now.
    bool keepLocations(const QList<RunSpecification>& specs) {
        QList<Run> runs;
        for (const RunSpecification& spec : specs) {
            runs << spec.run;
        }
        return m_store->keepLocations(runs);
    }

    bool confirmErase() {
        if (automatic()) {
            return true;
        }
        return messages().show(Texto(1620), MsgButtons::YesNo, MsgIcon::Question, Texto(1625)) ==
               MsgAnswer::Yes;
    }

    // Records dated outside the valid range mean a wrong clock: say so and set it.
    void invalidDates() {
        m_summary.invalidDates = true;
        if (automatic()) {
            m_host.log(Texto(1700));
        } else {
            messages().show(Texto(1700), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
            messages().show(Texto(1705), MsgButtons::Ok, MsgIcon::Information, Texto(330));
        }
        if (AcertaRelogio(panels(), protocol(), instrument().ref, instrument().address)) {
            clockWasSet();
        } else if (automatic()) {
            m_host.log(Texto(kClockNotSetText));
        }
    }

    CollectionSummary finish() {
        if (m_summary.cancelled) {
            panel(Texto(1750));
            status(Texto(1750));
        } else {
            status(Texto(1710));
        }
        if (m_db) {
            dbfiles::FechaBanco(m_db);
        }
        m_store.reset();
        m_summary.elapsedMs = m_timer.elapsed();
        return m_summary;
    }

    const SessionTiming& timing() const { return m_req.timing; }

private:
    const CollectionRequest& m_req;
    CollectionHost& m_host;
    CollectionSummary m_summary;
    dbfiles::DbHandle m_db;
    std::unique_ptr<RecordStore> m_store;
    QElapsedTimer m_timer;
};

// Coils 10, 100 and 1000 erase the quantity, occurrence and harmonic areas.
int eraseCoil(ModbusArea area) {
    return area == ModbusArea::Grand ? 10 : area == ModbusArea::Ocorre ? 100 : 1000;
}

bool eraseModbus(Session& s, const ModbusCollectionResult& r) {
    s.status(Texto(1630));
    s.panel(Texto(1630));
    // The positions go back first: should the erase stop half-way, the next
    // collection reads the areas from their start and skips what it has.
    FieldValues reset;
    QList<ModbusArea> areas;
    for (const ModbusArea area : {ModbusArea::Grand, ModbusArea::Ocorre, ModbusArea::CH}) {
        const AreaOutcome& o = area == ModbusArea::Grand    ? r.grand
                               : area == ModbusArea::Ocorre ? r.ocorre
                                                            : r.ch;
        if (!o.read) {
            continue;
        }
        areas << area;
        StoredPosition start;
        start.lastReadDate = neverCollected();
        start.newestDate = neverCollected();
        reset += RecordStore::positionFields(area, start);
    }
    if (!s.store().store({}, reset)) {
        return s.storeFailure();
    }
    for (const ModbusArea area : areas) {
        const QByteArray answer =
            ComandoModBus(s.panels(), s.instrument().address, 5, eraseCoil(area), 0, {kCoilOn});
        if (s.cancelRequested()) {
            return s.cancelled();
        }
        if (answer != "OK") {
            return s.commFailure();
        }
    }
    s.summary().erased = true;
    s.status(Texto(1645));
    s.panel(Texto(1645));
    return true;
}

bool eraseNative(Session& s, int group) {
    const QString& ref = s.instrument().ref;
    const QByteArray command = (group == 4 || isNativeBinaryModel(ref)) ? "AF" : "PLR";
    // QV7300R takes its erase without retries on the first and third sending.
    const int retry = group == 4 ? 0 : -1;
    s.status(Texto(1630));
    s.panel(Texto(1630));
    int answered = 0;
    const QByteArray first = ComandoNativo(command, 3, true, retry);
    answered += first != kFalha ? 1 : 0;
    Espera(s.timing().eraseFirstPauseMs);
    const QByteArray second = ComandoNativo(command, 3, false, -1);
    answered += second != kFalha ? 1 : 0;
    Espera(s.timing().eraseSecondPauseMs);
    const QByteArray third = ComandoNativo(command, 3, true, retry);
    answered += third != kFalha ? 1 : 0;
    if (s.cancelRequested()) {
        return s.cancelled();
    }
    if (answered == 0) {
        return s.commFailure();
    }
    s.summary().erased = true;
    s.status(Texto(1645));
    s.panel(Texto(1645));
    return true;
}

} // namespace

QString instrumentDbPath(const QString& dataPath, const QString& ref, const QString& serie) {
    return findFileNoCase(dataPath, instrumentDbFileName(ref, serie));
}

bool loadInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                    InstrumentEntry* entry, QString* message) {
    auto fail = [&](const QString& text) {
        if (message != nullptr) {
            *message = text;
        }
        return false;
    };
    const auto equip =
        mainDb.openReadOnly(QStringLiteral("SELECT * FROM Equip WHERE Ref=? AND Serie=?"),
                            {ref.trimmed(), serie.trimmed()});
    if (!equip || !equip->moveFirst()) {
        return fail(engineMessage());
    }
    if (equip->isEOF()) {
        return fail(QStringLiteral("%1 %2: not registered").arg(ref.trimmed(), serie.trimmed()));
    }
    InstrumentEntry e;
    e.ref = equip->value(QStringLiteral("Ref")).toString();
    e.serie = equip->value(QStringLiteral("Serie")).toString();
    e.protocol =
        equip->value(QStringLiteral("Protocolo")).toString().trimmed().toUpper() == u"S" ? 1 : 2;
    e.address = equip->value(QStringLiteral("ender")).toInt();
    e.medium = equip->value(QStringLiteral("Meio")).toString().trimmed().toUpper();
    e.ip = equip->value(QStringLiteral("IP")).toString().trimmed();
    e.port = equip->value(QStringLiteral("Porta")).toInt();
    e.phone = equip->value(QStringLiteral("Fone")).toString().trimmed();
    e.speedCode = equip->value(QStringLiteral("Taxa")).toInt();
    e.location = equip->value(QStringLiteral("Localizacao")).toString();

    // The catalogue holds one row per reference and protocol.
    std::unique_ptr<db::Recordset> model;
    switch (dbfiles::openModelRow(mainDb, e.ref.trimmed(), e.protocol, model)) {
    case dbfiles::ModelRowResult::EngineFailure:
        return fail(engineMessage());
    case dbfiles::ModelRowResult::NotInCatalogue:
        return fail(Texto(9996) + e.ref.trimmed());
    case dbfiles::ModelRowResult::Found:
        break;
    }
    if (e.speedCode == 0) {
        e.speedCode = model->value(QStringLiteral("Veloc")).toInt();
    }
    e.portable = dbfiles::fieldTrue(model->value(QStringLiteral("Portatil")));
    e.hasClock = dbfiles::fieldTrue(model->value(QStringLiteral("Relogio")));
    e.storesRecords = dbfiles::fieldTrue(model->value(QStringLiteral("ColetaReg")));
    ModbusModel& m = e.modbusModel;
    m.grandEI = model->value(QStringLiteral("Grand_EI")).toInt();
    m.grandQR = model->value(QStringLiteral("Grand_QR")).toInt();
    m.ocorreEI = model->value(QStringLiteral("Ocorre_EI")).toInt();
    m.ocorreQR = model->value(QStringLiteral("Ocorre_QR")).toInt();
    m.chEI = model->value(QStringLiteral("CH_EI")).toInt();
    m.chQR = model->value(QStringLiteral("CH_QR")).toInt();
    m.chTR = model->value(QStringLiteral("CH_T_R")).toInt();
    m.eveStart = model->value(QStringLiteral("EveSTART")).toString().trimmed();
    m.eveEnd = model->value(QStringLiteral("EveEND")).toString().trimmed();
    m.portable = e.portable;
    *entry = e;
    return true;
}

bool loadProbeTable(db::Database& probeDb, const QString& ref, const QString& firmware,
                    QList<ProbeEntry>* table) {
    table->clear();
    // The newest probe list the firmware knows.
    const auto rs = probeDb.openReadOnly(
        QStringLiteral("SELECT Versao, Ponteira, Corrente, multi FROM Ponteiras WHERE Ref=? AND "
                       "Versao<=? ORDER BY Versao DESC, Ponteira, Corrente"),
        {ref.trimmed(), firmware});
    if (!rs || !rs->moveFirst()) {
        return false;
    }
    QString version;
    while (!rs->isEOF()) {
        const QString v = rs->value(0).toString();
        if (version.isNull()) {
            version = v;
        }
        if (v != version) {
            break;
        }
        ProbeEntry p;
        p.caption = rs->value(1).toString().trimmed().leftJustified(9) +
                    QString::number(rs->value(2).toLongLong()).rightJustified(5) + u'A';
        p.multi = rs->value(3).toDouble();
        *table << p;
        if (!rs->moveNext()) {
            return false;
        }
    }
    return true;
}

CollectionSummary Coleta_ModBus(const CollectionRequest& request, CollectionHost& host) {
    Session s(request, host);
    if (!s.prepare(request.instrument.hasClock)) {
        return s.finish();
    }
    const InstrumentEntry& in = request.instrument;
    ModbusCollectionSetup setup;
    setup.ref = in.ref;
    setup.firmware = request.firmware;
    setup.address = in.address;
    setup.medium = in.medium.isEmpty() ? QStringLiteral("S") : in.medium;
    setup.model = in.modbusModel;
    setup.model.portable = in.portable;
    // Only the portable analyzers record runs: the others read every area.
    setup.choice = in.portable ? AreaChoice::All : request.choice;
    for (const ProbeEntry& p : request.probeTable) {
        setup.probeTable << p.multi;
    }
    setup.testMode = request.testMode;
    if (request.testMode && !request.dataPath.isEmpty()) {
        setup.harmonicLogFile = findFileNoCase(request.dataPath, QStringLiteral("cht.txt"));
    }
    ModbusCollector collector(setup, s.db(), host.panels());
    collector.setStatusLine([&host](const QString& t) { host.statusLine(t); });
    collector.setProgress([&host](int done, int total) { host.progress(done, total); });
    collector.setCancelCheck([&host] { return host.cancelRequested(); });
    collector.setCommitIntervalMs(request.commitIntervalMs);
    const ModbusCollectionResult r = collector.run();

    CollectionSummary& sum = s.summary();
    sum.recordsRead = r.recordsRead();
    sum.stored = r.counts().stored;
    sum.skipped = r.counts().skipped;
    if (!s.readingEnded(r.cancelled, r.storeError, r.commError, r.failureShown)) {
        return s.finish();
    }
    bool mayErase = false;
    if (in.portable) {
        mayErase = s.specify(true, r.locations);
    } else if (!s.releaseFixed(r.ligacao)) {
        return s.finish();
    }
    if (sum.storeError) {
        return s.finish();
    }
    sum.ok = true;
    if (mayErase && r.eraseForbidden != 1 && s.confirmErase() && !eraseModbus(s, r)) {
        sum.ok = false;
        return s.finish();
    }
    if (r.invalidDates) {
        s.invalidDates();
    }
    s.status(Texto(1615));
    return s.finish();
}

CollectionSummary Coleta_Tenorix(const CollectionRequest& request, CollectionHost& host) {
    const InstrumentEntry& in = request.instrument;
    const int group = nativeGroup(in.ref);
    if (group == 0) {
        // Nothing this routine knows how to read.
        host.statusLine(Texto(1710));
        CollectionSummary sum;
        sum.ok = true;
        return sum;
    }
    Session s(request, host);
    if (!s.prepare(in.hasClock)) {
        return s.finish();
    }
    NativeCollector collector(in.ref, request.firmware, s.db());
    collector.setTiming(request.timing.native);
    collector.setCancelCheck([&host] { return host.cancelRequested(); });
    collector.setStatusLine([&host](const QString& t) { host.statusLine(t); });
    collector.setProgress([&host](int done, int total) { host.progress(done, total); });
    collector.setPanels(host.panels());
    const NativeCollectionResult r = collector.run();

    CollectionSummary& sum = s.summary();
    sum.recordsRead = r.recordsRead;
    sum.stored = r.counts.stored;
    sum.skipped = r.counts.skipped;
    if (!s.readingEnded(r.cancelled, r.storeError, r.commError)) {
        return s.finish();
    }
    bool mayErase = true;
    if (in.portable) {
        mayErase = s.specify(false, {});
    } else if (!s.releaseFixed(QStringLiteral(" "))) {
        return s.finish();
    }
    if (sum.storeError) {
        return s.finish();
    }
    sum.ok = true;
    if (mayErase && r.reachedEnd && in.hasClock && s.confirmErase() && !eraseNative(s, group)) {
        sum.ok = false;
        return s.finish();
    }
    if (r.invalidDates) {
        s.invalidDates();
    }
    s.status(Texto(1615));
    return s.finish();
}

CollectionSummary collectInstrument(const CollectionRequest& request, CollectionHost& host) {
    return request.instrument.protocol == 1 ? Coleta_Tenorix(request, host)
                                            : Coleta_ModBus(request, host);
}

} // namespace qv::collection
