/*
 * Builds a package in the output folder: it checks the names, makes one index entry and one
 * cabinet member per source, and reserves room on each volume for the index. It then removes any
 * earlier package of the same name, writes the cabinet volumes, and copies their lengths and
 * checksums into the index. The index is saved last. The results (index, index path, volume list)
 * are cleared at the start and set only when every step has succeeded.
 */
#include "PackageWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv::archive {

bool PackageWriter::write(const Request& r, const CabinetWriter::Progress& progress,
                          QString* error) {
    // Cleared first, so a failed call never reports the paths of an earlier package.
    m_index = PackageIndex();
    m_indexPath.clear();
    m_volumes.clear();
    if (!isBareFileName(r.name)) {
        *error = QStringLiteral("package name is not a plain file name");
        return false;
    }
    if (r.sources.isEmpty()) {
        *error = QStringLiteral("nothing to archive");
        return false;
    }
    PackageIndex idx;
    idx.kind = r.kind;
    idx.firstCab = CabinetWriter::volumeName(r.name, 1);
    idx.someCollections = r.someCollections;
    idx.firstDate = r.firstDate;
    idx.lastDate = r.lastDate;
    idx.counts = r.counts;
    QList<CabinetWriter::Member> members;
    qint64 total = 0;
    for (const Source& s : r.sources) {
        if (!isBareFileName(s.archiveName) || !isBareFileName(s.liveName)) {
            *error = QStringLiteral("%1: not a plain file name").arg(s.archiveName);
            return false;
        }
        PackageEntry e;
        e.number = s.number;
        // Entry 0 gets kind 1 and any other number gets kind 2.
        e.kind = s.number == 0 ? 1 : 2;
        e.archiveName = s.archiveName;
        e.liveName = s.liveName;
        e.equip = s.equip;
        e.length = QFileInfo(s.path).size();
        // The length and checksum set here are overwritten below with the values the cabinet
        // writer reports.
        e.checksum = QByteArray(32, '\0');
        total += e.length;
        idx.entries.append(e);
        members.append(CabinetWriter::Member{s.archiveName, s.path});
    }

    // Room on each volume's disk for the index, which travels beside volume 1,
    // sized for as many volumes as the uncompressed data could need.
    PackageIndex sizing = idx;
    // Example: with a limit of 681574400, perVolume is 681570304. For 2,000,000,000 bytes that
    // gives 2 + 0 + 2 = 4 volumes, capped at kMaxVolumes.
    const qint64 perVolume = qMax<qint64>(r.volumeLimit - 4096, CabinetWriter::kMinVolumeLimit);
    const qint64 worstVolumes =
        qMin<qint64>(PackageIndex::kMaxVolumes, total / perVolume + total / perVolume / 50 + 2);
    sizing.volumes = int(worstVolumes);
    sizing.volumeChecksums = QList<QByteArray>(sizing.volumes, QByteArray(32, '\0'));
    // The serialized size of an index listing that many volumes, left free on each volume.
    const qint64 reserve = sizing.toBytes().size();

    QDir out(r.outputDir);
    if (!out.exists()) {
        *error = QStringLiteral("%1: no such folder").arg(r.outputDir);
        return false;
    }
    // Volumes of an earlier package of the same name would be taken for ours.
    const QString indexName = r.name + indexExtension(r.kind);
    QFile::remove(out.filePath(indexName));
    for (int i = 1; QFile::exists(out.filePath(CabinetWriter::volumeName(r.name, i))); ++i) {
        QFile::remove(out.filePath(CabinetWriter::volumeName(r.name, i)));
    }

    CabinetWriter cab;
    CabinetWriter::Options o;
    o.dir = out.absolutePath();
    o.tempDir = r.workDir;
    o.stem = r.name;
    o.volumeLimit = r.volumeLimit;
    o.reservePerVolume = reserve;
    o.maxVolumes = PackageIndex::kMaxVolumes;
    if (!cab.write(members, o, progress, error)) {
        return false;
    }
    const QList<CabinetWriter::Written> written = cab.written();
    // Pairs by position: entry i and member i were appended from the same source.
    for (int i = 0; i < idx.entries.size(); ++i) {
        idx.entries[i].length = written[i].length;
        idx.entries[i].checksum = written[i].checksum;
    }
    idx.volumes = int(cab.volumePaths().size());
    idx.volumeChecksums = cab.volumeChecksums();

    // QSaveFile replaces the index only on commit, so a failed write leaves no partial index, and
    // the volumes are removed too.
    QSaveFile file(out.filePath(indexName));
    const QByteArray bytes = idx.toBytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        for (const QString& v : cab.volumePaths()) {
            QFile::remove(v);
        }
        return false;
    }
    m_index = idx;
    m_indexPath = out.filePath(indexName);
    m_volumes = cab.volumePaths();
    return true;
}

} // namespace qv::archive
