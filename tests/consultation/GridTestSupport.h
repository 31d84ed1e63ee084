#pragma once

#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "database/schema/SchemaFiles.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <memory>

namespace gridtest {

// A fresh instrument database made from the shipped schema.
inline std::unique_ptr<qv::db::Database> newInstrumentDb(const QString& path) {
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {})) {
        return nullptr;
    }
    return qv::db::Engine::open(path, false);
}

// Runs a program and returns its standard output ("" and `ok` false when it
// cannot run or fails).
inline QByteArray run(const QString& program, const QStringList& args, bool* ok = nullptr,
                      const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    bool good = p.waitForStarted(10000);
    if (good && !input.isEmpty()) {
        p.write(input);
    }
    if (good) {
        p.closeWriteChannel();
        good =
            p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    if (ok != nullptr) {
        *ok = good;
    }
    return p.readAllStandardOutput();
}

// What the `sqlite3` command-line program answers to `sql` over `path`.
inline QString sqlite3Cli(const QString& path, const QString& sql) {
    return QString::fromUtf8(run(QStringLiteral("sqlite3"), {path, sql})).trimmed();
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace gridtest
