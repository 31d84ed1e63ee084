/*
 * Writes collected records and the area reading positions to the database, and moves stored rows
 * between client codes as runs of a portable analyzer are marked, assigned, discarded or unmarked.
 * Each writing method opens a transaction and guards it with TransactionGuard, so a failing step
 * returns false and leaves nothing half written. `Reg~Pos` holds a single row of positions:
 * loadPositions creates it when absent, positionFields builds its column values and store updates
 * it with the records. The run methods rely on how client codes compare as strings against the
 * unassigned code: valid clients sort strictly between "000" and it, while rows sorting after it
 * are put back under it.
 */
#include "collection/RecordStore.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#include <QHash>

namespace qv::collection {

namespace {

// Records of this code carry the text of a measurement location.
constexpr char kLocationRecordCode[] = "54";

// The fallback after the switch covers enum values outside the three cases.
const char* prefixOf(ModbusArea area) {
    switch (area) {
    case ModbusArea::Grand:
        return "Grand";
    case ModbusArea::Ocorre:
        return "Ocorre";
    case ModbusArea::CH:
        return "CH";
    }
    return "Grand";
}

// A null value or one that does not convert to an integer gives the fallback.
int numberOr(const QVariant& v, int fallback) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return (v.isNull() || !ok) ? fallback : n;
}

// A null value or one that gives no valid date gives the fallback.
QDateTime dateOr(const QVariant& v, const QDateTime& fallback) {
    const QDateTime d = v.toDateTime();
    return (v.isNull() || !d.isValid()) ? fallback : d;
}

// Rolls back an open transaction unless it was committed.
class TransactionGuard {
public:
    explicit TransactionGuard(db::Database& db) : m_db(db) {}
    ~TransactionGuard() {
        // A committed transaction is no longer open, so only a failed or abandoned one is rolled
        // back here.
        if (m_db.inTransaction()) {
            // Keep the error that made the caller give up.
            const db::EngineError e = db::lastError();
            // The error is read before the rollback and set again after it, so the rollback's own
            // result does not replace the reason the caller stopped.
            m_db.rollback();
            db::setError(e.number, e.description, e.source);
        }
    }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    db::Database& m_db;
};

// The texts of the `Coletas` rows kept under `client`, by their `Data`.
bool keptLocations(db::Database& db, const QString& client, QHash<QDateTime, QString>& out) {
    // When a date repeats, the later row's text replaces the earlier one in `out`.
    const auto rs = db.openReadOnly(
        QStringLiteral("SELECT Data, Local FROM Coletas WHERE Cliente=? ORDER BY Data"), {client});
    if (!rs || !rs->moveFirst()) {
        return false;
    }
    while (!rs->isEOF()) {
        out.insert(rs->value(0).toDateTime(), rs->value(1).toString().trimmed());
        if (!rs->moveNext()) {
            return false;
        }
    }
    return true;
}

} // namespace

StoredPosition& RegPos::area(ModbusArea a) {
    // Any area other than Grand and Ocorre gives the CH state.
    return a == ModbusArea::Grand ? grand : a == ModbusArea::Ocorre ? ocorre : ch;
}

const StoredPosition& RegPos::area(ModbusArea a) const {
    return a == ModbusArea::Grand ? grand : a == ModbusArea::Ocorre ? ocorre : ch;
}

QDateTime& RegPos::newestStored(ModbusArea a) {
    return a == ModbusArea::Grand ? grandMDt : a == ModbusArea::Ocorre ? ocorreMDt : chMDt;
}

RecordStore::RecordStore(db::Database& db) : m_db(db) {}

