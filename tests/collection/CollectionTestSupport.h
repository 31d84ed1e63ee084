#pragma once

#include "comm/CommState.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "sim/ExpectedRows.h"
#include "sim/SerialLine.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// An empty instrument database at `path`, created from the shipped schema as
// the registry creates it; null when it cannot be created or opened.
inline std::unique_ptr<qv::db::Database> newInstrumentDb(const QString& path) {
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {})) {
        return nullptr;
    }
    return qv::db::Engine::open(path, false);
}

// Makes `device` (a simulated line) the program's serial port at speed code 9
// and opens it; protocol 1 native, 2 ModBus, 0 leaves ProtSel as it is.
inline bool openSimulatedLine(const QString& device, int protocol) {
    qv::commState().serialDevice = device;
    if (!qv::AbreSerial()) {
        return false;
    }
    qv::state().VelocSel = 9;
    if (protocol != 0) {
        qv::state().ProtSel = protocol;
    }
    return true;
}

// A simulated line as the collection tests use it: fast (speed code 9),
// answering at whatever speed the master sets, and native instruments
// answering without a bus selection first.
inline qvsim::LineSettings testLineSettings(qvsim::LineSettings::Protocol protocol) {
    qvsim::LineSettings line;
    line.protocol = protocol;
    line.speedCode = 9;
    line.ignoreMasterSpeed = true;
    if (protocol == qvsim::LineSettings::Protocol::Native) {
        line.selectionRequired = false;
    }
    return line;
}

// Every expected row is stored once in `table`, with its values, and nothing
// else is: `Medidas` and `med_consumos` rows are found by date and code, `CH`
// rows by date. Reports the first few differences.
inline void expectRowsStored(qv::db::Database& db, const QList<ExpectedRow>& rows,
                             const QString& table = QStringLiteral("Medidas")) {
    const bool byDate = table.compare(QStringLiteral("CH"), Qt::CaseInsensitive) == 0;
    const QString key = byDate ? QStringLiteral("Data") : QStringLiteral("Data, Codigo");
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong(), rows.size())
        << qPrintable(table);
    EXPECT_EQ(
        db.scalar(
              QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT %1 FROM %2)").arg(key, table))
            .toLongLong(),
        rows.size())
        << qPrintable(table);
    int mismatches = 0;
    for (const ExpectedRow& r : rows) {
        for (const ExpectedField& f : r.fields) {
            const QString sql =
                QStringLiteral("SELECT %1 FROM %2 WHERE Data=?").arg(f.name, table) +
                (byDate ? QString() : QStringLiteral(" AND Codigo=?"));
            const QVariant got =
                db.scalar(sql, byDate ? QVariantList{r.data} : QVariantList{r.data, r.codigo});
            if (!matches(f, got) && mismatches++ < 8) {
                ADD_FAILURE() << qPrintable(table) << " " << qPrintable(f.name) << " at "
                              << qPrintable(r.data.toString(Qt::ISODate)) << " code "
                              << qPrintable(r.codigo) << ": stored " << qPrintable(got.toString())
                              << ", generated " << qPrintable(f.value.toString()) << " within "
                              << f.tolerance;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << qPrintable(table);
}

} // namespace qvtest
