/*
 * Compresses whole files into a chain of MSZIP cabinet volumes, each no larger than the caller's
 * limit. write reads each member in 32 KB blocks and hashes them, then deflates each block with
 * the previous block as dictionary. It hands the blocks to ChainWriter, which holds one open
 * Volume at a time and keeps its block records in a temporary file. When a block does not fit,
 * write either moves a member with no blocks yet to the next volume or splits the block across the
 * boundary. ChainWriter then builds the volume's header from the listed folders and files and
 * writes the header followed by the data, recording the path and checksum. Any failure removes
 * every volume written so far.
 */
#include "CabinetWriter.h"

#include "Checksum.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <zlib.h>

#include <memory>

namespace qv::archive {

namespace {

// Uncompressed bytes per data block; only a member's last block is shorter.
constexpr int kBlock = 32768;
// Largest compressed block the usual readers take (32 KB plus slack).
constexpr int kMaxCompressed = 32768 + 6144;
// Folder index values the file entries use for a member continued from or into a neighbouring
// volume.
constexpr quint16 kFromPrev = 0xFFFD;
constexpr quint16 kToNext = 0xFFFE;
constexpr quint16 kPrevAndNext = 0xFFFF;
constexpr quint16 kFlagPrev = 0x0001;
constexpr quint16 kFlagNext = 0x0002;
constexpr quint16 kMszip = 1;
constexpr quint16 kAttribArchive = 0x20;
constexpr quint16 kAttribUtf8Name = 0x80;
// Byte sizes of the header parts; headerBytes and closeVolume must agree on them.
constexpr int kFixedHeader = 36;
constexpr int kFolderEntry = 8;
constexpr int kFileEntry = 16;
constexpr int kDataHeader = 8;

// Appends in little-endian order, as every cabinet field is stored.
void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        b.append(char((v >> (8 * i)) & 0xff));
    }
}

// The cabinet data checksum: little-endian 32-bit words XORed, the odd tail
// bytes taken most significant first.
quint32 checksum(const uchar* p, qsizetype n, quint32 seed) {
    // Example with n = 7: one whole word is XORed in, then the three tail bytes p[4], p[5] and
    // p[6] become (p[4] << 16) | (p[5] << 8) | p[6] and are XORed in last.
    quint32 sum = seed;
    qsizetype words = n / 4;
    while (words-- > 0) {
        sum ^= quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
        p += 4;
    }
    quint32 tail = 0;
    switch (n % 4) {
    case 3:
        tail |= quint32(*p++) << 16;
        [[fallthrough]];
    case 2:
        tail |= quint32(*p++) << 8;
        [[fallthrough]];
    case 1:
        tail |= quint32(*p++);
        break;
    default:
        break;
    }
    return sum ^ tail;
}

// dataOffset is where the folder's first block starts in the volume's data area; closeVolume adds
// the header size to get the offset in the file.
struct FolderEntry {
    qint64 dataOffset = 0; // within the volume's data area
    quint16 blocks = 0;
};

// startsHere and endsHere record whether the member's first and last bytes lie in this volume;
// closeVolume turns them into the continued folder indexes.
struct FileEntry {
    QByteArray name;
    quint32 length = 0;
    bool startsHere = true;
    bool endsHere = false;
    quint16 folder = 0;
    quint16 date = 0;
    quint16 time = 0;
    quint16 attribs = kAttribArchive;
};

// data holds the volume's block records until closeVolume knows the header size; dataBytes is
// their length.
struct Volume {
    int number = 1;
    QList<FolderEntry> folders;
    QList<FileEntry> files;
    qint64 dataBytes = 0;
    std::unique_ptr<QTemporaryFile> data;
};

