#include "database/engine/Catalogue.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace qv::db::catalogue {

const char* createSql() {
    return "CREATE TABLE IF NOT EXISTS MSysInfo(Name TEXT PRIMARY KEY, Value TEXT);"
           "CREATE TABLE IF NOT EXISTS MSysObjects(Name TEXT COLLATE NOCASE PRIMARY KEY, "
           "Attributes INTEGER DEFAULT 0);"
           "CREATE TABLE IF NOT EXISTS MSysFields(TableName TEXT COLLATE NOCASE, Name TEXT "
           "COLLATE NOCASE, Type INTEGER, Size INTEGER, Attributes INTEGER, DefaultValue TEXT, "
           "ValidationText TEXT, AllowZeroLength INTEGER, OrdinalPosition INTEGER, "
           "PRIMARY KEY(TableName, Name));"
           "CREATE TABLE IF NOT EXISTS MSysIndexes(TableName TEXT COLLATE NOCASE, Name TEXT "
           "COLLATE NOCASE, Fields TEXT, IsPrimary INTEGER, IsUnique INTEGER, IsForeign INTEGER, "
           "SqlName TEXT, PRIMARY KEY(TableName, Name));"
           "CREATE TABLE IF NOT EXISTS MSysRelationships(Name TEXT COLLATE NOCASE PRIMARY KEY, "
           "TableName TEXT COLLATE NOCASE, ForeignTable TEXT COLLATE NOCASE, Attributes "
           "INTEGER);"
           "CREATE TABLE IF NOT EXISTS MSysRelationshipFields(Relation TEXT COLLATE NOCASE, Seq "
           "INTEGER, FieldName TEXT, ForeignName TEXT, PRIMARY KEY(Relation, Seq));"
           "CREATE TABLE IF NOT EXISTS MSysQueries(Name TEXT COLLATE NOCASE PRIMARY KEY, SQL "
           "TEXT);";
}

QString hashPassword(const QString& salt, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString newSalt() {
    QByteArray b(16, '\0');
    for (char& c : b) {
        c = char(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(b.toHex());
}

bool storePassword(sqlite3* db, const QString& password) {
    const char* del = "DELETE FROM MSysInfo WHERE Name IN ('PasswordSalt','PasswordHash')";
    if (sqlite3_exec(db, del, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    if (password.isEmpty()) {
        return true;
    }
    const QString salt = newSalt();
    const QByteArray sql = QStringLiteral("INSERT INTO MSysInfo(Name,Value) VALUES"
                                          "('PasswordSalt','%1'),('PasswordHash','%2')")
                               .arg(salt, hashPassword(salt, password))
                               .toUtf8();
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int checkPassword(sqlite3* db, const QString& password, int* rc) {
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(
        db, "SELECT Name, Value FROM MSysInfo WHERE Name IN ('PasswordSalt','PasswordHash')", -1,
        &st, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(st);
        // A file without our catalogue (made by another tool) has no password.
        if (*rc == SQLITE_ERROR) {
            sqlite3_stmt* probe = nullptr;
            *rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
            if (*rc == SQLITE_OK) {
                *rc = sqlite3_step(probe);
                if (*rc == SQLITE_ROW) {
                    *rc = SQLITE_OK;
                }
            }
            sqlite3_finalize(probe);
            return *rc == SQLITE_OK ? 1 : -1;
        }
        return -1;
    }
    QString salt;
    QString hash;
    int step = SQLITE_OK;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString value =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (name == QLatin1String("PasswordSalt")) {
            salt = value;
        } else {
            hash = value;
        }
    }
    sqlite3_finalize(st);
    if (step != SQLITE_DONE) {
        *rc = step;
        return -1;
    }
    *rc = SQLITE_OK;
    if (hash.isEmpty()) {
        // No password kept: opening with any password works, as it did.
        return 1;
    }
    return hashPassword(salt, password) == hash ? 1 : 0;
}

} // namespace qv::db::catalogue
