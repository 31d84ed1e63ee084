#pragma once

#include <QString>
#include <QStringList>

namespace qv::db {
class Database;
}

namespace qv::records {

// The lines of the record selector: one line per row of a table, made of the
// given fields, plus the optional "all" and "none" entries.
struct SelecaoRegistro {
    QStringList lines;
    int selected = -1;      // line to preselect
    bool canSelect = false; // "&Selecionar" enabled
};

inline const QString kTodos = QStringLiteral("%%%%% Todos %%%%%");
inline const QString kNenhum = QStringLiteral("***** Nenhum ***** ");

// Reads `table` (ordered by `order`, restricted by `filter` when given: both
// come from the calling window, never from typed text) and builds the lines:
// each field padded to its size (at most 40), doubles as "0.00" aligned right,
// the last field between "(" and ")". The line whose last field equals
// `preselect` is selected; else "all" when asked and `preselect` is all "%",
// "none" when asked and it is all "*", else the first line. False with the
// engine error when the table cannot be read.
bool montaSelecao(db::Database& db, const QString& table, const QString& order,
                  const QString& filter, const QString& preselect, bool addNone, bool addAll,
                  const QStringList& fields, SelecaoRegistro* out);

} // namespace qv::records
