/*
 * A page that charts chosen numeric columns of a table over time: a checkable list picks at most
 * kMaxSeries columns, plota reads their points through readChartPoints with the stored filter, and
 * mostra loads them into the ChartView's SysGraf with dates as point labels. When the read folded
 * records into buckets (step > 1), a dragged selection rereads just the dragged date span and
 * pushes the previous points on m_anteriores, which volta pops. Reads wait while the page is
 * hidden (m_pendente) and run with the window disabled, showing a progress window only once
 * m_espera milliseconds have passed.
 */
#include "consultation/ui/GraficoConsulta.h"

#include "consultation/SysGraf.h"
#include "consultation/ui/ChartView.h"
#include "consultation/ui/frmGauge.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace qv::consultation {

namespace {

// Columns that hold no measured number: the record's date and its code.
bool numerica(const Coluna& c) {
    return c.field != QLatin1String("Data") && c.field != QLatin1String("Codigo");
}

// Indexed by series position; its ten entries match kMaxSeries, the most columns the list lets
// through.
const std::array<QColor, SysGraf::kMaxSeries> kCores = {
    QColor(0, 0, 255),   QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(255, 128, 0),
    QColor(128, 0, 128), QColor(0, 128, 128), QColor(128, 128, 0), QColor(255, 0, 255),
    QColor(0, 0, 0),     QColor(128, 64, 0)};

} // namespace

GraficoConsulta::GraficoConsulta(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Grafico"));
    auto* top = new QHBoxLayout(this);
    auto* lado = new QVBoxLayout;
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("lstColunas"));
    // Wide enough for twelve "M" characters plus 40 pixels.
    m_lista->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMMMM")) + 40);
    lado->addWidget(m_lista, 1);
    m_botSalvar = new QPushButton(Texto(2961), this);
    m_botSalvar->setObjectName(QStringLiteral("botSalvarGrafico"));
    lado->addWidget(m_botSalvar);
    top->addLayout(lado);
    m_view = new ChartView(this);
    m_view->setObjectName(QStringLiteral("Chart"));
    m_view->setMinimumSize(200, 150);
    top->addWidget(m_view, 1);

    connect(m_lista, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { escolhaMudou(item); });
    connect(m_botSalvar, &QPushButton::clicked, this, [this] { salvar(); });
    // mostra turns the view's own zoom off for folded charts, so this handler details them:
    // detalha rereads the dragged span, then the zoom covers all new points with the dragged
    // values as the scale.
    connect(m_view, &ChartView::selectionMade, this, [this](int X1, int X2, int Y1, int Y2) {
        // The values dragged over stay the scale of the detailed chart.
        if (m_pontos.step > 1 && m_view->chart().modified() && detalha(X1, X2)) {
            m_view->zoomTo(1, m_pontos.points(), Y1 / 1000.0, Y2 / 1000.0);
        }
    });
    connect(m_view, &ChartView::backRequested, this, [this] { volta(); });
}

void GraficoConsulta::setColunas(const QList<Coluna>& colunas, const QList<bool>& visiveis) {
    // Checked fields are carried over the refill, and m_preenchendo keeps escolhaMudou from
    // plotting once per item while it runs.
    const QStringList antes = escolhidas();
    m_preenchendo = true;
    m_lista->clear();
    int marcadas = 0;
    for (int i = 0; i < colunas.size(); ++i) {
        const Coluna& c = colunas[i];
        // A column past the end of visiveis counts as visible.
        if (!numerica(c) || (i < visiveis.size() && !visiveis[i])) {
            continue;
        }
        // The field name is kept under UserRole, since the shown text may be a translated one.
        auto* item = new QListWidgetItem(c.textId != 0 ? Texto(c.textId) : c.field, m_lista);
        item->setData(Qt::UserRole, c.field);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool on = antes.contains(c.field) && marcadas < SysGraf::kMaxSeries;
        marcadas += on ? 1 : 0;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_preenchendo = false;
}

void GraficoConsulta::setFonte(db::Database* banco, Tabela tabela, const Filtro& filtro) {
    m_banco = banco;
    m_tabela = tabela;
    m_filtro = filtro;
    // Years of records are not read again while the chart is not looked at.
    m_pendente = true;
    // A hidden page plots from showEvent instead.
    if (isVisible()) {
        plota();
    }
}

void GraficoConsulta::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pendente) {
        plota();
    }
}

