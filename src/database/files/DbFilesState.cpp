/*
 * Holds the single process-wide DbFilesState and fills its default seams: free space measured
 * through QStorageInfo, the updater started as a detached process, compaction and repair handed to
 * the engine, and event processing. resetDbFilesState assigns a freshly built instance, so every
 * flag returns to false and replaced seams return to these defaults, while the two window seams
 * return to unset.
 */
#include "database/files/DbFilesState.h"

#include "database/engine/Engine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStorageInfo>

#include <limits>

namespace qv::dbfiles {

namespace {

// A volume that is invalid or not ready, or a negative byte count, reads as the largest qint64, so
// a failed measurement never looks like a full disk.
qint64 measureFreeSpace(const QString& path) {
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) {
        return std::numeric_limits<qint64>::max();
    }
    const qint64 free = info.bytesAvailable();
    return free < 0 ? std::numeric_limits<qint64>::max() : free;
}

} // namespace

DbFilesState::DbFilesState()
    : programVersion{QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_PATCH},
      freeSpace(measureFreeSpace),
      startUpdater([](const QString& path) { QProcess::startDetached(path, {}); }),
      compactFile([](const QString& source, const QString& destination) {
          return db::Engine::compact(source, destination);
      }),
      repairFile([](const QString& path) { return db::Engine::repair(path); }), processEvents([] {
          // Events are processed only when an application object exists, so core-only code and
          // tests without one can call this seam.
          if (QCoreApplication::instance()) {
              QCoreApplication::processEvents();
          }
      }) {}

DbFilesState& dbFilesState() {
    static DbFilesState s;
    return s;
}

void resetDbFilesState() {
    dbFilesState() = DbFilesState();
}

QString programVersionText() {
    return versionText(dbFilesState().programVersion);
}

} // namespace qv::dbfiles
