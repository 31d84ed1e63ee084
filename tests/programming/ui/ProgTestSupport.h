/*
 * Builds a fresh main database for the programming window tests. It creates the file from the
 * schema definition, loads the installation rows, then inserts one Equip row per given instrument.
 * Any step that fails yields a null pointer.
 */
#pragma once

#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/files/InstallRows.h"
#include "database/schema/SchemaFiles.h"

#include <QDir>

#include <memory>

namespace qvtest {

// A main database with the installation rows and the given instruments
// registered on the serial medium at speed 9.
inline std::unique_ptr<qv::db::Database> programmingDb(const QString& dir,
                                                       const QList<QStringList>& instruments) {
    const QString path = QDir(dir).filePath(QStringLiteral("TENORIX.MDB"));
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/TENORIX.DEF")))) {
        return nullptr;
    }
    auto db = qv::db::Engine::open(path, false);
    QString error;
    if (!db ||
        !qv::dbfiles::loadInstallRows(*db, qv::shareFile(QStringLiteral("install")), &error)) {
        return nullptr;
    }
    for (const QStringList& i : instruments) {
        // Each instrument list is read as Ref, Serie, Protocolo, ender (indices 0 to 3, all
        // required), then an optional Localizacao (index 4, blank if absent) and Taxa (index 5,
        // default 9). Meio is always 'S'.
        if (!db->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, "
                                        "ender, Meio, Taxa) VALUES (?,?,?,?,?,'S',?)"),
                         {i.at(0), i.at(1), i.value(4), i.at(2), i.at(3).toInt(),
                          i.value(5, QStringLiteral("9")).toInt()})) {
            return nullptr;
        }
    }
    return db;
}

} // namespace qvtest
