#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qv::db {
class Database;
}

namespace qv::dbfiles {

// Rows of one installation table as shipped in a ".tsv" file: the first line
// names the fields, each further line is one row (cells separated by TAB).
struct InstallTable {
    QString table;
    QStringList columns;
    QList<QStringList> rows;
};

// Parses the text of a ".tsv" file. False with a reason (line number
// included) when a row's cell count differs from the header's.
bool parseInstallTable(const QString& table, const QString& text, InstallTable* out,
                       QString* error);

// Adds to the open database the installation rows shipped for it: the files of
// the folder of `installDir` named after the database file (without
// extension, compared ignoring case), one per table. A row is added only when
// the table has no row with the same key (its primary index, or every shipped
// column when it has none), so rows the user or an earlier version put there
// are never replaced. All in one transaction. Returns false, leaving the engine
// error or a reason in *error, when a file cannot be read or a row not
// written; a database without shipped rows succeeds at once. *added (when
// given) receives the number of rows added.
bool loadInstallRows(db::Database& db, const QString& installDir, QString* error = nullptr,
                     int* added = nullptr);

} // namespace qv::dbfiles
