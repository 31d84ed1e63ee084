#pragma once

#include "collection/CollectionSession.h"
#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// A main database built from the shipped schema, with a few clients; a file,
// or a schema on the test server.
class ClientesFixture : public BackendTest {
protected:
    TempDir dir;
    std::unique_ptr<qv::db::Database> mainDb;

    void SetUp() override {
        QV_SELECT_BACKEND();
        qv::setLanguageOffset(0);
        const QString path = dir.file(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(path, false);
        ASSERT_TRUE(mainDb);
    }

    void addClient(const QString& code, const QString& name) {
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Clientes (Codigo, nome) VALUES (?,?)"), {code, name}));
    }

    QString clientName(const QString& code) {
        return mainDb->scalar(QStringLiteral("SELECT nome FROM Clientes WHERE Codigo = ?"), {code})
            .toString();
    }

    // A run as the splitting hands it over: its run code as the client.
    static qv::collection::RunSpecification run(const QString& code, int day,
                                                const QString& location = {}) {
        qv::collection::RunSpecification r;
        r.run.start = QDateTime(QDate(2026, 3, day), QTime(8, 0));
        r.run.end = QDateTime(QDate(2026, 3, day), QTime(17, 30));
        r.run.code = code;
        r.run.location = location;
        r.run.ligacao = QStringLiteral(" ");
        r.client = code;
        return r;
    }
};

} // namespace qvtest
