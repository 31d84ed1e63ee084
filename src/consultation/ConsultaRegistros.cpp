/*
 * Drives a records consultation over one instrument's database. From the main database it lists
 * instruments, models and clients; from the instrument's database it lists collections, proposes
 * and applies a period, counts the rows selected and deletes rows. abre must come first: it stores
 * the instrument database and resets the chosen collection and the filter. After fecha drops them,
 * coletas and contagem return nothing. aplica sets the filter that contagem and excluiExibidos
 * use, and the chosen instrument, client and start day are written to the shared ConsultaMemoria.
 */
#include "consultation/ConsultaRegistros.h"

#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"

namespace qv::consultation {

namespace {

QString atencao() {
    return Texto(330);
}

QDateTime dataDe(const QVariant& v) {
    return v.toDateTime();
}

} // namespace

ConsultaRegistros::ConsultaRegistros(Tabela tabela, ConsultaMemoria& memoria)
    : m_tabela(tabela), m_memoria(memoria) {}

QList<Equipamento> ConsultaRegistros::equipamentos(db::Database& mainDb, bool* ok) {
    QList<Equipamento> out;
    const auto rs = mainDb.openReadOnly(
        QStringLiteral("SELECT Ref, Serie, Localizacao, Protocolo FROM Equip ORDER BY Ref, Serie"));
    // ok tells whether the query opened, so an empty list can be told apart from a failure; a
    // Protocolo of "S" sets the last field.
    if (ok) {
        *ok = rs != nullptr;
    }
    if (!rs) {
        return out;
    }
    for (; !rs->isEOF(); rs->moveNext()) {
        out.append({rs->value(0).toString(), rs->value(1).toString(), rs->value(2).toString(),
                    rs->value(3).toString() == QStringLiteral("S")});
    }
    return out;
}

QString ConsultaRegistros::linhaEquip(const Equipamento& e) {
    // Both parts are padded to 9 characters but never cut, so a longer reference widens its line.
    return e.ref.leftJustified(9) + QStringLiteral(" - ") + e.serie.leftJustified(9);
}

int ConsultaRegistros::equipInicial(const QList<Equipamento>& lista) const {
    // The remembered instrument is matched ignoring case; otherwise the first is proposed, or -1
    // for an empty list.
    for (int i = 0; i < lista.size(); ++i) {
        if (lista[i].ref.compare(m_memoria.ref, Qt::CaseInsensitive) == 0 &&
            lista[i].serie.compare(m_memoria.serie, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return lista.isEmpty() ? -1 : 0;
}

std::optional<Modelo> ConsultaRegistros::modelo(db::Database& mainDb, const QString& ref,
                                                bool nativo) {
    // The model row must match the reference and exactly one of the two protocol flags, the
    // ProTenorix one when nativo is set; only the first matching row is read.
    const auto rs =
        mainDb.openReadOnly(QStringLiteral("SELECT Ref, Fase, Portatil FROM [Det~Equip] "
                                           "WHERE Ref=? AND ProTenorix=? AND ProModBus=?"),
                            {ref, nativo, !nativo});
    if (!rs || rs->isEOF()) {
        return std::nullopt;
    }
    Modelo m;
    m.ref = ref;
    m.nativo = nativo;
    m.fase = rs->value(1).toInt();
    m.portatil = rs->value(2).toBool();
    return m;
}

QList<Cliente> ConsultaRegistros::clientes(db::Database& mainDb) {
    QList<Cliente> out;
    const auto rs = mainDb.openReadOnly(
        QStringLiteral("SELECT Codigo, nome FROM Clientes ORDER BY nome, Codigo"));
    if (!rs) {
        return out;
    }
    for (; !rs->isEOF(); rs->moveNext()) {
        out.append({rs->value(0).toString(), rs->value(1).toString()});
    }
    return out;
}

QString ConsultaRegistros::linhaCliente(const Cliente& c) {
    return c.nome + QStringLiteral(" - ") + c.codigo;
}

QString ConsultaRegistros::linhaColeta(const Coleta& c) {
    // The location is cut or padded to 14 characters so that the dates line up.
    return c.local.leftJustified(14, QLatin1Char(' '), true) + QLatin1Char(' ') +
           c.data.toString(QStringLiteral("dd/MM HH:mm")) + QStringLiteral(" - ") +
           c.data2.toString(QStringLiteral("HH:mm"));
}

void ConsultaRegistros::abre(db::Database& banco, const Equipamento& e, const Modelo& m,
                             const QDateTime& agora) {
    m_banco = &banco;
    m_modelo = m;
    m_coleta.reset();
    m_filtro = {};
    m_memoria.ref = e.ref;
    m_memoria.serie = e.serie;
    // A portable instrument is proposed a one-instant period one day after agora.
    if (m.portatil) {
        const QDateTime vazio = agora.addDays(1);
        m_proposto = {vazio, vazio};
        return;
    }
    QDateTime fim = agora;
    // The proposed end is the Grand_mDt or CH_mDt value of [Reg~Pos], by table, or agora when it
    // is missing or not a date.
    const auto rs = banco.openReadOnly(m_tabela == Tabela::Medidas
                                           ? QStringLiteral("SELECT Grand_mDt FROM [Reg~Pos]")
                                           : QStringLiteral("SELECT CH_mDt FROM [Reg~Pos]"));
    if (rs && !rs->isEOF() && dataDe(rs->value(0)).isValid()) {
        fim = dataDe(rs->value(0));
    }
    // The day the last consultation started, unless this instrument's newest
    // record is older: such a period would end before it starts and show
    // none of its records.
    const QDate inicio = m_memoria.inicio.isValid() && m_memoria.inicio <= fim.date()
                             ? m_memoria.inicio
                             : fim.date();
    // The start is the remembered day at midnight when it is not after the end's day. A remembered
    // day two days before the end gives a period from that midnight to the end; a later day falls
    // back to the end's own day.
    m_proposto = {QDateTime(inicio, QTime(0, 0)), fim};
}

void ConsultaRegistros::fecha() {
    m_banco = nullptr;
    m_coleta.reset();
}

QList<Coleta> ConsultaRegistros::coletas(const QString& cliente) {
    QList<Coleta> out;
    if (!m_banco) {
        return out;
    }
    const auto rs = m_banco->openReadOnly(
        QStringLiteral("SELECT Cliente, Local, Data, Data2 FROM Coletas WHERE Cliente=? "
                       "ORDER BY Cliente, Data, Data2"),
        {cliente});
    if (!rs) {
        return out;
    }
    for (; !rs->isEOF(); rs->moveNext()) {
        out.append({rs->value(0).toString(), rs->value(1).toString(), dataDe(rs->value(2)),
                    dataDe(rs->value(3))});
    }
    return out;
}

void ConsultaRegistros::escolheCliente(const QString& codigo) {
    m_memoria.cliente = codigo;
}

void ConsultaRegistros::escolheColeta(const std::optional<Coleta>& coleta, const QDateTime& agora) {
    m_coleta = coleta;
    // A chosen collection proposes its own start and end; clearing the choice proposes the same
    // one-instant period a day ahead as a portable instrument.
    if (coleta) {
        m_proposto = {coleta->data, coleta->data2};
    } else {
        const QDateTime vazio = agora.addDays(1);
        m_proposto = {vazio, vazio};
    }
}

bool ConsultaRegistros::aplica(const Periodo& periodo) {
    // A reversed period is refused with a message and leaves the filter, the duration and the
    // memory unchanged.
    if (periodo.invalido()) {
        messages().show(Texto(2755), MsgButtons::Ok, MsgIcon::Critical, atencao());
        return false;
    }
    // The duration is in seconds and is 0 unless both bounds exist: 00:00:00 to 23:59:59 of one
    // day gives 86399.
    m_duracao = periodo.inicio && periodo.fim ? periodo.inicio->secsTo(*periodo.fim) : 0;
    m_filtro = montaFiltro(periodo);
    if (periodo.inicio) {
        m_memoria.inicio = periodo.inicio->date();
    }
    m_proposto = periodo;
    return true;
}

qint64 ConsultaRegistros::contagem() {
    if (!m_banco) {
        return 0;
    }
    const QVariant n = m_banco->scalar(QStringLiteral("SELECT COUNT(*) FROM ") +
                                           nomeTabela(m_tabela) + QLatin1Char(' ') + m_filtro.where,
                                       m_filtro.params);
    // Returns 0 with no database open and -1 when the count gives no value, so callers can tell a
    // failure from an empty selection.
    return n.isValid() ? n.toLongLong() : -1;
}

bool ConsultaRegistros::emTransacao(const std::function<bool()>& passos) {
    // Needs an open database. The steps run before the commit, and a failing step skips the
    // commit; either failure rolls back every change.
    if (!m_banco->beginTrans()) {
        return false;
    }
    if (!passos() || !m_banco->commitTrans()) {
        m_banco->rollback();
        return false;
    }
    return true;
}

ConsultaRegistros::Exclusao ConsultaRegistros::excluiSelecionados(const QList<qint64>& rowids,
                                                                  bool acesso) {
    // Giving up covers no access, no open database, an empty selection and any answer but Yes.
    if (!acesso || !m_banco || rowids.isEmpty()) {
        return Exclusao::Desistiu;
    }
    if (messages().show(Texto(2650) + QString::number(rowids.size()) + Texto(2655),
                        MsgButtons::YesNo, MsgIcon::Question, atencao()) != MsgAnswer::Yes) {
        return Exclusao::Desistiu;
    }
    const QString sql =
        QStringLiteral("DELETE FROM ") + nomeTabela(m_tabela) + QStringLiteral(" WHERE rowid=?");
    // All rows go in one transaction, so a single failed delete leaves every selected row in
    // place.
    const bool ok = emTransacao([&] {
        for (const qint64 id : rowids) {
            if (!m_banco->execute(sql, {id})) {
                return false;
            }
        }
        return true;
    });
    if (!ok) {
        messages().show(Texto(2685), MsgButtons::Ok, MsgIcon::Critical, atencao());
        return Exclusao::Falhou;
    }
    return Exclusao::Excluidos;
}

ConsultaRegistros::Exclusao ConsultaRegistros::excluiExibidos(bool acesso) {
    if (!acesso || !m_banco) {
        return Exclusao::Desistiu;
    }
    const qint64 n = contagem();
    // An n of 0 or -1, meaning no rows or a failed count, is reported as nothing shown.
    if (n <= 0) {
        messages().show(Texto(2665), MsgButtons::Ok, MsgIcon::Warning, atencao());
        return Exclusao::NadaExibido;
    }
    // There are two confirmations, the second showing the count, and it is asked only after a Yes
    // to the first.
    if (messages().show(Texto(2670), MsgButtons::YesNo, MsgIcon::Question, atencao()) !=
            MsgAnswer::Yes ||
        messages().show(Texto(2675) + QString::number(n) + Texto(2680), MsgButtons::YesNo,
                        MsgIcon::Question, atencao()) != MsgAnswer::Yes) {
        return Exclusao::Desistiu;
    }
    const bool medidas = m_tabela == Tabela::Medidas;
    const QString outra = nomeTabela(medidas ? Tabela::CH : Tabela::Medidas);
    const bool ok = emTransacao([&] {
        if (!m_banco->execute(QStringLiteral("DELETE FROM ") + nomeTabela(m_tabela) +
                                  QLatin1Char(' ') + m_filtro.where,
                              m_filtro.params)) {
            return false;
        }
        // In every [Reg~Pos] row the table's position columns are set to -1, and the mDt column
        // that abre reads as the proposed end is cleared.
        if (!m_banco->execute(
                medidas ? QStringLiteral("UPDATE [Reg~Pos] SET Grand_L=-1,Ocorre_L=-1,Grand_P=-1,"
                                         "Ocorre_P=-1,Grand_mDt=NULL")
                        : QStringLiteral("UPDATE [Reg~Pos] SET CH_L=-1,CH_P=-1,CH_mDt=NULL"))) {
            return false;
        }
        // With a collection chosen, the same transaction also deletes the other table's rows under
        // the same filter and the collection's Coletas row, matched on all four fields.
        if (!m_coleta) {
            return true;
        }
        return m_banco->execute(QStringLiteral("DELETE FROM ") + outra + QLatin1Char(' ') +
                                    m_filtro.where,
                                m_filtro.params) &&
               m_banco->execute(
                   QStringLiteral("DELETE FROM Coletas WHERE Cliente=? AND Local=? "
                                  "AND Data=? AND Data2=?"),
                   {m_coleta->cliente, m_coleta->local, m_coleta->data, m_coleta->data2});
    });
    if (!ok) {
        messages().show(Texto(2685), MsgButtons::Ok, MsgIcon::Critical, atencao());
        return Exclusao::Falhou;
    }
    // The collection is forgotten only after its deletion has committed.
    m_coleta.reset();
    return Exclusao::Excluidos;
}

} // namespace qv::consultation
