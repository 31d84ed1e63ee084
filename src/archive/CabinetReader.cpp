/*
 * Opens an ordered list of cabinet volumes with libmspack and joins each one onto the previous,
 * but only after checking that the flags and next-volume name written in it match its place in the
 * list. Once joined, the chain's members can be listed or extracted. m_first owns the joined
 * chain, and m_unjoined holds a volume that was opened but could not be joined, so it can still be
 * closed. m_names keeps the encoded paths alive while the library uses them. open must succeed
 * before members or extract give anything, and every failed open leaves the reader empty.
 */
#include "CabinetReader.h"

#include <QFile>
#include <QFileInfo>

#include <mspack.h>

namespace qv::archive {

namespace {

// Turns the decompressor's last error into a short text; a code not listed is shown by its number.
QString cabError(mscab_decompressor* d) {
    switch (d->last_error(d)) {
    case MSPACK_ERR_OPEN:
        return QStringLiteral("cannot open volume");
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK:
        return QStringLiteral("volume cut short");
    case MSPACK_ERR_WRITE:
        return QStringLiteral("cannot write extracted file");
    case MSPACK_ERR_SIGNATURE:
        return QStringLiteral("not a cabinet");
    case MSPACK_ERR_DATAFORMAT:
        return QStringLiteral("damaged cabinet");
    case MSPACK_ERR_CHECKSUM:
        return QStringLiteral("data block checksum mismatch");
    case MSPACK_ERR_DECRUNCH:
        return QStringLiteral("damaged compressed data");
    case MSPACK_ERR_NOMEMORY:
        return QStringLiteral("out of memory");
    default:
        return QStringLiteral("cabinet error %1").arg(d->last_error(d));
    }
}

} // namespace

// Creation can fail and leave m_cab null, in which case open reports it instead of crashing.
CabinetReader::CabinetReader() : m_cab(mspack_create_cab_decompressor(nullptr)) {
    if (m_cab) {
        // A damaged block is an error, never something to skip over.
        m_cab->set_param(m_cab, MSCABD_PARAM_SALVAGE, 0);
        // MSZIP decompression errors are likewise reported rather than passed over.
        m_cab->set_param(m_cab, MSCABD_PARAM_FIXMSZIP, 0);
    }
}

CabinetReader::~CabinetReader() {
    closeAll();
    if (m_cab) {
        mspack_destroy_cab_decompressor(m_cab);
    }
}

// The joined chain is closed through its first volume, then any volume never joined. The names are
// cleared last, since the library may still refer to them until every cabinet is closed.
void CabinetReader::closeAll() {
    if (m_first) {
        m_cab->close(m_cab, m_first); // frees every appended volume too
        m_first = nullptr;
    }
    for (mscabd_cabinet* c : std::as_const(m_unjoined)) {
        m_cab->close(m_cab, c);
    }
    m_unjoined.clear();
    m_names.clear();
}

bool CabinetReader::open(const QStringList& volumePaths, QString* error) {
    // A reader that is opened again drops its previous chain first, so a failed open never leaves
    // an older chain in place.
    closeAll();
    if (!m_cab) {
        *error = QStringLiteral("cabinet reader failed to start");
        return false;
    }
    if (volumePaths.isEmpty()) {
        *error = QStringLiteral("no volume");
        return false;
    }
    mscabd_cabinet* last = nullptr;
    for (int i = 0; i < volumePaths.size(); ++i) {
        // The encoded path is stored before the library is given it, because the library keeps
        // that pointer.
        m_names.append(QFile::encodeName(volumePaths[i]));
        mscabd_cabinet* c = m_cab->open(m_cab, m_names.last().constData());
        if (!c) {
            *error = QFileInfo(volumePaths[i]).fileName() + QStringLiteral(": ") + cabError(m_cab);
            closeAll();
            return false;
        }
        const bool first = i == 0;
        const bool final = i == volumePaths.size() - 1;
        const bool hasPrev = (c->flags & MSCAB_HDR_PREVCAB) != 0;
        const bool hasNext = (c->flags & MSCAB_HDR_NEXTCAB) != 0;
        // A volume belongs at its place only if it has a previous link unless it is first, has a
        // next link unless it is last, and has no further cabinet of its own. Example with three
        // volumes: the first has only NEXT, the middle has both, and the last has only PREV.
        bool linked = hasPrev == !first && hasNext == !final && !c->next;
        if (linked && hasNext) {
            // The next name written in the volume must equal the following path's file name,
            // ignoring case; a volume with no name there compares as empty and is refused.
            const QString next = QString::fromUtf8(c->nextname ? c->nextname : "");
            linked =
                next.compare(QFileInfo(volumePaths[i + 1]).fileName(), Qt::CaseInsensitive) == 0;
        }
        if (!linked) {
            // This volume was never joined, so it is kept here for closeAll to close.
            m_unjoined.append(c);
            *error = QFileInfo(volumePaths[i]).fileName() +
                     QStringLiteral(": not the volume expected at this place of the chain");
            closeAll();
            return false;
        }
        if (first) {
            m_first = c;
        } else if (m_cab->append(m_cab, last, c) != MSPACK_ERR_OK) {
            m_unjoined.append(c);
            *error = QFileInfo(volumePaths[i]).fileName() + QStringLiteral(": ") + cabError(m_cab);
            closeAll();
            return false;
        }
        last = c;
    }
    return true;
}

QList<CabinetReader::Member> CabinetReader::members() const {
    QList<Member> out;
    if (!m_first) {
        return out;
    }
    // Walks the first volume's file list of the joined chain.
    for (mscabd_file* f = m_first->files; f; f = f->next) {
        out.append(Member{QString::fromUtf8(f->filename), qint64(f->length)});
    }
    return out;
}

bool CabinetReader::extract(const QString& name, const QString& path, QString* error) {
    if (!m_first) {
        *error = QStringLiteral("no cabinet open");
        return false;
    }
    mscabd_file* found = nullptr;
    for (mscabd_file* f = m_first->files; f; f = f->next) {
        if (QString::fromUtf8(f->filename) == name) {
            // A name found twice is refused rather than choosing one of the copies.
            if (found) {
                *error = name + QStringLiteral(": stored twice");
                return false;
            }
            found = f;
        }
    }
    if (!found) {
        *error = name + QStringLiteral(": not in the cabinets");
        return false;
    }
    const QByteArray out = QFile::encodeName(path);
    if (m_cab->extract(m_cab, found, out.constData()) != MSPACK_ERR_OK) {
        *error = name + QStringLiteral(": ") + cabError(m_cab);
        // A partly written output file is removed so that no truncated member is left at the
        // caller's path.
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace qv::archive