bool RecordStore::loadPositions(RegPos& positions) {
    const QVariant count = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM [Reg~Pos]"));
    if (!count.isValid()) {
        return false;
    }
    // The table starts with one row whose positions are all -1, so the update in store always has
    // a row to change.
    if (count.toInt() == 0 &&
        !m_db.execute(QStringLiteral("INSERT INTO [Reg~Pos] (Grand_L, Ocorre_L, CH_L, Grand_P, "
                                     "Ocorre_P, CH_P) VALUES (-1, -1, -1, -1, -1, -1)"))) {
        return false;
    }
    const auto rs = m_db.openReadOnly(QStringLiteral("SELECT * FROM [Reg~Pos]"));
    if (!rs || !rs->moveFirst() || rs->isEOF()) {
        return false;
    }
    const QDateTime never = neverCollected();
    // Positions missing from the row become -1 and missing dates the never-collected date.
    for (const ModbusArea a : {ModbusArea::Grand, ModbusArea::Ocorre, ModbusArea::CH}) {
        const QString p = QString::fromLatin1(prefixOf(a));
        StoredPosition& s = positions.area(a);
        s.lastRead.position = numberOr(rs->value(p + QStringLiteral("_L")), -1);
        s.newest.position = numberOr(rs->value(p + QStringLiteral("_P")), -1);
        s.lastReadDate = dateOr(rs->value(p + QStringLiteral("_Dt")), never);
        s.newestDate = dateOr(rs->value(p + QStringLiteral("_Dtp")), never);
        if (a == ModbusArea::Grand) {
            // Only Grand keeps banks; a missing or negative bank becomes 0. The other areas keep
            // whatever bank `positions` already held.
            s.lastRead.bank = std::max(numberOr(rs->value(QStringLiteral("BGrand_L")), 0), 0);
            s.newest.bank = std::max(numberOr(rs->value(QStringLiteral("BGrand_P")), 0), 0);
        }
        // Unlike the other dates, a missing newest-stored date stays invalid rather than becoming
        // the never-collected date.
        positions.newestStored(a) = dateOr(rs->value(p + QStringLiteral("_mDt")), {});
    }
    return true;
}

namespace {
FieldValues rowValues(db::Recordset& rs) {
    FieldValues out;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        // Every column goes in, in the table's order, under its own name, so the fields can be
        // looked up by name later.
        out << std::pair{rs.field(i).name, rs.value(i)};
    }
    return out;
}
} // namespace

// Gives up to `count` `Medidas` rows newest first, each with its `CH` row at the same date as
// harmonics; this is the shape planTextDump takes as its stored records.
bool RecordStore::newestRecords(int count, QList<CollectedRecord>& rows) {
    rows.clear();
    const auto rs = m_db.openReadOnly(
        QStringLiteral("SELECT * FROM Medidas WHERE Data IS NOT NULL ORDER BY Data DESC LIMIT ?"),
        {count});
    if (!rs || !rs->moveFirst()) {
        return false;
    }
    while (!rs->isEOF()) {
        CollectedRecord r;
        r.data = rs->value(QStringLiteral("Data")).toDateTime();
        r.codigo = rs->value(QStringLiteral("Codigo")).toString();
        r.values = rowValues(*rs);
        rows << r;
        if (!rs->moveNext()) {
            return false;
        }
    }
    for (CollectedRecord& r : rows) {
        const auto ch =
            m_db.openReadOnly(QStringLiteral("SELECT * FROM CH WHERE Data=?"), {r.data});
        if (!ch || !ch->moveFirst()) {
            return false;
        }
        // A date without a `CH` row leaves the harmonics empty, which is not a failure.
        if (!ch->isEOF()) {
            r.harmonics = rowValues(*ch);
        }
    }
    return true;
}

FieldValues RecordStore::positionFields(ModbusArea area, const StoredPosition& position,
                                        const QDateTime& newestStored) {
    const QString p = QString::fromLatin1(prefixOf(area));
    FieldValues f{{p + QStringLiteral("_L"), position.lastRead.position},
                  {p + QStringLiteral("_Dt"), position.lastReadDate},
                  {p + QStringLiteral("_P"), position.newest.position},
                  {p + QStringLiteral("_Dtp"), position.newestDate}};
    if (area == ModbusArea::Grand) {
        f << std::pair{QStringLiteral("BGrand_L"), QVariant(position.lastRead.bank)}
          << std::pair{QStringLiteral("BGrand_P"), QVariant(position.newest.bank)};
    }
    // An invalid date adds no `_mDt` column, so the update leaves the stored value as it was.
    if (newestStored.isValid()) {
        f << std::pair{p + QStringLiteral("_mDt"), QVariant(newestStored)};
    }
    return f;
}

bool RecordStore::store(const QList<CollectedRecord>& records, const FieldValues& positionFields,
                        const QString& client, StoreCounts* counts) {
    // Counts go to the caller only after the commit, so a failed call leaves `counts` untouched.
    StoreCounts local;
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    for (const CollectedRecord& record : records) {
        if (!storeOne(record, client, local)) {
            return false;
        }
    }
    // Positions are written in the same transaction as the records, so a rollback never leaves
    // them ahead of records that were not stored.
    if (!positionFields.isEmpty()) {
        QStringList sets;
        QVariantList params;
        for (const auto& [field, value] : positionFields) {
            sets << field + QStringLiteral("=?");
            params << value;
        }
        if (!m_db.execute(QStringLiteral("UPDATE [Reg~Pos] SET ") + sets.join(u','), params)) {
            return false;
        }
    }
    if (!m_db.commitTrans()) {
        return false;
    }
    if (counts != nullptr) {
        *counts += local;
    }
    return true;
}

