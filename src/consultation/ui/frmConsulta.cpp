/*
 * Builds and drives the consultation window for one of two tables. The instrument combo, either a
 * date and time period or a client and collection pair, and the Execute and Delete buttons all
 * feed ConsultaRegistros. Its filter then drives a KeyRangeModel, which is shown in the grid tab
 * and plotted in the chart tab. abre must run first: it fills the instrument list and opens the
 * initial instrument. Each later change goes through trocaEquip, which closes the previous
 * database, browser and model before opening new ones. m_preenchendo is raised while the code
 * itself writes to the controls, so their change signals do not re-enter trocaEquip or
 * inicioMudou.
 */
#include "consultation/ui/frmConsulta.h"

#include "consultation/GridSettings.h"
#include "consultation/KeyRangeModel.h"
#include "consultation/ui/GraficoConsulta.h"
#include "consultation/ui/GridBrowser.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "registry/InstrumentDatabases.h"
#include "shell/ui/Principal.h"
#include "shell/ui/frmLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace qv::consultation {

namespace {

// Converts twips to pixels at a fixed 15 per pixel with integer division, so 8255 twips become 550
// pixels, not 550.33.
constexpr int twips(int t) {
    return t / 15;
}

QString atencao() {
    return Texto(330);
}

// An incomplete entry or one out of range, such as 25:00:00, gives an invalid QTime, so callers
// must check isValid.
QTime horaDe(const QLineEdit* e) {
    return QTime::fromString(e->text().trimmed(), QStringLiteral("HH:mm:ss"));
}

} // namespace

// The object name, frmConMed or frmConCH, is set before abre runs, because abre reads the saved
// window settings under that name.
frmConsulta::frmConsulta(Tabela tabela, db::Database& mainDb, QString dataDir,
                         ConsultaMemoria& memoria, Principal* principal, QWidget* parent)
    : QWidget(parent), m_tabela(tabela), m_mainDb(mainDb), m_dataDir(std::move(dataDir)),
      m_principal(principal), m_consulta(tabela, memoria) {
    setObjectName(tabela == Tabela::Medidas ? QStringLiteral("frmConMed")
                                            : QStringLiteral("frmConCH"));
    buildUi();
}

// Releases the instrument without saving the grid settings. After closeEvent the QPointer browser
// is already null and the model already reset, so this second pass finds little left to undo.
frmConsulta::~frmConsulta() {
    fechaEquip(false);
}

