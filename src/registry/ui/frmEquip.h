#pragma once

#include "database/records/DAORots.h"
#include "database/records/RecordWindow.h"
#include "registry/EquipDados.h"
#include "registry/EquipRules.h"
#include "shell/ui/InnerWindow.h"

#include <QPair>
#include <QVector>
#include <QWidget>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpacerItem;
class QTableView;

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::records {
class MascaraFiltro;
}

namespace qv::consultation {
class GridBrowser;
class KeyRangeModel;
} // namespace qv::consultation

namespace qv::registry {

class InstrumentDatabases;

// The equipment registry "Equipamentos": one row of `Equip` per installed
// instrument, edited through the main toolbar by the record framework. Its
// hook validates the working copy, deletes an instrument's database with it,
// and closing the window makes sure every instrument has its database.
class frmEquip : public QWidget, public InnerWindow, public records::RecordWindow {
    Q_OBJECT

public:
    // `principal` runs the toolbar state rule (may be null in tests: the window
    // then applies the panel state itself).
    frmEquip(db::Database& mainDb, InstrumentDatabases& bancos, Principal* principal = nullptr,
             QWidget* parent = nullptr);
    ~frmEquip() override;

    // InnerWindow.
    int vgTipo() const override { return KindRecord; }
    QString vgTitulo() const override;
    DataSourceInfo fData(int i) const override;
    QWidget* Painel() const override;
    QWidget* Grid() const override;
    bool runCommand(RecordCommand command) override;

    // Both contracts name the hook and the filter.
    QString Executar(int code) override;
    void Filtrar() override {}

    // RecordWindow.
    int inputCount() const override { return static_cast<int>(m_edBox.size()); }
    QString inputField(int index) const override;
    QString inputText(int index) const override;
    void setInputText(int index, const QString& text) override;
    bool inputEnabled(int index) const override;
    void finishFocusedInput() override;
    QVariantMap boundValues() const override;
    void applyStateRule(int s) override;
    void showCurrentRow() override;
    void refreshGrid() override;
    void focusWindow() override;
    void focusInput(int index) override;
    void focusFirstInput() override;
    void focusGrid() override;
    void focusIncluir() override;
    int Ctrl_Error() const override { return m_ctrlError; }
    void setBusy(bool busy) override;
    void processEvents() override;

    // `vgUltimoTabIndex`: entry-order position of the last input for the medium.
    int vgUltimoTabIndex() const;

    // For tests and the main window.
    records::DAORots& dao() { return m_dao; }
    const EquipDados& dados() const { return m_dados; }
    QLineEdit* EdBox(int index) const { return m_edBox.value(index); }
    QRadioButton* optProtocolo(bool modbus) const { return modbus ? m_optModBus : m_optTenorix; }
    QRadioButton* optMeio(int option) const { return m_optMeio.value(option); }
    QComboBox* cbTaxa() const { return m_cbTaxa; }
    QTableView* grid() const { return m_grid; }

    consultation::GridBrowser* browser() const { return m_browser; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void carregaDaLinha();
    void carregaDosCampos();
    void HabilitaCampos();
    void selectProtocolo(const QString& p);
    void selectMeio(const QString& m);
    QString meioSelecionado() const;
    void onGridClicked(int row);
    bool salva();
    void fechaBancos();
    bool editing() const;
    // The browse layout shows the grid under the panel; editing hides it.
    void applyLayout();

    db::Database& m_mainDb;
    std::weak_ptr<int> m_dbAlive;
    InstrumentDatabases& m_bancos;
    Principal* m_principal = nullptr;
    records::DAORots m_dao;
    EquipDados m_dados;
    QPair<QString, QString> m_original; // key of the row being modified
    int m_ctrlError = 0;
    bool m_habilitando = false;
    bool m_mostrando = false;
    bool m_closed = false;
    CatalogueLookup m_catalogo;

    QWidget* m_painel = nullptr;
    QVector<QLineEdit*> m_edBox;
    QVector<QLabel*> m_labels;
    QGroupBox* m_frameProtocolo = nullptr;
    QGroupBox* m_frameMeio = nullptr;
    QRadioButton* m_optTenorix = nullptr;
    QRadioButton* m_optModBus = nullptr;
    QVector<QRadioButton*> m_optMeio;
    QLabel* m_lbTaxa = nullptr;
    QComboBox* m_cbTaxa = nullptr;
    QTableView* m_grid = nullptr;
    consultation::KeyRangeModel* m_model = nullptr;
    consultation::GridBrowser* m_browser = nullptr;
    QSpacerItem* m_espacoAcima = nullptr;
    QSpacerItem* m_espacoAbaixo = nullptr;
    bool m_placed = false;
    records::MascaraFiltro* m_filtro = nullptr;
};

} // namespace qv::registry
