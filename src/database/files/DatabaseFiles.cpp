/*
 * Opens, creates, compacts and repairs the program's database files, asking the user through
 * messages() with texts from Texto(). AsseguraBanco() creates a missing database and opens it
 * through AbreBanco(), which checks the recorded program version, puts back files left by
 * interrupted maintenance, adapts the structure when needed and may offer a compaction.
 * CompactaBanco() and ReparaBanco() close the handle, run their file steps through StepRunner and
 * compactSteps(), and on failure reopen through maintenanceFailed(). The flags in dbFilesState()
 * are shared by these calls across a run and decide when adaptation happens and when compaction is
 * offered.
 */
#include "database/files/DatabaseFiles.h"

#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/LockFile.h"
#include "database/files/CompactionFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/InstallRows.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/AdaptProgress.h"
#include "database/schema/SchemaFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

namespace qv::dbfiles {

namespace {

const QString kZeroVersion = QStringLiteral("0.0.0");
const QString kEngineSource = QStringLiteral("DAO.DbEngine");

// Set while compaction or repair reopens a file after a failure: that open
// must not offer a repair again, or a file that cannot be repaired would keep
// asking for ever.
bool g_inMaintenance = false;

// An empty dataDir means the folder of the database file.
QString dataFolderFor(const QString& dbPath, const QString& dataDir) {
    return dataDir.isEmpty() ? QFileInfo(dbPath).absolutePath() : dataDir;
}

void processEvents() {
    if (dbFilesState().processEvents) {
        dbFilesState().processEvents();
    }
}

// Both callbacks are optional; the main window is disabled while busy and enabled again after.
void setBusy(bool busy) {
    auto& s = dbFilesState();
    if (s.setBusy) {
        s.setBusy(busy);
    }
    if (s.setMainWindowEnabled) {
        s.setMainWindowEnabled(!busy);
    }
}

// The low-space warning; false when the user chose not to go on.
bool freeSpaceAccepted(const QString& dbPath) {
    // Passes when the file takes at most half the free space: a 300 MB file with 500 MB free (half
    // is 250 MB) brings up the warning.
    const qint64 size = QFileInfo(dbPath).size();
    const qint64 free = EspacoLivre(dbPath);
    if (size <= free / 2) {
        return true;
    }
    const QString volume = QStorageInfo(dbPath).rootPath();
    const QString text = Texto(735) + u'"' + volume + u'"' + QStringLiteral(" (") +
                         QLocale().toString(free) + Texto(8995) + Texto(9000) +
                         QStringLiteral("\n\n") + Texto(430);
    return messages().show(text, MsgButtons::YesNo, MsgIcon::Critical,
                           QStringLiteral("ATENÇÃO!")) == MsgAnswer::Yes;
}

// The refusal of a program older than the databases; true when the program
// may go on.
bool versionAccepted(const QString& programVersion, const QString& recorded,
                     const QString& dataFolder) {
    // A comparison with no result lets the program go on; only a program older than the recorded
    // version is refused, and then the result is false whether or not the updater is started.
    const auto cmp = compareVersions(programVersion, recorded);
    if (!cmp || *cmp >= 0) {
        return true;
    }
    QString text = Texto(8980) + u'\n';
    // The updater is looked up in the data folder without regard to case.
    const QString updater = findFileNoCase(dataFolder, QStringLiteral("ATUALIZA.EXE"));
    if (QFileInfo::exists(updater)) {
        text += u'\n' + Texto(8990);
        if (messages().show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
                MsgAnswer::Yes &&
            dbFilesState().startUpdater) {
            dbFilesState().startUpdater(updater);
        }
    } else {
        messages().show(text, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
    return false;
}

bool adaptationNoticeAccepted() {
    // Paragraphs are parted by line feeds: a message box shows no break for a
    // bare carriage return.
    const QString text = Texto(9005) + Texto(9010) + u'\n' + Texto(9015) + Texto(9020) +
                         Texto(9025) + QStringLiteral("\n\n") + Texto(9030) + Texto(9035) +
                         Texto(9040) + QStringLiteral("\n\n") + Texto(9045);
    return messages().show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(9050)) ==
           MsgAnswer::Yes;
}

// Reports a failed open in the words of its error number; may run a repair.
void reportOpenFailure(DbHandle& handle, const QString& dbPath, const QString& defPath,
                       bool exclusive, const QString& dataDir) {
    // The listed errors get a fixed message and no repair offer; the rest show the number and
    // description.
    const db::EngineError e = db::lastError();
    const QString title = Texto(330);
    auto show = [&](int textId, MsgIcon icon) {
        messages().show(Texto(textId), MsgButtons::Ok, icon, title);
    };
    switch (e.number) {
    case db::err::LockFileLocked:
        show(9055, MsgIcon::Critical);
        return;
    case db::err::BadPassword:
        show(9060, MsgIcon::Critical);
        return;
    case db::err::ExclusiveByOther:
        show(9065, MsgIcon::Warning);
        return;
    case db::err::CannotLock:
        show(9070, MsgIcon::Critical);
        return;
    case db::err::BadFileName:
        show(9075, MsgIcon::Critical);
        return;
    default:
        break;
    }
    const QString head =
        Texto(1015) + QString::number(e.number) + QStringLiteral(" - ") + e.description + u'.';
    // A file that is not a database cannot be repaired: say so and leave it.
    if (e.number == db::err::NotADatabase || g_inMaintenance) {
        messages().show(head, MsgButtons::Ok, MsgIcon::Critical, title);
        return;
    }
    // After the repair the handle is closed again, so the failed open still ends with no open
    // handle and the repaired file is opened only on a later attempt.
    if (messages().show(head + QStringLiteral("\n\n") + Texto(9080), MsgButtons::YesNo,
                        MsgIcon::Question, title) == MsgAnswer::Yes) {
        ReparaBanco(handle, dbPath, defPath, exclusive, false, dataDir);
        FechaBanco(handle);
    }
}

// One step of compaction or repair with the shared error rules. The step runs
// again at once on "file in use", up to three times in all.
enum class StepResult { Done, Skipped, Failed };

// inUseCount carries over between run() calls on the same runner, so callers zero it before the
// next step; failure holds the text maintenanceFailed() shows.
struct StepRunner {
    int inUseCount = 0;
    QString failure;

    // Retries at once on CannotLock or InUse, and the third such failure ends the step as Failed.
    // NotSupported and FileFull are skipped only when raised by the engine (kEngineSource or an
    // empty source); NoPermission is skipped only in a repair step, after recording version 0.0.0
    // so the next AbreBanco() sees a version change and adapts. Any other error fails with its
    // number and description.
    template <typename F> StepResult run(F&& step, bool repairStep, const QString& dataFolder) {
        for (;;) {
            if (step()) {
                return StepResult::Done;
            }
            const db::EngineError e = db::lastError();
            const bool byEngine = e.source == kEngineSource || e.source.isEmpty();
            if (e.number == db::err::CannotLock || e.number == db::err::InUse) {
                if (++inUseCount >= 3) {
                    failure = Texto(9340);
                    return StepResult::Failed;
                }
                continue;
            }
            if (e.number == db::err::FieldTooSmall) {
                failure = Texto(9345) + e.source + u')';
                return StepResult::Failed;
            }
            if (e.number == db::err::NotSupported && byEngine) {
                return StepResult::Skipped;
            }
            if (e.number == db::err::FileFull && byEngine) {
                messages().show(Texto(9355), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
                return StepResult::Skipped;
            }
            if (e.number == db::err::NoPermission && repairStep) {
                messages().show(Texto(9360), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
                writeRecordedVersion(dataFolder, kZeroVersion);
                return StepResult::Skipped;
            }
            failure =
                Texto(9365) + QString::number(e.number) + QStringLiteral(" - ") + e.description;
            return StepResult::Failed;
        }
    }
};

// What tells whether a file was written: size and modification time of the
// database and of its write-ahead log.
QString fileFingerprint(const QString& dbPath) {
    // Read before and after the PAK copy; a differing string means the file or its log changed
    // between the two readings.
    QString fp;
    for (const QString& p : {dbPath, dbPath + QStringLiteral("-wal")}) {
        const QFileInfo fi(p);
        fp += QStringLiteral("%1:%2:%3;")
                  .arg(fi.exists())
                  .arg(fi.size())
                  .arg(fi.lastModified().toMSecsSinceEpoch());
    }
    return fp;
}

// Compaction steps 4 and 5: the "PAK" copy, then the swap that keeps "BAK".
// The swap holds the exclusive lock and happens only when nobody wrote to the
// file since the copy began; otherwise the step counts as "file in use".
bool compactSteps(StepRunner& runner, const QString& dbPath, const QString& dataFolder) {
    // On a server the in-place compaction goes through the same runner, and a skipped step counts
    // as success.
    if (db::Engine::usesServer()) {
        // The server compacts a schema where it stands: no copy to swap in.
        const StepResult r =
            runner.run([&] { return db::Engine::compactInPlace(dbPath); }, false, dataFolder);
        runner.inUseCount = 0;
        return r != StepResult::Failed;
    }
    const QString pak = db::siblingPath(dbPath, QStringLiteral("PAK"));
    const QString bak = db::siblingPath(dbPath, QStringLiteral("BAK"));
    const StepResult r = runner.run(
        [&] {
            // A PAK left by an earlier attempt is removed first; failing that is a file access
            // error.
            if (QFileInfo::exists(pak) && !QFile::remove(pak)) {
                return db::setError(db::err::PathFileAccess, QFile(pak).errorString(),
                                    kEngineSource);
            }
            const QString before = fileFingerprint(dbPath);
            if (!dbFilesState().compactFile(dbPath, pak)) {
                return false;
            }
            db::Engine::faultPoint("compact:pak-written");
            // The lock lives until the lambda returns, so it covers the swap. A failed lock or a
            // changed fingerprint drops the copy and reports InUse, which makes the runner repeat
            // the whole step, up to three times in all.
            db::LockFile lock;
            if (!lock.acquire(dbPath, db::LockFile::Mode::Exclusive) ||
                fileFingerprint(dbPath) != before) {
                QFile::remove(pak);
                return db::setError(db::err::InUse, Texto(9340), kEngineSource);
            }
            QString reason;
            if (!swapInCompactedCopy(dbPath, pak, bak, &reason, dbFilesState().linkBackup)) {
                return db::setError(db::err::PathFileAccess, reason, kEngineSource);
            }
            return true;
        },
        false, dataFolder);
    runner.inUseCount = 0;
    // A skipped step (3251, 3036: no finished copy) leaves the original in place.
    return r != StepResult::Failed;
}

// The failure path shared by compaction and repair.
bool maintenanceFailed(DbHandle& handle, std::unique_ptr<db::AdaptProgress>& progress,
                       const QString& failure, bool repair, const QString& dbPath,
                       const QString& defPath, bool exclusive, const QString& dataDir) {
    // The progress window closes before the message. The reopen runs with g_inMaintenance set so a
    // failed open offers no repair; when it fails the program ends. The result is false either
    // way.
    progress.reset();
    messages().show(Texto(1080) + QStringLiteral("\n\n") + failure, MsgButtons::Ok,
                    MsgIcon::Warning, Texto(2850));
    g_inMaintenance = true;
    const bool reopened = AbreBanco(handle, dbPath, defPath, exclusive, dataDir);
    g_inMaintenance = false;
    if (!reopened) {
        messages().show(Texto(repair ? 9370 : 9380) + u'\n' + Texto(9375), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(2850));
        setBusy(false);
        db::endProgram();
        return false;
    }
    setBusy(false);
    return false;
}

std::unique_ptr<db::AdaptProgress> showMaintenanceProgress(int labelId) {
    auto progress = db::makeAdaptProgress();
    progress->setLabel1(Texto(labelId));
    progress->showWindow();
    progress->setOverallVisible(false);
    progress->setCancelEnabled(false);
    progress->processEvents();
    return progress;
}

} // namespace

// Free bytes for `path` as the state's freeSpace callback reports them.
qint64 EspacoLivre(const QString& path) {
    return dbFilesState().freeSpace(path);
}

// Does nothing for an empty handle; idle() runs before close().
void FechaBanco(DbHandle& handle) {
    if (handle) {
        handle->idle();
        handle->close();
        handle.reset();
    }
}

// In order: read the recorded version (a read failure ends the program), refuse a program older
// than it, put back files from interrupted compaction or adaptation, check the file exists and the
// space suffices, adapt if needed, record the program version, then maybe offer a compaction.
// Returns true only with `handle` open.
bool AbreBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
               const QString& dataDir) {
    auto& st = dbFilesState();
    const QString dataFolder = dataFolderFor(dbPath, dataDir);
    const QString program = programVersionText();

    bool iniOk = true;
    const QString recorded = readRecordedVersion(dataFolder, &iniOk);
    if (!iniOk) {
        db::endProgram();
        return false;
    }
    if (!versionAccepted(program, recorded, dataFolder)) {
        db::endProgram();
        return false;
    }

    // A file left by an interrupted compaction or adaptation is put back first.
    recoverInterruptedCompaction(dbPath);
    db::RecoverInterruptedAdaptation(dbPath);
    if (!db::Engine::exists(dbPath)) {
        return false;
    }
    if (!freeSpaceAccepted(dbPath)) {
        db::endProgram();
        return false;
    }

    // databaseCreated is raised while a database just created by AsseguraBanco() is opened: that
    // file is not adapted, but when the version differs, versionChangePending keeps versionChanged
    // true for files opened after it, since the version is rewritten below. Once adaptationDone is
    // set, every later file in the run is adapted too.
    const bool versionChanged = recorded != program || st.versionChangePending;
    if (st.databaseCreated && recorded != program) {
        st.versionChangePending = true;
    }
    const bool needAdapt = !st.databaseCreated && (versionChanged || st.adaptationDone);
    // The notice is shown only before the first adaptation of the run; declining ends the program.
    if (needAdapt && !st.adaptationDone && !adaptationNoticeAccepted()) {
        db::endProgram();
        return false;
    }

    // Measured before any adaptation.
    const qint64 sizeBefore = QFileInfo(dbPath).size();
    bool adaptedNow = false;
    // The first pass opens the file; when adaptation is needed the file is closed and adapted, and
    // the second pass opens it again and leaves the loop. compactionOffered is cleared before
    // adapting so the adapted file can still be offered a compaction.
    for (;;) {
        FechaBanco(handle);
        handle = db::Engine::open(dbPath, exclusive);
        if (!handle) {
            reportOpenFailure(handle, dbPath, defPath, exclusive, dataDir);
            FechaBanco(handle);
            return false;
        }
        if (!needAdapt || adaptedNow) {
            break;
        }
        processEvents();
        FechaBanco(handle);
        st.compactionOffered = false;
        if (!db::AdaptaEstrutura(dbPath, defPath, true)) {
            // Recording 0.0.0 makes the next start see a version change and adapt again.
            writeRecordedVersion(dataFolder, kZeroVersion);
            db::endProgram();
            return false;
        }
        st.adaptationDone = true;
        adaptedNow = true;
    }

    if (recorded != program) {
        writeRecordedVersion(dataFolder, program);
    }

    // Offered at most once while compactionOffered stays set; the flag is set before
    // CompactaBanco() reopens the file through AbreBanco(), so that nested open does not ask
    // again.
    if (!st.compactionOffered && sizeBefore > st.compactionThreshold) {
        st.compactionOffered = true;
        const QString title = Texto(9095);
        const QString question = Texto(9085) + QStringLiteral("\n\n") + Texto(9090);
        if (messages().show(question, MsgButtons::YesNo, MsgIcon::Question, title) ==
                MsgAnswer::Yes &&
            !CompactaBanco(handle, dbPath, defPath, false, true, dataDir)) {
            messages().show(Texto(9100), MsgButtons::Ok, MsgIcon::Warning, title);
        }
        // The file must be open on return whatever the compaction did.
        if (!handle) {
            return false;
        }
    }
    return true;
}

// Runs with the handle closed. With reabre the file is reopened through AbreBanco(), repeating all
// its checks, and a failed reopen ends the program; without reabre the handle stays closed on
// success.
bool CompactaBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
                   bool reabre, const QString& dataDir) {
    const QString dataFolder = dataFolderFor(dbPath, dataDir);
    setBusy(true);
    auto progress = showMaintenanceProgress(9320);
    FechaBanco(handle);

    StepRunner runner;
    if (!compactSteps(runner, dbPath, dataFolder)) {
        return maintenanceFailed(handle, progress, runner.failure, false, dbPath, defPath,
                                 exclusive, dataDir);
    }
    if (reabre && !AbreBanco(handle, dbPath, defPath, exclusive, dataDir)) {
        messages().show(Texto(6155), MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        progress.reset();
        setBusy(false);
        db::endProgram();
        return false;
    }
    progress.reset();
    setBusy(false);
    return true;
}

// A declined low-space warning returns false before anything is closed. A file that exists without
// a database header fails as NotADatabase. A skipped repair still goes on to compaction. Only with
// adapta is the structure adapted and the file reopened; otherwise the handle stays closed.
bool ReparaBanco(DbHandle& handle, const QString& dbPath, const QString& defPath, bool exclusive,
                 bool adapta, const QString& dataDir) {
    const QString dataFolder = dataFolderFor(dbPath, dataDir);
    if (!freeSpaceAccepted(dbPath)) {
        return false;
    }
    setBusy(true);
    auto progress = showMaintenanceProgress(9310);
    FechaBanco(handle);

    StepRunner runner;
    // Never let the engine rebuild something that is not a database.
    const StepResult repaired = runner.run(
        [&] {
            if (QFileInfo::exists(dbPath) && !hasDatabaseHeader(dbPath)) {
                return db::setError(db::err::NotADatabase,
                                    db::engineText("%1 is not a database file").arg(dbPath),
                                    kEngineSource);
            }
            return dbFilesState().repairFile(dbPath);
        },
        true, dataFolder);
    if (repaired == StepResult::Failed) {
        return maintenanceFailed(handle, progress, runner.failure, true, dbPath, defPath, exclusive,
                                 dataDir);
    }
    // Zeroed so in-use retries counted during the repair do not shorten those of the compaction.
    runner.inUseCount = 0;
    progress->setLabel1(Texto(9320));
    progress->processEvents();
    if (!compactSteps(runner, dbPath, dataFolder)) {
        return maintenanceFailed(handle, progress, runner.failure, true, dbPath, defPath, exclusive,
                                 dataDir);
    }
    if (adapta) {
        if (!db::AdaptaEstrutura(dbPath, defPath, true)) {
            writeRecordedVersion(dataFolder, kZeroVersion);
            progress.reset();
            setBusy(false);
            db::endProgram();
            return false;
        }
        if (!AbreBanco(handle, dbPath, defPath, exclusive, dataDir)) {
            messages().show(Texto(6155) + u'\n' + Texto(9335), MsgButtons::Ok, MsgIcon::Critical,
                            Texto(2850));
            progress.reset();
            setBusy(false);
            db::endProgram();
            return false;
        }
    }
    progress.reset();
    setBusy(false);
    return true;
}

// Puts back interrupted files, creates the database if missing and opens it without exclusive
// access. A failed creation removes the partial database and its lock file and ends the program.
// Install rows load only into a database created now or after an adaptation in this run; a load
// failure is only reported.
bool AsseguraBanco(DbHandle& handle, const QString& dbPath, const QString& defPath,
                   const QString& dataDir, const QString& installDir) {
    auto& st = dbFilesState();
    recoverInterruptedCompaction(dbPath);
    db::RecoverInterruptedAdaptation(dbPath);
    bool createdNow = false;
    const bool createdBefore = st.databaseCreated;
    // The file, or on a database server its schema.
    if (!db::Engine::exists(dbPath)) {
        if (!db::CriaBanco(dbPath, defPath, false, {})) {
            // The partly built database (a file, or a schema) goes.
            if (db::Engine::exists(dbPath)) {
                db::Engine::remove(dbPath);
            }
            const QString ldb = db::LockFile::pathFor(dbPath);
            if (QFileInfo::exists(ldb)) {
                QFile::remove(ldb);
            }
            messages().show(Texto(3215) + dbPath, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
            db::endProgram();
            return false;
        }
        // Only the databases created here skip adaptation: the flag no longer
        // stops the adaptation of the files that follow.
        st.databaseCreated = true;
        createdNow = true;
    }
    const bool opened = AbreBanco(handle, dbPath, defPath, false, dataDir);
    if (createdNow) {
        st.databaseCreated = createdBefore;
    }
    if (!opened) {
        messages().show(Texto(7515) + dbPath, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        db::endProgram();
        return false;
    }
    if (createdNow || st.adaptationDone) {
        QString reason;
        // An empty installDir falls back to the shared install folder.
        if (!loadInstallRows(
                *handle, installDir.isEmpty() ? shareFile(QStringLiteral("install")) : installDir,
                &reason)) {
            messages().show(Texto(9365) + reason, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        }
    }
    return true;
}

// Ends the initial opening: with databaseCreated left true, AbreBanco() adapts no file opened
// later in the run, and the pending and done flags are cleared.
void FimAberturaInicial() {
    auto& st = dbFilesState();
    st.databaseCreated = true;
    st.adaptationDone = false;
    st.versionChangePending = false;
}

} // namespace qv::dbfiles