void frmConsulta::buildUi() {
    setWindowTitle(Texto(m_tabela == Tabela::Medidas ? 2900 : 1830));
    // The minimum width is 8255/15 = 550 px; the height is 3850/15 = 256 px for Medidas or 3800/15
    // = 253 px otherwise.
    setMinimumSize(twips(8255), twips(m_tabela == Tabela::Medidas ? 3850 : 3800));
    auto* top = new QVBoxLayout(this);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Each row is the font height plus 4 pixels of padding.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    // The grid and the chart of the same records, side by side as tabs.
    m_abas = new QTabWidget(this);
    m_abas->setObjectName(QStringLiteral("Abas"));
    m_abas->addTab(m_grid, Texto(2964));
    m_grafico = new GraficoConsulta(m_abas);
    m_abas->addTab(m_grafico, Texto(2960));
    top->addWidget(m_abas, 1);

    m_filtros = new QGroupBox(Texto(1835), this);
    m_filtros->setObjectName(QStringLiteral("Filtros"));
    top->addWidget(m_filtros);
    auto* filtros = new QHBoxLayout(m_filtros);

    filtros->addWidget(new QLabel(Texto(1840), m_filtros));
    m_cbEquip = new QComboBox(m_filtros);
    m_cbEquip->setObjectName(QStringLiteral("cbEquip"));
    m_cbEquip->setFont(QFont(QStringLiteral("monospace")));
    filtros->addWidget(m_cbEquip);
    m_lbLocal = new QLabel(m_filtros);
    m_lbLocal->setObjectName(QStringLiteral("lbLocal"));
    m_lbLocal->setToolTip(Texto(1415));
    filtros->addWidget(m_lbLocal, 1);

    m_periodo = new QWidget(m_filtros);
    auto* periodo = new QHBoxLayout(m_periodo);
    periodo->setContentsMargins(0, 0, 0, 0);
    auto makeDate = [this](const char* name) {
        auto* d = new QDateEdit(m_periodo);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yy"));
        d->setCalendarPopup(true);
        return d;
    };
    auto makeTime = [this](const char* name) {
        auto* e = new QLineEdit(m_periodo);
        e->setObjectName(QString::fromLatin1(name));
        // The mask only forces six digits, so 99:99:99 still passes it; horaDe is what rejects
        // impossible times.
        e->setInputMask(QStringLiteral("99:99:99"));
        e->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 16);
        return e;
    };
    m_dtInicio = makeDate("DTPick0");
    m_hrInicio = makeTime("EdBox3");
    m_dtFim = makeDate("DTPick1");
    m_hrFim = makeTime("EdBox4");
    periodo->addWidget(new QLabel(Texto(1350), m_periodo));
    periodo->addWidget(m_dtInicio);
    periodo->addWidget(m_hrInicio);
    periodo->addWidget(new QLabel(Texto(1345), m_periodo));
    periodo->addWidget(m_dtFim);
    periodo->addWidget(m_hrFim);
    filtros->addWidget(m_periodo);

    m_coleta = new QWidget(m_filtros);
    auto* coleta = new QHBoxLayout(m_coleta);
    coleta->setContentsMargins(0, 0, 0, 0);
    m_cbCliente = new QComboBox(m_coleta);
    m_cbCliente->setObjectName(QStringLiteral("cbCliente"));
    m_cbColeta = new QComboBox(m_coleta);
    m_cbColeta->setObjectName(QStringLiteral("cbColeta"));
    m_cbColeta->setFont(QFont(QStringLiteral("monospace")));
    coleta->addWidget(m_cbCliente);
    coleta->addWidget(m_cbColeta);
    filtros->addWidget(m_coleta);
    // Hidden until a portable instrument is opened; trocaEquip always shows exactly one of
    // m_periodo and m_coleta.
    m_coleta->hide();

    m_botExecutar = new QPushButton(Texto(2956), m_filtros);
    m_botExecutar->setObjectName(QStringLiteral("botExecutar"));
    m_botExcluir = new QPushButton(Texto(2957), m_filtros);
    m_botExcluir->setObjectName(QStringLiteral("botExcluir"));
    // Stays disabled until trocaEquip has opened an instrument.
    m_botExcluir->setEnabled(false);
    filtros->addWidget(m_botExecutar);
    filtros->addWidget(m_botExcluir);

    // The first addItem in abre already makes index 0 current and emits this signal; the
    // m_preenchendo guard stops trocaEquip from running for each entry while the list is filled.
    connect(m_cbEquip, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_preenchendo) {
            trocaEquip(i);
        }
    });
    // activated fires only on a user choice, not on setCurrentIndex, so code that selects an entry
    // must call escolheCliente or escolheColeta itself, as trocaEquip and listaColetas do.
    connect(m_cbCliente, &QComboBox::activated, this, [this](int i) { escolheCliente(i); });
    connect(m_cbColeta, &QComboBox::activated, this, [this](int i) { escolheColeta(i); });
    // Only start changes are followed; the end is derived in inicioMudou, and a typed end is read
    // only when executar runs.
    connect(m_dtInicio, &QDateEdit::dateChanged, this, [this] { inicioMudou(); });
    connect(m_hrInicio, &QLineEdit::editingFinished, this, [this] { inicioMudou(); });
    connect(m_botExecutar, &QPushButton::clicked, this, [this] { executar(); });
    connect(m_botExcluir, &QPushButton::clicked, this, [this] { excluir(); });
}

bool frmConsulta::abre() {
    // The saved column flags are sized to the table's column count, one flag per grid column.
    m_colsAjuste = readWindowSettings(objectName(), vgCaracteristica(),
                                      static_cast<int>(colunas(m_tabela).size()))
                       .columns;
    bool ok = true;
    // ok separates a failed query (error box) from an empty list (warning); both make abre return
    // false.
    m_equips = ConsultaRegistros::equipamentos(m_mainDb, &ok);
    if (!ok) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                        windowTitle());
        return false;
    }
    if (m_equips.isEmpty()) {
        messages().show(Texto(1376), MsgButtons::Ok, MsgIcon::Warning, atencao());
        return false;
    }
    m_preenchendo = true;
    for (const Equipamento& e : std::as_const(m_equips)) {
        m_cbEquip->addItem(ConsultaRegistros::linhaEquip(e));
    }
    m_preenchendo = false;
    const int inicial = m_consulta.equipInicial(m_equips);
    // After filling, the current index is already 0, so a different initial index emits
    // currentIndexChanged and reaches trocaEquip through the connection.
    m_cbEquip->setCurrentIndex(inicial);
    if (inicial == 0) {
        // Already the current entry: no change signal.
        trocaEquip(0);
    }
    return true;
}

