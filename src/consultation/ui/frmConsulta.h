#pragma once

#include "consultation/ConsultaRegistros.h"
#include "database/files/DatabaseFiles.h"
#include "shell/ui/InnerWindow.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace qv {
class Principal;
}

namespace qv::consultation {

class GraficoConsulta;
class GridBrowser;
class KeyRangeModel;

// The twin consultation windows: "Consulta Registro de Medições" (`frmConMed`,
// table `Medidas`) and "Consulta Registro de Conteúdos Harmônicos" (`frmConCH`,
// table `CH`). A read-only grid of one instrument's records over a period or a
// portable instrument's collection, and the deletion of what it shows.
class frmConsulta : public QWidget, public InnerWindow {
    Q_OBJECT

public:
    frmConsulta(Tabela tabela, db::Database& mainDb, QString dataDir, ConsultaMemoria& memoria,
                Principal* principal, QWidget* parent = nullptr);
    ~frmConsulta() override;

    // The first activation: lists the instruments and opens the one last
    // consulted. False (after a warning) when no instrument is registered.
    bool abre();

    int vgTipo() const override { return KindConsultation; }
    QString vgTitulo() const override { return QStringLiteral("Mov"); }
    int vgCaracteristica() const override { return 6; }
    bool vgTemInclusao() const override { return false; }
    bool vgTemAlteracao() const override { return false; }
    bool vgTemExclusao() const override { return false; }
    bool vgEmBrowse() const override { return true; }
    DataSourceInfo fData(int i) const override;
    QWidget* Grid() const override;
    bool runCommand(RecordCommand command) override;

    // The core, for tests.
    ConsultaRegistros& consulta() { return m_consulta; }
    KeyRangeModel* model() const { return m_model.get(); }
    // The chart page.
    GraficoConsulta* grafico() const { return m_grafico; }
    QTabWidget* abas() const { return m_abas; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void trocaEquip(int index);
    // Lets the instrument go; `salva` first saves the grid settings.
    void fechaEquip(bool salva = true);
    void mostraPeriodo(const Periodo& p);
    Periodo periodoDigitado() const;
    void executar();
    void mostraRegistros();
    void aplicaColunas();
    void inicioMudou();
    void escolheCliente(int index);
    void listaColetas();
    void escolheColeta(int index);
    void excluir();

    Tabela m_tabela;
    db::Database& m_mainDb;
    QString m_dataDir;
    Principal* m_principal = nullptr;
    ConsultaRegistros m_consulta;
    QList<Equipamento> m_equips;
    QList<Coleta> m_coletas;
    dbfiles::DbHandle m_banco;
    std::unique_ptr<KeyRangeModel> m_model;
    // The grid framework over the current instrument's model (pop-up menu,
    // totals, exports, settings); made again for each instrument.
    QPointer<GridBrowser> m_browser;
    bool m_preenchendo = false;
    bool m_posicionada = false;
    QList<bool> m_colsAjuste; // the user's columns, kept across queries

    QTableView* m_grid = nullptr;
    QTabWidget* m_abas = nullptr;
    GraficoConsulta* m_grafico = nullptr;
    QGroupBox* m_filtros = nullptr;
    QComboBox* m_cbEquip = nullptr;
    QLabel* m_lbLocal = nullptr;
    QWidget* m_periodo = nullptr;
    QDateEdit* m_dtInicio = nullptr;
    QDateEdit* m_dtFim = nullptr;
    QLineEdit* m_hrInicio = nullptr;
    QLineEdit* m_hrFim = nullptr;
    QWidget* m_coleta = nullptr;
    QComboBox* m_cbCliente = nullptr;
    QComboBox* m_cbColeta = nullptr;
    QPushButton* m_botExecutar = nullptr;
    QPushButton* m_botExcluir = nullptr;
};

} // namespace qv::consultation
