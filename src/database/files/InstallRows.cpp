/*
 * Adds the installation rows shipped with the program to an open database. loadInstallRows finds
 * the folder named after the database file and parses each ".tsv" file in it with
 * parseInstallTable. Only after every file has parsed does it start one transaction and pass each
 * table to loadTable. loadTable maps header columns to fields, builds a key search and adds only
 * the rows whose key is not found. Any failure rolls the transaction back and puts the reason into
 * the optional *error through fail or engineFail.
 */
#include "database/files/InstallRows.h"

#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv::dbfiles {

namespace {

// Prefix of a column that holds a text id for the field named after it.
constexpr QChar kTextIdPrefix = u'@';

// An empty cell becomes an empty string for text fields and null otherwise. Booleans are false
// only for "0" or "false" in any case. Text that does not parse gives 0: "12.5" in a dbLong column
// reads as 0, while in a dbDouble column it reads as 12.5.
QVariant cellValue(const QString& cell, int type) {
    if (cell.isEmpty()) {
        return db::isTextType(type) ? QVariant(QString()) : QVariant();
    }
    switch (type) {
    case db::dbBoolean:
        return QVariant(cell != u"0" && cell.compare(u"false", Qt::CaseInsensitive) != 0);
    case db::dbByte:
    case db::dbInteger:
    case db::dbLong:
        return QVariant(cell.toLongLong());
    case db::dbCurrency:
    case db::dbSingle:
    case db::dbDouble:
        return QVariant(cell.toDouble());
    case db::dbDate:
        return QVariant(QDateTime::fromString(cell, Qt::ISODate));
    default:
        return QVariant(cell);
    }
}

// Writes the reason only when a destination is given, and always returns false so that callers can
// return the call directly.
bool fail(QString* error, const QString& reason) {
    if (error) {
        *error = reason;
    }
    return false;
}

bool engineFail(QString* error, const QString& where) {
    const auto& e = db::lastError();
    return fail(error, QStringLiteral("%1: %2 - %3").arg(where).arg(e.number).arg(e.description));
}

// Adds the rows of one file; counts them in *added.
bool loadTable(db::Database& db, const InstallTable& t, QString* error, int* added) {
    // A table that the database lacks is a failure; it is not skipped.
    const auto def = db.tableDef(t.table);
    if (!def) {
        return fail(error, QStringLiteral("%1: table missing in %2").arg(t.table, db.path()));
    }
    struct Column {
        int cell;
        QString field;
        int type;
        bool textId;
    };
    QList<Column> columns;
    // A column starting with '@' names its field after the prefix, and each Column keeps its cell
    // index and the field name as the table spells it.
    for (int i = 0; i < t.columns.size(); ++i) {
        const bool textId = t.columns[i].startsWith(kTextIdPrefix);
        const QString name = textId ? t.columns[i].mid(1) : t.columns[i];
        const db::FieldDef* f = def->field(name);
        if (!f) {
            return fail(error, QStringLiteral("%1: no field %2").arg(t.table, name));
        }
        columns.append({i, f->name, f->type, textId});
    }
    // Rows are matched on the primary index, or, when the table has none, on every plain column.
    QStringList keyFields;
    if (const db::IndexDef* pk = def->primaryIndex()) {
        keyFields = pk->fieldNames();
    } else {
        for (const Column& c : columns) {
            if (!c.textId) {
                keyFields.append(c.field);
            }
        }
    }
    QStringList terms;
    for (const QString& k : keyFields) {
        terms.append(k + QStringLiteral(" IS ?"));
    }
    // The criteria hold one placeholder per key field, joined with AND, and are filled in the same
    // order by the key list built for each row.
    const QString criteria = terms.join(QStringLiteral(" AND "));

    auto rs = db.openTable(t.table);
    if (!rs) {
        return engineFail(error, t.table);
    }
    // Indexing row[c.cell] relies on parseInstallTable having rejected rows whose cell count
    // differs from the header's.
    for (const QStringList& row : t.rows) {
        QHash<QString, QVariant> values;
        for (const Column& c : columns) {
            // Keys are lower-cased so that field lookups ignore case. A non-empty text for a text
            // id always wins; a plain column fills its field only when nothing is there yet, so it
            // gives the value when the text is empty.
            if (c.textId) {
                const QString text = Texto(row[c.cell].toInt());
                if (!text.isEmpty()) {
                    values[c.field.toLower()] = text;
                }
            } else if (!values.contains(c.field.toLower())) {
                values[c.field.toLower()] = cellValue(row[c.cell], c.type);
            }
        }
        QVariantList key;
        for (const QString& k : keyFields) {
            key.append(values.value(k.toLower()));
        }
        if (!rs->findFirst(criteria, key)) {
            return engineFail(error, t.table);
        }
        // A row with a matching key is left as it is, so existing rows are never replaced.
        if (!rs->noMatch()) {
            continue;
        }
        if (!rs->addNew()) {
            return engineFail(error, t.table);
        }
        // A field without any value receives an invalid QVariant.
        for (const Column& c : columns) {
            if (!rs->setValue(c.field, values.value(c.field.toLower()))) {
                rs->cancelUpdate();
                return engineFail(error, t.table);
            }
        }
        if (!rs->update()) {
            rs->cancelUpdate();
            return engineFail(error, t.table);
        }
        if (added) {
            ++*added;
        }
    }
    return true;
}

} // namespace

