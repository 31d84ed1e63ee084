#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace qv::db {
class Database;
class Recordset;
} // namespace qv::db

namespace qv::dbfiles {

// A yes/no field of the catalogue: Jet kept -1 for yes, SQLite keeps 1.
bool fieldTrue(const QVariant& v);

enum class ModelRowResult { Found, EngineFailure, NotInCatalogue };

// The `Det~Equip` catalogue holds one row per reference and protocol
// (1 native, 2 ModBus); `row` is left on the one for the given protocol.
ModelRowResult openModelRow(db::Database& mainDb, const QString& ref, int protocol,
                            std::unique_ptr<db::Recordset>& row);

// How to reach a registered instrument: the connection fields of its `Equip`
// row, texts trimmed.
struct EquipConnection {
    QString ref;
    QString serie;
    int protocol = 1; // 1 native, 2 ModBus
    int address = 0;  // `Equip.ender`
    QString medium;   // "S", "T", "M", "G"
    QString ip;
    int port = 0;
    QString phone;
    int speedCode = 0; // `Equip.Taxa`, else the catalogue's `Veloc`
    QString location;
};

enum class EquipRowResult { Found, EngineFailure, NotRegistered, NotInCatalogue };

// Opens the `Equip` row of (ref, serie) and its catalogue row for its
// protocol, and fills the connection from them.
EquipRowResult openEquipRows(db::Database& mainDb, const QString& ref, const QString& serie,
                             EquipConnection* connection, std::unique_ptr<db::Recordset>& equip,
                             std::unique_ptr<db::Recordset>& model);

} // namespace qv::dbfiles
