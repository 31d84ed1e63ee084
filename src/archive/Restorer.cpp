#include "Restorer.h"

#include "ArchiveTables.h"
#include "Checksum.h"
#include "PackageReader.h"
#include "WorkFolder.h"
#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/LockFile.h"
#include "database/schema/SchemaFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace qv::archive {

namespace {

const QString kArc = QStringLiteral("arc");

QString engineFailure(const QString& what) {
    return what + QStringLiteral(": ") + db::lastError().description;
}

// Flushes a file or folder to the disk, so a rename that follows cannot
// reach the disk before the data it names.
bool syncPath(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool sameContent(const QString& a, const QString& b) {
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) {
        return false;
    }
    Checksum ha;
    Checksum hb;
    return ha.addData(&fa) && hb.addData(&fb) && ha.result() == hb.result();
}

QString match(const QStringList& fields, const QString& a, const QString& b) {
    QStringList parts;
    for (const QString& f : fields) {
        parts << b + u'.' + sqlName(f) + QStringLiteral(" IS ") + a + u'.' + sqlName(f);
    }
    return parts.join(QStringLiteral(" AND "));
}

QString list(const QStringList& fields, const QString& alias = {}) {
    QStringList parts;
    for (const QString& f : fields) {
        parts << (alias.isEmpty() ? QString() : alias + u'.') + sqlName(f);
    }
    return parts.join(u',');
}

// A package may hold a key more than once. Only the last of those rows takes
// part, as if each had been merged in turn: this is the condition on the
// archived row `a` that says so, one index lookup per row it is asked for.
QString lastOfEachKey(const QString& source, const QStringList& keys) {
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM ") + source + QStringLiteral(" b WHERE ") +
           match(keys, QStringLiteral("a"), QStringLiteral("b")) +
           QStringLiteral(" AND b.rowid > a.rowid)");
}

// True when some key is held more than once: one pass along the key index,
// cheaper than a lookup for every row.
bool keyRepeated(db::Database& live, const QString& source, const QStringList& keys) {
    return live.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + source +
                       QStringLiteral(" GROUP BY ") + list(keys) +
                       QStringLiteral(" HAVING COUNT(*) > 1)"))
               .toInt() != 0;
}

