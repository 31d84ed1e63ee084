/*
 * Brings a database up to the structure built from a schema definition. AdaptaEstrutura first
 * recovers an interrupted earlier run and locks the file. It builds a reference database from the
 * schema in a temporary directory and compares it with the old file into an AdaptPlan. It then
 * either adapts a copy in place or fills an empty work file from the old one with per-field
 * conversions, runs the data fix-ups of AtualizaDados and adds relations and queries. Finally it
 * swaps the files through the "ANT" sibling while a marker file exists. On a server, adaptOnServer
 * does the same in a work schema and swaps it in one transaction; the "ANT", "NEW" and marker
 * siblings are the state that RecoverInterruptedAdaptation reads back.
 */
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SqlValues.h"
#include "database/schema/AdaptInPlace.h"
#include "database/schema/AdaptProgress.h"
#include "database/schema/SchemaFiles.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace qv::db {

namespace {

// Opens a file read-write, or a directory read-only, and fsyncs it. Returns false when it can't be
// opened or the fsync fails. A directory's fsync is what makes a rename or a new entry in it
// survive a crash.
bool fsyncFile(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The POSIX rename replaces an existing target. Only the rename's failure makes this return false;
// the result of the directory fsync that follows is not checked.
bool renameFile(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        return false;
    }
    fsyncFile(QFileInfo(to).absolutePath(), true);
    return true;
}

// Marks an adaptation that has started moving files, so that a later call can
// tell an interrupted adaptation from files a user left or deleted.
QString markerPath(const QString& dbPath) {
    return siblingPath(dbPath, QStringLiteral("ADP"));
}

// Only the marker's existence matters, not its text. Both the file and its directory are fsynced,
// so the marker is on disk before the renames that follow it.
bool writeMarker(const QString& dbPath) {
    QFile f(markerPath(dbPath));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    f.write("adaptation in progress\n");
    f.close();
    return fsyncFile(markerPath(dbPath), false) &&
           fsyncFile(QFileInfo(dbPath).absolutePath(), true);
}

const FieldDef* findField(const TableDef& t, const QString& name) {
    return t.field(name);
}

// Default value and description are not compared here; fieldsDiffer adds those checks.
bool sameStructure(const FieldDef& a, const FieldDef& b) {
    return a.type == b.type && a.size == b.size && a.attributes == b.attributes;
}

// SQL that turns the stored value of `old` into the value of the new field:
// numbers from the numeric reading of the text, texts from the value's text
// cut to the size, dates from a date text (null otherwise).
QString convertExpression(const FieldDef* old, const FieldDef& nf) {
    // A field the old table lacks gets NULL in every row.
    if (old == nullptr) {
        return QStringLiteral("NULL");
    }
    const QString c = sql::quote(old->name);
    // With the same type, size and attributes the stored value is copied unchanged.
    if (sameStructure(*old, nf)) {
        return c;
    }
    QString e;
    switch (nf.type) {
    case dbText:
    case dbMemo:
        switch (old->type) {
        case dbText:
        case dbMemo:
            e = c;
            break;
        case dbBoolean:
            e = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %1<>0 THEN 'True' ELSE "
                               "'False' END")
                    .arg(c);
            break;
        case dbSingle:
            // Singles keep 7 significant digits and doubles or currency 15, e.g. 3.14159265 as
            // single becomes '3.141593'.
            e = QStringLiteral("printf('%.7g',%1)").arg(c);
            break;
        case dbCurrency:
        case dbDouble:
            e = QStringLiteral("printf('%.15g',%1)").arg(c);
            break;
        default:
            e = QStringLiteral("CAST(%1 AS TEXT)").arg(c);
            break;
        }
        // A NULL old value becomes an empty text, so a text or memo field never gets NULL from a
        // conversion.
        e = QStringLiteral("IFNULL(%1,'')").arg(e);
        // Only text fields with a size are cut, memo never: size 10 turns 'abcdefghijkl' into
        // 'abcdefghij'.
        if (nf.type == dbText && nf.size > 0) {
            e = QStringLiteral("substr(%1,1,%2)").arg(e).arg(nf.size);
        }
        return e;
    case dbByte:
    case dbInteger:
    case dbLong:
        // Booleans are already stored as integers. Anything else goes through REAL and is rounded,
        // so '2.6' gives 3 and a text with no leading number gives 0, while NULL stays NULL.
        if (old->type == dbBoolean) {
            return QStringLiteral("CAST(%1 AS INTEGER)").arg(c);
        }
        return QStringLiteral("CAST(round(CAST(%1 AS REAL)) AS INTEGER)").arg(c);
    case dbCurrency:
    case dbSingle:
    case dbDouble:
        return QStringLiteral("CAST(%1 AS REAL)").arg(c);
    // Any non-zero numeric reading gives 1, so 'abc' gives 0 and '0.5' gives 1.
    case dbBoolean:
        return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN CAST(%1 AS REAL)<>0 THEN 1 "
                              "ELSE 0 END")
            .arg(c);
    case dbDate:
        // A number counts days from 1899-12-30, so 1 gives '1899-12-31 00:00:00' and 1.5 gives
        // '1899-12-31 12:00:00'.
        if (isNumericType(old->type)) {
            return QStringLiteral("datetime(julianday('1899-12-30')+%1)").arg(c);
        }
        // Only a text that starts like yyyy-mm-dd is read as a date; anything else becomes NULL
        // rather than an arbitrary date.
        return QStringLiteral("CASE WHEN %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' "
                              "THEN datetime(%1) ELSE NULL END")
            .arg(c);
    case dbLongBinary:
        // Binary data is kept only from a binary field; any other type yields NULL.
        return old->type == dbLongBinary ? c : QStringLiteral("NULL");
    default:
        return c;
    }
}

