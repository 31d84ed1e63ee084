#pragma once

#include "database/engine/Connection.h"

#include <QString>

namespace qv::db::catalogue {

// SQL that makes the catalogue tables ("MSys...") of a new file.
const char* createSql();
// Salted hash of a password, as kept in MSysInfo.
QString hashPassword(const QString& salt, const QString& password);
QString newSalt();
// Writes the password (empty: none) into MSysInfo of an open connection.
bool storePassword(Connection& conn, const QString& password);
// 1 matches, 0 does not, -1 the database could not be read (the failure kept
// on the connection).
int checkPassword(Connection& conn, const QString& password);

} // namespace qv::db::catalogue
