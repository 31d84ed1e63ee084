/*
 * Builds and runs the equipment registry window: a panel of inputs above a grid of the `Equip`
 * table, with a `records::DAORots` that lists, inserts, modifies and deletes its rows. Toolbar
 * commands arrive through runCommand, and the record framework calls back through Executar and the
 * RecordWindow methods. Edits flow from the inputs, options and speed box into the working copy
 * `m_dados`, from which HabilitaCampos derives what is enabled. `m_mostrando` and `m_habilitando`
 * keep the handlers from writing back while the window fills its own widgets. Saving a changed key
 * moves the instrument's database, deleting reserves and then removes it, and closing ensures a
 * database for each remaining row.
 */
#include "registry/ui/frmEquip.h"

#include "consultation/KeyRangeModel.h"
#include "consultation/ui/GridBrowser.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "database/records/BoundValues.h"
#include "database/records/ui/MascaraFiltro.h"
#include "database/records/ui/frmPesquisa.h"
#include "registry/EquipStore.h"
#include "registry/InstrumentDatabases.h"
#include "shell/ui/Principal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace qv::registry {

namespace {

// Fields of the inputs `EdBox`, by index (5, the telephone, is shown in the
// grid only).
const char* const kFields[] = {"ender", "Localizacao", "Ref", "Serie", "IP", "", "Porta"};
// Maximum input lengths, in the same index order as kFields; the 0 belongs to the slot that has no
// input.
const int kMaxLength[] = {3, 30, 9, 9, 16, 0, 4};
// Caption text ids in the same order; a 0 makes buildUi skip the slot, so `m_edBox[5]` and
// `m_labels[5]` stay null.
const int kLabelIds[] = {3135, 3145, 3150, 3140, 9842, 0, 9840};

// One grid column: caption text id, `Equip` field, and width passed to the browser as twips.
struct GridColumn {
    int textId; // 0: the caption is the field name
    const char* field;
    int widthTwips;
};
// Display order of the grid; onGridClicked relies on the first two columns being Ref and Serie,
// the key it searches by.
const GridColumn kColumns[] = {
    {3100, "Ref", 1200},  {3105, "Serie", 1200}, {3110, "Protocolo", 1000},
    {1190, "ender", 900}, {9834, "Meio", 800},   {0, "IP", 1800},
    {9836, "Porta", 800}, {1215, "Fone", 1500},  {3115, "Localizacao", 3600}};

// Twips to pixels.
constexpr int twips(int t) {
    // Integer division drops any remainder: 6525 twips gives 435 pixels.
    return t / 15;
}

} // namespace