// The order matters: the browser goes first, and the grid lets go of the model before the model is
// destroyed, so the view never points at a freed model. The database closes last because the model
// and the consultation read from it.
void frmConsulta::fechaEquip(bool salva) {
    if (m_browser) {
        if (salva) {
            m_browser->saveSettings();
        }
        delete m_browser;
    }
    m_grid->setModel(nullptr);
    m_model.reset();
    if (m_grafico) {
        m_grafico->setFonte(nullptr, m_tabela, {});
    }
    m_consulta.fecha();
    if (m_banco) {
        dbfiles::FechaBanco(m_banco);
    }
    m_botExcluir->setEnabled(false);
}

void frmConsulta::trocaEquip(int index) {
    fechaEquip();
    // An index of -1, or one past the list, leaves everything closed with no instrument shown.
    if (index < 0 || index >= m_equips.size()) {
        return;
    }
    const Equipamento e = m_equips.at(index);
    m_lbLocal->setText(e.localizacao);
    const std::optional<Modelo> modelo = ConsultaRegistros::modelo(m_mainDb, e.ref, e.nativo);
    if (!modelo) {
        // The warning text is followed by the instrument reference that has no model.
        messages().show(Texto(9996) + e.ref, MsgButtons::Ok, MsgIcon::Warning, atencao());
        return;
    }
    // Nothing adds a path separator here, so m_dataDir must already end with one.
    const QString path = m_dataDir + registry::InstrumentDatabases::NomeBanco(e.ref, e.serie) +
                         QStringLiteral(".MDB");
    if (!dbfiles::AbreBanco(m_banco, path, shareFile(QStringLiteral("schema/MOV.DEF")), false,
                            m_dataDir)) {
        messages().show(Texto(340), MsgButtons::Ok, MsgIcon::Critical, atencao());
        return;
    }
    m_consulta.abre(*m_banco, e, *modelo, QDateTime::currentDateTime());
    m_model = std::make_unique<KeyRangeModel>(*m_banco);
    m_browser = new GridBrowser(this, m_grid, m_model.get(), m_principal);
    m_browser->setCaracteristica(vgCaracteristica());
    m_browser->setTitulo(vgTitulo());
    m_browser->setUltimoTabIndex(20);
    m_grid->setModel(m_model.get());
    // A portable instrument is filtered by collection, any other by date and time period.
    m_periodo->setVisible(!modelo->portatil);
    m_coleta->setVisible(modelo->portatil);
    // The proposed period is displayed and also applied; rows are loaded only when aplica accepts
    // it.
    mostraPeriodo(m_consulta.periodoProposto());
    if (m_consulta.aplica(m_consulta.periodoProposto())) {
        mostraRegistros();
    }
    m_botExcluir->setEnabled(true);
    if (modelo->portatil) {
        // Entry 0 is a placeholder with no item data. Each client carries its codigo as item data,
        // and the client matching the remembered one is selected and its collections listed. With
        // no match, the collection combo stays empty.
        m_cbCliente->clear();
        m_cbCliente->addItem(Texto(2720));
        int escolhido = 0;
        for (const Cliente& c : ConsultaRegistros::clientes(m_mainDb)) {
            m_cbCliente->addItem(ConsultaRegistros::linhaCliente(c), c.codigo);
            if (c.codigo == m_consulta.memoria().cliente) {
                escolhido = m_cbCliente->count() - 1;
            }
        }
        m_cbColeta->clear();
        m_cbCliente->setCurrentIndex(escolhido);
        if (escolhido > 0) {
            escolheCliente(escolhido);
        }
    }
}

// An end without a value leaves its controls unchanged. The guard keeps dateChanged from calling
// inicioMudou.
void frmConsulta::mostraPeriodo(const Periodo& p) {
    m_preenchendo = true;
    if (p.inicio) {
        m_dtInicio->setDate(p.inicio->date());
        m_hrInicio->setText(p.inicio->time().toString(QStringLiteral("HH:mm:ss")));
    }
    if (p.fim) {
        m_dtFim->setDate(p.fim->date());
        m_hrFim->setText(p.fim->time().toString(QStringLiteral("HH:mm:ss")));
    }
    m_preenchendo = false;
}

Periodo frmConsulta::periodoDigitado() const {
    return montaPeriodo(m_dtInicio->date(), m_hrInicio->text(), m_dtFim->date(), m_hrFim->text());
}

