#pragma once

#include "consultation/ConsultaColunas.h"
#include "consultation/ConsultaFiltro.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qv::db {
class Database;
}

namespace qv::consultation {

class ChartView;

// The "Gráfico" page of a consultation: the numeric columns the grid shows,
// as check boxes (no more than the chart's series), and a chart of the chosen
// ones over the filtered records, labelled with the records' dates. The rows
// are read with one query of their own, never through the grid.
class GraficoConsulta : public QWidget {
    Q_OBJECT
public:
    explicit GraficoConsulta(QWidget* parent = nullptr);

    // The grid's columns and which of them it shows; the choice of the
    // columns still offered is kept.
    void setColunas(const QList<Coluna>& colunas, const QList<bool>& visiveis);
    // The records to chart: `banco` null charts nothing. Plots again now
    // when shown, else when next shown.
    void setFonte(db::Database* banco, Tabela tabela, const Filtro& filtro);

    // The fields offered and the ones chosen, in the list's order.
    QStringList oferecidas() const;
    QStringList escolhidas() const;
    // Checks `field`; false when it is not offered or the chart is full.
    bool escolhe(const QString& field, bool on = true);

    // Reads the chosen columns of the filtered records and draws them;
    // false on an engine error.
    bool plota();
    // The record dates of the points plotted, in order.
    const std::vector<QDateTime>& datas() const { return m_datas; }

    ChartView& view() { return *m_view; }
    // Saves the chart as shown; the format comes from the extension.
    bool salvaComo(const QString& fileName, QString* error = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void escolhaMudou(QListWidgetItem* item);
    void salvar();

    db::Database* m_banco = nullptr;
    Tabela m_tabela = Tabela::Medidas;
    Filtro m_filtro;
    std::vector<QDateTime> m_datas;
    bool m_preenchendo = false;
    bool m_pendente = false;

    QListWidget* m_lista = nullptr;
    ChartView* m_view = nullptr;
    QPushButton* m_botSalvar = nullptr;
};

} // namespace qv::consultation
