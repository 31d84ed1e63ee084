/*
 * Finds the mounted folders a package can be copied to and sorts them as fixed, removable or
 * network, and offers volume sizes per destination type. It also checks recipient text for e-mail
 * and plans the items to deliver, which are the index followed by each .CAB volume, each with its
 * label and disk number. copyItem writes each item through a ".part" file that is flushed, synced
 * and renamed. mailCommands builds one xdg-email argument list per volume, using the same plan.
 */
#include "Delivery.h"

#include "core/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <unistd.h>

namespace qv::archive {

namespace {

// Filesystems that hold no user files, and optical media, which the
// destination list leaves out.
const QSet<QString>& skippedTypes() {
    // Mount types left out of the destination list.
    static const QSet<QString> types{
        QStringLiteral("proc"),           QStringLiteral("sysfs"),    QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),         QStringLiteral("tmpfs"),    QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),         QStringLiteral("cgroup2"),  QStringLiteral("securityfs"),
        QStringLiteral("pstore"),         QStringLiteral("bpf"),      QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),        QStringLiteral("mqueue"),   QStringLiteral("hugetlbfs"),
        QStringLiteral("fusectl"),        QStringLiteral("configfs"), QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"),    QStringLiteral("squashfs"), QStringLiteral("efivarfs"),
        QStringLiteral("nsfs"),           QStringLiteral("iso9660"),  QStringLiteral("udf"),
        QStringLiteral("rpc_pipefs"),     QStringLiteral("nfsd"),     QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.gvfsd-fuse")};
    return types;
}

// Mount types that are reported as network destinations.
bool isNetworkType(const QString& type) {
    static const QSet<QString> types{QStringLiteral("nfs"),
                                     QStringLiteral("nfs4"),
                                     QStringLiteral("cifs"),
                                     QStringLiteral("smb3"),
                                     QStringLiteral("smbfs"),
                                     QStringLiteral("fuse.sshfs"),
                                     QStringLiteral("sshfs"),
                                     QStringLiteral("davfs"),
                                     QStringLiteral("fuse.davfs2"),
                                     QStringLiteral("afs"),
                                     QStringLiteral("ceph"),
                                     QStringLiteral("glusterfs"),
                                     QStringLiteral("fuse.glusterfs"),
                                     QStringLiteral("9p")};
    return types.contains(type);
}

// Type label shown after a destination's path; every type not listed gets the last text.
QString typeText(Destination::Type type) {
    switch (type) {
    case Destination::Type::Removable:
        return Texto(465);
    case Destination::Type::Network:
        return Texto(1125);
    default:
        return Texto(1120);
    }
}

} // namespace

// Skips volumes that are invalid or not ready; the rest keep root, device, filesystem type and
// read-only flag.
QList<MountPoint> Delivery::mountedFilesystems() {
    QList<MountPoint> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady()) {
            continue;
        }
        out.append({s.rootPath(), QString::fromLocal8Bit(s.device()),
                    QString::fromLatin1(s.fileSystemType()), s.isReadOnly()});
    }
    return out;
}

// Only device nodes under /dev are considered; anything else counts as not removable.
bool Delivery::isRemovableDevice(const QString& device) {
    if (!device.startsWith(QStringLiteral("/dev/"))) {
        return false;
    }
    // A partition's flag is its disk's: /sys/class/block/sdb1/../removable.
    const QString name = QFileInfo(device).canonicalFilePath().section(u'/', -1);
    // The canonical path resolves links to the kernel's own device name before the sysfs lookup.
    const QString block = QStringLiteral("/sys/class/block/") + name;
    // The first flag file that opens decides the answer; if neither opens, the device is not
    // removable.
    for (const QString& flag :
         {block + QStringLiteral("/removable"), block + QStringLiteral("/../removable")}) {
        QFile f(flag);
        if (f.open(QIODevice::ReadOnly)) {
            return f.readAll().trimmed() == "1";
        }
    }
    return false;
}

// The e-mail entry, when asked for, comes first; the mounted folders follow in the order given.
QList<Destination> Delivery::destinations(bool withEmail, const QList<MountPoint>& mounts,
                                          const std::function<bool(const QString&)>& removable) {
    QList<Destination> out;
    if (withEmail) {
        out.append({Destination::Type::Email, QString(), QStringLiteral("(e-mail)")});
    }
    QSet<QString> seen;
    for (const MountPoint& m : mounts) {
        // A container's root is an overlay; elsewhere an overlay is a layer.
        const bool overlay = m.fsType == u"overlay" && m.root != u"/";
        // Read-only mounts, overlay layers, skipped types, repeated roots and roots that are not
        // folders are left out.
        if (m.readOnly || overlay || skippedTypes().contains(m.fsType) || seen.contains(m.root) ||
            !QFileInfo(m.root).isDir()) {
            continue;
        }
        seen.insert(m.root);
        Destination d;
        d.root = m.root;
        // Network type wins over removable; removable is decided by the device check or by a usual
        // media mount path. Any other mount keeps the type Destination starts with.
        if (isNetworkType(m.fsType)) {
            d.type = Destination::Type::Network;
        } else if ((removable && removable(m.device)) || m.root.startsWith(u"/media/") ||
                   m.root.startsWith(u"/run/media/")) {
            d.type = Destination::Type::Removable;
        }
        d.text = m.root + QStringLiteral(" (") + typeText(d.type) + u')';
        out.append(d);
    }
    return out;
}

