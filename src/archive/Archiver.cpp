/*
 * Builds an archive package (backup, transport or dead archive) from the data folder and, for a
 * dead archive, deletes the packaged records afterwards. run opens the main database and each
 * chosen instrument's file. For a backup it hands the live files straight to PackageWriter; for
 * the other kinds it first copies the selected rows into extract files in a work folder, through
 * an extract attached as the "arc" schema. The written package is read back with PackageReader
 * before anything else happens. Only then may a dead archive delete records, one instrument per
 * transaction, and only when the packaged, copied and deleted counts agree. Progress and
 * cancellation all pass through one callback, and the results are left in the member counts, index
 * path and volume count.
 */
#include "Archiver.h"

#include "ArchiveTables.h"
#include "PackageReader.h"
#include "PackageWriter.h"
#include "WorkFolder.h"
#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace qv::archive {

namespace {

// This is the alias each extract is attached under, beside the live file's own "main" schema.
const QString kArc = QStringLiteral("arc");

// Holds one chosen instrument for the length of a run: its live file and open connection, its
// extract, and the rows copied for each instrument table.
struct Held {
    Archiver::Instrument instrument;
    QString liveName;
    QString livePath;
    QString auxPath; // the extract (transport, dead archive)
    std::unique_ptr<db::Database> db;
    // Row counts, in the order of instrumentTables().
    std::array<qint64, 3> counts{};
};

// Reads the engine's last error, so it belongs right after the call that failed.
QString engineFailure(const QString& what) {
    return what + QStringLiteral(": ") + db::lastError().description;
}

// Produces the yyyy-MM-dd day text followed by 23:59:59 when endOfDay is set, or 00:00:00
// otherwise.
QString iso(const QDate& d, bool endOfDay) {
    return d.toString(QStringLiteral("yyyy-MM-dd")) +
           (endOfDay ? QStringLiteral(" 23:59:59") : QStringLiteral(" 00:00:00"));
}

QString isoTime(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The condition choosing a table's records, with its bound values: by
// period, or the records of the chosen collections (each its client and
// period; a collection's own row by its start and end).
QString condition(const Archiver::Request& r, const QString& table, const QDate& from,
                  const QDate& to, QVariantList* params) {
    // Coletas rows carry two dates, Data and Data2, so they get tests of their own.
    const bool coletas = table == u"Coletas";
    params->clear();
    if (!r.collections.isEmpty()) {
        QStringList parts;
        for (const Archiver::Collection& c : r.collections) {
            // For a chosen collection, its own Coletas row is the one starting at or after its
            // start and ending exactly at its end; the other tables take that client's rows
            // between start and end.
            parts << (coletas ? QStringLiteral("(Data >= ? AND Data2 = ? AND Cliente = ?)")
                              : QStringLiteral("(Data BETWEEN ? AND ? AND Cliente = ?)"));
            *params << isoTime(c.start) << isoTime(c.end) << c.client;
        }
        // The collections are joined with OR, so two collections give ((...) OR (...)) with six
        // bound values, and the period is ignored.
        return u'(' + parts.join(QStringLiteral(" OR ")) + u')';
    }
    const QString end = iso(to, true);
    // A dead archive takes everything up to the end day, with no start; a Coletas row qualifies
    // when either of its dates is that old.
    if (r.kind == PackageKind::Dead) {
        *params = coletas ? QVariantList{end, end} : QVariantList{end};
        return coletas ? QStringLiteral("(Data <= ? OR Data2 <= ?)") : QStringLiteral("Data <= ?");
    }
    const QString start = iso(from, false);
    *params = coletas ? QVariantList{start, end, start, end} : QVariantList{start, end};
    return coletas ? QStringLiteral("(Data BETWEEN ? AND ? OR Data2 BETWEEN ? AND ?)")
                   : QStringLiteral("Data BETWEEN ? AND ?");
}

// Copies the rows of `table` chosen by `where` from the connection's own file
// into the attached extract; the number copied in *rows.
bool copyRows(db::Database& live, const QString& table, const QString& where,
              const QVariantList& params, qint64* rows) {
    // Only fields present both in the live table and in the extract are copied, matched by name.
    const QStringList fields = commonFields(live, QStringLiteral("main"), kArc, table);
    if (fields.isEmpty()) {
        // No shared field means the table is absent on one side or the other; this is reported
        // through setError with code 3078 and the table's name.
        return db::setError(3078, table);
    }
    QStringList quoted;
    for (const QString& f : fields) {
        quoted << sqlName(f);
    }
    const QString list = quoted.join(u',');
    // The resulting text is, for example, INSERT INTO arc."CH"("Cliente","Data") SELECT
    // "Cliente","Data" FROM main."CH", followed by the WHERE clause when there is one.
    QString sql = QStringLiteral("INSERT INTO arc.") + sqlName(table) + u'(' + list +
                  QStringLiteral(") SELECT ") + list + QStringLiteral(" FROM main.") +
                  sqlName(table);
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    int n = 0;
    // execute reports the rows affected in n, which here is the number of rows inserted.
    if (!live.execute(sql, params, &n)) {
        return false;
    }
    *rows = n;
    return true;
}

} // namespace

bool Archiver::run(const Request& r, const Progress& progress, QString* error) {
    // Earlier results are cleared first, so a failed run leaves none of a previous run's results
    // behind.
    m_indexPath.clear();
    m_volumes = 0;
    m_counts = {};
    m_deleted = {};
    m_cancelled = false;
    // Once the callback returns false, cancellation sticks: later calls return false without
    // asking it again. With no callback, a run is never cancelled.
    const auto say = [&](const QString& stage, qint64 done, qint64 total) {
        m_cancelled = m_cancelled || (progress && !progress(stage, done, total));
        return !m_cancelled;
    };
    // Stores the reason in *error and returns false, so error must never be null.
    const auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    // Packages are made by copying database files, so an engine backed by a server is refused.
    if (db::Engine::usesServer()) {
        return fail(
            QStringLiteral("packages are made of database files, not of a database server"));
    }
    const QString dataDir = QDir(r.dataDir).absolutePath();
    WorkFolder::removeLeftovers(dataDir);
    const QString mainPath = joinPath(dataDir, QStringLiteral("TENORIX.MDB"));
    const QString mainDef = shareFile(QStringLiteral("schema/TENORIX.DEF"));
    const QString movDef = shareFile(QStringLiteral("schema/MOV.DEF"));
    const QDate today = r.now.date();
    // A backup always ends today. The other kinds end on the requested day, or today when none is
    // given, and start at a fixed early day when no start is given.
    const QDate to = r.kind == PackageKind::Backup ? today : (r.to.isValid() ? r.to : today);
    const QDate from = r.from.isValid() ? r.from : QDate(1900, 1, 1);
    const bool byCollections = !r.collections.isEmpty();
    // Chosen collections belong to a single instrument, so they require exactly one instrument and
    // a kind other than backup.
    if (byCollections && (r.kind == PackageKind::Backup || r.instruments.size() != 1)) {
        return fail(QStringLiteral("collections are chosen for one instrument"));
    }
    // Only a transport uses a start, so only a transport checks the order of the two days.
    if (r.kind == PackageKind::Transport && from > to) {
        return fail(QStringLiteral("the period ends before it starts"));
    }

    std::unique_ptr<db::Database> mainDb = db::Engine::open(mainPath, true);
    if (!mainDb) {
        return fail(engineFailure(mainPath));
    }
    // The instruments, as the registry lists them.
    std::vector<Held> held;
    {
        // Rows are ordered by Ref, then Serie, which fixes the order of held; the deletion loop
        // later pairs held[i] with the i-th package entry.
        auto rs = mainDb->openReadOnly(
            QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"));
        if (!rs) {
            return fail(engineFailure(QStringLiteral("Equip")));
        }
        for (; !rs->isEOF(); rs->moveNext()) {
            Held h;
            h.instrument = {rs->value(0).toString(), rs->value(1).toString()};
            // An empty instrument list takes every registered instrument; otherwise both ref and
            // serie must match, ignoring case.
            bool wanted = r.instruments.isEmpty();
            for (const Instrument& i : r.instruments) {
                wanted = wanted || (i.ref.compare(h.instrument.ref, Qt::CaseInsensitive) == 0 &&
                                    i.serie.compare(h.instrument.serie, Qt::CaseInsensitive) == 0);
            }
            if (wanted) {
                h.liveName = instrumentDbFileName(h.instrument.ref, h.instrument.serie);
                h.livePath = joinPath(dataDir, h.liveName);
                held.push_back(std::move(h));
            }
        }
    }
    // Fails when the number of matches differs from the number requested, for example two asked
    // for and one found.
    if (r.instruments.size() > 0 && held.size() != size_t(r.instruments.size())) {
        return fail(QStringLiteral("instrument not registered"));
    }
    // Only a transport may go without instruments, carrying the registry tables alone.
    if (held.empty() && r.kind != PackageKind::Transport) {
        return fail(QStringLiteral("no instrument to archive"));
    }
    for (Held& h : held) {
        h.db = db::Engine::open(h.livePath, true);
        if (!h.db) {
            return fail(engineFailure(h.livePath));
        }
    }

    WorkFolder work(dataDir, QStringLiteral("archive"));
    if (!work.isValid()) {
        return fail(work.errorString());
    }
    // Chosen collections name the package after the day it is made, with the time.
    const QDate end = byCollections ? today : to;
    const QString name =
        packageName(r.kind, end, r.kind != PackageKind::Backup && !byCollections, r.now.time());
    PackageWriter::Request pr;
    pr.kind = r.kind;
    pr.name = name;
    pr.outputDir = r.outputDir;
    pr.workDir = work.path();
    // Without a positive limit, volumes are sized by kCdromVolume.
    pr.volumeLimit = r.volumeLimit > 0 ? r.volumeLimit : PackageWriter::kCdromVolume;
    pr.firstDate = r.kind == PackageKind::Transport ? from : QDate();
    pr.lastDate = end;
    pr.someCollections = byCollections;
    // For a transport by collections, the first date becomes the earliest collection start: the
    // first collection replaces from, and later ones can only move it earlier.
    for (const Collection& c : r.collections) {
        if (r.kind == PackageKind::Transport &&
            (pr.firstDate == from || c.start.date() < pr.firstDate)) {
            pr.firstDate = c.start.date();
        }
    }

    // A backup packs the live files whole and counts records only to report them; the main tables
    // add into m_counts[3].
    if (r.kind == PackageKind::Backup) {
        for (const ArchiveTable& t : mainTables()) {
            // A negative count from recordCount is taken as zero.
            m_counts[3] += qMax<qint64>(0, mainDb->recordCount(t.name));
        }
        pr.sources.append(
            {0, mainPath, mainArchiveName(r.kind, name), QStringLiteral("TENORIX.MDB"), {}});
        // Source 0 is the main file, and the instruments are numbered from 1.
        int n = 1;
        for (Held& h : held) {
            for (int t = 0; t < 3; ++t) {
                h.counts[t] = qMax<qint64>(0, h.db->recordCount(instrumentTables()[t].name));
                m_counts[t] += h.counts[t];
            }
            pr.sources.append({n++, h.livePath, instrumentArchiveName(r.kind, name, h.liveName),
                               h.liveName, instrumentText(h.instrument.ref, h.instrument.serie)});
        }
    } else {
        if (r.kind == PackageKind::Transport) {
            if (!say(QStringLiteral("Cadastros"), 0, 0)) {
                return fail(QStringLiteral("cancelled"));
            }
            const QString aux = joinPath(work.path(), mainArchiveName(r.kind, name));
            // The extract is a new file built from the main schema definition, then attached to
            // the live connection as arc.
            if (!db::CriaBanco(aux, mainDef)) {
                return fail(QStringLiteral("cannot create ") + aux);
            }
            if (!attach(*mainDb, aux, kArc)) {
                return fail(engineFailure(aux));
            }
            for (const ArchiveTable& t : mainTables()) {
                qint64 rows = 0;
                // The main tables are copied whole, with no condition.
                if (!copyRows(*mainDb, t.name, {}, {}, &rows)) {
                    const QString why = engineFailure(t.name);
                    // The extract is detached before failing, so the live connection is left
                    // without it.
                    detach(*mainDb, kArc);
                    return fail(why);
                }
                m_counts[3] += rows;
            }
            detach(*mainDb, kArc);
            pr.sources.append(
                {0, aux, mainArchiveName(r.kind, name), QStringLiteral("TENORIX.MDB"), {}});
        }
        int n = 1;
        for (Held& h : held) {
            if (!say(QStringLiteral("Equipamento: ") + h.instrument.ref + u' ' + h.instrument.serie,
                     0, 0)) {
                return fail(QStringLiteral("cancelled"));
            }
            h.auxPath = joinPath(work.path(), instrumentArchiveName(r.kind, name, h.liveName));
            QStringList selection;
            for (const ArchiveTable& t : instrumentTables()) {
                selection << t.name;
            }
            // Each instrument extract is created from MOV.DEF, with the three instrument tables
            // named as the selection.
            if (!db::CriaBanco(h.auxPath, movDef, true, selection)) {
                return fail(QStringLiteral("cannot create ") + h.auxPath);
            }
            if (!attach(*h.db, h.auxPath, kArc)) {
                return fail(engineFailure(h.auxPath));
            }
            for (int t = 0; t < 3; ++t) {
                QVariantList params;
                const QString& table = instrumentTables()[t].name;
                const QString where = condition(r, table, from, to, &params);
                // h.counts[t] keeps the number of rows copied; deletion later requires the package
                // to hold exactly this many.
                if (!copyRows(*h.db, table, where, params, &h.counts[t])) {
                    const QString why = engineFailure(table);
                    detach(*h.db, kArc);
                    return fail(why);
                }
                m_counts[t] += h.counts[t];
            }
            detach(*h.db, kArc);
            pr.sources.append({n++, h.auxPath, instrumentArchiveName(r.kind, name, h.liveName),
                               h.liveName, instrumentText(h.instrument.ref, h.instrument.serie)});
        }
        // A dead archive with nothing to remove fails rather than writing an empty package.
        if (r.kind == PackageKind::Dead && m_counts[0] + m_counts[1] + m_counts[2] == 0) {
            return fail(QStringLiteral("no records up to that date"));
        }
    }
    pr.counts = m_counts;

    PackageWriter writer;
    const auto packing = [&](qint64 done, qint64 total) {
        return say(QStringLiteral("Compactando arquivos..."), done, total);
    };
    if (!writer.write(pr, packing, error)) {
        return false;
    }
    m_indexPath = writer.indexPath();
    m_volumes = writer.index().volumes;

    // Read the package back as a restore would before anything is deleted.
    PackageReader reader(dataDir);
    QString why;
    const auto checking = [&](qint64 done, qint64 total) {
        return say(QStringLiteral("Verificando Arquivos..."), done, total);
    };
    // Both opening the index and the full extraction must succeed; the files extracted here are
    // also the ones the deletion below attaches.
    if (!reader.open(m_indexPath, r.kind, &why) || !reader.extract(checking, &why)) {
        if (m_cancelled) {
            // Stopped before it was checked: no package is left that could
            // be taken for a finished one.
            QFile::remove(m_indexPath);
            for (const QString& v : writer.volumePaths()) {
                QFile::remove(v);
            }
            m_indexPath.clear();
            m_volumes = 0;
            return fail(QStringLiteral("cancelled"));
        }
        return fail(QStringLiteral("the package written does not read back: ") + why);
    }
    // Backup and transport stop here. A dead archive also stops here, with every record kept, when
    // the confirmation callback refuses; with no callback it goes on to delete without asking.
    if (r.kind != PackageKind::Dead || (r.confirmDeletion && !r.confirmDeletion(m_counts))) {
        return true;
    }

    // Dead archive: each instrument's records go only when its extract read
    // back from the package holds exactly as many as are about to be deleted.
    for (size_t i = 0; i < held.size(); ++i) {
        Held& h = held[i];
        const PackageEntry& entry = reader.index().entries[int(i)];
        // The extract read back from the package is attached, not the one written, so each count
        // is checked against what the package really holds.
        if (!attach(*h.db, reader.extractedPath(entry), kArc)) {
            return fail(engineFailure(entry.archiveName));
        }
        // All three tables of one instrument are deleted within one transaction.
        bool ok = h.db->beginTrans();
        std::array<qint64, 3> deleted{};
        for (int t = 0; ok && t < 3; ++t) {
            const QString& table = instrumentTables()[t].name;
            if (!say(QStringLiteral("Aguarde, Excluindo Registros (") + table +
                         QStringLiteral(")..."),
                     t, 3)) {
                ok = false;
                why = QStringLiteral("cancelled");
                break;
            }
            const qint64 packaged =
                h.db->scalar(QStringLiteral("SELECT COUNT(*) FROM arc.") + sqlName(table))
                    .toLongLong();
            QVariantList params;
            const QString where = condition(r, table, from, to, &params);
            int n = 0;
            // Three conditions must all hold: the package holds as many rows as were copied, the
            // DELETE runs, and it removes that same number. For example, 120 packaged, 120 copied
            // and 119 deleted rolls back the whole instrument.
            ok = packaged == h.counts[t] &&
                 h.db->execute(QStringLiteral("DELETE FROM main.") + sqlName(table) +
                                   QStringLiteral(" WHERE ") + where,
                               params, &n) &&
                 n == packaged;
            if (!ok) {
                why = table + QStringLiteral(": the records to delete are not the ones packaged");
            }
            // deleted keeps the per-table numbers only until commit; they reach m_deleted only
            // after a successful commit.
            deleted[t] = ok ? n : 0;
        }
        if (ok) {
            ok = h.db->commitTrans();
        }
        if (ok) {
            // Counted once committed: a rolled-back instrument deleted nothing.
            for (int t = 0; t < 3; ++t) {
                m_deleted[t] += deleted[t];
            }
        } else {
            h.db->rollback();
        }
        detach(*h.db, kArc);
        // Instruments finished before a failure stay deleted and committed; the run stops at the
        // first instrument that fails.
        if (!ok) {
            // An empty why means beginTrans or commitTrans failed, so the engine's error is
            // reported instead.
            return fail(why.isEmpty() ? engineFailure(h.livePath) : why);
        }
    }
    return true;
}

} // namespace qv::archive
