/*
 * Implements the run-specification dialog, a grid with one row per run whose cells mostraLinha
 * rebuilds from m_runs after every change. A run gets its client in one of two ways. A click on
 * the client cell opens the record selector on `Clientes`, or creates a new client, and then asks
 * for a location. Typing the code straight into the cell goes through the grid's event filter into
 * gridKey. "O K" accepts only when firstIncompleteRun finds no incomplete row, and
 * showSpecificationDialog then copies the edited runs back to the caller.
 */
#include "collection/ui/frmEspecificacao.h"

#include "collection/RunSpecificationRules.h"
#include "core/ErrorReporter.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/records/ui/frmSelRegistro.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv::collection {

namespace {

const QString kDateFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
// Typed client codes are as long as `Clientes.Codigo`.
constexpr int kClientCodeLength = 3;
// Characters above this code are refused in the grid.
constexpr char16_t kHighestTypedCode = 122;

// Copies the engine's last error into an ErrorInfo, both as its own number, source and description
// and as the single entry of engineErrors; it is only meaningful right after a failing engine
// call, since it reads db::lastError().
ErrorInfo engineFailure() {
    const db::EngineError& e = db::lastError();
    ErrorInfo info;
    info.number = e.number;
    info.source = e.source;
    info.description = e.description;
    info.engineErrors.append({e.source, e.number, e.description});
    return info;
}

} // namespace

frmEspecificacao::frmEspecificacao(db::Database& mainDb, const QList<RunSpecification>& runs,
                                   QWidget* parent)
    : QDialog(parent), m_db(mainDb), m_runs(runs) {
    setObjectName(QStringLiteral("frmEspecificacao"));
    setWindowTitle(Texto(3220));
    setModal(true);

    auto* top = new QVBoxLayout(this);
    // The table gets one row per run up front, because mostraLinha creates missing items but only
    // in rows that already exist.
    m_grid = new QTableWidget(static_cast<int>(m_runs.size()), ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setHorizontalHeaderLabels(
        {Texto(3230), Texto(3235), Texto(3240), Texto(3245), Texto(1185), Texto(3250)});
    m_grid->verticalHeader()->hide();
    // The cells change only through the dialog: typing goes through gridKey.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->horizontalHeader()->setSectionResizeMode(ColNome, QHeaderView::Stretch);
    m_grid->installEventFilter(this);
    for (int row = 0; row < m_runs.size(); ++row) {
        mostraLinha(row);
    }
    m_grid->resizeColumnsToContents();
    // The location column is made wide enough for kMaxLocationLength + 2 wide 'W' characters, so a
    // full-length location fits even before any run has one.
    m_grid->setColumnWidth(ColLocal, std::max(m_grid->columnWidth(ColLocal),
                                              m_grid->fontMetrics().horizontalAdvance(
                                                  QString(kMaxLocationLength + 2, u'W'))));
    m_grid->setColumnWidth(ColNome, std::max(m_grid->columnWidth(ColNome), 200));
    // Starting on the first row gives gridKey a current row; with no runs there is no cell to
    // select.
    if (!m_runs.isEmpty()) {
        m_grid->setCurrentCell(0, ColNumero);
    }
    top->addWidget(m_grid, 1);

    m_dica = new QLabel(Texto(3255), this);
    m_dica->setObjectName(QStringLiteral("lbDica"));
    m_dica->setWordWrap(true);
    top->addWidget(m_dica);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_botOk = new QPushButton(QStringLiteral("O K"), this);
    m_botOk->setObjectName(QStringLiteral("botOk"));
    m_botCancelar = new QPushButton(Texto(100), this);
    m_botCancelar->setObjectName(QStringLiteral("botCancelar"));
    // Enter belongs to the grid (next row), never to a default button.
    for (QPushButton* b : {m_botOk, m_botCancelar}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);

    connect(m_botOk, &QPushButton::clicked, this, &frmEspecificacao::confirma);
    // Cancel clears m_ok explicitly, so bOk() reads unconfirmed afterwards.
    connect(m_botCancelar, &QPushButton::clicked, this, [this] {
        m_ok = false;
        reject();
    });
    // Only a click on the client column opens the selector; other columns just select the cell.
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == ColCliente) {
            selecionaCliente(row);
        }
    });
    connect(this, &frmEspecificacao::keyRefused, this, [] { QApplication::beep(); });
    resize(760, 360);
}

