/*
 * Looks up a registered instrument's connection settings in the `Equip` table and the matching
 * catalogue row in `Det~Equip` for its protocol. `openEquipRows` reads the `Equip` row and derives
 * the protocol from its `Protocolo` field. It then calls `openModelRow` to position the catalogue
 * recordset, and fills a missing speed code from that row. Both recordsets are returned through
 * the caller's pointers and stay open on the matching rows.
 */
#include "database/files/ModelRow.h"

#include "database/engine/Database.h"
#include "database/engine/Recordset.h"

namespace qv::dbfiles {

// Null is false and a real bool is taken as is; any other value is read as trimmed text, where
// empty, "0" or "false" in any case is false and everything else is true. For example, -1, 1 and
// "Sim" all give true.
bool fieldTrue(const QVariant& v) {
    if (v.isNull()) {
        return false;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const QString t = v.toString().trimmed();
    return !t.isEmpty() && t != u"0" && t.compare(u"false", Qt::CaseInsensitive) != 0;
}

ModelRowResult openModelRow(db::Database& mainDb, const QString& ref, int protocol,
                            std::unique_ptr<db::Recordset>& row) {
    row = mainDb.openReadOnly(QStringLiteral("SELECT * FROM [Det~Equip] WHERE Ref=?"), {ref});
    // A failed open, or a first move that fails, counts as an engine failure rather than as a
    // reference absent from the catalogue.
    if (!row || !row->moveFirst()) {
        return ModelRowResult::EngineFailure;
    }
    while (!row->isEOF()) {
        const bool native = fieldTrue(row->value(QStringLiteral("ProTenorix")));
        const bool modbus = fieldTrue(row->value(QStringLiteral("ProModBus")));
        // Scans the rows of the reference in order and stops on the first one flagged for the
        // requested protocol. A protocol other than 1 or 2 matches no row and ends as
        // NotInCatalogue.
        if ((protocol == 1 && native) || (protocol == 2 && modbus)) {
            return ModelRowResult::Found;
        }
        if (!row->moveNext()) {
            return ModelRowResult::EngineFailure;
        }
    }
    return ModelRowResult::NotInCatalogue;
}

EquipRowResult openEquipRows(db::Database& mainDb, const QString& ref, const QString& serie,
                             EquipConnection* connection, std::unique_ptr<db::Recordset>& equip,
                             std::unique_ptr<db::Recordset>& model) {
    equip = mainDb.openReadOnly(QStringLiteral("SELECT * FROM Equip WHERE Ref=? AND Serie=?"),
                                {ref.trimmed(), serie.trimmed()});
    if (!equip || !equip->moveFirst()) {
        return EquipRowResult::EngineFailure;
    }
    // After a successful first move, EOF means the (ref, serie) pair has no row.
    if (equip->isEOF()) {
        return EquipRowResult::NotRegistered;
    }
    const auto text = [&](const char* field) {
        return equip->value(QLatin1String(field)).toString().trimmed();
    };
    EquipConnection c;
    c.ref = text("Ref");
    c.serie = text("Serie");
    // Only "S" (any case) selects protocol 1; any other value, blank included, selects 2.
    c.protocol = text("Protocolo").toUpper() == u"S" ? 1 : 2;
    c.address = equip->value(QStringLiteral("ender")).toInt();
    c.medium = text("Meio").toUpper();
    c.ip = text("IP");
    c.port = equip->value(QStringLiteral("Porta")).toInt();
    c.phone = text("Fone");
    c.speedCode = equip->value(QStringLiteral("Taxa")).toInt();
    c.location = text("Localizacao");
    // An engine failure leaves `*connection` untouched. NotInCatalogue still fills it from the
    // `Equip` row alone, with the speed code as stored.
    switch (openModelRow(mainDb, c.ref, c.protocol, model)) {
    case ModelRowResult::EngineFailure:
        return EquipRowResult::EngineFailure;
    case ModelRowResult::NotInCatalogue:
        *connection = c;
        return EquipRowResult::NotInCatalogue;
    case ModelRowResult::Found:
        break;
    }
    // A stored speed code of 0 means "use the catalogue's": for example, Taxa 0 with Veloc 9600
    // gives speedCode 9600.
    if (c.speedCode == 0) {
        c.speedCode = model->value(QStringLiteral("Veloc")).toInt();
    }
    *connection = c;
    return EquipRowResult::Found;
}

} // namespace qv::dbfiles
