#include "database/files/ModelRow.h"

#include "database/engine/Database.h"
#include "database/engine/Recordset.h"

namespace qv::dbfiles {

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
    if (!row || !row->moveFirst()) {
        return ModelRowResult::EngineFailure;
    }
    while (!row->isEOF()) {
        const bool native = fieldTrue(row->value(QStringLiteral("ProTenorix")));
        const bool modbus = fieldTrue(row->value(QStringLiteral("ProModBus")));
        if ((protocol == 1 && native) || (protocol == 2 && modbus)) {
            return ModelRowResult::Found;
        }
        if (!row->moveNext()) {
            return ModelRowResult::EngineFailure;
        }
    }
    return ModelRowResult::NotInCatalogue;
}

} // namespace qv::dbfiles