// Merges one table of the attached archive into the live one; *written gets
// the records added or overwritten, *added those added.
bool mergeTable(db::Database& live, const ArchiveTable& table, bool restoreCompany, qint64* written,
                qint64* added) {
    const QStringList fields = commonFields(live, QStringLiteral("main"), kArc, table.name);
    if (fields.isEmpty()) {
        return db::setError(3078, table.name);
    }
    const QString target = QStringLiteral("main.") + sqlName(table.name);
    const QString source = QStringLiteral("arc.") + sqlName(table.name);
    int overwritten = 0;
    int inserted = 0;
    if (!live.beginTrans()) {
        return false;
    }
    bool ok = true;
    if (table.keys.isEmpty()) {
        // The company record: added when there is none, overwritten only when
        // the user says so.
        const qint64 have =
            live.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + target).toLongLong();
        if (have == 0) {
            ok = live.execute(QStringLiteral("INSERT INTO ") + target + u'(' + list(fields) +
                                  QStringLiteral(") SELECT ") + list(fields) +
                                  QStringLiteral(" FROM ") + source,
                              {}, &inserted);
        } else if (restoreCompany) {
            ok = live.execute(QStringLiteral("UPDATE ") + target + QStringLiteral(" AS t SET (") +
                                  list(fields) + QStringLiteral(") = (SELECT ") +
                                  list(fields, QStringLiteral("a")) + QStringLiteral(" FROM ") +
                                  source + QStringLiteral(" a ORDER BY a.rowid LIMIT 1)") +
                                  QStringLiteral(" WHERE t.rowid = (SELECT MIN(rowid) FROM ") +
                                  target + QStringLiteral(") AND EXISTS (SELECT 1 FROM ") + source +
                                  QStringLiteral(" a WHERE a.rowid = (SELECT MIN(rowid) FROM ") +
                                  source + QStringLiteral(") AND NOT (") +
                                  match(fields, QStringLiteral("a"), QStringLiteral("t")) +
                                  QStringLiteral("))"),
                              {}, &overwritten);
        }
    } else if (live.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + target + u')')
                   .toInt() == 0) {
        // Nothing to compare with (a transport into a new installation).
        const QString last =
            keyRepeated(live, source, table.keys) ? lastOfEachKey(source, table.keys) : QString();
        ok = live.execute(QStringLiteral("INSERT INTO ") + target + u'(' + list(fields) +
                              QStringLiteral(") SELECT ") + list(fields, QStringLiteral("a")) +
                              QStringLiteral(" FROM ") + source + QStringLiteral(" a") +
                              (last.isEmpty() ? QString() : QStringLiteral(" WHERE ") + last) +
                              QStringLiteral(" ORDER BY a.rowid"),
                          {}, &inserted);
    } else {
        // One pass over the archived rows finds what to write: rows whose key
        // is missing and rows whose key holds other values. Equal rows, the
        // whole table when a package is restored again, cost that pass only
        // (the lookup for a repeated key is made for the rows to write).
        const QString keys = match(table.keys, QStringLiteral("a"), QStringLiteral("t"));
        const QString work = QStringLiteral("temp.qv_merge");
        ok = live.execute(QStringLiteral("DROP TABLE IF EXISTS ") + work) &&
             live.execute(QStringLiteral("CREATE TABLE ") + work +
                          QStringLiteral("(src INTEGER, dst INTEGER)")) &&
             live.execute(QStringLiteral("INSERT INTO ") + work +
                          QStringLiteral(" SELECT a.rowid, t.rowid FROM ") + source +
                          QStringLiteral(" a LEFT JOIN ") + target + QStringLiteral(" t ON ") +
                          keys + QStringLiteral(" WHERE (t.rowid IS NULL OR NOT (") +
                          match(fields, QStringLiteral("a"), QStringLiteral("t")) +
                          QStringLiteral("))")) &&
             // Apart from the scan above: SQLite would run the lookup for
             // every archived row, before the join.
             live.execute(QStringLiteral("DELETE FROM ") + work +
                          QStringLiteral(" WHERE src IN (SELECT m.src FROM ") + work +
                          QStringLiteral(" m JOIN ") + source +
                          QStringLiteral(" a ON a.rowid = m.src WHERE NOT ") +
                          lastOfEachKey(source, table.keys) + u')') &&
             live.execute(QStringLiteral("UPDATE ") + target + QStringLiteral(" AS t SET (") +
                              list(fields) + QStringLiteral(") = (") +
                              list(fields, QStringLiteral("a")) + QStringLiteral(") FROM ") + work +
                              QStringLiteral(" m JOIN ") + source +
                              QStringLiteral(" a ON a.rowid = m.src WHERE t.rowid = m.dst"),
                          {}, &overwritten) &&
             live.execute(
                 QStringLiteral("INSERT INTO ") + target + u'(' + list(fields) +
                     QStringLiteral(") SELECT ") + list(fields, QStringLiteral("a")) +
                     QStringLiteral(" FROM ") + work + QStringLiteral(" m JOIN ") + source +
                     QStringLiteral(" a ON a.rowid = m.src WHERE m.dst IS NULL ORDER BY m.src"),
                 {}, &inserted);
        live.execute(QStringLiteral("DROP TABLE IF EXISTS ") + work);
    }
    if (!ok) {
        const db::EngineError e = db::lastError();
        live.rollback();
        return db::setError(e.number, e.description, e.source);
    }
    if (!live.commitTrans()) {
        return false;
    }
    *written += overwritten + inserted;
    *added += inserted;
    return true;
}

} // namespace

QString Restorer::keepCopyName(const QString& liveName) {
    const int dot = liveName.lastIndexOf(u'.');
    return (dot < 0 ? liveName + u'.' : liveName.left(dot + 1)) + QStringLiteral("Original");
}

