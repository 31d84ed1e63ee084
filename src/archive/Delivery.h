#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv::archive {

// Where the archiving wizard sends a package: the desktop's mail client, or
// a mounted filesystem (the drives of the Windows program: a removable
// medium, a fixed disk or a network share).
struct Destination {
    enum class Type { Email, Removable, Fixed, Network };
    Type type = Type::Fixed;
    QString root; // mount point; empty for e-mail
    QString text; // the list's entry

    bool operator==(const Destination&) const = default;
};

// One mounted filesystem as the system reports it.
struct MountPoint {
    QString root;
    QString device; // "/dev/sdb1", or the share ("server:/export")
    QString fsType;
    bool readOnly = false;
};

// The volume sizes offered for a destination: caption and largest volume
// in bytes. Fixed and network destinations get none (a CD-sized volume).
struct VolumeSize {
    QString caption;
    qint64 bytes = 0;
};

// A file to deliver, in order: the index, then volumes 1..n.
struct DeliveryItem {
    QString path;
    QString label;      // "i/n": the index and volume 1 are both "1/n"
    int askForDisk = 0; // disk number to ask for before copying, 0 none
};

class Delivery {
public:
    // The filesystems mounted now (QStorageInfo), without pseudo and
    // read-only ones.
    static QList<MountPoint> mountedFilesystems();
    // Whether a block device is a removable medium ("/sys/class/block").
    static bool isRemovableDevice(const QString& device);

    // The destination list: "(e-mail)" first when `withEmail`, then every
    // writable mount that is a removable medium, a fixed disk or a network
    // share, each as root + " (" + its type's text + ")". Pseudo
    // filesystems, optical media and read-only mounts are left out.
    static QList<Destination> destinations(bool withEmail, const QList<MountPoint>& mounts,
                                           const std::function<bool(const QString&)>& removable);

    static QList<VolumeSize> volumeSizes(Destination::Type type);
    // Whether a volume of this size is copied to a folder the user chooses
    // rather than to the medium's root: fixed and network drives, and the
    // "100 MB(ZIP)" size of a removable drive.
    static bool needsFolder(Destination::Type type, int sizeIndex);

    // The mail client's recipients rule, applied to the whole text: no
    // blank, longer than 8 characters, the first "@" after the first
    // character with more than 1 character before it and more than 5 after,
    // and the part after it neither starting nor ending with ".".
    static bool validRecipients(const QString& text);

    // The items of a package of `volumes` volumes in delivery order, with
    // the disk to ask for before each: before volume i > 1 on a removable
    // medium or a folder, and before the index too on a removable medium.
    static QList<DeliveryItem> plan(const QString& indexPath, int volumes, Destination::Type type);

    enum class CopyResult { Copied, MediaAbsent, Failed, WrongLength };
    // Copies `from` into the folder `toDir` under its own name, through a
    // temporary name so a half-copied file is never left under the real
    // one, then checks the copy's length.
    static CopyResult copyItem(const QString& from, const QString& toDir, QString* error);

    // The mail client's command lines ("xdg-email" and its arguments), one
    // message per volume: subject + "{i/n}", the body, the first message
    // carrying the index with volume 1; one recipient per part of
    // `recipients` split at ";".
    static QList<QStringList> mailCommands(const QString& indexPath, int volumes,
                                           const QString& recipients, const QString& subject,
                                           const QString& body);
};

} // namespace qv::archive
