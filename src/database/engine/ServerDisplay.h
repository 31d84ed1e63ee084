#pragma once

#include <QString>

namespace qv::db {

// "user@host:port/database" of a server connection string, for showing which
// server holds the databases (never the password).
QString serverDisplayName(const QString& conninfo);

} // namespace qv::db