bool RecordStore::storeOne(const CollectedRecord& r, const QString& client, StoreCounts& counts) {
    // Blank and undated records are passed over and counted neither as stored nor as skipped.
    if (r.isBlank() || !r.data.isValid()) {
        return true;
    }
    if (r.kind == CollectedRecord::Kind::Harmonic) {
        if (r.harmonics.isEmpty()) {
            return true;
        }
        const auto rs =
            m_db.openReadOnly(QStringLiteral("SELECT * FROM CH WHERE Data=?"), {r.data});
        if (!rs) {
            return false;
        }
        if (!rs->moveFirst()) {
            return false;
        }
        // No `CH` row at this date: a new one is inserted without a `Codigo` column.
        if (rs->isEOF()) {
            ++counts.stored;
            return insert(QStringLiteral("CH"), client, r, r.harmonics, false);
        }
        QStringList sets;
        QVariantList params;
        bool same = true;
        for (const auto& [field, value] : r.harmonics) {
            const QVariant old = rs->value(field);
            // Fields match only when the stored value is not null and equal as a float; one
            // difference makes the whole row be rewritten with every field of the record.
            same = same && !old.isNull() && old.toFloat() == value.toFloat();
            sets << field + QStringLiteral("=?");
            params << value;
        }
        if (same) {
            ++counts.skipped;
            return true;
        }
        params << r.data;
        ++counts.stored;
        return m_db.execute(QStringLiteral("UPDATE CH SET ") + sets.join(u',') +
                                QStringLiteral(" WHERE Data=?"),
                            params);
    }

    const QString table = r.kind == CollectedRecord::Kind::Consumption
                              ? QStringLiteral("med_consumos")
                              : QStringLiteral("Medidas");
    const QVariant present =
        m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Data=? AND Codigo=?").arg(table),
                    {r.data, r.codigo});
    if (!present.isValid()) {
        return false;
    }
    // A row with the same date and code counts as skipped, but the location text and harmonics
    // below are still handled, so collecting again can fill in what an earlier run missed.
    if (present.toInt() > 0) {
        ++counts.skipped;
    } else {
        ++counts.stored;
        if (!insert(table, client, r, r.values, true)) {
            return false;
        }
    }
    if (r.codigo == QLatin1String(kLocationRecordCode) && !keepLocationText(r)) {
        return false;
    }
    if (!r.harmonics.isEmpty()) {
        const QVariant chPresent =
            m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM CH WHERE Data=?"), {r.data});
        if (!chPresent.isValid()) {
            return false;
        }
        // On this path an existing `CH` row at the date is kept as it is; only the Harmonic kind
        // updates one.
        if (chPresent.toInt() == 0 &&
            !insert(QStringLiteral("CH"), client, r, r.harmonics, false)) {
            return false;
        }
    }
    return true;
}

bool RecordStore::keepLocationText(const CollectedRecord& r) {
    // A record with no location text adds nothing to `Coletas`.
    if (r.location.isEmpty()) {
        return true;
    }
    const QString code = QString::fromLatin1(kLocationClient);
    const QVariant present = m_db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM Coletas WHERE Cliente=? AND Data=?"), {code, r.data});
    if (!present.isValid()) {
        return false;
    }
    // One location row per date: an existing row is kept, otherwise one is added with the date as
    // both start and end and a blank `Ligacao`.
    return present.toInt() > 0 ||
           m_db.execute(QStringLiteral("INSERT INTO Coletas (Cliente, Local, Data, Data2, Ligacao) "
                                       "VALUES (?, ?, ?, ?, ' ')"),
                        {code, r.location, r.data, r.data});
}

bool RecordStore::insert(const QString& table, const QString& client, const CollectedRecord& r,
                         const FieldValues& values, bool withCode) {
    QStringList fields{QStringLiteral("Cliente"), QStringLiteral("Data")};
    QVariantList params{client, r.data};
    if (withCode) {
        fields << QStringLiteral("Codigo");
        params << r.codigo;
    }
    for (const auto& [field, value] : values) {
        fields << field;
        params << value;
    }
    // One mark per column: five columns give "?,?,?,?,?". Table and column names go into the SQL
    // text, the values are bound.
    const QString marks = QStringLiteral("?,").repeated(fields.size()).chopped(1);
    return m_db.execute(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, fields.join(u','), marks),
        params);
}