// Indexes marked foreign are ignored on both sides, since they follow relations rather than the
// table. The counts are compared first, so an index only in `b` also counts as a difference.
bool sameIndexes(const TableDef& a, const TableDef& b) {
    QList<IndexDef> ia;
    QList<IndexDef> ib;
    for (const IndexDef& i : a.indexes) {
        if (!i.foreign) {
            ia << i;
        }
    }
    for (const IndexDef& i : b.indexes) {
        if (!i.foreign) {
            ib << i;
        }
    }
    if (ia.size() != ib.size()) {
        return false;
    }
    for (const IndexDef& i : ia) {
        // The exact name is compared again after the lookup, so a change only in letter case
        // counts as a difference.
        const IndexDef* o = b.index(i.name);
        if (o == nullptr || o->name != i.name || o->fields != i.fields || o->primary != i.primary ||
            o->unique != i.unique) {
            return false;
        }
    }
    return true;
}

// True when the table must be rebuilt: a field added, removed, renamed in case
// or changed in type, size, attributes, default or description.
bool fieldsDiffer(const TableDef& old, const TableDef& def) {
    // A table name that differs only in case also forces a rebuild.
    if (old.name != def.name || old.fields.size() != def.fields.size()) {
        return true;
    }
    for (const FieldDef& f : def.fields) {
        // With equal counts, every schema field found in the file means no field was removed
        // either. Position is not checked here; fillFromOld handles moved fields by naming the
        // columns.
        const FieldDef* o = findField(old, f.name);
        if (o == nullptr || o->name != f.name || !sameStructure(*o, f) ||
            o->defaultValue != f.defaultValue || o->validationText != f.validationText) {
            return true;
        }
    }
    return false;
}

// Table names are compared without case, field names exactly and in order, so swapping two field
// pairs is a difference.
bool sameRelation(const RelationDef& a, const RelationDef& b) {
    if (a.attributes != b.attributes || a.table.compare(b.table, Qt::CaseInsensitive) != 0 ||
        a.foreignTable.compare(b.foreignTable, Qt::CaseInsensitive) != 0 ||
        a.fields.size() != b.fields.size()) {
        return false;
    }
    for (int i = 0; i < a.fields.size(); ++i) {
        if (a.fields.at(i).name != b.fields.at(i).name ||
            a.fields.at(i).foreignName != b.fields.at(i).foreignName) {
            return false;
        }
    }
    return true;
}

// System tables are never dropped, rebuilt or created by the plan.
bool isSystem(const QString& name) {
    return name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
}

