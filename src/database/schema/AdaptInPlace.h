#pragma once

#include "database/engine/Database.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::db {

class AdaptProgress;

// What the comparison of a file with its schema found to change.
struct AdaptPlan {
    QList<TableDef> create;                   // tables of the schema missing in the file
    QStringList drop;                         // tables of the file missing in the schema
    QList<QPair<TableDef, TableDef>> rebuild; // fields differ: (file's table, schema's table)
    QList<QPair<TableDef, TableDef>> reindex; // only the indexes differ
    QStringList queryDrop;
    QList<QueryDef> queryCreate;
    bool relationsDiffer = false; // a relation added, removed or defined otherwise
    bool relations = false;       // relations are made again from the schema
    bool cancelled = false;

    bool empty() const {
        return create.isEmpty() && drop.isEmpty() && rebuild.isEmpty() && reindex.isEmpty() &&
               queryDrop.isEmpty() && queryCreate.isEmpty() && !relations;
    }
};

// The fields a schema's table adds after the last field of the file's table,
// when every field of the file's table stays exactly as it is, in the same
// place; nullopt otherwise. Counters are left out: the rebuild numbers the rows
// already there, which adding a column cannot do.
std::optional<QList<FieldDef>> appendedFields(const TableDef& file, const TableDef& schema);

// True when the file can be adapted on a plain copy of itself: tables only gain
// fields after their last one, indexes, queries and whole tables may come and
// go, relations stay as they are.
bool canAdaptInPlace(const AdaptPlan& plan);

// Builds the work file `workPath` (not flushed) as a copy of `oldPath` with the
// plan's changes made in place and the data fix-ups run. The result is checked
// against the reference database built from the schema: when its catalogue or
// its SQLite objects differ from the reference, the call fails and the caller
// rebuilds the file the general way. Fails (with the engine error) on any
// error; the work file is then the caller's to delete.
bool adaptInPlace(const QString& oldPath, const QString& workPath, const AdaptPlan& plan,
                  Database& old, Database& reference, AdaptProgress& progress);

// True when both databases hold the same catalogue (fields, indexes,
// relations, queries, table attributes; the password's salt aside) and the same
// SQLite tables, indexes and triggers (their SQL compared without blanks).
bool sameCatalogue(Database& a, Database& b);

} // namespace qv::db