// The widgets are built before the catalogue is read and the DAO is initialised, so the inputs
// exist when the mask filter is attached to them. buildUi already takes the DAO's mask before
// Inicializa runs. The wait cursor set at the start is restored at the end.
frmEquip::frmEquip(db::Database& mainDb, InstrumentDatabases& bancos, Principal* principal,
                   QWidget* parent)
    : QWidget(parent), m_mainDb(mainDb), m_dbAlive(mainDb.aliveToken()), m_bancos(bancos),
      m_principal(principal), m_dao(*this) {
    setObjectName(QStringLiteral("frmEquip"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    buildUi();
    // The catalogue is read once here; every later HabilitaCampos decision uses this snapshot.
    m_catalogo = EquipStore(mainDb).catalogo();

    records::DAORots::Config c;
    c.table = QStringLiteral("Equip");
    c.listSql = QStringLiteral("SELECT * From Equip ORDER BY Ref,Serie");
    // Ref and Serie together form the key: the list order, onGridClicked's search and
    // showCurrentRow's position count all use this pair.
    c.campochave = {QStringLiteral("Ref"), QStringLiteral("Serie")};
    m_dao.Inicializa(mainDb, c);
    // Slot 5 has no input and is skipped; each input is attached under its kFields index, so the
    // mask and the field line up.
    for (int i = 0; i < m_edBox.size(); ++i) {
        if (m_edBox.at(i)) {
            m_filtro->attach(m_edBox.at(i), i);
        }
    }
    // While the registry holds the main database, the operations that need it
    // exclusively are not offered.
    if (m_principal) {
        m_principal->BloqueiaMenusBD();
    }
    QApplication::restoreOverrideCursor();
}

// fechaBancos runs both here and from closeEvent; its `m_closed` flag makes the second call do
// nothing.
frmEquip::~frmEquip() {
    fechaBancos();
}

void frmEquip::buildUi() {
    setWindowTitle(Texto(3095));
    // 6525 x 6165 twips is 435 x 411 pixels.
    setMinimumSize(twips(6525), twips(6165));
    auto* top = new QVBoxLayout(this);

    m_painel = new QWidget(this);
    m_painel->setObjectName(QStringLiteral("Painel"));
    // The panel starts disabled; applyStateRule enables it only while inserting or modifying.
    m_painel->setEnabled(false);
    auto* form = new QGridLayout(m_painel);
    m_filtro = new records::MascaraFiltro(m_dao.vgMascara(), this);

    m_edBox.resize(7);
    m_labels.resize(7);
    // Entry order: reference, serial, description, protocol, medium, speed,
    // address, IP, port.
    const int rowOf[] = {4, 2, 0, 1, 5, -1, 6};
    for (int i = 0; i < 7; ++i) {
        if (kLabelIds[i] == 0) {
            continue;
        }
        auto* label = new QLabel(Texto(kLabelIds[i]), m_painel);
        auto* edit = new QLineEdit(m_painel);
        edit->setObjectName(QStringLiteral("EdBox%1").arg(i));
        edit->setMaxLength(kMaxLength[i]);
        label->setBuddy(edit);
        form->addWidget(label, rowOf[i], 0);
        form->addWidget(edit, rowOf[i], 1);
        m_labels[i] = label;
        m_edBox[i] = edit;
        // Typing refreshes the working copy only while editing, with vgPriVez clear and outside
        // showCurrentRow, so the window's own filling of the inputs never overwrites `m_dados`.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (editing() && !m_dao.vgPriVez() && !m_mostrando) {
                carregaDosCampos();
            }
        });
    }

    auto* comunicacao = new QGroupBox(Texto(2795), m_painel);
    auto* comLayout = new QHBoxLayout(comunicacao);
    m_frameProtocolo = new QGroupBox(Texto(3110), comunicacao);
    auto* protLayout = new QVBoxLayout(m_frameProtocolo);
    m_optTenorix = new QRadioButton(Texto(3125), m_frameProtocolo);
    m_optTenorix->setObjectName(QStringLiteral("optTenorix"));
    m_optModBus = new QRadioButton(Texto(3120), m_frameProtocolo);
    m_optModBus->setObjectName(QStringLiteral("optModBus"));
    protLayout->addWidget(m_optTenorix);
    protLayout->addWidget(m_optModBus);
    m_frameMeio = new QGroupBox(Texto(9834), comunicacao);
    auto* meioLayout = new QVBoxLayout(m_frameMeio);
    // One option per medium from OptSerial to OptCliente, so the `m_optMeio` index is the option
    // value; meioFromOption and optionFromMeio convert between that value and the stored medium
    // code.
    for (int o = OptSerial; o <= OptCliente; ++o) {
        auto* opt = new QRadioButton(mediumCaption(o), m_frameMeio);
        opt->setObjectName(QStringLiteral("optMeio%1").arg(o));
        meioLayout->addWidget(opt);
        m_optMeio << opt;
        connect(opt, &QRadioButton::clicked, this, [this, o] {
            if (!editing() || m_dao.vgPriVez() || m_mostrando) {
                return;
            }
            // Meio is set from the option first, because carregaDosCampos leaves it alone;
            // HabilitaCampos then derives what the new medium enables.
            m_dados.Meio = meioFromOption(o);
            carregaDosCampos();
            HabilitaCampos();
        });
    }
    comLayout->addWidget(m_frameProtocolo);
    comLayout->addWidget(m_frameMeio);
    form->addWidget(comunicacao, 3, 0, 1, 2);
    for (QRadioButton* opt : {m_optTenorix, m_optModBus}) {
        const bool modbus = opt == m_optModBus;
        connect(opt, &QRadioButton::clicked, this, [this, modbus] {
            if (!editing() || m_dao.vgPriVez() || m_mostrando) {
                return;
            }
            // Protocol is stored as "M" or "S", the same two codes that selectProtocolo and
            // showCurrentRow read.
            m_dados.Protocolo = modbus ? QStringLiteral("M") : QStringLiteral("S");
            carregaDosCampos();
            HabilitaCampos();
        });
    }

    m_lbTaxa = new QLabel(Texto(9841), m_painel);
    m_cbTaxa = new QComboBox(m_painel);
    m_cbTaxa->setObjectName(QStringLiteral("cbTaxa"));
    m_cbTaxa->addItems(speedCaptions());
    m_lbTaxa->setBuddy(m_cbTaxa);
    form->addWidget(m_lbTaxa, 7, 0);
    form->addWidget(m_cbTaxa, 7, 1);
    connect(m_cbTaxa, &QComboBox::activated, this, [this](int pos) {
        if (editing() && !m_dao.vgPriVez() && !m_mostrando) {
            // Only a choice made by the user emits activated, so the setCurrentIndex calls in
            // HabilitaCampos and showCurrentRow never write Taxa.
            m_dados.Taxa = taxaFromPosition(pos);
        }
    });

    // Entry order matches the layout rows.
    QWidget* order[] = {
        m_edBox[InRef], m_edBox[InSerie], m_edBox[InLocalizacao], m_optTenorix, m_optModBus,
        m_optMeio[0],   m_optMeio[1],     m_optMeio[2],           m_optMeio[3], m_edBox[InEnder],
        m_cbTaxa,       m_edBox[InIP],    m_edBox[InPorta]};
    // Chains each widget to the next, giving the thirteen stops listed above.
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // Leaving an input re-reads all inputs and re-derives enablement, then takes Meio from
    // whichever option is checked after HabilitaCampos has run.
    connect(m_filtro, &records::MascaraFiltro::inputLeft, this, [this](int) {
        if (!editing() || m_dao.vgPriVez() || m_mostrando) {
            return;
        }
        carregaDosCampos();
        HabilitaCampos();
        m_dados.Meio = meioSelecionado();
    });

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_model = new consultation::KeyRangeModel(m_mainDb, this);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    // Each row is the font height plus 4 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    connect(m_grid, &QTableView::clicked, this,
            [this](const QModelIndex& index) { onGridClicked(index.row()); });
    // The registry's grid shares the grid services of the other windows:
    // remembered placement and columns, the pop-up menu and its exports.
    m_browser = new consultation::GridBrowser(this, m_grid, m_model, m_principal);
    m_browser->setCaracteristica(1);
    m_browser->setTitulo(Texto(3095));

    // While editing, the grid is hidden and the panel stands in the middle.
    m_espacoAcima = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_espacoAbaixo = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->addItem(m_espacoAcima);
    top->addWidget(m_painel);
    // The grid takes the stretch; while browsing the spacers are Fixed and zero-sized, so all
    // spare height goes to the grid.
    top->addWidget(m_grid, 1);
    top->addItem(m_espacoAbaixo);
}