// Fills the plan in order: queries, then relations, then tables from both sides, moving the
// overall progress from 10 to 100. Cancellation is checked before each item of the main loops. A
// cancelled plan is returned half filled with `cancelled` set, and callers must not act on it.
AdaptPlan compare(Database& old, Database& def, AdaptProgress& progress) {
    AdaptPlan p;
    auto cancelled = [&]() {
        progress.processEvents();
        p.cancelled = p.cancelled || progress.cancelRequested();
        return p.cancelled;
    };
    progress.setOverall(10);
    const QList<QueryDef> oq = old.queryDefs();
    const QList<QueryDef> dq = def.queryDefs();
    for (const QueryDef& q : oq) {
        if (cancelled()) {
            return p;
        }
        const QueryDef* d = nullptr;
        for (const QueryDef& x : dq) {
            // When names repeat, the last match wins.
            d = x.name == q.name ? &x : d;
        }
        // A query whose SQL changed is dropped and created again from the schema.
        if (d == nullptr || d->sql != q.sql) {
            p.queryDrop << q.name;
            if (d != nullptr) {
                p.queryCreate << *d;
            }
        }
    }
    progress.setOverall(20);
    for (const QueryDef& q : dq) {
        bool found = false;
        for (const QueryDef& x : oq) {
            found = found || x.name == q.name;
        }
        if (!found) {
            p.queryCreate << q;
        }
    }
    progress.setOverall(30);
    const QList<RelationDef> orl = old.relations();
    const QList<RelationDef> drl = def.relations();
    for (const RelationDef& r : orl) {
        if (cancelled()) {
            return p;
        }
        const RelationDef* d = nullptr;
        for (const RelationDef& x : drl) {
            d = x.name == r.name ? &x : d;
        }
        // Relations are matched by exact name; a missing or differing one sets the flag.
        p.relationsDiffer = p.relationsDiffer || d == nullptr || !sameRelation(r, *d);
    }
    progress.setOverall(40);
    // A relation only in the schema shows up only through the counts differing.
    p.relationsDiffer = p.relationsDiffer || orl.size() != drl.size();
    // `relations` starts as the real relation difference and is widened below by rebuilt tables,
    // while `relationsDiffer` keeps only the change in the relations themselves.
    p.relations = p.relationsDiffer;
    progress.setOverall(60);
    const QList<TableDef> ot = old.tableDefs();
    const QList<TableDef> dt = def.tableDefs();
    for (const TableDef& t : ot) {
        if (cancelled()) {
            return p;
        }
        if (isSystem(t.name)) {
            continue;
        }
        const TableDef* d = nullptr;
        for (const TableDef& x : dt) {
            d = x.name.compare(t.name, Qt::CaseInsensitive) == 0 ? &x : d;
        }
        // The cases are exclusive and ordered: a missing table is dropped, different fields
        // rebuild it (indexes included), and otherwise differing indexes only re-index it.
        if (d == nullptr) {
            p.drop << t.name;
        } else if (fieldsDiffer(t, *d)) {
            p.rebuild << qMakePair(t, *d);
        } else if (!sameIndexes(t, *d)) {
            p.reindex << qMakePair(t, *d);
        }
    }
    progress.setOverall(85);
    for (const TableDef& t : dt) {
        if (cancelled()) {
            return p;
        }
        bool found = false;
        for (const TableDef& x : ot) {
            found = found || x.name.compare(t.name, Qt::CaseInsensitive) == 0;
        }
        if (!found && !isSystem(t.name)) {
            p.create << t;
        }
    }
    // Relations hang on their tables: re-make them when a table they join changes.
    for (const RelationDef& r : drl) {
        // For example, a rebuild of "Medidas" and a relation whose foreignTable is "MEDIDAS" set
        // `relations`, because the comparison ignores case.
        for (const auto& rb : std::as_const(p.rebuild)) {
            p.relations = p.relations || rb.first.name.compare(r.table, Qt::CaseInsensitive) == 0 ||
                          rb.first.name.compare(r.foreignTable, Qt::CaseInsensitive) == 0;
        }
    }
    progress.setOverall(100);
    return p;
}

// Fills every table of `work` that `oldTables` also has, in one transaction,
// `copy` writing one table's rows from its old table; the progress goes from
// 20 to 80.
bool fillTables(Database& work, const QList<TableDef>& oldTables, AdaptProgress& progress,
                const std::function<bool(const TableDef&, const TableDef&)>& copy) {
    // Walks the work database's tables, not the old ones, so old tables absent from the schema are
    // skipped and new tables stay empty.
    const QList<TableDef> tables = work.tableDefs();
    bool ok = work.beginTrans();
    int done = 0;
    for (const TableDef& t : tables) {
        // The first failing copy stops the loop; the remaining tables are not touched.
        if (!ok) {
            break;
        }
        const TableDef* old = nullptr;
        for (const TableDef& o : oldTables) {
            old = o.name.compare(t.name, Qt::CaseInsensitive) == 0 ? &o : old;
        }
        if (old != nullptr) {
            ok = copy(t, *old);
        }
        ++done;
        // With 4 tables, the step after the second one is 20 + 60*2/4 = 50; qMax keeps the divisor
        // at least 1.
        progress.setStep(20 + 60 * done / int(qMax<qsizetype>(1, tables.size())));
        progress.processEvents();
    }
    if (ok) {
        ok = work.commitTrans();
    } else if (work.inTransaction()) {
        // The copy's error is captured before the rollback and set again after it, so the caller
        // reports the failing statement and not what the rollback leaves.
        const EngineError e = lastError();
        work.rollback();
        setError(e.number, e.description, e.source);
    }
    return ok;
}

// Fills the work file, which already has every table of the schema and no
// rows, from the old file: one INSERT ... SELECT per table inside SQLite, with
// the values converted where a field changed. A table whose fields are all
// unchanged is copied with SELECT *, which SQLite copies record by record.
bool fillFromOld(Database& work, const QString& oldPath, const QList<TableDef>& oldTables,
                 AdaptProgress& progress) {
    // The work file is scratch until the caller fsyncs and renames it, and it is deleted on
    // failure, so no journal and no syncing are needed while filling. A negative cache_size is in
    // KiB: 262144 KiB is 256 MiB.
    sqlite3* h = work.handle();
    // A large page cache lets the rows and both index orders be written out
    // once, at the end, instead of spilling pages while they are filled.
    if (sqlite3_exec(h,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        !work.execute(QStringLiteral("ATTACH DATABASE ? AS old"), {oldPath})) {
        return work.failFromSqlite(sqlite3_errcode(h));
    }
    const bool ok =
        fillTables(work, oldTables, progress, [&](const TableDef& t, const TableDef& old) {
            // SELECT * is only used when the field count, each field's name at the same position
            // and each field's structure all match, since it copies columns by position. A field
            // moved from position 2 to 3 switches to the named column list with conversions.
            bool same = old.fields.size() == t.fields.size();
            QStringList cols;
            QStringList exprs;
            for (int i = 0; i < t.fields.size(); ++i) {
                const FieldDef& f = t.fields.at(i);
                const FieldDef* of = old.field(f.name);
                same = same && of != nullptr && of->name == f.name &&
                       old.fields.at(i).name == f.name && sameStructure(*of, f);
                cols << sql::quote(f.name);
                exprs << convertExpression(of, f);
            }
            return same ? work.execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM old.%2")
                                           .arg(sql::quote(t.name), sql::quote(old.name)))
                        : work.execute(
                              QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM old.%4")
                                  .arg(sql::quote(t.name), cols.join(u','), exprs.join(u','),
                                       sql::quote(old.name)));
        });
    // Detached whatever the fill's result; the DETACH's own result is not checked.
    work.execute(QStringLiteral("DETACH DATABASE old"));
    return ok;
}

