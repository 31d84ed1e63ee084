/*
 * Opens a package from its index and extracts its databases into a work folder inside the data
 * folder. open checks the index file's name for the kind, its size and its contents, and only then
 * records its path; extract refuses to run without it. extract finds each volume beside the index
 * and checks free space. It copies every volume into a "volumes" subfolder, checking each copy's
 * checksum and asking for disks through the callback, then opens the copies as one cabinet chain.
 * After checking that the chain holds exactly the indexed names, it extracts and verifies each
 * database. Any failure resets the work folder, which removes what was extracted.
 */
#include "PackageReader.h"

#include "CabinetReader.h"
#include "Checksum.h"
#include "PackageWriter.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

namespace qv::archive {

namespace {

// Copies `from` to `to` and checks the copy's checksum while writing it.
bool copyChecked(const QString& from, const QString& to, const QByteArray& sha, QString* error) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = from + QStringLiteral(": ") + in.errorString();
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = to + QStringLiteral(": ") + out.errorString();
        return false;
    }
    Checksum h;
    while (!in.atEnd()) {
        // Reads 1 MiB at a time and hashes only what was written in full.
        const QByteArray chunk = in.read(1 << 20);
        // An empty read before the end counts as a failure, so a read error cannot pass as a
        // shorter file.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            *error = to + QStringLiteral(": ") + out.errorString();
            return false;
        }
        h.addData(chunk);
    }
    // A failed flush and a checksum mismatch share one message.
    if (!out.flush() || h.result() != sha) {
        *error = QFileInfo(from).fileName() + QStringLiteral(": does not match the index");
        return false;
    }
    return true;
}

bool fileMatches(const QString& path, qint64 length, const QByteArray& sha) {
    QFile f(path);
    // The length is compared before hashing, so a file of the wrong size is never read.
    if (f.size() != length || !f.open(QIODevice::ReadOnly)) {
        return false;
    }
    Checksum h;
    return h.addData(&f) && h.result() == sha;
}

} // namespace

PackageReader::PackageReader(QString dataDir) : m_dataDir(std::move(dataDir)) {}

PackageReader::~PackageReader() = default;

bool PackageReader::open(const QString& indexPath, PackageKind kind, QString* error) {
    // Cleared first, so after a failed open m_indexPath is empty and extract refuses to run.
    m_index = PackageIndex();
    m_indexPath.clear();
    const QFileInfo info(indexPath);
    const QString name = info.fileName();
    // Prefix and extension are compared without case, e.g. a transport index must start with "WT_"
    // and end with ".DDT".
    if (!name.startsWith(packagePrefix(kind), Qt::CaseInsensitive) ||
        !name.endsWith(indexExtension(kind), Qt::CaseInsensitive)) {
        *error = name + QStringLiteral(": not the index of a package of this kind");
        return false;
    }
    if (!info.isFile()) {
        *error = indexPath + QStringLiteral(": not found");
        return false;
    }
    if (info.size() > kMaxIndexBytes) {
        *error = name + QStringLiteral(": too large for an index");
        return false;
    }
    QFile f(indexPath);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = indexPath + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QString why;
    // Reads at most kMaxIndexBytes, the same bound as the size check above.
    if (!m_index.parse(f.read(kMaxIndexBytes), kind, &why)) {
        *error = name + QStringLiteral(": ") + why;
        return false;
    }
    m_indexPath = info.absoluteFilePath();
    return true;
}

QStringList PackageReader::volumePaths() const {
    QStringList out;
    // Volumes are looked for in the index's own folder, by the names derived from FIRSTCAB.
    const QString dir = QFileInfo(m_indexPath).absolutePath();
    for (int i = 1; i <= m_index.volumes; ++i) {
        out << findFileNoCase(dir, CabinetWriter::volumeName(m_index.volumeStem(), i));
    }
    return out;
}

QString PackageReader::workDir() const {
    // Empty until extract has made the work folder, and again after an extract that failed.
    return m_work ? m_work->path() : QString();
}

QString PackageReader::extractedPath(const PackageEntry& entry) const {
    return joinPath(workDir(), entry.archiveName);
}

void PackageReader::release(const PackageEntry& entry) {
    QFile::remove(extractedPath(entry));
}