// With no runs the window is never shown; setResult keeps result() in step with the returned
// Rejected.
int frmEspecificacao::exec() {
    if (m_runs.isEmpty()) {
        m_ok = false;
        setResult(Rejected);
        return Rejected;
    }
    return QDialog::exec();
}

// The cells are listed in the order of the Column enum; the number cell is 1-based, so row 0 shows
// "1". Items are created once, enabled and selectable but not editable, and reused on later calls.
void frmEspecificacao::mostraLinha(int row) {
    const RunSpecification& r = m_runs.at(row);
    const QStringList cells = {QString::number(row + 1),
                               r.run.start.toString(kDateFormat),
                               r.run.end.toString(kDateFormat),
                               r.client,
                               r.clientName,
                               r.run.location};
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem* item = m_grid->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_grid->setItem(row, c, item);
        }
        item->setText(cells.at(c));
    }
}

void frmEspecificacao::selecionaCliente(int row) {
    if (row < 0 || row >= m_runs.size()) {
        return;
    }
    // The loop reopens the selector only when the user asked for a new client and the name prompt
    // produced none; every other outcome returns.
    for (;;) {
        records::frmSelRegistro sel(m_db, QStringLiteral("Clientes"),
                                    QStringLiteral("nome, Codigo"), {}, m_runs.at(row).client, true,
                                    false, {QStringLiteral("nome"), QStringLiteral("Codigo")},
                                    this);
        const int answer = sel.exec();
        QString line;
        if (answer == records::frmSelRegistro::Selecionado) {
            line = sel.linhaSelecionada();
        } else if (answer == records::frmSelRegistro::NovoRegistro) {
            line = NovoCliente();
            if (line.isEmpty()) {
                continue; // nothing created: back to the list
            }
        } else {
            return;
        }
        // Selector lines and NovoCliente's result both end with the code followed by ")", so both
        // go through codeFromSelectorLine.
        aplicaCodigo(row, codeFromSelectorLine(line));
        return;
    }
}

void frmEspecificacao::aplicaCodigo(int row, const QString& code) {
    RunSpecification& r = m_runs[row];
    // A discarded run takes a fixed name text and loses its location, with no lookup in `Clientes`
    // and no location prompt.
    if (code == QLatin1String(kDiscardedClient)) {
        r.client = code;
        r.clientName = Texto(3280);
        r.run.location.clear();
        mostraLinha(row);
        return;
    }
    QString name;
    // The error is cleared first, so a non-zero number after a failed findClient means an engine
    // failure; a zero number means the code was simply not found, which stays silent.
    db::clearError();
    if (!findClient(m_db, code, &name)) {
        if (db::lastError().number != 0) {
            reportError(QStringLiteral("frmEspecificacao, selecionaCliente"), engineFailure());
        }
        return;
    }
    // Proposes the run's own location, or else the last location accepted in this dialog.
    QString proposal = r.run.location.isEmpty() ? m_ultimoLocal : r.run.location;
    // Empty input abandons the assignment and leaves the row unchanged. Input that is too long or
    // has invalid characters warns and reopens the prompt with the rejected text. Only a valid
    // location commits client, name and location together.
    for (;;) {
        const QString location = messages().input(Texto(1371), Texto(3285), proposal).trimmed();
        switch (checkLocation(location)) {
        case LocationCheck::Empty:
            return;
        case LocationCheck::TooLong:
            messages().show(Texto(3290), MsgButtons::Ok, MsgIcon::Warning, Texto(3285));
            proposal = location;
            continue;
        case LocationCheck::InvalidCharacters:
            messages().show(Texto(1372), MsgButtons::Ok, MsgIcon::Warning, Texto(3285));
            proposal = location;
            continue;
        case LocationCheck::Valid:
            r.client = code;
            r.clientName = name;
            r.run.location = location;
            m_ultimoLocal = location;
            mostraLinha(row);
            return;
        }
    }
}