// The server's reading of the same conversions: SQLite's numeric reading of
// a text (its leading number, 0 when there is none) spelt out, since the
// server refuses a text that is not a number.
QString serverNumber(const QString& c) {
    // The pattern takes the leading number of the text, so ' 12.5kg' gives 12.5. 'abc' matches
    // nothing, the substring is NULL and COALESCE makes it 0.
    return QStringLiteral("COALESCE(CAST(substring(CAST(%1 AS text) FROM "
                          "'^\\s*[-+]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?') "
                          "AS double precision),0)")
        .arg(c);
}

// Mirrors convertExpression for a server. Numeric targets wrap the conversion in a NULL test,
// because serverNumber would otherwise turn NULL into 0.
QString serverConvertExpression(const FieldDef* old, const FieldDef& nf) {
    if (old == nullptr) {
        return QStringLiteral("NULL");
    }
    const QString c = sql::quote(old->name);
    if (sameStructure(*old, nf)) {
        return c;
    }
    switch (nf.type) {
    case dbText:
    case dbMemo: {
        QString e = c;
        if (old->type == dbBoolean) {
            e = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %1<>0 THEN 'True' ELSE "
                               "'False' END")
                    .arg(c);
        } else if (!isTextType(old->type)) {
            e = QStringLiteral("CAST(%1 AS text)").arg(c);
        }
        e = QStringLiteral("COALESCE(%1,'')").arg(e);
        if (nf.type == dbText && nf.size > 0) {
            e = QStringLiteral("substr(%1,1,%2)").arg(e).arg(nf.size);
        }
        return e;
    }
    case dbByte:
    case dbInteger:
    case dbLong:
        return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE CAST(round(%2) AS bigint) END")
            .arg(c, serverNumber(c));
    case dbCurrency:
    case dbSingle:
    case dbDouble:
        return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE %2 END").arg(c, serverNumber(c));
    case dbBoolean:
        return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %2<>0 THEN 1 ELSE 0 END")
            .arg(c, serverNumber(c));
    case dbDate:
        if (isNumericType(old->type)) {
            // A number of days from 1899-12-30 is formatted to the same 'YYYY-MM-DD HH:MM:SS' text
            // that SQLite's datetime() gives.
            return QStringLiteral("to_char(timestamp '1899-12-30' + %1 * interval '1 day', "
                                  "'YYYY-MM-DD HH24:MI:SS')")
                .arg(c);
        }
        // Only the first 19 characters are cast, so a longer text that starts with a date and time
        // still parses.
        return QStringLiteral("CASE WHEN CAST(%1 AS text) ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}' THEN "
                              "to_char(CAST(substr(CAST(%1 AS text),1,19) AS timestamp), "
                              "'YYYY-MM-DD HH24:MI:SS') ELSE NULL END")
            .arg(c);
    case dbLongBinary:
        return old->type == dbLongBinary ? c : QStringLiteral("NULL");
    default:
        return c;
    }
}

// Fills the work schema, which already has every table of the structure and
// no rows, from the original schema on the same server, in one transaction.
bool fillFromOldSchema(Database& work, const QString& oldSchema, const QList<TableDef>& oldTables,
                       AdaptProgress& progress) {
    // Unlike the file path, this never uses SELECT *: every column is named and goes through
    // serverConvertExpression.
    return fillTables(work, oldTables, progress, [&](const TableDef& t, const TableDef& old) {
        QStringList cols;
        QStringList exprs;
        for (const FieldDef& f : t.fields) {
            cols << sql::quote(f.name);
            exprs << serverConvertExpression(old.field(f.name), f);
        }
        // In the order the rows were written, as a file copies them.
        return work.execute(
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4.%5 ORDER BY rowid")
                .arg(sql::quote(t.name), cols.join(u','), exprs.join(u','), sql::quote(oldSchema),
                     sql::quote(old.name)));
    });
}

// The power-factor re-coding of convertPowerFactor() as a server expression.
QString serverPowerFactor(const QString& c) {
    // Follows the same steps as convertPowerFactor. The final cast through real and back to double
    // precision reproduces the single-precision rounding of double(float(r)).
    return QStringLiteral(
               "CASE WHEN %1 IS NULL THEN NULL ELSE CAST(CAST(round(CAST((CASE WHEN abs(%1)=1 "
               "THEN 1.0 ELSE (SELECT CASE WHEN v>1019 THEN 1.0 ELSE -v/1024.0 END FROM (SELECT "
               "CASE WHEN k-n>=32768 THEN 65536-(k-n) ELSE k-n END AS v FROM (SELECT "
               "round(abs(%1)*1024.0) AS n, CASE WHEN abs(%1)<=0.2 THEN 64832.0 WHEN "
               "abs(%1)>=0.21 AND abs(%1)<=0.46 THEN 65072.0 ELSE 65312.0 END AS k) AS q1) AS q2) "
               "END)*100.0 AS double precision))/100.0 AS real) AS double precision) END")
        .arg(c);
}

