#include "ArchiveTables.h"

#include "database/engine/Database.h"

#include <sqlite3.h>

namespace qv::archive {

const QList<ArchiveTable>& mainTables() {
    static const QList<ArchiveTable> tables = {
        {QStringLiteral("Clientes"), {QStringLiteral("Codigo")}},
        {QStringLiteral("Equip"), {QStringLiteral("Ref"), QStringLiteral("Serie")}},
        {QStringLiteral("Det~Equip"),
         {QStringLiteral("Ref"), QStringLiteral("ProTenorix"), QStringLiteral("ProModBus")}},
        {QStringLiteral("Cmd~Equip"),
         {QStringLiteral("Ref"), QStringLiteral("Protocolo"), QStringLiteral("Descricao")}},
        {QStringLiteral("cnf~emp"), {}},
    };
    return tables;
}

const QList<ArchiveTable>& instrumentTables() {
    static const QList<ArchiveTable> tables = {
        {QStringLiteral("Medidas"),
         {QStringLiteral("Cliente"), QStringLiteral("Data"), QStringLiteral("Codigo")}},
        {QStringLiteral("CH"), {QStringLiteral("Cliente"), QStringLiteral("Data")}},
        {QStringLiteral("Coletas"),
         {QStringLiteral("Cliente"), QStringLiteral("Data"), QStringLiteral("Data2")}},
    };
    return tables;
}

// Doubles every embedded double quote and wraps the result in quotes, so a"b becomes "a""b".
QString sqlName(const QString& name) {
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

namespace {

QStringList fieldsOf(sqlite3* h, const QString& schema, const QString& table) {
    QStringList out;
    const QByteArray sql = (QStringLiteral("PRAGMA ") + sqlName(schema) +
                            QStringLiteral(".table_info(") + sqlName(table) + u')')
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    // A statement that fails to prepare yields an empty list, the same as a table missing from
    // that schema.
    if (sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Column 1 of table_info holds the column name.
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    return out;
}

} // namespace

QStringList commonFields(db::Database& db, const QString& a, const QString& b,
                         const QString& table) {
    // A connection without a handle gives an empty list, which callers read as no shared fields.
    sqlite3* h = db.handle();
    if (!h) {
        return {};
    }
    const QStringList inB = fieldsOf(h, b, table);
    QStringList out;
    for (const QString& f : fieldsOf(h, a, table)) {
        // Names are compared ignoring case, and the spelling kept is the one in schema a.
        if (inB.contains(f, Qt::CaseInsensitive)) {
            out << f;
        }
    }
    return out;
}

bool attach(db::Database& db, const QString& path, const QString& alias) {
    // The path is bound as a parameter, while the alias, being an identifier, is quoted instead.
    return db.execute(QStringLiteral("ATTACH DATABASE ? AS ") + sqlName(alias), {path});
}

void detach(db::Database& db, const QString& alias) {
    db.execute(QStringLiteral("DETACH DATABASE ") + sqlName(alias));
}

} // namespace qv::archive
