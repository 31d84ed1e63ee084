#pragma once

#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>

namespace qvtest {

// A data folder with a main database built from the shipped schema and a few
// rows of the model catalogue; its databases are files or schemas on the test
// server.
class RegistryFixture : public BackendTest {
protected:
    TempDir dir;
    QString dataDir;
    QString mainPath;
    std::unique_ptr<qv::db::Database> mainDb;
    QStringList names;
    bool exist = false;

    // Cases that run qvprog-cli need a server database of their own.
    virtual bool startsPrograms() const { return false; }

    void SetUp() override {
        QV_SELECT_BACKEND();
        if (onServer() && startsPrograms()) {
            ASSERT_FALSE(server.useOwnDatabase().isEmpty());
        }
        dataDir = dir.path() + QStringLiteral("/");
        mainPath = dir.file(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        // Ref, native row, ModBus row, speed code.
        addModel(QStringLiteral("QV7200R"), false, 3);
        addModel(QStringLiteral("QV7200R"), true, 3);
        addModel(QStringLiteral("QV7300R"), false, 2);
        addModel(QStringLiteral("QV2050T"), true, 4);
        addModel(QStringLiteral("QV3100C"), false, 3);
    }

    void addModel(const QString& ref, bool modbus, int veloc) {
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO [Det~Equip] (Ref, ProTenorix, ProModBus, Veloc) "
                           "VALUES (?,?,?,?)"),
            {ref, !modbus, modbus, veloc}));
    }

    QString movDef() const { return qv::shareFile(QStringLiteral("schema/MOV.DEF")); }
    // Whether the database `name` of the data folder exists (a file or a schema).
    bool fileExists(const QString& name) const { return qv::db::Engine::exists(dir.file(name)); }
    qint64 equipRows() { return mainDb->recordCount(QStringLiteral("Equip")); }
};

} // namespace qvtest