// Only inserting and modifying count as editing; every other DAO state is treated as browsing.
bool frmEquip::editing() const {
    return m_dao.situacao() == StateInserting || m_dao.situacao() == StateModifying;
}

QString frmEquip::vgTitulo() const {
    return Texto(3095);
}

DataSourceInfo frmEquip::fData(int i) const {
    return m_dao.sourceInfo(i);
}

QWidget* frmEquip::Painel() const {
    return m_painel;
}

QWidget* frmEquip::Grid() const {
    return m_grid;
}

QString frmEquip::inputField(int index) const {
    // Bounds-checked against the seven slots; slot 5 yields an empty name.
    return (index >= 0 && index < 7) ? QString::fromLatin1(kFields[index]) : QString();
}

QString frmEquip::inputText(int index) const {
    // value() gives null for an out-of-range index or the empty slot 5, so this and the other
    // input accessors return empty or do nothing there.
    QLineEdit* e = m_edBox.value(index);
    return e ? e->text() : QString();
}

void frmEquip::setInputText(int index, const QString& text) {
    if (QLineEdit* e = m_edBox.value(index)) {
        e->setText(text);
    }
}

bool frmEquip::inputEnabled(int index) const {
    QLineEdit* e = m_edBox.value(index);
    // Requires the input and the panel to be enabled together.
    return e && e->isEnabled() && m_painel->isEnabled();
}

// Applies the mask's final adjustment to the focused input when it is one of the filter's inputs;
// any other focused widget leaves everything unchanged.
void frmEquip::finishFocusedInput() {
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const int index = focused ? m_filtro->indexOf(focused) : -1;
    if (index < 0) {
        return;
    }
    records::MaskInput in;
    in.text = focused->text();
    m_dao.vgMascara().AjustaMascara(index, in);
    focused->setText(in.text);
}