// The target is removed first because QFile::copy does not overwrite. A copy with the wrong size
// or a failed fsync is deleted. Owner write permission is added so the copy can be opened for
// writing even if the source is read-only.
bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        return false;
    }
    if (QFileInfo(to).size() != QFileInfo(from).size() || !fsyncFile(to, false)) {
        QFile::remove(to);
        return false;
    }
    QFile(to).setPermissions(QFile(from).permissions() | QFileDevice::WriteOwner);
    return true;
}

// Reports the last engine error's number and description in a critical message.
void showIndeterminate() {
    const EngineError e = lastError();
    messages().show(Texto(6895) + QStringLiteral("\nCódigo :") + QString::number(e.number) + u' ' +
                        e.description,
                    MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
}

// Power factors written by old firmware readings of some models: re-coded
// from the value the instrument sent.
void convertPowerFactor(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL stays NULL; the sign of the stored value is dropped by fabs below.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const double a = std::fabs(sqlite3_value_double(argv[0]));
    double r = 1.0;
    if (a != 1.0) {
        // For a stored 0.5: n = 512, k = 65312, v = 64800, which is at least 32768 and becomes
        // 736, so r = -736/1024 = -0.71875, rounded to -0.72. A stored 1 or -1 gives 1.0, and v
        // above 1019 also gives 1.0.
        const double n = std::nearbyint(a * 1024.0);
        const double k = a <= 0.2 ? 64832.0 : (a >= 0.21 && a <= 0.46 ? 65072.0 : 65312.0);
        double v = k - n;
        if (v >= 32768.0) {
            v = 65536.0 - v;
        }
        r = v > 1019.0 ? 1.0 : -v / 1024.0;
    }
    r = std::nearbyint(r * 100.0) / 100.0;
    // Passing through float makes the stored result a single-precision value.
    sqlite3_result_double(ctx, double(float(r)));
}

// Versions "a.b.c" compared as numbers, so "1.1.9" is older than "1.1.16".
bool versionBefore(const QString& a, const QString& b) {
    // Missing or non-numeric parts count as 0, so "1.1" equals "1.1.0" and neither is before the
    // other.
    const QStringList pa = a.split(u'.');
    const QStringList pb = b.split(u'.');
    for (int i = 0; i < 3; ++i) {
        const int x = pa.value(i).trimmed().toInt();
        const int y = pb.value(i).trimmed().toInt();
        if (x != y) {
            return x < y;
        }
    }
    return false;
}
} // namespace

// Runs on the filled work database `novo`, reading only `antigo`. It empties some tables, fills
// defaults in columns left NULL, writes the program's version into the first row of Controle and
// re-codes power factors of some models read by older versions. Statement results are not checked,
// and clearError at the end discards whatever error they leave.
void AtualizaDados(Database& antigo, Database& novo, AdaptProgress* progress) {
    const char* const statements[] = {
        "DELETE FROM [R2~Med2]",
        "DELETE FROM [Rel~Falta]",
        "DELETE FROM [Rel~Estat2]",
        "DELETE FROM [Rel~Res]",
        "DELETE FROM [Rel~Res2]",
        "UPDATE Medidas SET TP=1 WHERE TP IS NULL",
        "UPDATE Equip SET Meio='S' WHERE Meio IS NULL",
        // Only rows without a port: a port the user set is kept.
        "UPDATE Equip SET Porta=502 WHERE Meio='T' AND (Porta IS NULL OR Porta=0)",
    };
    for (const char* s : statements) {
        novo.execute(QString::fromLatin1(s));
    }
    const QString program = QStringLiteral("%1.%2.%3")
                                .arg(QV_VERSION_MAJOR)
                                .arg(QV_VERSION_MINOR)
                                .arg(QV_VERSION_PATCH);
    // Stays "0.0.0" when Controle is missing or has no row, and that value turns off the re-coding
    // below.
    QString oldVersion = QStringLiteral("0.0.0");
    if (!antigo.realTableName(QStringLiteral("Controle")).isEmpty()) {
        const QVariant v =
            antigo.scalar(QStringLiteral("SELECT Versao FROM Controle ORDER BY rowid LIMIT 1"));
        if (v.isValid()) {
            oldVersion = v.toString().trimmed();
        }
    }
    if (!novo.realTableName(QStringLiteral("Controle")).isEmpty()) {
        int n = 0;
        // Updates only the first row. `n` receives the changed row count, and 0 means the table is
        // empty, so a row is inserted.
        novo.execute(
            QStringLiteral(
                "UPDATE Controle SET Versao=? WHERE rowid=(SELECT min(rowid) FROM Controle)"),
            {program}, &n);
        if (n == 0) {
            novo.execute(QStringLiteral("INSERT INTO Controle(Versao) VALUES(?)"), {program});
        }
    }
    const QString fileName = QFileInfo(antigo.path()).fileName();
    const bool model = fileName.contains(QLatin1String("QV7200R30")) ||
                       fileName.contains(QLatin1String("KPX720 30")) ||
                       fileName.contains(QLatin1String("QV7300R"));
    // Only model files coming from a version before 1.1.16: "1.1.9" is re-coded, "1.1.16" and
    // later are not.
    if (model && !antigo.realTableName(QStringLiteral("MEDIDAS")).isEmpty() &&
        oldVersion != QLatin1String("0.0.0") &&
        versionBefore(oldVersion, QStringLiteral("1.1.16"))) {
        if (progress != nullptr) {
            progress->setLabel1(Texto(7560));
            progress->processEvents();
        }
        const bool server = novo.connection()->isServer();
        if (!server) {
            // The function is registered on the work connection only, since SQLite functions
            // belong to a connection; the server gets the equivalent SQL expression instead.
            sqlite3_create_function(novo.handle(), "qv_fp", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, convertPowerFactor, nullptr, nullptr);
        }
        // Every row of the three columns is rewritten in place.
        for (const char* f : {"FPr", "FPs", "FPt"}) {
            const QString c = QLatin1String(f);
            novo.execute(
                QStringLiteral("UPDATE Medidas SET %1=%2")
                    .arg(c, server ? serverPowerFactor(c) : QStringLiteral("qv_fp(%1)").arg(c)));
        }
    }
    clearError();
}

