/*
 * Creates the engine's catalogue tables in a database file. It keeps an optional open password in
 * MSysInfo as a random salt plus the SHA-256 hash of salt and password. storePassword() replaces
 * both rows or, for an empty password, only removes them. checkPassword() reads the rows back and
 * compares hashes, treating a missing hash as no password.
 */
#include "database/engine/Catalogue.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace qv::db::catalogue {

// Each table is created only if absent, so running this SQL on a file that already has the
// catalogue changes nothing. Names compare without case through COLLATE NOCASE.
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

// Hashes the UTF-8 bytes of the salt followed by the password; the result is 64 lower-case hex
// characters.
QString hashPassword(const QString& salt, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString newSalt() {
    // Fills 16 bytes from the system random generator, each 0..255, which are written out as 32
    // hex characters.
    QByteArray b(16, '\0');
    for (char& c : b) {
        c = char(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(b.toHex());
}

bool storePassword(Connection& conn, const QString& password) {
    // Old rows are deleted first so a new password never sits beside a stale salt or hash.
    if (!conn.exec(
            QStringLiteral("DELETE FROM MSysInfo WHERE Name IN ('PasswordSalt','PasswordHash')"))) {
        return false;
    }
    // An empty password leaves no hash, and checkPassword() then accepts any password.
    if (password.isEmpty()) {
        return true;
    }
    const QString salt = newSalt();
    // Both rows go in one INSERT, so they are written together or not at all.
    return conn.exec(QStringLiteral("INSERT INTO MSysInfo(Name,Value) VALUES"
                                    "('PasswordSalt','%1'),('PasswordHash','%2')")
                         .arg(salt, hashPassword(salt, password)));
}

int checkPassword(Connection& conn, const QString& password) {
    Statement* st = conn.prepare(QStringLiteral(
        "SELECT Name, Value FROM MSysInfo WHERE Name IN ('PasswordSalt','PasswordHash')"));
    if (st == nullptr) {
        // A file without our catalogue (made by another tool) has no password,
        // when it can be read at all.
        if (!conn.isServer() && conn.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            return 1;
        }
        return -1;
    }
    StatementGuard guard(st);
    QString salt;
    QString hash;
    Statement::Step step;
    // Rows are matched by name, and any row other than the salt is taken as the hash.
    while ((step = st->step()) == Statement::Step::Row) {
        const QString name = st->column(0).toString();
        const QString value = st->column(1).toString();
        if (name == QLatin1String("PasswordSalt")) {
            salt = value;
        } else {
            hash = value;
        }
    }
    // A step ending in anything but Done means the read failed, not that no password exists.
    if (step != Statement::Step::Done) {
        return -1;
    }
    if (hash.isEmpty()) {
        // No password kept: opening with any password works, as it did.
        return 1;
    }
    // The given password is hashed with the stored salt, and only an exact hex match gives 1.
    return hashPassword(salt, password) == hash ? 1 : 0;
}

} // namespace qv::db::catalogue
