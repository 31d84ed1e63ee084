#pragma once

#include "database/files/VersionText.h"

#include <QString>

#include <functional>

namespace qv::dbfiles {

// What the database-file routines keep while the program runs, and the seams
// through which they reach the rest of the system. One instance per process.
struct DbFilesState {
    // No adaptation is attempted while set: set when start-up created a
    // database from its schema, and at the end of the start-up opening.
    bool databaseCreated = false;
    // An adaptation succeeded in this run: later opens adapt without asking.
    bool adaptationDone = false;
    // A database created in this run met a recorded version other than the
    // program's: the files opened after it still need adapting.
    bool versionChangePending = false;
    // The size warning was shown once in this run.
    bool compactionOffered = false;

    // The running program's version (from the build; tests change it).
    VersionNumbers programVersion;
    // Keep "BAK" by a hard link (the database path never stands empty); off,
    // the old file is renamed, as on file systems without links.
    bool linkBackup = true;
    // Size above which the first open of a run offers compaction.
    qint64 compactionThreshold = 800000000;

    // Free bytes on the volume holding `path`; a measurement that fails or
    // overflows reads as plenty. Tests replace it.
    std::function<qint64(const QString& path)> freeSpace;
    // Starts the updater "ATUALIZA.EXE" found in the data folder.
    std::function<void(const QString& updaterPath)> startUpdater;
    // Busy cursor on/off and the main window's enabled state around compaction
    // and repair; unset in core-only programs.
    std::function<void(bool busy)> setBusy;
    std::function<void(bool enabled)> setMainWindowEnabled;
    // The engine's compaction and repair (tests make them fail on purpose).
    std::function<bool(const QString& source, const QString& destination)> compactFile;
    std::function<bool(const QString& path)> repairFile;
    // Lets the windows repaint during long work.
    std::function<void()> processEvents;

    DbFilesState();
};

DbFilesState& dbFilesState();
// Back to the start-of-run values (flags cleared, default seams); for tests and
// for the restart of the start-up sequence.
void resetDbFilesState();

// The running program's version as recorded in "QV_PROG.INI" ("003.000.075").
QString programVersionText();

} // namespace qv::dbfiles