void frmConsulta::inicioMudou() {
    // Ignored while the code itself fills the controls, or while no instrument is open.
    if (m_preenchendo || !m_consulta.aberto()) {
        return;
    }
    const QTime hora = horaDe(m_hrInicio);
    const QDateTime fim =
        m_consulta.fimPara(QDateTime(m_dtInicio->date(), hora.isValid() ? hora : QTime(0, 0)));
    m_preenchendo = true;
    m_dtFim->setDate(fim.date());
    m_hrFim->setText(fim.time().toString(QStringLiteral("HH:mm:ss")));
    m_preenchendo = false;
}

void frmConsulta::executar() {
    // A period that aplica rejects leaves the grid showing the previous records.
    if (!m_consulta.aberto() || !m_consulta.aplica(periodoDigitado())) {
        return;
    }
    mostraRegistros();
    m_botExcluir->setEnabled(true);
    if (m_principal) {
        // Refreshes the toolbar state; then focus moves to the grid so the record commands act on
        // it.
        m_principal->applyStateRule(StateBrowsing);
    }
    m_grid->setFocus();
}

void frmConsulta::mostraRegistros() {
    if (!m_model) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<Coluna> cols = colunas(m_tabela);
    // The query asks for every column of the table, in order. A header uses Texto(textId), or the
    // field name when textId is 0. Medidas rows are ordered by Data then Codigo; other tables are
    // ordered by Data only.
    GridQuery q;
    q.table = nomeTabela(m_tabela);
    QList<GridColumn> gridCols;
    for (const Coluna& c : cols) {
        q.fields << c.field;
        gridCols.append(
            {c.field, c.textId != 0 ? Texto(c.textId) : c.field, c.widthTwips, c.format});
    }
    const Filtro& f = m_consulta.filtro();
    q.where = f.condicao();
    q.params = f.params;
    q.orderBy = m_tabela == Tabela::Medidas
                    ? QStringList{QStringLiteral("Data"), QStringLiteral("Codigo")}
                    : QStringList{QStringLiteral("Data")};
    // Before the query replaces the columns, the user's current hidden or shown state is saved for
    // the columns the model's rules do not govern. This happens only when the grid already shows
    // the model with columns, which the first run does not.
    if (m_grid->model() == m_model.get() && m_model->columnCount() > 0) {
        const QList<bool> governadas = colunasGovernadas(m_tabela);
        for (int i = 0; i < m_colsAjuste.size() && i < governadas.size(); ++i) {
            if (!governadas[i]) {
                m_colsAjuste[i] = !m_grid->isColumnHidden(i);
            }
        }
    }
    // finishCount runs even when the query fails. The wait cursor is restored before any error
    // box, so the message does not appear under it.
    const bool ok = m_browser->runQuery(q, gridCols);
    m_browser->finishCount();
    // Reattaches the model if excluir detached it from the grid.
    if (m_grid->model() != m_model.get()) {
        m_grid->setModel(m_model.get());
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                        windowTitle());
        return;
    }
    m_browser->applyColumnWidths();
    aplicaColunas();
    // The toolbar's record count and position follow the rows now shown.
    if (m_principal) {
        m_principal->applyStateRule(StateBrowsing);
    }
}

// governadas is indexed at every position of regra, so the two lists must have the same length.
void frmConsulta::aplicaColunas() {
    // The model's rules decide the columns they govern; the user's hidden
    // columns (`Cols`) count for the others.
    const QList<bool> regra = m_consulta.colunasVisiveis();
    const QList<bool> governadas = colunasGovernadas(m_tabela);
    for (int i = 0; i < regra.size(); ++i) {
        // Example: a governed column whose rule is false stays hidden even if the user showed it.
        // An ungoverned column past the end of m_colsAjuste is shown.
        const bool ajuste = i >= m_colsAjuste.size() || m_colsAjuste[i];
        m_grid->setColumnHidden(i, !(governadas[i] ? regra[i] : ajuste));
    }
    // The chart gets the grid's final visibility and the same filter, so it plots exactly the
    // records and columns on screen.
    if (m_grafico) {
        QList<bool> mostradas;
        for (int i = 0; i < regra.size(); ++i) {
            mostradas << !m_grid->isColumnHidden(i);
        }
        m_grafico->setColunas(colunas(m_tabela), mostradas);
        m_grafico->setFonte(m_banco.get(), m_tabela, m_consulta.filtro());
    }
}

// On the first show only, the browser loads its saved layout, and the column rules are applied
// over it. m_posicionada is set even when no browser exists yet, so the layout is never loaded
// later.
void frmConsulta::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_posicionada) {
        return;
    }
    m_posicionada = true;
    if (m_browser) {
        m_browser->loadSettings(true);
        aplicaColunas();
    }
}