bool parseInstallTable(const QString& table, const QString& text, InstallTable* out,
                       QString* error) {
    out->table = table;
    out->columns.clear();
    out->rows.clear();
    const QStringList lines = text.split(u'\n');
    int lineNo = 0;
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        const QStringList cells = line.split(u'\t');
        if (out->columns.isEmpty()) {
            out->columns = cells;
            continue;
        }
        if (cells.size() != out->columns.size()) {
            return fail(error, QStringLiteral("%1, line %2: %3 cells, %4 expected")
                                   .arg(table)
                                   .arg(lineNo)
                                   .arg(cells.size())
                                   .arg(out->columns.size()));
        }
        out->rows.append(cells);
    }
    // A text holding only blank lines has no header and fails.
    if (out->columns.isEmpty()) {
        return fail(error, QStringLiteral("%1: no header line").arg(table));
    }
    return true;
}

bool loadInstallRows(db::Database& db, const QString& installDir, QString* error, int* added) {
    if (added) {
        *added = 0;
    }
    // For a database at "x/data.mdb" the folder sought is "data", matched ignoring case. A missing
    // folder succeeds with nothing added.
    const QString folder = findFileNoCase(installDir, QFileInfo(db.path()).completeBaseName());
    if (!QFileInfo(folder).isDir()) {
        return true;
    }
    // Files are read in name order, and each file's base name names its table.
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    QList<InstallTable> tables;
    for (const QString& name : files) {
        QFile f(joinPath(folder, name));
        if (!f.open(QIODevice::ReadOnly)) {
            return fail(error, QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        }
        InstallTable t;
        if (!parseInstallTable(QFileInfo(name).completeBaseName(), QString::fromUtf8(f.readAll()),
                               &t, error)) {
            return false;
        }
        tables.append(t);
    }
    if (tables.isEmpty()) {
        return true;
    }
    if (!db.beginTrans()) {
        return engineFail(error, db.path());
    }
    for (const InstallTable& t : tables) {
        if (!loadTable(db, t, error, added)) {
            // *added returns to 0 because the rows counted so far are undone by the rollback.
            db.rollback();
            if (added) {
                *added = 0;
            }
            return false;
        }
    }
    if (!db.commitTrans()) {
        db.rollback();
        return engineFail(error, db.path());
    }
    return true;
}

} // namespace qv::dbfiles