// Returns true when nothing needs recovering or recovery succeeded, and false when the lock can't
// be had or a restore rename fails. Without a marker, only a database sitting next to a "NEW" file
// counts as interrupted.
bool RecoverInterruptedAdaptation(const QString& dbPath) {
    const QString ant = siblingPath(dbPath, QStringLiteral("ANT"));
    const QString work = siblingPath(dbPath, QStringLiteral("NEW"));
    const QString marker = markerPath(dbPath);
    const bool hasDb = QFileInfo::exists(dbPath);
    const bool hasMarker = QFileInfo::exists(marker);
    if (!hasMarker && (!hasDb || !QFileInfo::exists(work))) {
        return true; // nothing was interrupted
    }
    LockFile lock;
    if (!lock.acquire(dbPath, LockFile::Mode::Exclusive)) {
        return false; // another process is adapting right now
    }
    // The original in "ANT" is preferred; the work copy is put in place only when there is no
    // "ANT".
    if (!hasDb) {
        // Moved aside but not put back: the original comes back from "ANT".
        if (QFileInfo::exists(ant)) {
            if (!renameFile(ant, dbPath)) {
                return setError(err::PathFileAccess,
                                engineText("Could not restore %1").arg(dbPath));
            }
        } else if (QFileInfo::exists(work)) {
            if (!renameFile(work, dbPath)) {
                return setError(err::PathFileAccess,
                                engineText("Could not restore %1").arg(dbPath));
            }
        }
    }
    // Once the database is back, the work copy and the marker are removed; "ANT" is left where it
    // is. If neither file could be restored, nothing is removed and the call still returns true.
    if (QFileInfo::exists(dbPath)) {
        QFile::remove(work); // an unfinished work copy
        QFile::remove(marker);
    }
    return true;
}

// The full form with the in-place adaptation allowed and no method reported.
bool AdaptaEstrutura(const QString& dbPath, const QString& defPath, bool mostraProgresso) {
    return AdaptaEstrutura(dbPath, defPath, mostraProgresso, true, nullptr);
}