QStringList GraficoConsulta::oferecidas() const {
    QStringList out;
    for (int i = 0; i < m_lista->count(); ++i) {
        out << m_lista->item(i)->data(Qt::UserRole).toString();
    }
    return out;
}

QStringList GraficoConsulta::escolhidas() const {
    QStringList out;
    for (int i = 0; i < m_lista->count(); ++i) {
        if (m_lista->item(i)->checkState() == Qt::Checked) {
            out << m_lista->item(i)->data(Qt::UserRole).toString();
        }
    }
    return out;
}

bool GraficoConsulta::escolhe(const QString& field, bool on) {
    for (int i = 0; i < m_lista->count(); ++i) {
        QListWidgetItem* item = m_lista->item(i);
        if (item->data(Qt::UserRole).toString() == field) {
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            // Checking fires escolhaMudou, which may undo a check over the limit, so this reports
            // whether the state actually took.
            return (item->checkState() == Qt::Checked) == on;
        }
    }
    return false;
}

void GraficoConsulta::escolhaMudou(QListWidgetItem* item) {
    if (m_preenchendo) {
        return;
    }
    // The chart holds a fixed number of series: a check beyond it is undone.
    if (item->checkState() == Qt::Checked && escolhidas().size() > SysGraf::kMaxSeries) {
        m_preenchendo = true;
        item->setCheckState(Qt::Unchecked);
        m_preenchendo = false;
        return;
    }
    plota();
}

// A new plot starts a fresh history, so a detailed chart can't go back past it.
bool GraficoConsulta::plota() {
    m_pendente = false;
    m_anteriores.clear();
    m_legendas.clear();
    for (int i = 0; i < m_lista->count(); ++i) {
        if (m_lista->item(i)->checkState() == Qt::Checked) {
            m_legendas << m_lista->item(i)->text();
        }
    }
    ChartPoints pontos;
    bool ok = true;
    // With no database or no chosen column the read is skipped, ok stays true, and mostra shows an
    // empty chart.
    if (m_banco && !m_legendas.isEmpty()) {
        ok = le({}, {}, &pontos);
    }
    // A cancelled read is asked again the next time the page is shown.
    m_pendente = pontos.cancelled;
    m_pontos = std::move(pontos);
    mostra();
    if (!ok) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                        Texto(2960));
    }
    return ok;
}

bool GraficoConsulta::le(const QDateTime& from, const QDateTime& to, ChartPoints* out) {
    ChartRequest r;
    r.table = nomeTabela(m_tabela);
    r.fields = escolhidas();
    r.where = m_filtro.where;
    r.params = m_filtro.params;
    // The date range is added only when both ends are valid; plota passes none and reads the whole
    // filter.
    if (from.isValid() && to.isValid()) {
        r.where += QStringLiteral(" AND Data >= ? AND Data <= ?");
        r.params << from << to;
    }
    r.orderBy = m_tabela == Tabela::Medidas
                    ? QStringList{QStringLiteral("Data"), QStringLiteral("Codigo")}
                    : QStringList{QStringLiteral("Data")};
    r.limit = m_limite;

    // The progress window only when the read lasts long enough to be seen.
    QPointer<frmGauge> gauge;
    QElapsedTimer clock;
    clock.start();
    QWidget* top = window();
    // Captures by reference and runs only during readChartPoints below; processEvents keeps the
    // gauge live, and returning false asks the read to stop.
    r.progress = [&](int percent) {
        if (gauge.isNull() && clock.elapsed() >= m_espera) {
            gauge = new frmGauge(this, Texto(2960), top);
            gauge->start();
        }
        if (!gauge.isNull()) {
            gauge->setPercent(percent);
        }
        QApplication::processEvents();
        return gauge.isNull() || !gauge->vgQuerCancelar();
    };
    m_lendo = true;
    // The window stays disabled while events are processed, so other input can't act mid-read.
    top->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = readChartPoints(*m_banco, r, out);
    // Called whatever the read returned.
    m_banco->idle();
    QApplication::restoreOverrideCursor();
    top->setEnabled(true);
    m_lendo = false;
    // The QPointer is null if the gauge was never created.
    if (!gauge.isNull()) {
        gauge->close();
        gauge->deleteLater();
    }
    return ok;
}

