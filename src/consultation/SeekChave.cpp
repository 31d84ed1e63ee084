/*
 * Seeks an equal key through the given index, puts back the set's previous index when it was a
 * different one, and returns the set to the found row by bookmark.
 */
#include "consultation/SeekChave.h"

#include "database/engine/Recordset.h"

namespace qv::consultation {

bool SeekChave(db::Recordset& rs, const QString& index, const QVariantList& keys) {
    if (keys.isEmpty() || keys.size() > 6 || rs.recordCount() == 0) {
        return false;
    }
    const QString previous = rs.index();
    if (!rs.setIndex(index)) {
        return false;
    }
    const bool found = rs.seek(QStringLiteral("="), keys) && !rs.noMatch();
    // The bookmark is taken before the index is switched back and set again after it, so the found
    // row is still current afterwards.
    const QByteArray where = found ? rs.bookmark() : QByteArray();
    if (!previous.isEmpty() && previous.compare(index, Qt::CaseInsensitive) != 0) {
        rs.setIndex(previous);
    }
    return found && rs.setBookmark(where);
}

} // namespace qv::consultation
