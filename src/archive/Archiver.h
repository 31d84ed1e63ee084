#pragma once

#include "PackageNames.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace qv::archive {

// Makes a package of the data folder: a backup (whole copies of the main
// database and every instrument database), a transport (the main database's
// registry tables and the records of a period) or a dead archive (the records
// up to an end date, deleted from the live databases once the package has
// been written, read back and found to hold every one of them).
//
// Every database is held exclusively from the first copy to the end, so the
// records a dead archive deletes are exactly the ones it packaged. Nothing is
// renamed in the data folder: the copies are made in a private work folder
// inside it, and a backup's files are read where they are, under that lock.
class Archiver {
public:
    struct Instrument {
        QString ref;
        QString serie;
    };
    // One collection of a portable analyzer (a `Coletas` row).
    struct Collection {
        QString client;
        QDateTime start;
        QDateTime end;
    };
    struct Request {
        PackageKind kind = PackageKind::Backup;
        QString dataDir;
        QString outputDir;
        qint64 volumeLimit = 0;
        QList<Instrument> instruments; // empty: every registered instrument
        QDate from;                    // transport: first day of the period
        QDate to;                      // transport and dead archive: last day
        // Chosen collections of the one instrument, instead of a period.
        QList<Collection> collections;
        QDateTime now = QDateTime::currentDateTime();
        // Dead archive: asked with the records packaged (and read back)
        // before any is deleted; false keeps them. Unset: deleted.
        std::function<bool(const std::array<qint64, 4>& counts)> confirmDeletion;
    };
    // Stage text, then bytes or rows done of a total; false cancels.
    using Progress = std::function<bool(const QString& stage, qint64 done, qint64 total)>;

    bool run(const Request& request, const Progress& progress, QString* error);

    QString indexPath() const { return m_indexPath; }
    int volumes() const { return m_volumes; }
    // Records packaged: `Medidas`, `CH`, `Coletas`, main tables.
    std::array<qint64, 4> counts() const { return m_counts; }
    // Records a dead archive deleted, by instrument table.
    std::array<qint64, 3> deleted() const { return m_deleted; }
    // True when the last run stopped because the progress callback said so.
    // Before any deletion nothing of the package is left; a dead archive
    // stopped while deleting keeps its package and the instruments already
    // done (deleted()), the one it was at is rolled back.
    bool cancelled() const { return m_cancelled; }

private:
    QString m_indexPath;
    int m_volumes = 0;
    std::array<qint64, 4> m_counts{};
    std::array<qint64, 3> m_deleted{};
    bool m_cancelled = false;
};

} // namespace qv::archive
