#pragma once

#include <QString>
#include <QStringList>

namespace qv::db {
class Database;
}

namespace qv::archive {

// A table a package carries, with the fields that find a record again.
struct ArchiveTable {
    QString name;
    QStringList keys; // empty: the company record, handled apart
};

// Main-database tables of a transport, in their order.
const QList<ArchiveTable>& mainTables();
// Instrument tables: "Medidas", "CH", "Coletas".
const QList<ArchiveTable>& instrumentTables();

// A name quoted for SQL ("Det~Equip" needs it).
QString sqlName(const QString& name);

// Fields of `table` present both in schema `a` and in schema `b` of one
// connection (attached databases), in `a`'s order. Copies go by name, never
// by position: a file adapted in place may hold its fields in another order.
QStringList commonFields(db::Database& db, const QString& a, const QString& b,
                         const QString& table);

// Attaches the file `path` as `alias` / detaches it again.
bool attach(db::Database& db, const QString& path, const QString& alias);
void detach(db::Database& db, const QString& alias);

} // namespace qv::archive
