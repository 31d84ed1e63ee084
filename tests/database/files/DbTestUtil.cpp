/*
 * Test helpers shared by the database file tests: they resolve shipped schema and installation
 * paths through `qv::shareFile`, create and open a database from a schema, bulk insert measurement
 * rows, and read back row counts or raw file bytes. Failures are reported through gtest checks, so
 * a broken step marks the running test failed. `createFromSchema` still returns its handle,
 * possibly empty, and callers check it themselves.
 */
#include "DbTestUtil.h"

#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/schema/SchemaFiles.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace qvtest {

QString schemaPath(const QString& name) {
    return qv::shareFile(QStringLiteral("schema/") + name);
}

QString installPath() {
    return qv::shareFile(QStringLiteral("install"));
}

qv::dbfiles::DbHandle createFromSchema(const QString& dbPath, const QString& schemaName) {
    // Uses EXPECT and not ASSERT so the function can still return a value; an empty handle then
    // reaches the caller.
    EXPECT_TRUE(qv::db::CriaBanco(dbPath, schemaPath(schemaName), false, {}))
        << qPrintable(schemaName);
    auto db = qv::db::Engine::open(dbPath, true);
    EXPECT_TRUE(db) << qv::db::lastError().number << " "
                    << qPrintable(qv::db::lastError().description);
    return db;
}

// All rows go into one transaction. Dates start at midnight on the first day of 2024 and step 600
// s, so row 3 is at 00:30. `Vr` cycles through 127.5 to 133.5 by `i % 7`.
void addMeasurements(qv::db::Database& db, int n) {
    ASSERT_TRUE(db.beginTrans());
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(db.execute(
            QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr, Modo) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {QString(), start.addSecs(600LL * i), QStringLiteral("01"), 127.5 + i % 7, 1}))
            << qPrintable(qv::db::lastError().description);
    }
    ASSERT_TRUE(db.commitTrans());
}

qint64 countRows(const QString& dbPath, const QString& table) {
    // Opened with `false`, not the `true` that `createFromSchema` passes, so the file must not be
    // held open by another handle.
    auto db = qv::db::Engine::open(dbPath, false);
    if (!db) {
        return -1;
    }
    return db->recordCount(table);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

} // namespace qvtest
