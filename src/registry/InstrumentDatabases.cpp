/*
 * Manages the one database file per registered instrument in the data folder, and keeps the
 * caller's name list and "some exist" flag in step with the files. A file is created from the
 * schema when an instrument is added, renamed when its key changes, and deleted in two steps
 * around the row's deletion. Between those two steps, an exclusive connection in m_hold keeps the
 * file reserved. colisaoBanco stops two keys from mapping to the same file name.
 */
#include "registry/InstrumentDatabases.h"

#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "shell/Startup.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace qv::registry {

namespace {

// Example: ".../QV2010T123.MDB" becomes ".../QV2010T123.LDB".
QString lockPath(const QString& dbPath) {
    // The lock file: the same path with the last three characters replaced.
    return dbPath.left(dbPath.size() - 3) + QStringLiteral("LDB");
}

// Returns true when the file is absent or was removed, and false only when it exists but removal
// failed.
bool removeIfPresent(const QString& path) {
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace

// The list and flag are held by reference, so the objects passed in must outlive this instance.
InstrumentDatabases::InstrumentDatabases(QString dataDir, QString defPath, QStringList& list,
                                         bool& exists)
    : m_dataDir(std::move(dataDir)), m_defPath(std::move(defPath)), m_list(list), m_exists(exists) {
}

InstrumentDatabases::~InstrumentDatabases() = default;

QString InstrumentDatabases::NomeBanco(const QString& ref, const QString& serie) {
    return ref + LimpaSerie(serie);
}

QString InstrumentDatabases::caminho(const QString& nome) const {
    return joinPath(m_dataDir, nome + QStringLiteral(".MDB"));
}

// A file that does not exist counts as not in use. The probe connection is closed again at once.
bool InstrumentDatabases::emUso(const QString& path) {
    if (!db::Engine::exists(path)) {
        return false;
    }
    // An exclusive open is refused while any other connection holds the file.
    auto probe = db::Engine::open(path, true);
    if (!probe) {
        return true;
    }
    probe->close();
    return false;
}

bool InstrumentDatabases::ReservaApagar(const QString& ref, const QString& serie) {
    const QString nome = NomeBanco(ref, serie);
    // Calling again for the name already reserved keeps the existing hold; calling for another
    // name first releases the previous reservation.
    if (!m_reservado.isEmpty() && m_reservado == nome) {
        return true;
    }
    LiberaReserva();
    // A name that is not in the list is accepted without reserving anything, so the later
    // ApagaReservado call has nothing to do.
    if (!m_list.contains(nome)) {
        return true;
    }
    const QString path = caminho(nome);
    if (db::Engine::exists(path)) {
        // Whether it can be removed is checked now, while the row can still
        // stay.
        if (!db::Engine::removable(path)) {
            return false;
        }
        // An exclusive open is refused while any other connection holds the file.
        m_hold = db::Engine::open(path, true);
        if (!m_hold) {
            return false;
        }
    }
    // A name whose file is missing is still reserved, without a hold, so that ApagaReservado
    // removes it from the list.
    m_reservado = nome;
    return true;
}

bool InstrumentDatabases::ApagaReservado(QString* failedPath) {
    if (m_reservado.isEmpty()) {
        return true;
    }
    // The reservation is cleared before any file work, so a failure below cannot leave it set.
    const QString nome = std::exchange(m_reservado, QString());
    const QString path = caminho(nome);
    m_list.removeAll(nome);
    // Removed while still held, so that nobody opens it in between.
    bool ok = !m_hold || db::Engine::removeHeld(std::move(m_hold));
    m_hold.reset();
    // The lock file is removed even when the main file could not be; the result is true only if
    // both steps succeeded.
    ok = removeIfPresent(lockPath(path)) && ok;
    if (!ok && failedPath) {
        *failedPath = path;
    }
    return ok;
}

void InstrumentDatabases::LiberaReserva() {
    m_reservado.clear();
    m_hold.reset();
}

bool InstrumentDatabases::AsseguraBanco(const QString& ref, const QString& serie,
                                        QString* failedPath) {
    const QString nome = NomeBanco(ref, serie);
    // A name already in the list counts as present without checking that its file exists.
    if (m_list.contains(nome)) {
        return true;
    }
    m_list.append(nome);
    // The name is listed and the flag set before creation; on failure the name is removed from the
    // list again.
    m_exists = true;
    const QString path = caminho(nome);
    if (db::Engine::exists(path)) {
        return true;
    }
    if (db::CriaBanco(path, m_defPath)) {
        return true;
    }
    // After a failed creation, any partial file and its lock file are removed so that the next
    // attempt starts clean.
    if (db::Engine::exists(path)) {
        db::Engine::remove(path);
    }
    removeIfPresent(lockPath(path));
    m_list.removeAll(nome);
    if (failedPath) {
        *failedPath = path;
    }
    return false;
}

InstrumentDatabases::Move InstrumentDatabases::podeMover(const QString& oldRef,
                                                         const QString& oldSerie,
                                                         const QString& newRef,
                                                         const QString& newSerie) const {
    const QString from = caminho(oldRef, oldSerie);
    const QString to = caminho(newRef, newSerie);
    // The paths are compared as strings; an old file that does not exist means there is nothing to
    // move.
    if (from == to || !db::Engine::exists(from)) {
        return Move::NothingToMove;
    }
    if (db::Engine::exists(to)) {
        return Move::TargetExists;
    }
    if (emUso(from)) {
        return Move::InUse;
    }
    return Move::Moved;
}

InstrumentDatabases::Move InstrumentDatabases::MoveBanco(const QString& oldRef,
                                                         const QString& oldSerie,
                                                         const QString& newRef,
                                                         const QString& newSerie) {
    const Move check = podeMover(oldRef, oldSerie, newRef, newSerie);
    const QString oldName = NomeBanco(oldRef, oldSerie);
    const QString newName = NomeBanco(newRef, newSerie);
    // When the old file is gone and the name changed, a leftover list entry for the old name is
    // removed.
    if (check == Move::NothingToMove) {
        if (oldName != newName && m_list.contains(oldName) &&
            !db::Engine::exists(caminho(oldName))) {
            m_list.removeAll(oldName);
        }
        return check;
    }
    if (check != Move::Moved) {
        return check;
    }
    const QString from = caminho(oldName);
    // A failed rename changes neither the list nor the flag.
    if (!db::Engine::rename(from, caminho(newName))) {
        return Move::Failed;
    }
    removeIfPresent(lockPath(from));
    m_list.removeAll(oldName);
    if (!m_list.contains(newName)) {
        m_list.append(newName);
    }
    m_exists = true;
    return Move::Moved;
}

QString colisaoBanco(const QString& ref, const QString& serie,
                     const QList<QPair<QString, QString>>& existing,
                     const QPair<QString, QString>& original) {
    const QString nome = InstrumentDatabases::NomeBanco(ref, serie);
    for (const auto& row : existing) {
        const bool same = row.first.compare(ref, Qt::CaseInsensitive) == 0 &&
                          row.second.compare(serie, Qt::CaseInsensitive) == 0;
        const bool isOriginal = row.first.compare(original.first, Qt::CaseInsensitive) == 0 &&
                                row.second.compare(original.second, Qt::CaseInsensitive) == 0;
        // The row's own key and the row being modified are skipped; every other row whose file
        // name matches, ignoring case, is refused, and the first such row is named in the message.
        if (same || isOriginal) {
            continue; // the key itself is checked by the table's unique index
        }
        if (InstrumentDatabases::NomeBanco(row.first, row.second)
                .compare(nome, Qt::CaseInsensitive) == 0) {
            return Texto(9992) + row.first + QStringLiteral(" ") + row.second;
        }
    }
    return {};
}

} // namespace qv::registry