bool PackageReader::extract(const CabinetWriter::Progress& progress, QString* error,
                            const AskVolume& askVolume) {
    if (m_indexPath.isEmpty()) {
        *error = QStringLiteral("no package open");
        return false;
    }
    const QStringList sources = volumePaths();
    // Volumes on later disks are not there yet: each counts as large as
    // the largest one present.
    qint64 volumeBytes = 0;
    qint64 largest = 0;
    int absent = 0;
    // Without askVolume every volume must be present now; with it, missing ones are only counted
    // and asked for later.
    for (const QString& v : sources) {
        const QFileInfo vi(v);
        if (!vi.isFile()) {
            if (!askVolume) {
                *error = vi.fileName() + QStringLiteral(": not found");
                return false;
            }
            ++absent;
            continue;
        }
        // 0x7FFFFFFF bytes (2 GiB less one) is the largest volume accepted.
        if (vi.size() > 0x7FFFFFFF) {
            *error = vi.fileName() + QStringLiteral(": too large for a volume");
            return false;
        }
        volumeBytes += vi.size();
        largest = std::max(largest, vi.size());
    }
    // E.g. present volumes of 300 and 500 bytes plus one absent one count as 800 + max(500,
    // kCdromVolume/16).
    volumeBytes += absent * std::max(largest, qint64(PackageWriter::kCdromVolume / 16));
    const QStorageInfo storage(m_dataDir);
    // The volume copies and the extracted databases sit in the data folder at the same time, hence
    // the sum; if the storage cannot be queried the check is skipped.
    if (storage.isValid() && storage.bytesAvailable() < volumeBytes + m_index.totalLength()) {
        *error = QStringLiteral("not enough free space in the data folder");
        return false;
    }
    m_work = std::make_unique<WorkFolder>(m_dataDir, QStringLiteral("package"));
    if (!m_work->isValid()) {
        *error = m_work->errorString();
        m_work.reset();
        return false;
    }
    const auto fail = [&](const QString& why) {
        *error = why;
        m_work.reset(); // removes whatever was extracted
        return false;
    };
    const qint64 total = volumeBytes + m_index.totalLength();
    qint64 done = 0;
    // The volume copies live in a folder of their own, apart from the
    // databases, under the names the chain expects in their order: the names
    // the volumes carry inside are checked, never used to find a file.
    const QString volumeDir = joinPath(workDir(), QStringLiteral("volumes"));
    if (!QDir().mkdir(volumeDir)) {
        return fail(QStringLiteral("cannot make the work folder"));
    }
    QStringList copies;
    for (int i = 0; i < sources.size(); ++i) {
        const QString copy =
            joinPath(volumeDir, CabinetWriter::volumeName(m_index.volumeStem(), i + 1));
        // The file is looked for again after each answer: another disk may
        // now be in the drive.
        for (int attempt = 0; !QFileInfo(volumePaths().at(i)).isFile(); ++attempt) {
            // askVolume gets the 1-based volume number, the volume count, the path looked for and
            // the attempt number from 0; returning false cancels.
            if (!askVolume ||
                !askVolume(i + 1, int(sources.size()), volumePaths().at(i), attempt)) {
                return fail(askVolume
                                ? QStringLiteral("cancelled")
                                : QFileInfo(sources[i]).fileName() + QStringLiteral(": not found"));
            }
        }
        QString why;
        if (!copyChecked(volumePaths().at(i), copy, m_index.volumeChecksums[i], &why)) {
            return fail(why);
        }
        copies << copy;
        // Progress is in bytes: copied volumes first, then extracted databases, measured against
        // the same total.
        done += QFileInfo(copy).size();
        if (progress && !progress(done, total)) {
            return fail(QStringLiteral("cancelled"));
        }
    }
    CabinetReader cab;
    QString why;
    if (!cab.open(copies, &why)) {
        return fail(why);
    }
    QSet<QString> listed;
    for (const PackageEntry& e : m_index.entries) {
        listed.insert(e.archiveName);
    }
    QSet<QString> seen;
    // The cabinets must hold only indexed names, each stored once; the next loop checks that none
    // is missing.
    for (const CabinetReader::Member& m : cab.members()) {
        if (!listed.contains(m.name)) {
            return fail(m.name + QStringLiteral(": in the cabinets but not in the index"));
        }
        if (seen.contains(m.name)) {
            return fail(m.name + QStringLiteral(": stored twice"));
        }
        seen.insert(m.name);
    }
    for (const PackageEntry& e : m_index.entries) {
        if (!seen.contains(e.archiveName)) {
            return fail(e.archiveName + QStringLiteral(": missing from the cabinets"));
        }
        const QString target = extractedPath(e);
        // An archive name that would resolve outside the work folder itself is refused before
        // extracting.
        if (QFileInfo(target).absolutePath() != QDir(workDir()).absolutePath()) {
            return fail(e.archiveName + QStringLiteral(": not a plain file name"));
        }
        if (!cab.extract(e.archiveName, target, &why)) {
            return fail(why);
        }
        // Each database is checked against its MORLEN length and MORSUM checksum after extraction.
        if (!fileMatches(target, e.length, e.checksum)) {
            return fail(e.archiveName + QStringLiteral(": does not match the index"));
        }
        done += e.length;
        if (progress && !progress(done, total)) {
            return fail(QStringLiteral("cancelled"));
        }
    }
    // Only the volume copies are removed; the databases stay in the work folder until release
    // removes them or the work folder goes.
    QDir(volumeDir).removeRecursively();
    return true;
}

} // namespace qv::archive
