/*
 * Reads a model's service commands from the main database's Cmd~Equip table and sends one of them
 * to the current instrument. maintenanceCommands returns each row either as native command text
 * (protocol 1) or as a ModBus coil number (any other protocol). executeMaintenance sends whichever
 * kind the protocol needs and reports success only on the expected answer, setting the status
 * panel before and after.
 */
#include "programming/MaintenanceCommands.h"

#include "comm/CommWait.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"

#include <QVariant>

namespace qv::programming {

namespace {

// ModBus function code for writing a single coil; kCoilOn is the standard value that switches a
// coil on.
constexpr int kWriteCoil = 5;
constexpr int kCoilOn = 0xFF00;

void status(StatusPanels* panels, int text) {
    if (panels) {
        panels->setPanel(kPanelStatus, Texto(text));
    }
}

} // namespace

QList<MaintenanceCommand> maintenanceCommands(db::Database& mainDb, const QString& ref,
                                              int protocol) {
    QList<MaintenanceCommand> out;
    // Protocol 1 selects rows marked "S", any other protocol rows marked "M"; the reference is
    // trimmed before matching.
    const auto rs = mainDb.openReadOnly(
        QStringLiteral("SELECT Descricao, CS, ender FROM [Cmd~Equip] WHERE Ref=? AND "
                       "Protocolo=? ORDER BY Ref, Protocolo, Descricao"),
        {ref.trimmed(), protocol == 1 ? QStringLiteral("S") : QStringLiteral("M")});
    if (!rs || !rs->moveFirst()) {
        return out;
    }
    while (!rs->isEOF()) {
        MaintenanceCommand c;
        c.description = rs->value(0).toString();
        if (protocol == 1) {
            c.native = rs->value(1).toString().toLatin1();
        } else {
            bool ok = false;
            c.coil = rs->value(2).toInt(&ok);
            if (!ok) {
                c.coil = -1;
            }
        }
        // Rows with no native text and no usable coil are dropped; an empty or non-numeric ender
        // gives -1 and counts as unusable.
        if (!c.native.isEmpty() || c.coil >= 0) {
            out << c;
        }
        if (!rs->moveNext()) {
            break;
        }
    }
    return out;
}

bool acceptsNativeMaintenance(const QString& ref) {
    // Only the first seven characters are compared, so anything after the model code is ignored;
    // one accepted code carries a trailing space.
    const QString m = ref.left(7);
    return m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C" || m == u"QV7100R" ||
           m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R";
}

bool executeMaintenance(StatusPanels* panels, const QString& ref, const QString& serie,
                        int protocol, int address, const MaintenanceCommand& command,
                        QString* message) {
    // Each failure once the command is under way goes through FalhaLeitura and hands the reason to
    // the caller when message is given.
    const auto fail = [&](const QString& why) {
        FalhaLeitura(panels);
        if (message) {
            *message = why;
        }
        return false;
    };
    status(panels, 4125);
    if (protocol == 2) {
        if (command.coil < 0) {
            return fail(Texto(1490));
        }
        if (ComandoModBus(panels, address, kWriteCoil, command.coil, 0, {kCoilOn}) != "OK") {
            return fail(Texto(1490));
        }
    } else {
        // An unsupported model or a row without native text returns false without FalhaLeitura and
        // without sending anything to the instrument.
        if (!acceptsNativeMaintenance(ref) || command.native.isEmpty()) {
            if (message) {
                *message = Texto(9996) + ref;
            }
            return false;
        }
        if (!SelecionaEquipamento(serie)) {
            return fail(Texto(1490));
        }
        // Done only when the instrument says so: any other answer may mean
        // the command was never carried out.
        const QByteArray answer = ComandoNativo(command.native, 3, true, 0);
        if (!answer.contains("OK")) {
            return fail(Texto(1490));
        }
    }
    status(panels, 4130);
    return true;
}

} // namespace qv::programming