bool RecordStore::assignToFixedInstrument() {
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    // Every row whose code sorts at or after the unassigned code loses its client, all three
    // tables in one transaction.
    for (const char* table : {"Medidas", "CH", "med_consumos"}) {
        if (!m_db.execute(QStringLiteral("UPDATE %1 SET Cliente='' WHERE Cliente>=?")
                              .arg(QLatin1String(table)),
                          {QString::fromLatin1(kUnassigned)})) {
            return false;
        }
    }
    // Location texts serve only the runs of portable analyzers.
    if (!m_db.execute(QStringLiteral("DELETE FROM Coletas WHERE Cliente>=?"),
                      {QString::fromLatin1(kUnassigned)})) {
        return false;
    }
    return m_db.commitTrans();
}

bool RecordStore::unassignedRows(QList<RunRow>& rows) {
    rows.clear();
    const auto rs = m_db.openReadOnly(
        QStringLiteral("SELECT Data, Codigo, Ligacao FROM Medidas WHERE Cliente=? AND Data IS NOT "
                       "NULL ORDER BY Data, Codigo"),
        {QString::fromLatin1(kUnassigned)});
    if (!rs || !rs->moveFirst()) {
        return false;
    }
    while (!rs->isEOF()) {
        // The third member is left empty and filled below only for location records.
        rows << RunRow{
            rs->value(0).toDateTime(), rs->value(1).toString(), {}, rs->value(2).toString()};
        if (!rs->moveNext()) {
            return false;
        }
    }
    QHash<QDateTime, QString> texts;
    if (!keptLocations(m_db, QString::fromLatin1(kLocationClient), texts)) {
        return false;
    }
    for (RunRow& row : rows) {
        if (row.codigo == QLatin1String(kLocationRecordCode)) {
            // Location text is matched on the exact date; a date without a kept text gives an
            // empty string.
            row.location = texts.value(row.data);
        }
    }
    return true;
}

bool RecordStore::keepLocations(const QList<Run>& runs) {
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    // The kept locations are replaced as a whole: the old rows under the unassigned code go before
    // the runs' rows are added.
    if (!m_db.execute(QStringLiteral("DELETE FROM Coletas WHERE Cliente=?"),
                      {QString::fromLatin1(kUnassigned)}) ||
        !insertKeptLocations(runs)) {
        return false;
    }
    return m_db.commitTrans();
}

bool RecordStore::insertKeptLocations(const QList<Run>& runs) {
    for (const Run& run : runs) {
        // Runs with no location text keep no row; a blank `Ligacao` is stored as a single space.
        if (run.location.trimmed().isEmpty()) {
            continue;
        }
        if (!m_db.execute(QStringLiteral("INSERT INTO Coletas (Cliente, Local, Data, Data2, "
                                         "Ligacao) VALUES (?, ?, ?, ?, ?)"),
                          {QString::fromLatin1(kUnassigned), run.location, run.start, run.end,
                           run.ligacao.isEmpty() ? QStringLiteral(" ") : run.ligacao})) {
            return false;
        }
    }
    return true;
}

bool RecordStore::recallLocations(QList<Run>& runs) {
    QHash<QDateTime, QString> kept;
    if (!keptLocations(m_db, QString::fromLatin1(kUnassigned), kept)) {
        return false;
    }
    for (Run& run : runs) {
        // Matched on the run's start date, the `Data` insertRuns... kept location rows store; a
        // run with no kept text keeps its own location.
        const QString location = kept.value(run.start);
        if (!location.isEmpty()) {
            run.location = location;
        }
    }
    return true;
}

bool RecordStore::markRuns(const QList<RunRow>& rows, const RunSplit& split) {
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    const QString unassigned = QString::fromLatin1(kUnassigned);
    // Rows and codes pair up by index; extra entries on either side are ignored. Only rows still
    // under the unassigned code are changed.
    for (qsizetype i = 0; i < rows.size() && i < split.rowCodes.size(); ++i) {
        if (!m_db.execute(QStringLiteral("UPDATE Medidas SET Cliente=? WHERE Cliente=? AND "
                                         "Data=? AND Codigo=?"),
                          {split.rowCodes[i], unassigned, rows[i].data, rows[i].codigo})) {
            return false;
        }
    }
    for (const Run& run : split.runs) {
        // `CH` rows carry no codes of their own and are marked by the run's date range, both ends
        // included.
        if (!m_db.execute(QStringLiteral("UPDATE CH SET Cliente=? WHERE Cliente=? AND Data "
                                         "BETWEEN ? AND ?"),
                          {run.code, unassigned, run.start, run.end})) {
            return false;
        }
    }
    return m_db.commitTrans();
}

