/*
 * Builds the consultation's period from typed dates and times and turns it into a WHERE clause
 * with bound values. It also assembles the grid's record query from the table name, that clause
 * and the table's order.
 */
#include "consultation/ConsultaFiltro.h"

#include <QStringList>

namespace qv::consultation {

namespace {

std::optional<QTime> horaValida(const QString& texto) {
    // The text is trimmed and then parsed strictly as HH:mm:ss, so an out-of-range time such as
    // 25:00:00 counts as not typed.
    const QTime t = QTime::fromString(texto.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!t.isValid()) {
        return std::nullopt;
    }
    return t;
}

} // namespace

Periodo montaPeriodo(const QDate& dataInicio, const QString& horaInicio, const QDate& dataFim,
                     const QString& horaFim) {
    Periodo p;
    if (dataInicio.isValid()) {
        p.inicio = QDateTime(dataInicio, horaValida(horaInicio).value_or(QTime(0, 0)));
    }
    if (dataFim.isValid()) {
        p.fim = QDateTime(dataFim, horaValida(horaFim).value_or(QTime(23, 59, 59)));
    }
    return p;
}

Filtro montaFiltro(const Periodo& periodo) {
    Filtro f;
    QStringList conds;
    if (periodo.inicio) {
        conds << QStringLiteral("Data>=?");
        f.params << *periodo.inicio;
    }
    if (periodo.fim) {
        conds << QStringLiteral("Data<=?");
        f.params << *periodo.fim;
    }
    // With no bound, the default "WHERE TRUE" and the empty params remain.
    if (!conds.isEmpty()) {
        f.where = QStringLiteral("WHERE ") + conds.join(QStringLiteral(" and "));
    }
    return f;
}

QString Filtro::condicao() const {
    // Drops the six characters of "WHERE "; with no params the filter is "WHERE TRUE", so the
    // result is empty.
    return params.isEmpty() ? QString() : where.mid(6);
}

QString nomeTabela(Tabela tabela) {
    return tabela == Tabela::Medidas ? QStringLiteral("Medidas") : QStringLiteral("CH");
}

QString fonteRegistros(Tabela tabela, const Filtro& filtro) {
    return QStringLiteral("SELECT * FROM ") + nomeTabela(tabela) + QStringLiteral(" \n") +
           filtro.where + QStringLiteral("\n") +
           (tabela == Tabela::Medidas ? QStringLiteral("ORDER BY Data, Codigo")
                                      : QStringLiteral("ORDER BY Data"));
}

} // namespace qv::consultation
