#pragma once

#include <QString>

namespace qv::db::pg {

// The engine's SQL (SQLite dialect) as PostgreSQL runs it: "?" and "?N"
// parameters become "$N"; quoted and bracketed names fold to lower case, as
// unquoted ones do on the server; IFNULL, TRUE/FALSE, COLLATE NOCASE (the
// text columns compare without case themselves), BEGIN IMMEDIATE and the
// catalogue's INSERT OR REPLACE / OR IGNORE take their PostgreSQL forms.
// Text in single quotes is never changed. `parameters` receives the number
// of parameters.
QString translate(const QString& sql, int* parameters = nullptr);

// Schema name on the server of a database file.
QString schemaOf(const QString& path, const QString& prefix);

} // namespace qv::db::pg