namespace {

// The adaptation on the database server. The new structure is built and
// filled in a work schema beside the original, which is only read; one
// transaction then drops the original and gives the work schema its name, so
// a failure or a crash at any moment leaves either the original or the
// adapted database, never a mix. The scratch schemas are named after the
// database and made while it is held exclusively, so a crash's leftovers are
// found and dropped by the next run.
bool adaptOnServer(const QString& dbPath, const QString& defPath, AdaptProgress& progress,
                   AdaptMethod* used) {
    if (!Engine::exists(dbPath)) {
        messages().show(Texto(9110) + u'"' + dbPath + u'"' + Texto(6785), MsgButtons::Ok,
                        MsgIcon::Information, QString());
        return false;
    }
    auto old = Engine::open(dbPath, true);
    if (!old) {
        messages().show(Texto(9130), MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        return false;
    }
    // The reference and work schemas get fixed names derived from the database, so dropScratch
    // first clears what a crashed run left.
    const QString refPath = siblingPath(dbPath, QStringLiteral("REF"));
    const QString workPath = siblingPath(dbPath, QStringLiteral("NEW"));
    auto dropScratch = [&] {
        for (const QString& p : {refPath, workPath}) {
            if (Engine::exists(p)) {
                Engine::remove(p);
            }
        }
    };
    dropScratch();
    if (!CriaBanco(refPath, defPath, true)) {
        dropScratch();
        messages().show(Texto(535), MsgButtons::Ok, MsgIcon::Information, QString());
        return false;
    }
    auto def = Engine::open(refPath, true);
    if (!def) {
        dropScratch();
        showIndeterminate();
        return false;
    }
    const AdaptPlan plan = compare(*old, *def, progress);
    // Nothing was written yet, so an empty or cancelled plan just drops the reference schema.
    if (plan.cancelled || plan.empty()) {
        def.reset();
        dropScratch();
        if (plan.cancelled) {
            messages().show(Texto(1080), MsgButtons::Ok, MsgIcon::Information, Texto(9125));
            return false;
        }
        return true; // the database is left exactly as it was
    }
    // Cancel is turned off once writing starts, since a half-filled work schema is not meant to be
    // kept.
    progress.setCancelEnabled(false);
    progress.setLabel1(Texto(6145));
    progress.setStep(10);
    QStringList tableNames;
    for (const TableDef& t : def->tableDefs()) {
        tableNames << t.name;
    }
    // Rows first, relations and queries after them, as on a file.
    bool ok = CriaBanco(workPath, defPath, true, tableNames);
    Engine::faultPoint("adapt:copied");
    auto work = ok ? Engine::open(workPath, true) : nullptr;
    // The fill only runs when the work schema was built and opened.
    ok = work && fillFromOldSchema(*work, Engine::serverSchema(dbPath), old->tableDefs(), progress);
    if (ok) {
        AtualizaDados(*old, *work, &progress);
        for (const RelationDef& r : def->relations()) {
            // createRelation's result is not checked; clearError below discards what it leaves.
            work->createRelation(r); // a relation the rows violate is left out
        }
        for (const QueryDef& q : def->queryDefs()) {
            // The first failing query stops the rest and fails the adaptation.
            ok = ok && work->createQuery(q.name, q.sql);
        }
        clearError();
    }
    progress.setStep(100);
    def.reset();
    work.reset();
    if (!ok) {
        // The error is saved before the connections close and the scratch schemas are dropped,
        // then set again for showIndeterminate.
        const EngineError e = lastError();
        old.reset();
        dropScratch();
        setError(e.number, e.description, e.source);
        showIndeterminate();
        return false;
    }
    Engine::faultPoint("adapt:work-ready");
    // The swap: one transaction on the connection that holds the original.
    const QString oldSchema = sql::quote(Engine::serverSchema(dbPath));
    // Dropping the original, renaming the work schema to its name and correcting the FileName row,
    // which holds the work schema's name until now, all commit together or not at all.
    ok = old->beginTrans() &&
         old->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(oldSchema)) &&
         old->execute(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                          .arg(sql::quote(Engine::serverSchema(workPath)), oldSchema)) &&
         old->execute(
             QStringLiteral("UPDATE %1.MSysInfo SET Value=? WHERE Name='FileName'").arg(oldSchema),
             {QFileInfo(dbPath).fileName()}) &&
         old->commitTrans();
    if (!ok) {
        const EngineError e = lastError();
        if (old->inTransaction()) {
            old->rollback();
        }
        old.reset();
        dropScratch();
        setError(e.number, e.description, e.source);
        showIndeterminate();
        return false;
    }
    Engine::faultPoint("adapt:renamed");
    old.reset();
    // The work schema now carries the original's name, so only the reference schema is left to
    // drop.
    dropScratch(); // the reference; the work schema has become the database
    if (used != nullptr) {
        *used = AdaptMethod::Rebuilt;
    }
    return true;
}

} // namespace

