#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv::archive {

// Writes files into one chain of cabinet volumes compressed with MSZIP, the
// form the cabinet tools of the Windows program make and `cabextract` reads.
// A volume never grows beyond the limit; a file larger than what is left of a
// volume goes on in the next one (the standard "continued" folders), so any
// volume size from a floppy disk upwards holds any database.
//
// Each member is a folder of its own: the only state carried across volumes
// is the member being written, and memory stays at a few data blocks
// whatever the sizes. The compressed data of the open volume waits in a work
// file beside it until the volume's header (which lists the members it
// holds) can be written.
class CabinetWriter {
public:
    struct Member {
        QString name;       // name inside the cabinets (a bare file name)
        QString sourcePath; // file to compress
    };
    struct Written {
        QString name;
        qint64 length = 0;   // bytes compressed
        QByteArray checksum; // of those bytes
    };
    struct Options {
        QString dir;                 // where the volumes go
        QString stem;                // volume i is stem + i + ".CAB"
        qint64 volumeLimit;          // bytes per volume
        qint64 reservePerVolume = 0; // bytes left free on each volume's disk
        int maxVolumes = 999;
        int level = 6; // deflate level
        // Where each volume's data wait while its header is not yet known
        // (a work folder swept after a killed run); `dir` when empty.
        QString tempDir{};
    };
    // Called between data blocks with the bytes read so far and the total;
    // returning false cancels the writing.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // A member can be at most this long: the longest folder the format's
    // 16-bit block count and 32 KB blocks describe.
    static constexpr qint64 kMaxMemberLength = qint64(32768) * 65535;
    // The smallest volume that always holds a header and one data block.
    static constexpr qint64 kMinVolumeLimit = 65536;

    // Writes the chain; on failure every volume written is removed and
    // *error says why. A member must not be empty (a database never is).
    bool write(const QList<Member>& members, const Options& options, const Progress& progress,
               QString* error);

    QStringList volumePaths() const { return m_volumes; }
    QList<Written> written() const { return m_written; }
    // Checksum of each volume's bytes, in volume order.
    QList<QByteArray> volumeChecksums() const { return m_volumeSha; }

    static QString volumeName(const QString& stem, int number);

private:
    QStringList m_volumes;
    QList<Written> m_written;
    QList<QByteArray> m_volumeSha;
};

} // namespace qv::archive