void frmConsulta::escolheCliente(int index) {
    // Index 0 is the placeholder and changes nothing.
    if (index <= 0) {
        return;
    }
    m_consulta.escolheCliente(m_cbCliente->itemData(index).toString());
    listaColetas();
}

void frmConsulta::listaColetas() {
    // Collections are listed for the remembered client that escolheCliente just stored. Entry 0 is
    // a placeholder, so combo index i maps to m_coletas[i-1].
    m_coletas = m_consulta.coletas(m_consulta.memoria().cliente);
    m_cbColeta->clear();
    m_cbColeta->addItem(Texto(2765));
    for (const Coleta& c : std::as_const(m_coletas)) {
        m_cbColeta->addItem(ConsultaRegistros::linhaColeta(c));
    }
    m_cbColeta->setCurrentIndex(0);
    // Called directly because setCurrentIndex does not emit activated. With index 0 the
    // consultation runs with no collection.
    escolheColeta(0);
}

void frmConsulta::escolheColeta(int index) {
    std::optional<Coleta> c;
    // Index 0 or one past the list gives no collection. Any choice shows the new proposed period
    // and runs the query at once.
    if (index > 0 && index <= m_coletas.size()) {
        c = m_coletas.at(index - 1);
    }
    m_consulta.escolheColeta(c, QDateTime::currentDateTime());
    mostraPeriodo(m_consulta.periodoProposto());
    executar();
}

void frmConsulta::excluir() {
    if (!m_consulta.aberto()) {
        return;
    }
    // Access is asked before any deletion; the answer is passed on for the consultation to decide
    // what may be deleted.
    const bool acesso = frmLogin::askAccess(this);
    QList<qint64> ids;
    if (m_grid->selectionModel()) {
        for (const QModelIndex& i : m_grid->selectionModel()->selectedRows()) {
            ids << m_model->rowId(i.row());
        }
    }
    const bool deColeta = m_consulta.coletaAtual().has_value();
    ConsultaRegistros::Exclusao r;
    // Selected rows delete only those ids; with no selection, every displayed record is deleted.
    if (!ids.isEmpty()) {
        r = m_consulta.excluiSelecionados(ids, acesso);
    } else {
        // The grid lets go of its rows before they are deleted.
        m_grid->setModel(nullptr);
        m_model->clear();
        r = m_consulta.excluiExibidos(acesso);
    }
    // After deleting a whole collection, the collection list is rebuilt, and that reruns the query
    // through escolheColeta(0); any other outcome simply queries again.
    if (r == ConsultaRegistros::Exclusao::Excluidos && deColeta && ids.isEmpty()) {
        listaColetas();
        return;
    }
    mostraRegistros();
}

DataSourceInfo frmConsulta::fData(int i) const {
    DataSourceInfo d;
    // Only data source 0 exists; any other index, or no open model, returns a default
    // DataSourceInfo.
    if (i != 0 || !m_model) {
        return d;
    }
    d.present = true;
    d.recordCount = m_model->rowCount();
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    d.eof = d.recordCount == 0;
    // With 5 rows and row 2 current, the position is 100*2/4 = 50; with a single row it is 0.
    d.percentPosition = d.recordCount > 1 ? 100.0 * row / (d.recordCount - 1) : 0.0;
    return d;
}

QWidget* frmConsulta::Grid() const {
    return m_grid;
}

// With no rows, or for a command not listed below, this returns false and leaves the command to
// the caller.
bool frmConsulta::runCommand(RecordCommand command) {
    if (!m_model || m_model->rowCount() == 0) {
        return false;
    }
    const int last = m_model->rowCount() - 1;
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    int to = row;
    switch (command) {
    case RecordCommand::Primeiro:
        to = 0;
        break;
    case RecordCommand::Anterior:
        // Moves stop at the ends: Anterior on row 0 stays on 0, and Proximo on the last row stays
        // there.
        to = std::max(0, row - 1);
        break;
    case RecordCommand::Proximo:
        to = std::min(last, row + 1);
        break;
    case RecordCommand::Ultimo:
        to = last;
        break;
    default:
        return false;
    }
    // An invalid current index has column -1, so the column is clamped to 0.
    const int col = std::max(0, m_grid->currentIndex().column());
    m_grid->setCurrentIndex(m_model->index(to, col));
    m_grid->scrollTo(m_model->index(to, col));
    return true;
}

void frmConsulta::closeEvent(QCloseEvent* event) {
    if (m_browser) {
        // The browser receives the current situation and returns the one to keep, and
        // fechaEquip(false) then skips saveSettings.
        setVgSituacao(m_browser->windowClosing(vgSituacao()));
    }
    fechaEquip(false);
    event->accept();
}

} // namespace qv::consultation