Restorer::Outcome Restorer::run(const Request& r, const Progress& progress, QString* error) {
    m_counts = {};
    m_added = false;
    m_changed.clear();
    const auto say = [&](const QString& stage, qint64 done, qint64 total) {
        return !progress || progress(stage, done, total);
    };
    const auto fail = [&](const QString& why) {
        *error = why;
        return Outcome::Failed;
    };
    if (db::Engine::usesServer()) {
        return fail(
            QStringLiteral("packages are restored into database files, not a database server"));
    }
    if (r.replace && r.kind != PackageKind::Backup) {
        return fail(QStringLiteral("only a backup replaces the databases"));
    }
    const QString dataDir = QDir(r.dataDir).absolutePath();
    // Work folders of a run that was killed hold a package's worth of copies.
    WorkFolder::removeLeftovers(dataDir);
    const QString mainDef = shareFile(QStringLiteral("schema/TENORIX.DEF"));
    const QString movDef = shareFile(QStringLiteral("schema/MOV.DEF"));

    PackageReader reader(dataDir);
    QString why;
    bool stopped = false;
    const auto extracting = [&](qint64 done, qint64 total) {
        stopped = !say(QStringLiteral("Descompactando..."), done, total);
        return !stopped;
    };
    const PackageReader::AskVolume asking =
        !r.askVolume ? PackageReader::AskVolume()
                     : [&](int volume, int count, const QString& path, int attempt) {
                           stopped = !r.askVolume(volume, count, path, attempt);
                           return !stopped;
                       };
    if (!reader.open(r.indexPath, r.kind, &why) || !reader.extract(extracting, &why, asking)) {
        if (stopped) {
            return Outcome::Cancelled; // nothing was written yet
        }
        return fail(why);
    }
    db::Engine::faultPoint("restore:extracted");

    const QList<PackageEntry> entries = reader.index().entries;
    for (int i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        const QString archived = reader.extractedPath(e);
        const QString live = joinPath(dataDir, e.liveName);
        const QString def = e.kind == 1 ? mainDef : movDef;
        const QString who = e.number == 0 ? QStringLiteral("Cadastros")
                                          : QStringLiteral("Equipamento: ") + e.equip.trimmed();
        if (!say(QStringLiteral("Adaptando estrutura do BD... ") + who, i, entries.size())) {
            return Outcome::Cancelled;
        }
        if (!db::AdaptaEstrutura(archived, def, false)) {
            return fail(
                QStringLiteral("Não foi possível abrir banco de dados \"%1\".").arg(e.archiveName));
        }
        {
            // The archived file must be a database of ours before it goes anywhere.
            const auto check = db::Engine::open(archived, true);
            if (!check) {
                return fail(engineFailure(e.archiveName));
            }
        }
        db::Engine::faultPoint("restore:adapted");

        if (r.replace) {
            db::LockFile lock;
            if (QFileInfo::exists(live)) {
                // Opening it rolls back a journal a crashed writer left, so
                // none is replayed into the file that takes its place.
                auto current = db::Engine::open(live, true);
                if (!current) {
                    return fail(engineFailure(live));
                }
                lock = current->takeLock();
                current->close();
                if (QFileInfo::exists(live + QStringLiteral("-journal"))) {
                    return fail(live + QStringLiteral(": a journal is left beside it"));
                }
                // Already in place (a restore run again after an interruption):
                // replacing it would put the backup itself into the kept copy
                // and lose the database that copy holds.
                if (sameContent(live, archived)) {
                    continue;
                }
                if (!r.dropReplaced) {
                    const QString keep = joinPath(dataDir, keepCopyName(e.liveName));
                    const QString keepNew = keep + QStringLiteral("-new");
                    QFile::remove(keepNew);
                    if (::link(QFile::encodeName(live).constData(),
                               QFile::encodeName(keepNew).constData()) != 0 &&
                        !(QFile::copy(live, keepNew) && syncPath(keepNew))) {
                        QFile::remove(keepNew);
                        return fail(
                            QStringLiteral("Não foi possível renomear Banco de Dados atual."));
                    }
                    db::Engine::faultPoint("restore:keep-made");
                    if (::rename(QFile::encodeName(keepNew).constData(),
                                 QFile::encodeName(keep).constData()) != 0) {
                        QFile::remove(keepNew);
                        return fail(
                            QStringLiteral("Não foi possível renomear Banco de Dados atual."));
                    }
                    db::Engine::faultPoint("restore:kept");
                }
            } else if (!lock.acquire(live, db::LockFile::Mode::Exclusive)) {
                return fail(engineFailure(live));
            }
            // One rename: the live name holds the old file or the new one.
            if (!syncPath(archived) || ::rename(QFile::encodeName(archived).constData(),
                                                QFile::encodeName(live).constData()) != 0) {
                return fail(QStringLiteral("Não foi possível restaurar Banco de Dados copiado."));
            }
            syncPath(dataDir);
            db::Engine::faultPoint("restore:replaced");
            m_changed << e.liveName;
            continue;
        }

        if (!QFileInfo::exists(live)) {
            if (!db::CriaBanco(live, def)) {
                QFile::remove(live);
                return fail(
                    QStringLiteral("Não foi possível criar banco de dados \"%1\".").arg(live));
            }
        }
        auto target = db::Engine::open(live, true);
        if (!target) {
            return fail(engineFailure(live));
        }
        if (!attach(*target, archived, kArc)) {
            return fail(engineFailure(e.archiveName));
        }
        const QList<ArchiveTable>& tables = e.kind == 1 ? mainTables() : instrumentTables();
        bool changed = false;
        for (int t = 0; t < tables.size(); ++t) {
            if (!say(QStringLiteral("Copiando Registros...") + tables[t].name +
                         QStringLiteral("..."),
                     t, tables.size())) {
                detach(*target, kArc);
                if (changed) {
                    m_changed << e.liveName;
                }
                return Outcome::Cancelled;
            }
            qint64 written = 0;
            qint64 added = 0;
            if (!mergeTable(*target, tables[t], r.restoreCompany, &written, &added)) {
                const QString failure = engineFailure(tables[t].name);
                detach(*target, kArc);
                return fail(failure);
            }
            m_counts[e.kind == 1 ? 3 : t] += written;
            m_added = m_added || added > 0;
            changed = changed || written > 0;
            db::Engine::faultPoint("restore:table-merged");
        }
        detach(*target, kArc);
        if (changed) {
            m_changed << e.liveName;
        }
        reader.release(e);
    }
    if (r.replace) {
        m_counts = reader.index().counts;
    }
    return Outcome::Done;
}

} // namespace qv::archive