void GraficoConsulta::mostra() {
    SysGraf& g = m_view->chart();
    // Cleared first, so a chart with no points shows nothing of the last one.
    g.Limpar();
    g.setTipoGrafico(1);
    g.setYEstilo(0);
    g.setColorido(true);
    g.setGradeX(true);
    g.setGradeY(true);
    g.setMostraEtiq(true);
    if (m_pontos.points() > 0) {
        g.setQSeries(int(m_pontos.values.size()));
        for (std::size_t s = 0; s < m_pontos.values.size(); ++s) {
            g.setSerie(int(s) + 1);
            g.setCorSerie(kCores[s]);
            g.setLegenda(s < std::size_t(m_legendas.size()) ? m_legendas[int(s)] : QString());
            g.loadSeries(int(s) + 1, m_pontos.values[s], m_pontos.valid[s]);
        }
        // Set after loadSeries, since the upper bound of qPontos follows the table as long series
        // grow it.
        g.setqPontos(m_pontos.points());
    }
    // Reads m_pontos at call time, so the labels follow later swaps by detalha and volta; points
    // outside give an empty label.
    g.setLabelProvider([this](int ponto) {
        return ponto >= 1 && ponto <= m_pontos.points()
                   ? m_pontos.dates[std::size_t(ponto - 1)].toString(
                         QStringLiteral("dd/MM/yy hh:mm"))
                   : QString();
    });
    // A folded chart is detailed by reading again, not by stretching buckets.
    m_view->setZoomEnabled(m_pontos.step == 1);
    m_view->setBackAvailable(!m_anteriores.empty());
    m_view->showChart();
    m_botSalvar->setEnabled(m_pontos.points() > 0);
}

bool GraficoConsulta::detalha(int first, int last) {
    if (m_pontos.points() == 0) {
        return false;
    }
    first = std::clamp(first, 1, m_pontos.points());
    last = std::clamp(last, 1, m_pontos.points());
    if (last < first) {
        std::swap(first, last);
    }
    // Unfolded points are already at full detail, so this zooms at the current value scale without
    // reading.
    if (m_pontos.step == 1) {
        m_view->zoomTo(first, last, m_view->chart().YMin(), m_view->chart().YMax());
        return true;
    }
    ChartPoints pontos;
    // The reread runs from the first dragged bucket's start to the last one's end: with buckets
    // 3..5 it uses from[2] and to[4].
    if (!le(m_pontos.from[std::size_t(first - 1)], m_pontos.to[std::size_t(last - 1)],
            &pontos)) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                        Texto(2960));
        return false;
    }
    // A cancelled or empty reread keeps the current chart, with no message.
    if (pontos.cancelled || pontos.points() == 0) {
        return false;
    }
    // The current points are kept so volta can bring them back.
    m_anteriores.push_back(std::move(m_pontos));
    m_pontos = std::move(pontos);
    mostra();
    return true;
}

bool GraficoConsulta::volta() {
    if (m_anteriores.empty()) {
        return false;
    }
    // mostra sets the way back again from what is left on m_anteriores.
    m_pontos = std::move(m_anteriores.back());
    m_anteriores.pop_back();
    mostra();
    return true;
}

bool GraficoConsulta::salvaComo(const QString& fileName, QString* error) {
    return m_view->saveAs(fileName, error);
}

void GraficoConsulta::salvar() {
    QString filtroEscolhido;
    QString nome =
        QFileDialog::getSaveFileName(this, Texto(2961), QString(), Texto(2962), &filtroEscolhido);
    if (nome.isEmpty()) {
        return;
    }
    // With a filter "Imagem (*.png)", indexOf finds "*." and mid(at + 1, 4) appends ".png"; a
    // longer extension would be cut to three letters.
    if (QFileInfo(nome).suffix().isEmpty()) {
        // The extension of the type chosen in the dialog ("... (*.png)").
        const int at = filtroEscolhido.indexOf(QStringLiteral("*."));
        nome += filtroEscolhido.mid(at + 1, 4);
    }
    QString erro;
    if (!salvaComo(nome, &erro)) {
        messages().show(Texto(2963) + erro, MsgButtons::Ok, MsgIcon::Critical, Texto(2960));
    }
}

} // namespace qv::consultation
