#include "registry/ui/OpenEquipRegistry.h"

#include "core/Paths.h"
#include "registry/InstrumentDatabases.h"
#include "registry/ui/frmEquip.h"
#include "shell/ui/Principal.h"

#include <QMdiSubWindow>

#include <memory>

namespace qv::registry {

namespace {

// Holds the window's view of the instrument databases; a base listed before
// the window, so it outlives the window's own clean-up.
struct BancosHolder {
    explicit BancosHolder(std::unique_ptr<InstrumentDatabases> b) : bancos(std::move(b)) {}
    std::unique_ptr<InstrumentDatabases> bancos;
};

class frmEquipHost : private BancosHolder, public frmEquip {
public:
    frmEquipHost(std::unique_ptr<InstrumentDatabases> b, db::Database& mainDb, Principal& principal)
        : BancosHolder(std::move(b)), frmEquip(mainDb, *bancos, &principal) {}
};

} // namespace

QMdiSubWindow* openEquipRegistry(Principal& principal, db::Database& mainDb, const QString& dataDir,
                                 QStringList& dbList, bool& dbExist) {
    return principal.showInnerWindow(QStringLiteral("frmEquip"), [&]() -> QWidget* {
        auto bancos = std::make_unique<InstrumentDatabases>(
            dataDir, shareFile(QStringLiteral("schema/MOV.DEF")), dbList, dbExist);
        return new frmEquipHost(std::move(bancos), mainDb, principal);
    });
}

} // namespace qv::registry
