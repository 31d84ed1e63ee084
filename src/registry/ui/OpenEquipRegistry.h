#pragma once

#include <QStringList>

class QMdiSubWindow;

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::registry {

// "&Equipamentos": shows the registry inside the main window (restoring it when
// minimized, opening it once). `dbList` and `dbExist` are the program's
// instrument-database list and flag; `dataDir` the data folder. Install it with
//   principal.setCommandHandler("mnuEquip", [&] { openEquipRegistry(...); });
QMdiSubWindow* openEquipRegistry(Principal& principal, db::Database& mainDb, const QString& dataDir,
                                 QStringList& dbList, bool& dbExist);

} // namespace qv::registry