// Owns one zlib deflate stream, which is reset for every block.
class Deflater {
public:
    explicit Deflater(int level) {
        // Negative window bits ask for raw deflate with no zlib header or trailer, which is what
        // follows the "CK" of an MSZIP block.
        m_ok = deflateInit2(&m_z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (m_ok) {
            deflateEnd(&m_z);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return m_ok; }

    // One MSZIP block: "CK" and a complete deflate stream that may refer back
    // into the previous block of the same folder (`window`).
    bool block(const QByteArray& in, const QByteArray& window, QByteArray* out) {
        // Each block is a complete deflate stream, so the state left by the previous block must be
        // reset first.
        if (deflateReset(&m_z) != Z_OK) {
            return false;
        }
        // The previous uncompressed block of the same member is the dictionary, so matches may
        // reach back into it; an empty window starts a member.
        if (!window.isEmpty() &&
            deflateSetDictionary(&m_z, reinterpret_cast<const Bytef*>(window.constData()),
                                 uInt(window.size())) != Z_OK) {
            return false;
        }
        // Room for the whole compressed block at once plus the two-byte "CK" prefix, so a single
        // Z_FINISH call must end the stream.
        const uLong bound = deflateBound(&m_z, uLong(in.size()));
        out->resize(qsizetype(bound) + 2);
        (*out)[0] = 'C';
        (*out)[1] = 'K';
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        m_z.avail_in = uInt(in.size());
        m_z.next_out = reinterpret_cast<Bytef*>(out->data() + 2);
        m_z.avail_out = uInt(bound);
        if (deflate(&m_z, Z_FINISH) != Z_STREAM_END) {
            return false;
        }
        // Trims the buffer to the bytes deflate actually produced.
        out->resize(2 + qsizetype(bound - m_z.avail_out));
        // A block that compresses to more than readers accept is treated as a failure.
        return out->size() <= kMaxCompressed;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

// The UTF-8 name attribute is set only when some character is outside ASCII; pure ASCII names are
// stored as they are.
QByteArray memberName(const QString& name, quint16* attribs) {
    bool ascii = true;
    for (const QChar c : name) {
        ascii = ascii && c.unicode() < 0x80;
    }
    if (!ascii) {
        *attribs |= kAttribUtf8Name;
    }
    return name.toUtf8();
}

// Packs local time into DOS fields; an invalid time or a year before the format's epoch is stored
// as the epoch itself. Example time 14:30:59 gives (14 << 11) | (30 << 5) | 29, because seconds
// are kept in two-second steps.
void dosDateTime(const QDateTime& when, quint16* date, quint16* time) {
    const QDateTime t = when.isValid() && when.date().year() >= 1980
                            ? when.toLocalTime()
                            : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    *date = quint16(((t.date().year() - 1980) << 9) | (t.date().month() << 5) | t.date().day());
    *time = quint16((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
}

// Keeps the one open volume, its temporary data file and the set identifier shared by every volume
// of the chain. Each volume path and checksum goes into the caller's lists as the volume is
// closed.
class ChainWriter {
public:
    // The set identifier is random in 1 to 0xFFFF and written into every volume, so the volumes of
    // one chain share it.
    ChainWriter(const CabinetWriter::Options& o, QStringList* volumes, QList<QByteArray>* shas)
        : m_o(o), m_volumes(volumes), m_shas(shas),
          m_setId(quint16(QRandomGenerator::global()->bounded(1, 0x10000))) {}

    // Replaces the open volume with an empty one; the caller must have closed the previous volume
    // first, since its temporary data file is dropped here.
    bool startVolume(int number, QString* error) {
        m_vol = Volume();
        m_vol.number = number;
        // The limit is checked before a work file is made, so exceeding it creates nothing.
        if (number > m_o.maxVolumes) {
            *error = QStringLiteral("more than %1 volumes would be needed").arg(m_o.maxVolumes);
            return false;
        }
        const QString temp = m_o.tempDir.isEmpty() ? m_o.dir : m_o.tempDir;
        // The data wait in a uniquely named temporary file in the work folder, or in the output
        // folder when no work folder is given.
        m_vol.data = std::make_unique<QTemporaryFile>(temp + QStringLiteral("/.cabdata-XXXXXX"));
        if (!m_vol.data->open()) {
            *error = m_vol.data->errorString();
            return false;
        }
        return true;
    }

    Volume& volume() { return m_vol; }

    // Whether one more data block of `bytes` fits the open volume, counting
    // the link to a next volume that may still be needed and keeping room
    // for the first part of a block split across the end of the volume.
    bool fits(qint64 bytes) const {
        // Stops a folder at 0xFFFE blocks, keeping its 16-bit block count in range.
        if (!m_vol.folders.isEmpty() && m_vol.folders.last().blocks >= 0xFFFE) {
            return false;
        }
        // At least a block header and one byte must remain after the block, so that a later block
        // can always be split here. Example: with 100 bytes of room, a 90-byte record fits (10
        // left) but a 92-byte one does not (8 left).
        return room() - bytes >= kDataHeader + 1;
    }

    // Bytes still free in the open volume.
    qint64 room() const {
        // The header is counted as if a next link will be written; closing the last volume without
        // one only makes it smaller.
        const qint64 limit = m_o.volumeLimit - m_o.reservePerVolume;
        return limit - headerBytes(m_vol.number > 1, true) - m_vol.dataBytes;
    }

    // uncompressed is 0 for the first part of a block split across volumes.
    bool addBlock(const QByteArray& compressed, int uncompressed, QString* error) {
        QByteArray head;
        put16(head, quint16(compressed.size()));
        put16(head, quint16(uncompressed));
        // The record checksum covers the compressed bytes first, then the four header bytes after
        // them, seeded with the first sum.
        quint32 sum =
            checksum(reinterpret_cast<const uchar*>(compressed.constData()), compressed.size(), 0);
        sum = checksum(reinterpret_cast<const uchar*>(head.constData()), 4, sum);
        QByteArray rec;
        put32(rec, sum);
        rec += head;
        rec += compressed;
        // A record is the checksum, the two lengths and the data, written in that order to the
        // work file.
        if (m_vol.data->write(rec) != rec.size()) {
            *error = m_vol.data->errorString();
            return false;
        }
        m_vol.folders.last().blocks++;
        m_vol.dataBytes += rec.size();
        return true;
    }

    // Writes the finished volume: the header built from the listed folders and files, followed by
    // the waiting block records. The volume's path and checksum are then recorded.
    bool closeVolume(bool hasNext, QString* error) {
        const bool hasPrev = m_vol.number > 1;
        const QByteArray prevName = CabinetWriter::volumeName(m_o.stem, m_vol.number - 1).toUtf8();
        const QByteArray nextName = CabinetWriter::volumeName(m_o.stem, m_vol.number + 1).toUtf8();
        const qint64 header = headerBytes(hasPrev, hasNext);
        const qint64 total = header + m_vol.dataBytes;
        // The header stores the volume length in 32 bits.
        if (total > 0x7FFFFFFF) {
            *error = QStringLiteral("volume too large");
            return false;
        }
        // Offset of the first file entry: the fixed header, then the neighbour names, then the
        // folder entries.
        qint64 coffFiles = kFixedHeader + kFolderEntry * m_vol.folders.size();
        if (hasPrev) {
            coffFiles += prevName.size() + 2;
        }
        if (hasNext) {
            coffFiles += nextName.size() + 2;
        }
        QByteArray h;
        h.reserve(int(header));
        h += "MSCF";
        put32(h, 0);
        put32(h, quint32(total));
        put32(h, 0);
        put32(h, quint32(coffFiles));
        put32(h, 0);
        h.append(char(3)); // format version 1.3
        h.append(char(1));
        put16(h, quint16(m_vol.folders.size()));
        put16(h, quint16(m_vol.files.size()));
        // Flags tell readers which neighbour names follow the fixed header.
        put16(h, quint16((hasPrev ? kFlagPrev : 0) | (hasNext ? kFlagNext : 0)));
        put16(h, m_setId);
        // Volumes are numbered from 0 inside the header, though their file names start at 1.
        put16(h, quint16(m_vol.number - 1));
        if (hasPrev) {
            h += prevName;
            h.append('\0');
            h.append('\0'); // no disk label
        }
        if (hasNext) {
            h += nextName;
            h.append('\0');
            h.append('\0');
        }
        for (const FolderEntry& f : m_vol.folders) {
            // The data area starts right after the header, so each folder's offset is shifted by
            // the header size.
            put32(h, quint32(header + f.dataOffset));
            put16(h, f.blocks);
            put16(h, kMszip);
        }
        for (const FileEntry& f : m_vol.files) {
            put32(h, f.length);
            put32(h, 0); // each member starts its own folder
            quint16 index = f.folder;
            // A member running through the whole volume, starting in an earlier one and ending in
            // a later one, gets the index meaning both.
            if (!f.startsHere && !f.endsHere) {
                index = kPrevAndNext;
            } else if (!f.startsHere) {
                index = kFromPrev;
            } else if (!f.endsHere) {
                index = kToNext;
            }
            put16(h, index);
            put16(h, f.date);
            put16(h, f.time);
            put16(h, f.attribs);
            h += f.name;
            h.append('\0');
        }
        // headerBytes, which room used, must match the header actually built, or the size limit
        // would be wrong.
        Q_ASSERT(h.size() == header);

        const QString path = m_o.dir + u'/' + CabinetWriter::volumeName(m_o.stem, m_vol.number);
        QFile out(path);
        // The path is recorded before the file is opened, so a failure removes even a partly
        // written volume.
        m_volumes->append(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = out.errorString();
            return false;
        }
        Checksum sha;
        sha.addData(h);
        bool ok = out.write(h) == h.size();
        QTemporaryFile& data = *m_vol.data;
        // The work file is flushed and rewound, then copied after the header, and both are fed to
        // the checksum.
        ok = ok && data.flush() && data.seek(0);
        while (ok && !data.atEnd()) {
            const QByteArray chunk = data.read(1 << 20);
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
            sha.addData(chunk);
        }
        ok = ok && out.flush();
        // The file on disk must be exactly as long as the header said.
        if (!ok || out.size() != total) {
            *error = out.errorString();
            return false;
        }
        out.close();
        // Dropping the work file deletes it, since a QTemporaryFile removes its file by default.
        m_vol.data.reset();
        m_shas->append(sha.result());
        return true;
    }

private:
    // Header size for the open volume: fixed part, folder entries, each neighbour name with its
    // terminator and empty disk label, and each file entry with its name and terminator.
    qint64 headerBytes(bool prev, bool next) const {
        qint64 n = kFixedHeader + kFolderEntry * m_vol.folders.size();
        if (prev) {
            n += CabinetWriter::volumeName(m_o.stem, m_vol.number - 1).toUtf8().size() + 2;
        }
        if (next) {
            n += CabinetWriter::volumeName(m_o.stem, m_vol.number + 1).toUtf8().size() + 2;
        }
        for (const FileEntry& f : m_vol.files) {
            n += kFileEntry + f.name.size() + 1;
        }
        return n;
    }

    const CabinetWriter::Options& m_o;
    QStringList* m_volumes;
    QList<QByteArray>* m_shas;
    quint16 m_setId;
    Volume m_vol;
};

} // namespace

QString CabinetWriter::volumeName(const QString& stem, int number) {
    return stem + QString::number(number) + QStringLiteral(".CAB");
}

// Clears the results of any previous call; on failure they stay empty.
bool CabinetWriter::write(const QList<Member>& members, const Options& options,
                          const Progress& progress, QString* error) {
    m_volumes.clear();
    m_written.clear();
    m_volumeSha.clear();
    QString why;
    // Every failure path returns through this, removing all volumes written so far.
    const auto fail = [&](const QString& reason) {
        for (const QString& v : std::as_const(m_volumes)) {
            QFile::remove(v);
        }
        m_volumes.clear();
        m_written.clear();
        m_volumeSha.clear();
        if (error) {
            *error = reason;
        }
        return false;
    };
    // The limit less the reserve must hold at least the minimum volume.
    if (options.volumeLimit - options.reservePerVolume < kMinVolumeLimit) {
        return fail(QStringLiteral("volume size below %1 bytes").arg(kMinVolumeLimit));
    }
    if (members.isEmpty()) {
        return fail(QStringLiteral("nothing to compress"));
    }

    // Checks every member before writing anything and sums their sizes as the progress total.
    qint64 total = 0;
    for (const Member& m : members) {
        const QFileInfo info(m.sourcePath);
        if (!info.isFile() || info.size() <= 0 || info.size() > kMaxMemberLength) {
            return fail(QStringLiteral("%1: missing, empty or too large").arg(m.sourcePath));
        }
        total += info.size();
    }

    // One deflater serves every block of every member.
    Deflater deflater(options.level);
    if (!deflater.ok()) {
        return fail(QStringLiteral("compressor failed to start"));
    }
    ChainWriter chain(options, &m_volumes, &m_volumeSha);
    if (!chain.startVolume(1, &why)) {
        return fail(why);
    }
    qint64 done = 0;
    QByteArray in;
    QByteArray window;
    QByteArray out;
    for (const Member& m : members) {
        QFile src(m.sourcePath);
        if (!src.open(QIODevice::ReadOnly)) {
            return fail(src.errorString());
        }
        const qint64 length = src.size();
        // The length is measured again at open, since a member may change after the first check.
        if (length <= 0 || length > kMaxMemberLength) {
            return fail(QStringLiteral("%1 changed while being read").arg(m.sourcePath));
        }
        FileEntry entry;
        entry.name = memberName(m.name, &entry.attribs);
        entry.length = quint32(length);
        // The member's modification time is stored in DOS form.
        dosDateTime(QFileInfo(src).lastModified(), &entry.date, &entry.time);

        // Lists the member in the open volume, in a folder of its own or in
        // the folder continued from the previous volume.
        const auto begin = [&](bool startsHere) {
            Volume& v = chain.volume();
            v.folders.append(FolderEntry{v.dataBytes, 0});
            FileEntry e = entry;
            e.startsHere = startsHere;
            e.folder = quint16(v.folders.size() - 1);
            v.files.append(e);
        };
        // Each member gets a folder of its own in the open volume.
        begin(true);

        Checksum sha;
        // A new member starts with no dictionary.
        window.clear();
        qint64 remaining = length;
        while (remaining > 0) {
            // Blocks are 32 KB except the last. Example: a 70000-byte member is read as 32768,
            // 32768 and 4464 bytes.
            const int n = int(qMin<qint64>(kBlock, remaining));
            in = src.read(n);
            if (in.size() != n) {
                return fail(QStringLiteral("%1 changed while being read").arg(m.sourcePath));
            }
            sha.addData(in);
            if (!deflater.block(in, window, &out)) {
                return fail(QStringLiteral("compression failed"));
            }
            // This uncompressed block becomes the dictionary for the next one.
            window = in;
            const qint64 bytes = kDataHeader + out.size();
            if (!chain.fits(bytes)) {
                Volume& v = chain.volume();
                // If the member has no blocks in this volume yet, it is moved whole to the next
                // volume.
                if (v.folders.last().blocks == 0) {
                    // Nothing of this member here yet: it starts in the next
                    // volume rather than leave an empty folder behind.
                    v.folders.removeLast();
                    v.files.removeLast();
                    // A volume whose only member was moved out would hold nothing, which means the
                    // limit is too small for one block.
                    if (v.files.isEmpty() || !chain.closeVolume(true, &why) ||
                        !chain.startVolume(v.number + 1, &why)) {
                        return fail(why.isEmpty() ? QStringLiteral("volume size too small") : why);
                    }
                    begin(true);
                } else {
                    // A folder going on in the next volume ends this one with
                    // the first part of a block (no uncompressed length) and
                    // starts the next with the rest, as the readers expect.
                    const qint64 first = qMin<qint64>(chain.room() - kDataHeader, out.size() - 1);
                    // first leaves at least one byte for the next volume. Example: with 1000 bytes
                    // of room and a 1500-byte block, first is min(992, 1499) = 992 and the
                    // remaining 508 bytes start the next volume.
                    if (first < 1 || !chain.addBlock(out.left(first), 0, &why) ||
                        !chain.closeVolume(true, &why) || !chain.startVolume(v.number + 1, &why)) {
                        return fail(why.isEmpty() ? QStringLiteral("volume size too small") : why);
                    }
                    begin(false);
                    // The rest of the block, with its full uncompressed length, becomes the next
                    // volume's first record.
                    out = out.mid(first);
                }
                // The carried-over part must now fit an empty volume, or no limit setting could
                // help.
                if (!chain.fits(kDataHeader + out.size())) {
                    return fail(QStringLiteral("volume size too small"));
                }
            }
            // A record completing a split block carries the full uncompressed length; its first
            // part carried 0.
            if (!chain.addBlock(out, n, &why)) {
                return fail(why);
            }
            remaining -= n;
            done += n;
            if (progress && !progress(done, total)) {
                return fail(QStringLiteral("cancelled"));
            }
        }
        // A byte beyond the measured length means the file grew during the read.
        if (src.read(1).size() != 0) {
            return fail(QStringLiteral("%1 changed while being read").arg(m.sourcePath));
        }
        // The member's entry in the volume it finished in is marked as ending there.
        chain.volume().files.last().endsHere = true;
        m_written.append(Written{m.name, length, sha.result()});
    }
    // The last volume is closed without a next link.
    if (!chain.closeVolume(false, &why)) {
        return fail(why);
    }
    return true;
}

} // namespace qv::archive
