#pragma once

#include "consultation/ChartSeriesReader.h"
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
// are read with one query of their own, never through the grid, and folded
// into a few thousand buckets (lowest and highest value each), so years of
// records cost neither memory nor painting time. Dragging over a folded chart
// reads the chosen period again in detail; a double click or Esc goes back.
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
    // false on an engine error. A read cancelled in its progress window
    // draws nothing and is done again when the page is next shown.
    bool plota();
    // The dates of the points plotted, in order.
    const std::vector<QDateTime>& datas() const { return m_pontos.dates; }
    // What is plotted: records read, records per bucket, the points.
    const ChartPoints& pontos() const { return m_pontos; }
    // Shows points first..last (1-based) in detail: read again over the
    // period they span when the chart is folded, else a zoom of the chart.
    bool detalha(int first, int last);
    // Back to the chart shown before the last detalha(); false when none.
    bool volta();
    // Buckets at most per read (tests make it small).
    void setLimite(int buckets) { m_limite = buckets; }
    // How long a read goes before its progress window shows (ms).
    void setEsperaProgresso(int ms) { m_espera = ms; }

    ChartView& view() { return *m_view; }
    // Saves the chart as shown; the format comes from the extension.
    bool salvaComo(const QString& fileName, QString* error = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void escolhaMudou(QListWidgetItem* item);
    void salvar();
    // Reads the chosen columns over the filter, narrowed to from..to when
    // given, with a progress window once it takes a while.
    bool le(const QDateTime& from, const QDateTime& to, ChartPoints* out);
    void mostra();

    db::Database* m_banco = nullptr;
    Tabela m_tabela = Tabela::Medidas;
    Filtro m_filtro;
    ChartPoints m_pontos;
    std::vector<ChartPoints> m_anteriores; // the charts detalha() left
    QStringList m_legendas;
    int m_limite = 4096;
    int m_espera = 300;
    bool m_lendo = false;
    bool m_preenchendo = false;
    bool m_pendente = false;

    QListWidget* m_lista = nullptr;
    ChartView* m_view = nullptr;
    QPushButton* m_botSalvar = nullptr;
};

} // namespace qv::consultation
