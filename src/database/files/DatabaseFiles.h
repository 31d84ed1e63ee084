#pragma once

#include "database/engine/Database.h"

#include <QString>

#include <memory>

namespace qv::dbfiles {

// A database handle: empty when closed.
using DbHandle = std::unique_ptr<db::Database>;

// Opens a database file through every guard of the program: refuses a program
// older than the recorded database version, warns when the disk is nearly
// full, adapts the structure to the schema file after a program update (asking
// once per run), reports each open failure in its own words (offering a repair
// for damaged files) and offers compaction once per run for a file grown past
// the threshold. `dataDir` holds "QV_PROG.INI" and the updater; empty means the
// database's own folder. On success `handle` holds the open database. Paths
// that must end the program call the program-end handler and return false.
bool AbreBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
               const QString& dataDir = {});

// Releases the engine's locks and closes the database, ignoring errors; the
// handle is empty afterwards.
void FechaBanco(DbHandle& handle);

// Compacts the file into its "PAK" sibling and puts that in place, keeping the
// previous file as "BAK". The handle is closed first and, with `reabre`, the
// file opened again with AbreBanco. A failure reopens the file whatever
// `reabre` says and returns false; a failure to reopen ends the program.
bool CompactaBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
                   bool reabre, const QString& dataDir = {});

// Repairs the file in place, then compacts it; with `adapta` the structure is
// adapted afterwards and the file opened again. A file that is not a database
// is never written.
bool ReparaBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
                 bool adapta, const QString& dataDir = {});

// Makes sure a database exists and opens it shared (start-up and the equipment
// registry): a missing file is created from its schema file (which sets the
// database-created flag) and receives the installation rows shipped for it;
// a database of an interrupted compaction or adaptation is recovered first.
// Failing to create or to open shows its message and ends the program.
// `installDir` holds the installation rows; empty means the shipped ones.
bool AsseguraBanco(DbHandle& handle, const QString& dbPath, const QString& defPath,
                   const QString& dataDir = {}, const QString& installDir = {});

// End of the start-up opening: no adaptation later in the run.
void FimAberturaInicial();

// Free bytes on the volume holding `path`; plenty when it cannot be measured.
qint64 EspacoLivre(const QString& path);

} // namespace qv::dbfiles
