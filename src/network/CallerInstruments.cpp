/*
 * Finds the instruments to collect for a call that arrived on a registry port. It reads that
 * port's Equip rows and keeps them by their Meio value. It then loads each kept row with
 * loadInstrument and returns those that store records.
 */
#include "network/CallerInstruments.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "network/ListenerPorts.h"

namespace qv::network {

bool instrumentsForCall(db::Database& mainDb, int registryPort,
                        QList<collection::InstrumentEntry>* instruments, QString* error,
                        QStringList* skipped) {
    instruments->clear();
    const std::optional<int> index = socketIndex(registryPort);
    if (!index) {
        // A port with no socket index gives an empty list and counts as success.
        return true;
    }
    const bool modem = isModemSocket(*index);
    const auto rs =
        mainDb.openReadOnly(QStringLiteral("SELECT Ref, Serie, Meio FROM Equip WHERE Porta = ? "
                                           "ORDER BY Ref COLLATE NOCASE, Serie COLLATE NOCASE"),
                            {registryPort});
    if (!rs || !rs->moveFirst()) {
        *error = db::lastError().description;
        return false;
    }
    QList<QPair<QString, QString>> keys;
    while (!rs->isEOF()) {
        const QString medium = rs->value(2).toString().trimmed().toUpper();
        // Meio is trimmed and upper-cased first; a modem socket keeps only "G" rows, and other
        // sockets keep "G" and "M".
        if (medium == u"G" || (!modem && medium == u"M")) {
            keys << qMakePair(rs->value(0).toString(), rs->value(1).toString());
        }
        if (!rs->moveNext()) {
            *error = db::lastError().description;
            return false;
        }
    }
    // All keys are gathered before any load, so the recordset is read to the end before
    // loadInstrument uses mainDb again.
    for (const auto& [ref, serie] : keys) {
        collection::InstrumentEntry entry;
        QString why;
        if (!collection::loadInstrument(mainDb, ref, serie, &entry, &why)) {
            // A failed load does not fail the whole call. It is reported as "ref serie: reason"
            // with both keys trimmed, and the next instrument is tried.
            if (skipped != nullptr) {
                skipped->append(ref.trimmed() + u' ' + serie.trimmed() + QStringLiteral(": ") +
                                why);
            }
            continue;
        }
        // Loaded instruments that do not store records are dropped without a report.
        if (entry.storesRecords) {
            instruments->append(entry);
        }
    }
    return true;
}

} // namespace qv::network