QVariantMap frmEquip::boundValues() const {
    QVariantMap v;
    v.insert(QStringLiteral("Protocolo"), m_dados.Protocolo);
    v.insert(QStringLiteral("Meio"), m_dados.Meio);
    // A Taxa of 0 is bound as null, not as the number 0.
    v.insert(QStringLiteral("Taxa"), m_dados.Taxa == 0 ? QVariant() : QVariant(m_dados.Taxa));
    return v;
}

// With a main window the shared toolbar rule sets the panel and grid; either way applyLayout
// follows, so the grid is hidden whenever the window is editing.
void frmEquip::applyStateRule(int s) {
    if (m_principal) {
        m_principal->applyStateRule(s);
    } else {
        // Without a main window: the panel follows the editing state.
        setVgSituacao(s);
        // The grid is enabled exactly when the panel is not.
        m_painel->setEnabled(s == StateInserting || s == StateModifying);
        m_grid->setEnabled(!m_painel->isEnabled());
    }
    applyLayout();
}

void frmEquip::applyLayout() {
    const bool editando = editing();
    m_grid->setVisible(!editando);
    // Expanding spacers above and below centre the panel while editing; Fixed zero-sized ones
    // leave it at the top while browsing.
    const QSizePolicy::Policy p = editando ? QSizePolicy::Expanding : QSizePolicy::Fixed;
    m_espacoAcima->changeSize(0, 0, QSizePolicy::Minimum, p);
    m_espacoAbaixo->changeSize(0, 0, QSizePolicy::Minimum, p);
    layout()->invalidate();
}

void frmEquip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show loads the grid's settings, so later hide and show cycles keep the
    // current placement.
    if (!m_placed) {
        // The registry always opens browsing, at its remembered place.
        m_placed = true;
        m_browser->loadSettings(true);
        applyLayout();
    }
}

void frmEquip::carregaDaLinha() {
    // Starts from a default EquipDados; a null or non-numeric ender, Taxa or Porta reads as 0.
    m_dados = EquipDados();
    m_dados.Ref = m_dao.value(QStringLiteral("Ref")).toString();
    m_dados.Serie = m_dao.value(QStringLiteral("Serie")).toString();
    m_dados.Localizacao = m_dao.value(QStringLiteral("Localizacao")).toString();
    m_dados.Protocolo = m_dao.value(QStringLiteral("Protocolo")).toString();
    m_dados.ender = m_dao.value(QStringLiteral("ender")).toInt();
    m_dados.Taxa = m_dao.value(QStringLiteral("Taxa")).toInt();
    m_dados.Meio = m_dao.value(QStringLiteral("Meio")).toString();
    m_dados.IP = m_dao.value(QStringLiteral("IP")).toString();
    m_dados.Porta = m_dao.value(QStringLiteral("Porta")).toInt();
}

// Reads the inputs back into the working copy; Protocolo, Meio and Taxa stay as the options and
// speed box set them. Localizacao is kept untrimmed, and a non-numeric ender or port such as "12a"
// becomes 0.
void frmEquip::carregaDosCampos() {
    m_dados.Ref = inputText(InRef).trimmed();
    m_dados.Serie = inputText(InSerie).trimmed();
    m_dados.Localizacao = inputText(InLocalizacao);
    m_dados.ender = inputText(InEnder).trimmed().toInt();
    m_dados.IP = inputText(InIP).trimmed();
    m_dados.Porta = inputText(InPorta).trimmed().toInt();
}

void frmEquip::selectProtocolo(const QString& p) {
    // Both options cleared needs the group's exclusivity off for a moment.
    for (QRadioButton* o : {m_optTenorix, m_optModBus}) {
        o->setAutoExclusive(false);
    }
    // Any other code, such as the empty one from Executar case 4, leaves both options unchecked.
    m_optTenorix->setChecked(p == QLatin1String("S"));
    m_optModBus->setChecked(p == QLatin1String("M"));
    for (QRadioButton* o : {m_optTenorix, m_optModBus}) {
        o->setAutoExclusive(true);
    }
}

void frmEquip::selectMeio(const QString& m) {
    // Checking one option clears the others of the group through auto-exclusivity.
    m_optMeio.value(optionFromMeio(m))->setChecked(true);
}

// Returns the code of the first checked medium option, or the working copy's Meio when none is
// checked.
QString frmEquip::meioSelecionado() const {
    for (int o = 0; o < m_optMeio.size(); ++o) {
        if (m_optMeio.at(o)->isChecked()) {
            return meioFromOption(o);
        }
    }
    return m_dados.Meio;
}