// Reports the method used through `used` only on success; it stays None when the plan is empty or
// anything fails. The server path skips the file recovery and the lock.
bool AdaptaEstrutura(const QString& dbPath, const QString& defPath, bool mostraProgresso,
                     bool allowInPlace, AdaptMethod* used) {
    if (used != nullptr) {
        *used = AdaptMethod::None;
    }
    const std::unique_ptr<AdaptProgress> progress =
        mostraProgresso ? makeAdaptProgress() : makeSilentProgress();
    progress->setLabel1(Texto(9105));
    progress->setLabel2(QFileInfo(dbPath).fileName());
    progress->setCancelEnabled(true);
    progress->setOverallVisible(true);
    progress->setStep(0);
    progress->showWindow();

    if (Engine::usesServer()) {
        return adaptOnServer(dbPath, defPath, *progress, used);
    }
    // Fails when another process holds the database or a restore rename fails.
    if (!RecoverInterruptedAdaptation(dbPath)) {
        messages().show(Texto(9130), MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        return false;
    }
    if (!QFileInfo::exists(dbPath)) {
        messages().show(Texto(9110) + u'"' + dbPath + u'"' + Texto(6785), MsgButtons::Ok,
                        MsgIcon::Information, QString());
        return false;
    }
    // The exclusive lock is held for the rest of the call, through the swap.
    LockFile lock;
    if (!lock.acquire(dbPath, LockFile::Mode::Exclusive)) {
        messages().show(Texto(9130), MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        return false;
    }
    // The reference and the empty work file live in a temporary directory that QTemporaryDir
    // removes when the call returns.
    QTemporaryDir refDir;
    const QString refPath = refDir.filePath(QStringLiteral("reference.MDB"));
    // `scratch` is held while the reference is built and opened, and again while the empty work
    // file is built.
    std::optional<ScratchFiles> scratch(std::in_place);
    if (!refDir.isValid() || !CriaBanco(refPath, defPath, true)) {
        messages().show(Texto(535), MsgButtons::Ok, MsgIcon::Information, QString());
        return false;
    }
    auto def = Engine::open(refPath, true);
    scratch.reset();
    auto old = def ? Engine::openLocked(dbPath, LockFile{}) : nullptr;
    if (!def || !old) {
        showIndeterminate();
        return false;
    }
    // The original is only read from here on.
    sqlite3_exec(old->handle(), "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
    const AdaptPlan plan = compare(*old, *def, *progress);
    if (plan.cancelled) {
        messages().show(Texto(1080), MsgButtons::Ok, MsgIcon::Information, Texto(9125));
        return false;
    }
    if (plan.empty()) {
        return true; // the file is left exactly as it was
    }
    progress->setCancelEnabled(false);
    progress->setLabel1(Texto(6145));
    progress->setStep(10);

    const QString ant = siblingPath(dbPath, QStringLiteral("ANT"));
    const QString workPath = siblingPath(dbPath, QStringLiteral("NEW"));
    bool ok = false;
    AdaptMethod method = AdaptMethod::Rebuilt;
    // Fields added after the last ones (the usual change of a new version) are
    // added to a copy of the file: far less work than filling every table again.
    if (allowInPlace && canAdaptInPlace(plan)) {
        ok = adaptInPlace(dbPath, workPath, plan, *old, *def, *progress);
        if (ok) {
            method = AdaptMethod::InPlace;
        } else {
            QFile::remove(workPath); // rebuilt below, which reports what goes wrong
            clearError();
            progress->setStep(10);
        }
    }
    if (!ok) {
        const QList<TableDef> oldTables = old->tableDefs();
        QStringList tableNames;
        for (const TableDef& t : def->tableDefs()) {
            tableNames << t.name;
        }
        // The work file starts as the schema's tables without rows; relations and
        // queries come after the rows, so rows a relation refuses are kept.
        const QString emptyPath = refDir.filePath(QStringLiteral("work.MDB"));
        QFile::remove(emptyPath);
        scratch.emplace();
        const bool built = CriaBanco(emptyPath, defPath, true, tableNames);
        scratch.reset();
        if (!built || !copyFile(emptyPath, workPath)) {
            messages().show(Texto(9120), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
            QFile::remove(workPath);
            return false;
        }
        Engine::faultPoint("adapt:copied");
        progress->setStep(20);
        // If the work file can't be opened, `ok` stays false and the failure is reported below.
        auto work = Engine::openLocked(workPath, LockFile{});
        if (work) {
            ok = fillFromOld(*work, dbPath, oldTables, *progress);
            if (ok) {
                AtualizaDados(*old, *work, progress.get());
                // fillFromOld turned the journal off; an in-memory journal lets the relation and
                // query statements be rolled back.
                sqlite3_exec(work->handle(), "PRAGMA journal_mode=MEMORY", nullptr, nullptr,
                             nullptr);
                for (const RelationDef& r : def->relations()) {
                    work->createRelation(r); // a relation the rows violate is left out
                }
                for (const QueryDef& q : def->queryDefs()) {
                    ok = ok && work->createQuery(q.name, q.sql);
                }
                clearError();
            }
            progress->setStep(100);
        }
    }
    // Both connections close before the work file is fsynced and the files are renamed.
    old.reset();
    def.reset();
    if (!ok || !fsyncFile(workPath, false)) {
        showIndeterminate();
        QFile::remove(workPath);
        return false;
    }
    Engine::faultPoint("adapt:work-ready");
    // From here on the original is always either at its own path or in "ANT".
    QFile::remove(ant);
    // The marker is on disk before the first rename, so a crash from here on is seen by
    // RecoverInterruptedAdaptation.
    if (!writeMarker(dbPath)) {
        setError(err::PathFileAccess, engineText("Could not write %1").arg(markerPath(dbPath)));
        showIndeterminate();
        QFile::remove(workPath);
        return false;
    }
    // Nothing has moved yet, so undoing means only removing the marker and the work file.
    if (!renameFile(dbPath, ant)) {
        QFile::remove(markerPath(dbPath));
        QFile::remove(workPath);
        messages().show(Texto(9130), MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        return false;
    }
    Engine::faultPoint("adapt:moved-aside");
    // If the work file can't take the database's place, the original is moved back from "ANT"
    // before the marker goes.
    if (!renameFile(workPath, dbPath)) {
        renameFile(ant, dbPath);
        QFile::remove(markerPath(dbPath));
        setError(err::PathFileAccess, engineText("Could not rename %1").arg(workPath));
        showIndeterminate();
        return false;
    }
    Engine::faultPoint("adapt:renamed");
    // The marker is removed only after both renames; the previous file stays beside the database
    // as "ANT".
    QFile::remove(markerPath(dbPath));
    fsyncFile(QFileInfo(dbPath).absolutePath(), true);
    if (used != nullptr) {
        *used = method;
    }
    return true;
}

} // namespace qv::db
