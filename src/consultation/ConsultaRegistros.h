#pragma once

#include "consultation/ConsultaColunas.h"
#include "consultation/ConsultaFiltro.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv::db {
class Database;
}

namespace qv::consultation {

struct Equipamento {
    QString ref;
    QString serie;
    QString localizacao;
    bool nativo = false; // `Protocolo` "S"
};

struct Cliente {
    QString codigo;
    QString nome;
};

// One collection period of a portable instrument (`Coletas`).
struct Coleta {
    QString cliente;
    QString local;
    QDateTime data;
    QDateTime data2;
    bool operator==(const Coleta&) const = default;
};

// What the consultation windows remember while the program runs; one instance
// is shared by both windows.
struct ConsultaMemoria {
    QString ref; // the instrument last consulted
    QString serie;
    QDate inicio;    // the day the last query started
    QString cliente; // the client last chosen
};

// The core of the measurement and harmonic consultation windows: the period
// and its filter, the column rules, the client and collection lists and the
// deletion of what is shown. Questions and warnings go through qv::messages().
class ConsultaRegistros {
public:
    ConsultaRegistros(Tabela tabela, ConsultaMemoria& memoria);

    Tabela tabela() const { return m_tabela; }
    const ConsultaMemoria& memoria() const { return m_memoria; }

    // The registered instruments in key order; *ok false on an engine error.
    static QList<Equipamento> equipamentos(db::Database& mainDb, bool* ok = nullptr);
    // A line of the instrument list: reference and serial padded to 9.
    static QString linhaEquip(const Equipamento& e);
    // The index in `lista` of the instrument to select first: the one last
    // consulted, else the first.
    int equipInicial(const QList<Equipamento>& lista) const;
    // The model row of the instrument's reference and protocol in `Det~Equip`.
    static std::optional<Modelo> modelo(db::Database& mainDb, const QString& ref, bool nativo);

    // Clients in the list's order (name, then code), and a line of the list.
    static QList<Cliente> clientes(db::Database& mainDb);
    static QString linhaCliente(const Cliente& c);
    // A line of the collection list: the location padded to 14, the start
    // "dd/MM hh:mm" and " - " the end "hh:mm".
    static QString linhaColeta(const Coleta& c);

    // The instrument database is open for `e`: it becomes the last consulted
    // instrument and the proposed period is set: a fixed instrument's ends at
    // its newest stored record (now when none) and starts the day the last
    // query started at midnight (that day when none); a portable one's is
    // empty, from now + 1 day to now + 1 day.
    void abre(db::Database& banco, const Equipamento& e, const Modelo& m, const QDateTime& agora);
    void fecha();
    bool aberto() const { return m_banco != nullptr; }
    const Modelo& modeloAtual() const { return m_modelo; }
    const Periodo& periodoProposto() const { return m_proposto; }
    QList<bool> colunasVisiveis() const {
        return consultation::colunasVisiveis(m_tabela, m_modelo);
    }

    // The collections of a client, in order; choosing one (or none) proposes its
    // period (or the empty one, from now + 1 day).
    QList<Coleta> coletas(const QString& cliente);
    void escolheCliente(const QString& codigo);
    void escolheColeta(const std::optional<Coleta>& coleta, const QDateTime& agora);
    const std::optional<Coleta>& coletaAtual() const { return m_coleta; }

    // Runs the query over `periodo`. An end before the start says "Período
    // Inválido" and keeps the filter (and so the rows) shown before.
    bool aplica(const Periodo& periodo);
    const Filtro& filtro() const { return m_filtro; }
    QString fonte() const { return fonteRegistros(m_tabela, m_filtro); }
    // Exact number of rows the filter shows; -1 on an engine error.
    qint64 contagem();
    // Keeping the period length: the end for a new start.
    QDateTime fimPara(const QDateTime& inicio) const { return inicio.addSecs(m_duracao); }

    enum class Exclusao { Excluidos, Desistiu, NadaExibido, Falhou };
    // Deletes the rows chosen in the grid (their row ids), after asking.
    // `acesso`: the access password was given, or none is set.
    Exclusao excluiSelecionados(const QList<qint64>& rowids, bool acesso);
    // Deletes every row the filter shows, after asking twice, and resets the
    // table's read positions in `Reg~Pos`, so the next collection reads the
    // instrument from the beginning. For a chosen collection the other table's
    // rows of the period and the collection's row go too. All in one
    // transaction: a failure leaves rows and positions as they were.
    Exclusao excluiExibidos(bool acesso);

private:
    bool emTransacao(const std::function<bool()>& passos);

    Tabela m_tabela;
    ConsultaMemoria& m_memoria;
    db::Database* m_banco = nullptr;
    Modelo m_modelo;
    Periodo m_proposto;
    Filtro m_filtro;
    qint64 m_duracao = 0;
    std::optional<Coleta> m_coleta;
};

} // namespace qv::consultation