// Guard against re-entry: a call made while one is running returns at once.
void frmEquip::HabilitaCampos() {
    if (m_habilitando) {
        return;
    }
    m_habilitando = true;
    // registry::HabilitaCampos decides from the working copy and the catalogue; this method only
    // applies its result to the widgets.
    const EstadoCampos e = registry::HabilitaCampos(m_dados, m_catalogo);
    m_lbTaxa->setEnabled(e.taxa);
    m_cbTaxa->setEnabled(e.taxa);
    // Only the options from OptServidor to OptCliente follow outrosMeios; options before
    // OptServidor are never disabled here.
    for (int o = OptServidor; o <= OptCliente; ++o) {
        m_optMeio.at(o)->setEnabled(e.outrosMeios);
    }
    m_edBox[InIP]->setEnabled(e.ip);
    m_labels[InIP]->setEnabled(e.ip);
    m_edBox[InPorta]->setEnabled(e.porta);
    m_labels[InPorta]->setEnabled(e.porta);
    m_optTenorix->setEnabled(e.optTenorix);
    m_optModBus->setEnabled(e.optModBus);
    selectProtocolo(e.protocolo);
    // A negative taxaModelo leaves the speed box as it is.
    if (e.taxaModelo >= 0) {
        m_cbTaxa->setCurrentIndex(positionFromTaxa(e.taxaModelo));
    }
    m_edBox[InEnder]->setEnabled(e.ender);
    m_labels[InEnder]->setEnabled(e.ender);
    // The key inputs, Ref and Serie, are always re-enabled.
    m_edBox[InRef]->setEnabled(true);
    m_edBox[InSerie]->setEnabled(true);
    m_habilitando = false;
}

void frmEquip::showCurrentRow() {
    // `m_mostrando` stays set to the end, so the input and option handlers ignore the changes made
    // here.
    m_mostrando = true;
    // While editing, the working copy is shown as it stands rather than reloaded from the row.
    if (!editing()) {
        carregaDaLinha();
    }
    // Any protocol other than "M" is shown as "S"; an empty Protocolo, for example, checks the "S"
    // option.
    selectProtocolo(m_dados.Protocolo == QLatin1String("M") ? QStringLiteral("M")
                                                            : QStringLiteral("S"));
    selectMeio(m_dados.Meio);
    m_cbTaxa->setCurrentIndex(positionFromTaxa(m_dados.Taxa));
    HabilitaCampos();
    // The grid follows the current row: its position is the number of rows
    // before its key in the grid's order.
    if (!m_dados.Ref.isEmpty() || !m_dados.Serie.isEmpty()) {
        // Example: with rows (A,1), (A,2), (B,1) and the current key (A,2), the count is 1, which
        // selects the grid's second row.
        const QVariant before = m_mainDb.scalar(
            QStringLiteral("SELECT COUNT(*) FROM Equip WHERE Ref < ? OR (Ref = ? AND Serie < ?)"),
            {m_dados.Ref, m_dados.Ref, m_dados.Serie});
        // A failed query gives -1, and the count is checked against the model's row count, so
        // either case leaves the selection unchanged.
        const qint64 r = before.isValid() ? before.toLongLong() : -1;
        if (r >= 0 && r < m_model->rowCount()) {
            m_grid->selectRow(int(r));
        }
    }
    m_mostrando = false;
}

void frmEquip::refreshGrid() {
    consultation::GridQuery q;
    q.table = QStringLiteral("Equip");
    q.orderBy = {QStringLiteral("Ref"), QStringLiteral("Serie")};
    QList<consultation::GridColumn> columns;
    // Each entry adds both a queried field and a header, so q.fields and the columns keep the
    // order of kColumns.
    for (const GridColumn& c : kColumns) {
        q.fields << QString::fromLatin1(c.field);
        columns.append({QString::fromLatin1(c.field),
                        c.textId ? Texto(c.textId) : QString::fromLatin1(c.field), c.widthTwips,
                        {}});
    }
    // A new query resets the header: the columns the user hid stay hidden.
    QList<bool> hidden;
    // The hidden flags are recorded before runQuery resets the header and are reapplied by
    // position, up to the new model's column count.
    for (int i = 0; i < m_model->columnCount(); ++i) {
        hidden << m_grid->isColumnHidden(i);
    }
    m_browser->runQuery(q, columns);
    m_browser->finishCount();
    for (int i = 0; i < hidden.size() && i < m_model->columnCount(); ++i) {
        m_grid->setColumnHidden(i, hidden.at(i));
    }
}

