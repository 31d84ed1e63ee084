/*
 * Lookups on the plain schema descriptions: an index's field list split into bare names, a table's
 * field or index found by case-insensitive name, and its primary index.
 */
#include "database/engine/SchemaObjects.h"

namespace qv::db {

QStringList IndexDef::fieldNames() const {
    QStringList out;
    const QStringList parts = fields.split(u';', Qt::SkipEmptyParts);
    for (QString p : parts) {
        p = p.trimmed();
        // A leading sign only gives sort order, so "+Ref; -Data" yields Ref and Data; a lone "+"
        // trims to empty and is skipped below.
        if (p.startsWith(u'+') || p.startsWith(u'-')) {
            p = p.mid(1).trimmed();
        }
        if (!p.isEmpty()) {
            out << p;
        }
    }
    return out;
}

const FieldDef* TableDef::field(const QString& n) const {
    for (const FieldDef& f : fields) {
        if (f.name.compare(n, Qt::CaseInsensitive) == 0) {
            return &f;
        }
    }
    return nullptr;
}

const IndexDef* TableDef::index(const QString& n) const {
    for (const IndexDef& i : indexes) {
        if (i.name.compare(n, Qt::CaseInsensitive) == 0) {
            return &i;
        }
    }
    return nullptr;
}

// The first index flagged primary, in list order, or null when none is.
const IndexDef* TableDef::primaryIndex() const {
    for (const IndexDef& i : indexes) {
        if (i.primary) {
            return &i;
        }
    }
    return nullptr;
}

} // namespace qv::db
