#pragma once

#include "database/files/DatabaseFiles.h"

#include <QString>
#include <QStringList>

namespace qvtest {

// Path of a shipped schema file ("TENORIX.DEF", ...).
QString schemaPath(const QString& name);
// The shipped installation rows folder.
QString installPath();

// Creates `dbPath` from a shipped schema file and opens it exclusively;
// fails the running test when either step fails.
qv::dbfiles::DbHandle createFromSchema(const QString& dbPath, const QString& schemaName);

// Adds `n` rows to `Medidas` of an instrument database (distinct dates).
void addMeasurements(qv::db::Database& db, int n);
// Number of rows of a table of a closed database file; -1 when it cannot be
// opened.
qint64 countRows(const QString& dbPath, const QString& table);
// The bytes of a file.
QByteArray fileBytes(const QString& path);

} // namespace qvtest
