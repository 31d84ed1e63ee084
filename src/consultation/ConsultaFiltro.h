#pragma once

#include "consultation/ConsultaColunas.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace qv::consultation {

// The period of a consultation; a missing bound does not limit.
struct Periodo {
    std::optional<QDateTime> inicio;
    std::optional<QDateTime> fim;

    // An end earlier than the start.
    bool invalido() const { return inicio && fim && *fim < *inicio; }
    bool operator==(const Periodo&) const = default;
};

// The period typed in the window: a date (null: no bound) with the time typed
// in its "99:99:99" input. A start whose time is not valid starts at the
// date's midnight; an end whose time is not valid ends at "23:59:59".
Periodo montaPeriodo(const QDate& dataInicio, const QString& horaInicio, const QDate& dataFim,
                     const QString& horaFim);

// The record filter: "WHERE" with one bound condition per present bound, or
// "WHERE TRUE".
struct Filtro {
    QString where = QStringLiteral("WHERE TRUE");
    QVariantList params;
    bool operator==(const Filtro&) const = default;
    // The condition alone ("" for every row).
    QString condicao() const;
};
Filtro montaFiltro(const Periodo& periodo);

// The grid's record source: the table's select, the filter and the order.
QString fonteRegistros(Tabela tabela, const Filtro& filtro);

// The table's name in SQL.
QString nomeTabela(Tabela tabela);

} // namespace qv::consultation