bool RecordStore::assignRuns(const QList<Assignment>& assignments) {
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    const QString unassigned = QString::fromLatin1(kUnassigned);
    for (const Assignment& a : assignments) {
        // Only clients sorting strictly between "000" and the unassigned code are assigned, so the
        // final reset further down never touches an assigned row.
        if (a.client <= QStringLiteral("000") || a.client >= unassigned) {
            continue;
        }
        for (const char* table : {"Medidas", "CH"}) {
            if (!m_db.execute(QStringLiteral("UPDATE %1 SET Cliente=? WHERE Cliente=? AND Data "
                                             "BETWEEN ? AND ?")
                                  .arg(QLatin1String(table)),
                              {a.client, a.run.code, a.run.start, a.run.end})) {
                return false;
            }
        }
        // Each assigned run gets a `Coletas` row with its dates, location and connection.
        if (!m_db.execute(QStringLiteral("INSERT INTO Coletas (Cliente, Local, Data, Data2, "
                                         "Ligacao) VALUES (?, ?, ?, ?, ?)"),
                          {a.client, a.run.location, a.run.start, a.run.end,
                           a.run.ligacao.isEmpty() ? QStringLiteral(" ") : a.run.ligacao})) {
            return false;
        }
    }
    // Only what the user discarded goes, with the location rows (their text
    // now lives in `Coletas`); a run given no client and rows outside every
    // run go back to the unassigned code for a later specification, because
    // the instrument will not send them again.
    for (const Assignment& a : assignments) {
        if (a.client != QLatin1String(kDiscarded)) {
            continue;
        }
        for (const char* table : {"Medidas", "CH"}) {
            if (!m_db.execute(QStringLiteral("DELETE FROM %1 WHERE Cliente=? AND Data BETWEEN ? "
                                             "AND ?")
                                  .arg(QLatin1String(table)),
                              {a.run.code, a.run.start, a.run.end})) {
                return false;
            }
        }
    }
    // The location rows are deleted only after every assignment has copied its location into
    // `Coletas`.
    if (!m_db.execute(QStringLiteral("DELETE FROM Medidas WHERE Cliente=?"),
                      {QString::fromLatin1(kLocationClient)}) ||
        !m_db.execute(QStringLiteral("DELETE FROM Coletas WHERE Cliente=? OR Cliente=?"),
                      {QString::fromLatin1(kLocationClient), unassigned})) {
        return false;
    }
    QList<Run> leftOver;
    for (const Assignment& a : assignments) {
        if (a.client != QLatin1String(kDiscarded) &&
            (a.client <= QStringLiteral("000") || a.client >= unassigned)) {
            leftOver << a.run;
        }
    }
    // The leftover runs' locations are kept again under the unassigned code after the delete
    // above, which would otherwise remove them.
    if (!insertKeptLocations(leftOver)) {
        return false;
    }
    // Runs the discard loop already deleted are gone before this reset, so only rows still under
    // codes sorting after the unassigned code return to it.
    for (const char* table : {"Medidas", "CH"}) {
        if (!m_db.execute(
                QStringLiteral("UPDATE %1 SET Cliente=? WHERE Cliente>?").arg(QLatin1String(table)),
                {unassigned, unassigned})) {
            return false;
        }
    }
    return m_db.commitTrans();
}

// Puts every `Medidas` and `CH` row whose code sorts after the unassigned code back under it;
// `Coletas` is left as it is.
bool RecordStore::unmarkRuns() {
    if (!m_db.beginTrans()) {
        return false;
    }
    TransactionGuard guard(m_db);
    for (const char* table : {"Medidas", "CH"}) {
        if (!m_db.execute(
                QStringLiteral("UPDATE %1 SET Cliente=? WHERE Cliente>?").arg(QLatin1String(table)),
                {QString::fromLatin1(kUnassigned), QString::fromLatin1(kUnassigned)})) {
            return false;
        }
    }
    return m_db.commitTrans();
}

} // namespace qv::collection