void frmEquip::onGridClicked(int row) {
    // Clicks while editing, or outside the model's rows, are ignored.
    if (editing() || row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // Source 1 is the DAO's list recordset; the clicked row's Ref and Serie, grid columns 0 and 1,
    // are looked up there before Mover(9).
    db::Recordset* list = m_dao.fData(1);
    if (!list) {
        return;
    }
    list->findFirst(QStringLiteral("[Ref] = ? AND [Serie] = ?"),
                    {m_model->value(row, 0), m_model->value(row, 1)});
    m_dao.Mover(9);
}

void frmEquip::focusWindow() {
    setFocus();
}

void frmEquip::focusInput(int index) {
    if (QLineEdit* e = m_edBox.value(index)) {
        e->setFocus();
    }
}

void frmEquip::focusFirstInput() {
    // Ref is the first stop of the entry order.
    m_edBox[InRef]->setFocus();
}

void frmEquip::focusGrid() {
    // The grid is hidden while editing, so it takes focus only while visible and enabled.
    if (m_grid->isVisible() && m_grid->isEnabled()) {
        m_grid->setFocus();
    }
}

void frmEquip::focusIncluir() {
    // The main window's "&Incluir" button takes the focus back (toolbar).
    setFocus();
}

void frmEquip::setBusy(bool busy) {
    // Each busy call pushes a wait cursor; a release pops one only if one is set, so an extra
    // release does nothing.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

void frmEquip::processEvents() {
    QApplication::processEvents();
}

// Medium "S" gives 7 with the speed box enabled and 6 without, "T" gives 10, "G" 12, and any other
// medium 14.
int frmEquip::vgUltimoTabIndex() const {
    if (m_dados.Meio == QLatin1String("S")) {
        return m_cbTaxa->isEnabled() ? 7 : 6;
    }
    if (m_dados.Meio == QLatin1String("T")) {
        return 10;
    }
    if (m_dados.Meio == QLatin1String("G")) {
        return 12;
    }
    return 14;
}

QString frmEquip::Executar(int code) {
    switch (code) {
    // Code 0 checks the working copy before a save, in order: the fields, a key clash with other
    // rows, and, when modifying, whether the instrument's database can move to the new key.
    // `m_ctrlError` names the input at fault and is 0 on success.
    case 0: {
        carregaDosCampos();
        m_dados.Meio = meioSelecionado();
        QString msg = ValidaEquip(m_dados, &m_ctrlError);
        if (!msg.isEmpty()) {
            return msg;
        }
        // When modifying, the row's original key is passed so the row does not clash with itself;
        // when inserting, an empty pair is passed.
        const QPair<QString, QString> original =
            m_dao.situacao() == StateModifying ? m_original : QPair<QString, QString>();
        msg = colisaoBanco(m_dados.Ref, m_dados.Serie, EquipStore(m_mainDb).chaves(), original);
        if (!msg.isEmpty()) {
            m_ctrlError = InSerie;
            return msg;
        }
        if (m_dao.situacao() == StateModifying) {
            const auto move =
                m_bancos.podeMover(m_original.first, m_original.second, m_dados.Ref, m_dados.Serie);
            // Only InUse and TargetExists refuse the save; any other result lets it go on.
            if (move == InstrumentDatabases::Move::InUse ||
                move == InstrumentDatabases::Move::TargetExists) {
                m_ctrlError = InSerie;
                return Texto(9994);
            }
        }
        m_ctrlError = 0;
        return {};
    }
    case 1:
        // The file itself goes only once the row's deletion committed (see
        // runCommand), so a deletion that fails keeps the records.
        if (!m_bancos.ReservaApagar(m_dao.value(QStringLiteral("Ref")).toString(),
                                    m_dao.value(QStringLiteral("Serie")).toString())) {
            return Texto(9854);
        }
        return {};
    // Code 4 prepares a new row: no protocol checked, medium "S", no speed. The port input and
    // `m_dados.Porta` are both set to 502, so they agree.
    case 4:
        setInputText(InPorta, QStringLiteral("502"));
        m_dados = EquipDados();
        m_dados.Protocolo.clear();
        m_dados.Porta = 502;
        selectProtocolo(QString());
        selectMeio(QStringLiteral("S"));
        m_cbTaxa->setCurrentIndex(-1);
        return {};
    // Code 5 reloads the working copy from the current row; code 6 re-reads the inputs and
    // re-derives enablement.
    case 5:
        carregaDaLinha();
        return {};
    case 6:
        carregaDosCampos();
        HabilitaCampos();
        return {};
    default:
        return {};
    }
}

// The key captured by Modificar is copied before Gravar. The database is moved only after the row
// is written, and a failed move shows a message but leaves the saved row in place.
bool frmEquip::salva() {
    const bool modifying = m_dao.situacao() == StateModifying;
    const QPair<QString, QString> before = m_original;
    if (!m_dao.Gravar()) {
        return false;
    }
    if (modifying && (before.first != m_dados.Ref || before.second != m_dados.Serie)) {
        // The instrument's records follow it to its new name.
        const auto r = m_bancos.MoveBanco(before.first, before.second, m_dados.Ref, m_dados.Serie);
        // Moved and NothingToMove are both accepted; any other result only shows the message.
        if (r != InstrumentDatabases::Move::Moved &&
            r != InstrumentDatabases::Move::NothingToMove) {
            messages().show(Texto(9994), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        }
    }
    return true;
}

bool frmEquip::runCommand(RecordCommand command) {
    switch (command) {
    case RecordCommand::Incluir:
        return m_dao.Incluir();
    case RecordCommand::Modificar:
        // The key is captured before Modificar, so Executar and salva compare against the row's
        // key in the table.
        m_original = {m_dao.value(QStringLiteral("Ref")).toString(),
                      m_dao.value(QStringLiteral("Serie")).toString()};
        return m_dao.Modificar();
    case RecordCommand::Excluir:
        // Executar case 1 reserved the files. They are deleted only if the row's deletion
        // succeeds, and the reservation is released otherwise; either way the command reports that
        // it was handled.
        if (m_dao.Excluir()) {
            QString failed;
            if (!m_bancos.ApagaReservado(&failed)) {
                messages().show(Texto(9854) + QStringLiteral("\n") + failed, MsgButtons::Ok,
                                MsgIcon::Critical, Texto(330));
            }
        } else {
            m_bancos.LiberaReserva();
        }
        return true;
    case RecordCommand::Gravar:
        // salva's result is not passed on; the command always reports that it was handled.
        salva();
        return true;
    case RecordCommand::Cancelar:
        m_dao.Cancelar(true);
        return true;
    case RecordCommand::Primeiro:
        return m_dao.Mover(0);
    case RecordCommand::Anterior:
        return m_dao.Mover(1);
    case RecordCommand::Proximo:
        return m_dao.Mover(2);
    case RecordCommand::Ultimo:
        return m_dao.Mover(3);
    case RecordCommand::Pesquisa: {
        // The search dialog runs modally unless it refuses to open.
        records::frmPesquisa dlg(m_dao, objectName(), windowTitle(), this);
        if (dlg.isRefused()) {
            return true;
        }
        dlg.exec();
        return true;
    }
    }
    return false;
}

// Runs once, from closeEvent or the destructor, whichever comes first.
void frmEquip::fechaBancos() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_browser->saveSettings();
    if (m_dbAlive.expired()) {
        // The program already closed the main database (window destroyed at exit).
        m_dao.Finaliza();
        return;
    }
    // An unsaved edit is cancelled so the DAO is browsing before the rows are listed.
    if (editing()) {
        m_dao.Cancelar(true);
    }
    m_mainDb.idle();
    bool ok = true;
    // Each listed row gets its database ensured. A failure shows a message and the loop goes on
    // with the remaining rows; the wait cursor is restored first so the message is not shown under
    // it.
    const QList<EquipDados> rows = EquipStore(m_mainDb).lista(&ok);
    for (const EquipDados& d : rows) {
        QString failed;
        if (!m_bancos.AsseguraBanco(d.Ref, d.Serie, &failed)) {
            QApplication::restoreOverrideCursor();
            messages().show(Texto(3215) + failed, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        }
    }
    m_dao.Finaliza();
    if (m_principal) {
        m_principal->innerWindowClosing(this);
    }
}

// The close is always accepted; fechaBancos reports problems by message but never stops it.
void frmEquip::closeEvent(QCloseEvent* event) {
    fechaBancos();
    event->accept();
}

} // namespace qv::registry
