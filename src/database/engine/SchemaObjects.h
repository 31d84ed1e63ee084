#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qv::db {

// Plain descriptions of the schema objects, as enumerated from a database or
// built by the schema reader before being created.

struct FieldDef {
    QString name;
    int type = 0;           // FieldType code
    int size = 0;           // bytes; characters for text
    int attributes = 0;     // dbVariableField | dbAutoIncrField | dbUpdatableField
    QString defaultValue;   // engine notation: "0", "False", "\"\"" or empty for none
    QString validationText; // also the field's description
    bool allowZeroLength = false;
    int ordinalPosition = 0;
    QString foreignName; // the matching field in a relation (relation field pairs)
};

struct IndexDef {
    QString name;
    QString fields; // "+Ref;-Data" (engine notation: ";" separated, "+"/"-" order)
    bool primary = false;
    bool unique = false;
    bool foreign = false; // made by the engine for a relation

    // The field names of `fields`, signs removed.
    QStringList fieldNames() const;
};

struct RelationDef {
    QString name;
    QString table;        // primary table
    QString foreignTable; // referencing table
    int attributes = 0;
    QList<FieldDef> fields; // name = primary field, foreignName = foreign field
};

struct QueryDef {
    QString name;
    QString sql;
};

struct TableDef {
    QString name;
    int attributes = 0;
    qint64 recordCount = 0; // exact, when enumerated from a database
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    const FieldDef* field(const QString& name) const; // case-insensitive
    const IndexDef* index(const QString& name) const; // case-insensitive
    const IndexDef* primaryIndex() const;
};

} // namespace qv::db