QString frmEspecificacao::NovoCliente() {
    const int fieldSize = clientNameFieldSize(m_db);
    QString proposal;
    QString name;
    for (;;) {
        // The prompt repeats with the rejected name as its proposal until the name is valid or
        // empty; empty means nothing is created.
        name = messages().input(Texto(3305), Texto(3310), proposal).trimmed();
        const ClientNameCheck check = checkClientName(name, fieldSize);
        if (check == ClientNameCheck::Empty) {
            return {};
        }
        if (check == ClientNameCheck::Valid) {
            break;
        }
        messages().show(Texto(3315), MsgButtons::Ok, MsgIcon::Warning, Texto(3320));
        proposal = name;
    }
    QString code;
    // Each failed insert is reported, and only a Retry answer tries again; any other answer gives
    // up with an empty result.
    while (!addClient(m_db, name, &code)) {
        if (reportError(QStringLiteral("frmEspecificacao, NovoCliente"), engineFailure()) !=
            MsgAnswer::Retry) {
            return {};
        }
    }
    return code + QLatin1Char(')');
}

// Runs on every typed or erased character, so partial codes are stored too. Typing 1, 2, 3 stores
// "1", "12" and "123", each looked up; a code with no client gets an empty name.
void frmEspecificacao::digitaCliente(int row, const QString& client) {
    RunSpecification& r = m_runs[row];
    r.client = client;
    // The name follows the code, so the grid never pairs a code with another client's name.
    QString name;
    if (client == QLatin1String(kDiscardedClient)) {
        r.clientName = Texto(3280);
        r.run.location.clear();
    } else if (findClient(m_db, client, &name)) {
        r.clientName = name;
    } else {
        r.clientName.clear();
    }
    mostraLinha(row);
}

void frmEspecificacao::recusa() {
    emit keyRefused();
}

bool frmEspecificacao::gridKey(QKeyEvent* key) {
    const int row = m_grid->currentRow();
    const int column = m_grid->currentColumn();
    // Return or Enter moves to the next row's number cell and stays on the last row; the key is
    // consumed even when there is no current row.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (row >= 0) {
            m_grid->setCurrentCell(std::min(row + 1, m_grid->rowCount() - 1), ColNumero);
        }
        return true;
    }
    if (row < 0) {
        return false;
    }
    // Backspace edits only the client column, dropping its last character; anywhere else it is
    // swallowed.
    if (key->key() == Qt::Key_Backspace) {
        if (column == ColCliente && !m_runs.at(row).client.isEmpty()) {
            digitaCliente(row, m_runs.at(row).client.chopped(1));
        }
        return true;
    }
    const QString text = key->text();
    // Keys with no printable text, or with Ctrl held, go on to the grid, so arrows and shortcuts
    // still work.
    if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & Qt::ControlModifier)) {
        return false; // navigation and shortcuts
    }
    // One character above code 122 ('z') refuses the whole key with a beep.
    for (const QChar c : text) {
        if (c.unicode() > kHighestTypedCode) {
            recusa();
            return true;
        }
    }
    if (column != ColCliente) {
        return true; // only the client code is typed into the grid
    }
    const QString client = m_runs.at(row).client + text;
    // With "123" already typed, another key gives "1234"; its length of 4 is above
    // kClientCodeLength, so the key is refused.
    if (client.size() > kClientCodeLength) {
        recusa();
        return true;
    }
    digitaCliente(row, client);
    return true;
}

bool frmEspecificacao::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the grid are intercepted; everything else takes the default path.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        return gridKey(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

void frmEspecificacao::confirma() {
    const int incomplete = firstIncompleteRun(m_db, m_runs);
    if (incomplete >= 0) {
        messages().show(Texto(3265), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        // Focus moves to the client cell of the first incomplete run; m_ok is set and the dialog
        // accepted only when every run passes.
        m_grid->setCurrentCell(incomplete, ColCliente);
        return;
    }
    m_ok = true;
    accept();
}

SpecificationAnswer showSpecificationDialog(QWidget* parent, db::Database& mainDb,
                                            QList<RunSpecification>& runs) {
    frmEspecificacao dlg(mainDb, runs, parent);
    dlg.exec();
    // Cancel and an empty run list both land here, since exec returns early with m_ok false; with
    // no runs the loop copies nothing.
    if (!dlg.bOk()) {
        // The locations typed are kept for the next dialog; the clients are not.
        for (qsizetype i = 0; i < runs.size() && i < dlg.runs().size(); ++i) {
            const QString& typed = dlg.runs().at(i).run.location;
            // Only non-empty typed locations overwrite the caller's, so a location cleared by
            // discarding a run does not erase the caller's one.
            if (!typed.isEmpty()) {
                runs[i].run.location = typed;
            }
        }
        return SpecificationAnswer::Cancelled;
    }
    runs = dlg.runs();
    return SpecificationAnswer::Confirmed;
}

} // namespace qv::collection
