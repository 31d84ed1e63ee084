#pragma once

#include "CabinetWriter.h"
#include "PackageIndex.h"
#include "WorkFolder.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv::archive {

// Reads a package into a private work folder inside the data folder. Every
// check is made before a live database is touched: the index's own checksum,
// every name it gives being a plain file name, counts and sizes within
// bounds, each volume's checksum (on the copy in the work folder, so a disk
// changed afterwards does not matter), the cabinets holding exactly the
// listed databases, and each extracted database's length and checksum. A
// package failing any of them is refused whole. Only members the index lists
// are extracted, and only under their checked names inside the work folder.
// The work folder and everything in it is removed with the reader.
class PackageReader {
public:
    explicit PackageReader(QString dataDir);
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Reads and checks the index file at `indexPath` as a package of `kind`.
    bool open(const QString& indexPath, PackageKind kind, QString* error);
    const PackageIndex& index() const { return m_index; }
    QString indexPath() const { return m_indexPath; }
    // The volume files the index names, in the index's folder.
    QStringList volumePaths() const;

    // Asked when volume `volume` of `count` is not at `path` (the index's
    // folder): attempt 0 asks for the next disk, later attempts say it is
    // still missing. False gives up ("cancelled").
    using AskVolume = std::function<bool(int volume, int count, const QString& path, int attempt)>;
    // Copies and checks the volumes, extracts and checks the databases. A
    // package spread over several disks is read by asking for each volume
    // that is not there when its turn comes.
    bool extract(const CabinetWriter::Progress& progress, QString* error,
                 const AskVolume& askVolume = {});
    QString workDir() const;
    QString extractedPath(const PackageEntry& entry) const;
    // Gives up the extracted copy of `entry` (after it was moved away).
    void release(const PackageEntry& entry);

    // Largest index file read: an index of 99 databases is a few kilobytes.
    static constexpr qint64 kMaxIndexBytes = 256 * 1024;

private:
    QString m_dataDir;
    QString m_indexPath;
    PackageIndex m_index;
    std::unique_ptr<WorkFolder> m_work;
};

} // namespace qv::archive
