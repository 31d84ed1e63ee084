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

} // namespace qv::dbfiles
