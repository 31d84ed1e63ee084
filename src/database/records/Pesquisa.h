#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qv::records {

// A search criterion over one field, ready for Recordset::findFirst(): the SQL
// condition with "?" and the values to bind. The typed value is never spliced
// into the SQL, so a quote is just a character.
struct CriterioPesquisa {
    QString sql;
    QVariantList params;
};

// The operator list of the search dialog; LIKE only for text fields.
QStringList operadoresPesquisa(bool textField);

// Criterion for `field` (engine type `type`) with the operator at list position
// `operador` and the typed value: yes/no reads "T" or "Y" as true; numbers take
// "," as the decimal point (empty is 0); dates keep their time and four-digit
// year (empty is null); texts compare ignoring case (empty is "0"), and LIKE
// takes "*" for any text and "?" for one character.
CriterioPesquisa montaCriterio(const QString& field, int type, int operador, const QString& value);

// What the dialog remembers per window: field position (two digits), operator
// position (one digit) and the trimmed value.
QString memoriaPesquisa(int campo, int operador, const QString& value);
bool leMemoriaPesquisa(const QString& text, int* campo, int* operador, QString* value);

} // namespace qv::records
