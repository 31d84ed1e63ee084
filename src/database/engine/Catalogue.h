#pragma once

#include <QString>

struct sqlite3;

namespace qv::db::catalogue {

// SQL that makes the catalogue tables ("MSys...") of a new file.
const char* createSql();
// Salted hash of a password, as kept in MSysInfo.
QString hashPassword(const QString& salt, const QString& password);
QString newSalt();
// Writes the password (empty: none) into MSysInfo of an open connection.
bool storePassword(sqlite3* db, const QString& password);
// 1 matches, 0 does not, -1 the file could not be read (SQLite code in *rc).
int checkPassword(sqlite3* db, const QString& password, int* rc);

} // namespace qv::db::catalogue