// Volume sizes in bytes for removable media and e-mail; other destination types get no list.
QList<VolumeSize> Delivery::volumeSizes(Destination::Type type) {
    switch (type) {
    case Destination::Type::Removable:
        return {{QStringLiteral("1.44 MB"), 1457664},
                {QStringLiteral("2.88 MB"), 2915328},
                {QStringLiteral("1.2 MB"), 1213952},
                {QStringLiteral("720 KB"), 730112},
                {QStringLiteral("100 MB(ZIP)"), 100431872}};
    case Destination::Type::Email:
        return {{QStringLiteral("250 KB"), 256000},
                {QStringLiteral("500 KB"), 512000},
                {QStringLiteral("1 MB"), 1024000}};
    default:
        return {};
    }
}

// Index 4 is the last entry of the removable list above.
bool Delivery::needsFolder(Destination::Type type, int sizeIndex) {
    return type == Destination::Type::Fixed || type == Destination::Type::Network ||
           (type == Destination::Type::Removable && sizeIndex == 4);
}

bool Delivery::validRecipients(const QString& text) {
    if (text.contains(u' ') || text.size() <= 8) {
        return false;
    }
    const qsizetype at = text.indexOf(u'@');
    if (at < 1) {
        return false;
    }
    const QString after = text.mid(at + 1);
    // Needs at least two characters before the "@" and more than five after it, with no dot at
    // either end of that part.
    return at > 1 && after.size() > 5 && !after.startsWith(u'.') && !after.endsWith(u'.');
}

// Item 0 is the index and item i is volume i. Only removable media get disk numbers. Example with
// 3 volumes: the index and volume 1 go on disk 1, and volumes 2 and 3 go on disks 2 and 3.
QList<DeliveryItem> Delivery::plan(const QString& indexPath, int volumes, Destination::Type type) {
    QList<DeliveryItem> out;
    const QFileInfo index(indexPath);
    const QString stem = index.completeBaseName();
    const QString n = QString::number(volumes);
    const bool disks = type == Destination::Type::Removable;
    out.append({indexPath, QStringLiteral("1/") + n, disks ? 1 : 0});
    for (int i = 1; i <= volumes; ++i) {
        out.append(
            {index.absoluteDir().filePath(stem + QString::number(i) + QStringLiteral(".CAB")),
             QString::number(i) + u'/' + n, disks && i > 1 ? i : 0});
    }
    return out;
}

// A missing target folder is reported as absent media, which is distinct from a copy that failed.
Delivery::CopyResult Delivery::copyItem(const QString& from, const QString& toDir, QString* error) {
    if (!QFileInfo(toDir).isDir()) {
        *error = toDir;
        return CopyResult::MediaAbsent;
    }
    const QString name = QFileInfo(from).fileName();
    const QString target = QDir(toDir).filePath(name);
    // Data goes to a ".part" file first, so the target name only ever appears for a complete copy.
    const QString part = target + QStringLiteral(".part");
    QFile in(from);
    QFile out(part);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = from + QStringLiteral(": ") + in.errorString();
        return CopyResult::Failed;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = part + QStringLiteral(": ") + out.errorString();
        return CopyResult::Failed;
    }
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // On the medium before it is named: a pulled stick leaves a ".part".
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    // The ".part" file is synced to the medium before it gets its final name.
    out.close();
    if (!ok) {
        *error = part + QStringLiteral(": ") + out.errorString();
        QFile::remove(part);
        return CopyResult::Failed;
    }
    // Any earlier file with the target name is removed first, so the rename can succeed.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        *error = target;
        QFile::remove(part);
        return CopyResult::Failed;
    }
    // Compares the copy's length with the source; a mismatch is reported separately from a failed
    // copy.
    if (QFileInfo(target).size() != in.size()) {
        *error = target;
        return CopyResult::WrongLength;
    }
    return CopyResult::Copied;
}

// Builds one xdg-email argument list per volume; the index is attached only to the first.
QList<QStringList> Delivery::mailCommands(const QString& indexPath, int volumes,
                                          const QString& recipients, const QString& subject,
                                          const QString& body) {
    QList<QStringList> out;
    const QList<DeliveryItem> items = plan(indexPath, volumes, Destination::Type::Email);
    QStringList to;
    // Recipients are separated by ";", trimmed, and dropped when empty.
    for (const QString& r : recipients.split(u';', Qt::SkipEmptyParts)) {
        // A part starting with "-" would be read as one of the client's
        // options.
        if (!r.trimmed().isEmpty() && !r.trimmed().startsWith(u'-')) {
            to << r.trimmed();
        }
    }
    // Arguments, never a shell line: names and texts reach the client as
    // they are.
    for (int i = 1; i <= volumes; ++i) {
        // The subject gets the volume's place in the set, for example "{2/3}".
        QStringList cmd{QStringLiteral("xdg-email"), QStringLiteral("--subject"),
                        subject + QStringLiteral("{%1/%2}").arg(i).arg(volumes),
                        QStringLiteral("--body"), body};
        if (i == 1) {
            cmd << QStringLiteral("--attach") << items.first().path;
        }
        // items.at(i) is volume i, because item 0 is the index.
        cmd << QStringLiteral("--attach") << items.at(i).path;
        cmd << to;
        out.append(cmd);
    }
    return out;
}

} // namespace qv::archive
