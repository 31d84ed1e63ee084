#include "consultation/ui/GraficoConsulta.h"

#include "consultation/SysGraf.h"
#include "consultation/ui/ChartView.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>

namespace qv::consultation {

namespace {

// Columns that hold no measured number: the record's date and its code.
bool numerica(const Coluna& c) {
    return c.field != QLatin1String("Data") && c.field != QLatin1String("Codigo");
}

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
}

void GraficoConsulta::setColunas(const QList<Coluna>& colunas, const QList<bool>& visiveis) {
    const QStringList antes = escolhidas();
    m_preenchendo = true;
    m_lista->clear();
    int marcadas = 0;
    for (int i = 0; i < colunas.size(); ++i) {
        const Coluna& c = colunas[i];
        if (!numerica(c) || (i < visiveis.size() && !visiveis[i])) {
            continue;
        }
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

bool GraficoConsulta::plota() {
    m_pendente = false;
    SysGraf& g = m_view->chart();
    g.Limpar();
    m_datas.clear();
    g.setTipoGrafico(1);
    g.setYEstilo(0);
    g.setColorido(true);
    g.setGradeX(true);
    g.setGradeY(true);
    g.setMostraEtiq(true);
    const QStringList campos = escolhidas();
    QStringList legendas;
    for (int i = 0; i < m_lista->count(); ++i) {
        if (m_lista->item(i)->checkState() == Qt::Checked) {
            legendas << m_lista->item(i)->text();
        }
    }
    bool ok = true;
    if (m_banco && !campos.isEmpty()) {
        QStringList sel{QStringLiteral("Data")};
        for (const QString& c : campos) {
            sel << QLatin1Char('[') + c + QLatin1Char(']');
        }
        const QString sql = QStringLiteral("SELECT ") + sel.join(QStringLiteral(", ")) +
                            QStringLiteral(" FROM ") + nomeTabela(m_tabela) + QLatin1Char(' ') +
                            m_filtro.where +
                            (m_tabela == Tabela::Medidas ? QStringLiteral(" ORDER BY Data, Codigo")
                                                         : QStringLiteral(" ORDER BY Data"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto rs = m_banco->openReadOnly(sql, m_filtro.params);
        ok = rs != nullptr;
        std::vector<std::vector<double>> valores(campos.size());
        std::vector<std::vector<std::uint8_t>> validos(campos.size());
        for (; rs && !rs->isEOF(); rs->moveNext()) {
            m_datas.push_back(rs->value(0).toDateTime());
            for (int s = 0; s < campos.size(); ++s) {
                const QVariant v = rs->value(s + 1);
                const bool valido = !v.isNull();
                valores[s].push_back(valido ? v.toDouble() : 0.0);
                validos[s].push_back(valido ? 1 : 0);
            }
        }
        m_banco->idle();
        if (!m_datas.empty()) {
            g.setQSeries(int(campos.size()));
            for (int s = 0; s < campos.size(); ++s) {
                g.setSerie(s + 1);
                g.setCorSerie(kCores[std::size_t(s)]);
                g.setLegenda(legendas[s]);
                g.loadSeries(s + 1, std::move(valores[s]), std::move(validos[s]));
            }
            g.setqPontos(int(m_datas.size()));
        }
        QApplication::restoreOverrideCursor();
    }
    g.setLabelProvider([this](int ponto) {
        return ponto >= 1 && ponto <= int(m_datas.size())
                   ? m_datas[std::size_t(ponto - 1)].toString(QStringLiteral("dd/MM/yy hh:mm"))
                   : QString();
    });
    m_view->showChart();
    m_botSalvar->setEnabled(!m_datas.empty());
    if (!ok) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                        Texto(2960));
    }
    return ok;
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
