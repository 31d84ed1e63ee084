#pragma once

#include <QString>
#include <QVariantList>

namespace qv::db {
class Recordset;
}

namespace qv::consultation {

// The keyed seek of the grid windows: seeks equality with `keys` (1 to 6
// values, in the index's order) on the table-type set through `index`. An
// empty set gives false. The set's own index is put back afterwards and, when
// found, the set stands on the found row.
bool SeekChave(db::Recordset& rs, const QString& index, const QVariantList& keys);

} // namespace qv::consultation
