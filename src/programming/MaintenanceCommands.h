#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {
class StatusPanels;
namespace db {
class Database;
}
} // namespace qv

namespace qv::programming {

// One service command of `Cmd~Equip`: a native command text or a ModBus coil.
struct MaintenanceCommand {
    QString description;
    QByteArray native; // sent unchanged (native rows)
    int coil = -1;     // written with FF00h (ModBus rows)
};

// The commands of a model and protocol (1 native, 2 ModBus), in index order.
QList<MaintenanceCommand> maintenanceCommands(db::Database& mainDb, const QString& ref,
                                              int protocol);

// Native models the maintenance window sends commands to.
bool acceptsNativeMaintenance(const QString& ref);

// Executes one command on the current instrument (already selected and its
// line open). Done only on the instrument's acknowledgement: "OK" to a native
// command, the echo of a coil write. False with the reason otherwise.
bool executeMaintenance(StatusPanels* panels, const QString& ref, const QString& serie,
                        int protocol, int address, const MaintenanceCommand& command,
                        QString* message = nullptr);

} // namespace qv::programming
