/*
 * Builds the data folder the archive tests work on: one main database and two instrument
 * databases, each created from a shared schema definition and filled by SQL through execSql.
 * countOf totals rows across the main database's transported tables so two folders can be
 * compared. Helpers fail through gtest fatal assertions, which return only from the helper itself.
 */
#pragma once

#include "core/Paths.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace qvtest {

// Instrument databases of the fixture's data folder.
inline const QString kA = QStringLiteral("QV7200R12_34-5.MDB");
inline const QString kB = QStringLiteral("KPX720 2477.MDB");

inline QString def(const char* name) {
    // Resolves a schema definition by name inside the shared "schema/" folder.
    return qv::shareFile(QStringLiteral("schema/") + QLatin1String(name));
}

inline void execSql(const QString& file, const QStringList& sql) {
    auto db = qv::db::Engine::open(file, true);
    ASSERT_TRUE(db);
    for (const QString& s : sql) {
        // Stops at the first failing statement, naming it in the message; later statements never
        // run.
        ASSERT_TRUE(db->execute(s)) << s.toStdString();
    }
}

// Two instruments; A has 240 hourly measurements from 2026-01-01 01:00,
// 24 harmonic records every ten hours and two collections, B 48
// measurements from 2026-01-01 00:30.
inline void makeDataFolder(const QString& dir) {
    ASSERT_TRUE(qv::db::CriaBanco(dir + "/TENORIX.MDB", def("TENORIX.DEF")));
    execSql(dir + "/TENORIX.MDB",
            {"INSERT INTO Equip(Ref,Serie,Protocolo,Meio) VALUES('QV7200R','12.34/5','M','S')",
             "INSERT INTO Equip(Ref,Serie,Protocolo,Meio) VALUES('KPX720 24','77','S','S')",
             "INSERT INTO Clientes(Codigo,nome) VALUES('C01','Fábrica Norte')",
             "INSERT INTO \"cnf~emp\"(Empresa,Cidade) VALUES('Ensaios Lda','Porto')"});
    ASSERT_TRUE(qv::db::CriaBanco(dir + "/" + kA, def("MOV.DEF")));
    // i runs 1..240, so Data spans 01:00 on 1 January to 00:00 on 11 January; Vr cycles as
    // 220.5+i%7 (i=8 gives 221.5) and Cr reaches 240*0.25 = 60.
    execSql(dir + "/" + kA,
            {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<240) "
             "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,Cr) SELECT '', "
             "datetime('2026-01-01','+'||i||' hours'), '01', 60.0, 220.5+i%7, i*0.25 FROM n",
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<23) "
             "INSERT INTO CH(Cliente,Data) SELECT 'A01', datetime('2026-01-01','+'||(i*10)||' "
             "hours') FROM n",
             "INSERT INTO Coletas(Cliente,Local,Data,Data2) VALUES('A01','Sala 1',"
             "'2026-01-01 00:00:00','2026-01-03 00:00:00')",
             "INSERT INTO Coletas(Cliente,Local,Data,Data2) VALUES('A02','Sala 2',"
             "'2026-01-08 00:00:00','2026-01-10 00:00:00')"});
    ASSERT_TRUE(qv::db::CriaBanco(dir + "/" + kB, def("MOV.DEF")));
    execSql(dir + "/" + kB,
            {"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<47) "
             "INSERT INTO Medidas(Cliente,Data,Codigo,Vr) SELECT '', "
             "datetime('2026-01-01 00:30:00','+'||i||' hours'), '02', 127.0 FROM n"});
}

// Rows of the main database's tables that a transport carries.
inline qint64 countOf(const QString& mainDb) {
    auto db = qv::db::Engine::open(mainDb, false);
    qint64 n = 0;
    for (const char* t : {"Clientes", "Equip", "Det~Equip", "Cmd~Equip", "cnf~emp"}) {
        // A main database that fails to open counts as zero rows, the same as an empty one.
        n += db ? db->recordCount(QLatin1String(t)) : 0;
    }
    return n;
}

} // namespace qvtest
