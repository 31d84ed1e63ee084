/*
 * Binds a record window to one table recordset (`m_table`) and, when the configuration gives list
 * SQL, a list dynaset (`m_list`) that drives navigation. `Inicializa` opens both, picks the key
 * fields and sets the input masks; the list and table are then kept on the same row by seeking key
 * values in both directions. `Incluir` and `Modificar` only enter an editing state, while `Gravar`
 * and `Excluir` do the writing, each in a transaction retried while another workstation locks the
 * row. `m_situacao` holds browsing, inserting or modifying, and `m_priVez` is raised while the
 * class repositions rows itself. The window's numbered `Executar` hooks are called at fixed points
 * of each operation.
 */
#include "database/records/DAORots.h"

#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "database/records/BoundValues.h"
#include "database/records/RecordWindow.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace qv::records {

namespace {

// `SincronizaDaLista` refuses a key with more fields than this.
constexpr int kMaxKeyFields = 10;

QString titleAtencao() {
    return Texto(330);
}

// All errors here use the critical icon, titled with the shared attention text unless a title is
// given.
void showError(const QString& text, const QString& title = titleAtencao()) {
    messages().show(text, MsgButtons::Ok, MsgIcon::Critical, title);
}

// Criterion "[f1] = ? AND [f2] IS NULL ..." with the values bound, so dates keep
// their time and four-digit year and quotes in texts are just characters.
QString keyCriteria(const QStringList& fields, const QVariantList& values, QVariantList* params) {
    // A null value becomes IS NULL and binds no parameter, so `params` can be shorter than
    // `fields`. For example, fields {A, B} with values {5, null} give "[A] = ? AND [B] IS NULL"
    // and params {5}.
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant& v = values.at(i);
        const QString name = QStringLiteral("[") + fields.at(i) + QStringLiteral("]");
        if (!v.isValid() || v.isNull()) {
            parts << name + QStringLiteral(" IS NULL");
        } else {
            parts << name + QStringLiteral(" = ?");
            params->append(v);
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

DAORots::DAORots(RecordWindow& window) : m_window(window) {}

// Destruction cancels any pending edit through `Finaliza`.
DAORots::~DAORots() {
    Finaliza();
}

// A pending addition or edit is cancelled before the recordsets are released; the database itself
// is only forgotten here.
void DAORots::Finaliza() {
    if (m_table) {
        m_table->cancelUpdate();
    }
    m_list.reset();
    m_table.reset();
    m_db = nullptr;
}

// Index 0 is the table and 1 the list; any other index, or an unopened source, gives null.
db::Recordset* DAORots::fData(int i) const {
    if (i == 0) {
        return m_table.get();
    }
    if (i == 1) {
        return m_list.get();
    }
    return nullptr;
}

// Searches go through the list when one is open, otherwise the table.
db::Recordset* DAORots::searchSource() const {
    return m_list ? m_list.get() : m_table.get();
}

DataSourceInfo DAORots::sourceInfo(int i) const {
    DataSourceInfo info;
    db::Recordset* rs = fData(i);
    if (!rs) {
        return info;
    }
    info.present = true;
    info.isTable = rs->type() == db::Recordset::Type::Table;
    info.recordCount = rs->recordCount();
    info.eof = rs->isEOF();
    info.percentPosition = rs->percentPosition();
    return info;
}

// 0 stands for "no table" and "unknown field" alike.
int DAORots::fieldType(const QString& field) const {
    if (!m_table) {
        return 0;
    }
    const int i = m_table->fieldIndex(field);
    return i < 0 ? 0 : m_table->field(i).type;
}

QVariant DAORots::value(const QString& field) const {
    if (!m_table) {
        return {};
    }
    // With no current row and no pending edit there is nothing to read, so the result is null;
    // during an addition the pending row's values are returned.
    if (m_table->editMode() == db::Recordset::EditMode::None &&
        (m_table->isEOF() || m_table->isBOF())) {
        return {};
    }
    return m_table->value(field);
}

// The main window stays disabled for the whole setup, and every failure path re-enables it and
// clears `m_priVez`, so a failed call leaves the window usable.
bool DAORots::Inicializa(db::Database& database, const Config& config) {
    m_window.setMainEnabled(false);
    Finaliza();
    m_situacao = StateBrowsing;
    m_config = config;
    m_db = &database;
    m_priVez = true;

    m_table = database.openTable(config.table);
    if (!m_table) {
        m_priVez = false;
        m_window.setMainEnabled(true);
        return false;
    }
    database.idle();
    // An index that cannot be set drops the table again, so the object is left with no sources.
    if (!config.vgIndice.isEmpty() && !m_table->setIndex(config.vgIndice)) {
        m_table.reset();
        m_priVez = false;
        m_window.setMainEnabled(true);
        return false;
    }
    if (!config.listSql.isEmpty()) {
        m_list = database.openDynaset(config.listSql, config.listParams);
        if (!m_list) {
            m_table.reset();
            m_priVez = false;
            m_window.setMainEnabled(true);
            return false;
        }
    }

    // The key is taken from the primary index, else from the index named by `vgIndice`, else from
    // `config.campochave`.
    m_keyFields.clear();
    if (const auto def = database.tableDef(config.table)) {
        if (const db::IndexDef* primary = def->primaryIndex()) {
            m_keyFields = primary->fieldNames();
        } else if (const db::IndexDef* ordem = def->index(config.vgIndice)) {
            m_keyFields = ordem->fieldNames();
        }
    }
    if (m_keyFields.isEmpty()) {
        m_keyFields = config.campochave;
    }

    // This leaves the table on its last row; it is repositioned below after the masks are set.
    fillValorChave();

    // Masks of the bound inputs come from each field's validation text.
    m_mascara.Inicializa();
    // Only inputs bound to a field of the table get a mask, from that field's validation text and
    // type.
    for (int i = 0; i < m_window.inputCount(); ++i) {
        const QString f = m_window.inputField(i);
        const int fi = f.isEmpty() ? -1 : m_table->fieldIndex(f);
        if (fi >= 0) {
            const db::FieldDef& def = m_table->field(fi);
            m_mascara.Mascara(i, def.validationText, def.type);
        }
    }

    // With a list, the list goes to its first row and the table seeks to it; without one, the
    // table goes to its first row.
    if (m_list) {
        m_list->moveFirst();
        SincronizaDaLista();
    } else {
        m_table->moveFirst();
    }
    m_priVez = false;
    m_window.setMainEnabled(true);
    m_window.applyStateRule(StateBrowsing);
    m_window.refreshGrid();
    show();
    return true;
}

void DAORots::show() {
    const bool hasRow = m_table && (m_table->editMode() != db::Recordset::EditMode::None ||
                                    (!m_table->isEOF() && !m_table->isBOF()));
    for (int i = 0; i < m_window.inputCount(); ++i) {
        const QString f = m_window.inputField(i);
        const int fi = (f.isEmpty() || !m_table) ? -1 : m_table->fieldIndex(f);
        if (fi < 0) {
            continue;
        }
        m_window.setInputText(i, hasRow ? textFromValue(m_table->value(fi), m_table->field(fi).type)
                                        : QString());
    }
    m_window.showCurrentRow();
}

// Uses `m_config.campochave`, not the chosen key fields. The values stay empty when the table has
// no rows or the move to the last row fails.
void DAORots::fillValorChave() {
    m_valorChave.clear();
    if (m_table->recordCount() > 0 && m_table->moveLast()) {
        for (const QString& f : m_config.campochave) {
            m_valorChave << m_table->value(f);
        }
    }
}

bool DAORots::Incluir() {
    if (!m_table) {
        return false;
    }
    // The state is set before `addNew` and put back to browsing if it fails, so a failed call
    // leaves the window browsing.
    m_situacao = StateInserting;
    if (!m_table->addNew()) {
        showError(Texto(6830) + QString::number(db::lastError().number));
        m_situacao = StateBrowsing;
        m_window.focusWindow();
        return false;
    }
    // `show` runs with `m_priVez` raised so the pending row's values fill the inputs.
    m_priVez = true;
    show();
    m_priVez = false;
    m_window.applyStateRule(StateInserting);
    m_window.Executar(4);
    m_window.Executar(6);
    m_window.focusFirstInput();
    return true;
}

// Needs a current row. Only the state changes here; the row is put in edit mode by `Gravar`.
bool DAORots::Modificar() {
    if (!m_table || m_table->isEOF() || m_table->isBOF()) {
        return false;
    }
    m_situacao = StateModifying;
    m_window.focusFirstInput();
    m_window.applyStateRule(StateModifying);
    m_window.Executar(6);
    return true;
}

// Each bound input is converted by its field's type. The first text that does not convert stops
// the write with a conversion error that names the field.
bool DAORots::writeInputs() {
    for (int i = 0; i < m_window.inputCount(); ++i) {
        const QString f = m_window.inputField(i);
        const int fi = f.isEmpty() ? -1 : m_table->fieldIndex(f);
        if (fi < 0) {
            continue;
        }
        bool ok = true;
        const QVariant v = valueFromText(m_window.inputText(i), m_table->field(fi).type, &ok);
        if (!ok) {
            return db::setError(db::err::ConversionError,
                                db::engineText("Data type conversion error: %1").arg(f),
                                QStringLiteral("DAO.Field"));
        }
        if (!m_table->setValue(fi, v)) {
            return false;
        }
    }
    // The window's extra bound values are written after the inputs, so one naming the same field
    // as an input replaces the input's value.
    const QVariantMap extra = m_window.boundValues();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (!m_table->setValue(it.key(), it.value())) {
            return false;
        }
    }
    return true;
}

bool DAORots::retryLocked(const std::function<bool()>& op) {
    // `op` runs at least once and is repeated only while the failure is a row-lock error, up to
    // `m_lockRetries` more times. For example, 3 retries allow 4 calls.
    for (int attempt = 0;; ++attempt) {
        if (op()) {
            return true;
        }
        if (!db::isRowLockError(db::lastError().number) || attempt >= m_lockRetries) {
            return false;
        }
        QElapsedTimer pause;
        pause.start();
        // Each pause lasts `m_lockPauseMs` in 1 ms sleeps, with the window's events processed
        // between them so it stays responsive.
        while (pause.elapsed() < m_lockPauseMs) {
            m_window.processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Concurrency errors, a duplicate key and row locks get their own texts; any other error shows its
// number.
void DAORots::reportSaveError(int number) {
    if (number == db::err::ChangedByOther) {
        showError(Texto(6850) + QStringLiteral("\n") + Texto(6855));
    } else if (number == db::err::DeletedByOther) {
        showError(Texto(6860));
    } else if (number == db::err::DuplicateKey) {
        showError(Texto(6870) + QStringLiteral("\n"));
    } else if (db::isRowLockError(number)) {
        showError(Texto(6865));
    } else {
        showError(Texto(6875) + QStringLiteral("\n\n") + Texto(1015) + QString::number(number));
    }
}

bool DAORots::Gravar() {
    // Saving is possible only while inserting or modifying.
    if (!m_table || (m_situacao != StateInserting && m_situacao != StateModifying)) {
        return false;
    }
    m_window.setBusy(true);
    // Hook 0 returns validation text. Non-empty text aborts before any write, and focus moves to
    // the input it names, if that input exists and is enabled.
    const QString invalid = m_window.Executar(0);
    if (!invalid.isEmpty()) {
        m_window.setBusy(false);
        showError(invalid);
        m_window.focusWindow();
        const int ctrl = m_window.Ctrl_Error();
        if (ctrl >= 0 && ctrl < m_window.inputCount() && m_window.inputEnabled(ctrl)) {
            m_window.focusInput(ctrl);
        }
        return false;
    }

    m_priVez = true;
    // The focused input is finished first so its last typed text is read by `writeInputs`.
    m_window.finishFocusedInput();
    const bool inserting = m_situacao == StateInserting;
    int hookError = 0;

    // The whole write (row, hook, commit) is one transaction, retried as a
    // whole while another workstation holds the row.
    const bool ok = retryLocked([&]() -> bool {
        // Reset on every attempt, so a retried write does not report a hook error from an earlier
        // attempt.
        hookError = 0;
        if (!m_db->beginTrans()) {
            return false;
        }
        bool good = true;
        if (inserting) {
            // The rollback of an earlier attempt can end the pending addition, so a retry starts a
            // new one.
            if (m_table->editMode() != db::Recordset::EditMode::AddNew) {
                good = m_table->addNew();
            }
            good = good && writeInputs() && m_table->update();
            if (good) {
                // The new row is made current before hook 2 runs, so the hook sees the stored row.
                m_table->setBookmark(m_table->lastModified());
                const QString r = m_window.Executar(2);
                if (!r.isEmpty()) {
                    // The hook's text is taken as the error number; text that does not read as a
                    // number gives 0.
                    hookError = r.toInt();
                    good = db::setError(hookError, r);
                }
            }
        } else {
            // On a modification the row enters edit mode and hook 3 runs before the inputs are
            // written.
            good = m_table->edit();
            if (good) {
                const QString r = m_window.Executar(3);
                if (!r.isEmpty()) {
                    hookError = r.toInt();
                    good = db::setError(hookError, r);
                }
            }
            good = good && writeInputs() && m_table->update();
        }
        good = good && m_db->commitTrans();
        if (!good) {
            // The error is saved before the rollback and restored after it, so the reported error
            // is the one that broke the write.
            const db::EngineError e = db::lastError();
            if (m_db->inTransaction()) {
                m_db->rollback();
            }
            db::setError(e.number, e.description, e.source);
        }
        return good;
    });

    if (!ok) {
        afterSaveError(inserting, db::lastError().number);
        return false;
    }

    m_situacao = StateBrowsing;
    m_priVez = false;
    // The window is moved to the row just written when the engine reports one.
    const QByteArray written = m_table->lastModified();
    if (!written.isEmpty()) {
        m_table->setBookmark(written);
    }
    m_window.applyStateRule(StateBrowsing);
    RefreshList();
    show();
    m_window.setBusy(false);
    m_window.focusGrid();
    return true;
}

// Handles a failed save after the error message. A modification of a row deleted by another user
// returns to browsing with both sources re-read. Any other failure keeps the editing state and the
// typed inputs.
void DAORots::afterSaveError(bool inserting, int number) {
    m_window.setBusy(false);
    reportSaveError(number);
    m_table->cancelUpdate();
    if (!inserting && number == db::err::DeletedByOther) {
        // The row is gone: nothing is left to modify.
        m_situacao = StateBrowsing;
        m_priVez = false;
        m_table->requery();
        if (m_list) {
            m_list->requery();
            SincronizaDaLista();
        }
        m_window.refreshGrid();
        m_window.applyStateRule(StateBrowsing);
        show();
        m_window.focusGrid();
        return;
    }
    // The typed values stay in the inputs and the window stays in its editing
    // state, so the user can correct them and save again or cancel. A modified
    // row is re-read so the next save is checked against what is stored now.
    if (inserting) {
        // A new pending row is started so the same inputs can be saved again as an addition.
        m_table->addNew();
    } else {
        m_table->refresh();
    }
    m_priVez = false;
    m_window.applyStateRule(m_situacao);
    m_window.focusWindow();
}

// With `descarta` the pending changes are cancelled and a current row is re-read. Hook 5 runs in
// every case, and the inputs are shown again from the row.
void DAORots::Cancelar(bool descarta) {
    if (!m_table) {
        return;
    }
    m_priVez = true;
    const bool wasInsert = m_situacao == StateInserting;
    if (descarta) {
        m_table->cancelUpdate();
    }
    m_priVez = false;
    m_situacao = StateBrowsing;
    if (descarta && !m_table->isEOF() && !m_table->isBOF()) {
        m_table->refresh();
    }
    m_window.Executar(5);
    m_priVez = true;
    show();
    m_priVez = false;
    m_window.applyStateRule(StateBrowsing);
    m_db->idle();
    m_window.focusGrid();
    // After a cancelled addition the focus goes to Incluir when it is enabled; otherwise an empty
    // list opens the filter.
    if (wasInsert && m_window.incluirEnabled()) {
        m_window.focusIncluir();
    } else if (m_list && m_list->recordCount() == 0) {
        m_window.Filtrar();
    }
}

void DAORots::reportDeleteError(int number) {
    // A row still referenced by others has its own text; the rest mirrors the save errors.
    if (number == db::err::ReferencedRow) {
        showError(Texto(6890));
    } else if (number == db::err::ChangedByOther) {
        showError(Texto(6855));
    } else if (number == db::err::DeletedByOther) {
        showError(Texto(6860));
    } else if (db::isRowLockError(number)) {
        showError(Texto(6865));
    } else {
        showError(Texto(6895) + QString::number(number));
    }
}

// After a deletion the previous row becomes current, or the first when there is none before it.
void DAORots::moveTableToPreviousOrFirst() {
    m_table->movePrevious();
    if (m_table->isBOF() || m_table->isEOF()) {
        m_table->moveFirst();
    }
}

// Needs a current row and a Yes answer. Its bookmark is kept to find it again if the commit fails.
bool DAORots::Excluir() {
    if (!m_table || m_table->isEOF() || m_table->isBOF()) {
        return false;
    }
    if (messages().show(Texto(6880), MsgButtons::YesNo, MsgIcon::Question, titleAtencao()) !=
        MsgAnswer::Yes) {
        return false;
    }
    m_priVez = true;
    m_window.setBusy(true);
    const QByteArray row = m_table->bookmark();
    QString refused;
    const bool ok = retryLocked([&]() -> bool {
        refused.clear();
        if (!m_db->beginTrans()) {
            return false;
        }
        // Writing the row back unchanged fails when another user changed or
        // deleted it meanwhile.
        bool good = m_table->edit() && m_table->update();
        // A missing current row counts as passing the changed-by-other check.
        if (!good && db::lastError().number == db::err::NoCurrentRecord) {
            good = true;
        }
        if (good) {
            // Hook 1 can refuse the deletion with a text, which stops the operation.
            refused = m_window.Executar(1);
            if (!refused.isEmpty()) {
                good = false;
            }
        }
        const bool rowLeft = good && m_table->deleteRow();
        good = rowLeft && m_db->commitTrans();
        if (!good) {
            const db::EngineError e = db::lastError();
            m_table->cancelUpdate();
            if (m_db->inTransaction()) {
                m_db->rollback();
            }
            if (rowLeft && !row.isEmpty()) {
                // The commit failed after the row was deleted: the rollback
                // put it back, but the editable source had let it go. Find it
                // again, for the next attempt and for the window.
                m_table->requery();
                m_table->setBookmark(row);
            }
            db::setError(e.number, e.description, e.source);
        }
        // A refusal returns true so `retryLocked` stops without retrying; the refusal is reported
        // below.
        return good || !refused.isEmpty();
    });
    m_window.setBusy(false);

    if (!refused.isEmpty()) {
        messages().show(refused, MsgButtons::Ok, MsgIcon::Critical, Texto(6885));
        m_priVez = false;
        m_table->refresh();
        m_window.applyStateRule(StateBrowsing);
        show();
        return false;
    }
    // On failure the list is re-read. If re-reading the table row fails, the table is realigned to
    // the list.
    if (!ok) {
        reportDeleteError(db::lastError().number);
        m_priVez = false;
        RefreshList();
        if (!m_table->refresh()) {
            SincronizaDaLista();
        }
        m_window.applyStateRule(StateBrowsing);
        show();
        return false;
    }
    moveTableToPreviousOrFirst();
    m_priVez = false;
    RefreshList();
    m_window.applyStateRule(StateBrowsing);
    show();
    return true;
}

bool DAORots::Mover(int como) {
    // Moves the list when there is one, otherwise the table. `como` 0 to 3 is first, previous,
    // next and last; any other value moves nothing and only refreshes.
    db::Recordset* rs = m_list ? m_list.get() : m_table.get();
    if (!rs) {
        return false;
    }
    bool ok = true;
    switch (como) {
    case 0:
        ok = rs->moveFirst();
        break;
    case 1:
        ok = rs->movePrevious();
        break;
    case 2:
        ok = rs->moveNext();
        break;
    case 3:
        ok = rs->moveLast();
        break;
    default:
        break;
    }
    if (ok) {
        // Stepping past either end with rows present lands back on the last or first row, so the
        // window never shows an EOF or BOF position.
        if (rs->isEOF() && rs->recordCount() > 0) {
            ok = rs->moveLast();
        } else if (rs->isBOF() && rs->recordCount() > 0) {
            ok = rs->moveFirst();
        }
    }
    if (!ok) {
        const int n = db::lastError().number;
        // A lost current record or bad bookmark falls back to the first row, and a row deleted by
        // another user is tolerated. Any other error returns false before the inputs are redrawn.
        if (n == db::err::NoCurrentRecord || n == db::err::BadBookmark) {
            if (rs->recordCount() > 0) {
                rs->moveFirst();
            }
        } else if (n != db::err::DeletedByOther) {
            return false;
        }
    }
    if (m_list) {
        SincronizaDaLista();
    }
    m_window.applyStateRule(m_situacao);
    m_priVez = true;
    show();
    m_priVez = false;
    return true;
}

// Positions the table on the list's current row. A non-table recordset or a key over
// `kMaxKeyFields` fields is refused; an empty or off-end list needs nothing. Without a match the
// table returns to its previous row.
bool DAORots::SincronizaDaLista() {
    if (!m_list || !m_table) {
        return true;
    }
    if (m_table->type() != db::Recordset::Type::Table) {
        showError(Texto(6815));
        return false;
    }
    if (m_keyFields.size() > kMaxKeyFields) {
        showError(Texto(6820));
        return false;
    }
    if (m_list->isEOF() || m_list->isBOF()) {
        return true;
    }
    const bool was = m_priVez;
    m_priVez = true;
    QVariantList keys;
    for (const QString& f : m_keyFields) {
        keys << m_list->value(f);
    }
    const bool positioned = !m_table->isEOF() && !m_table->isBOF();
    const QByteArray before = positioned ? m_table->bookmark() : QByteArray();
    const bool ok = m_table->seek(QStringLiteral("="), keys);
    if (ok && m_table->noMatch()) {
        if (!before.isEmpty()) {
            m_table->setBookmark(before);
        }
    }
    m_priVez = was;
    return ok;
}

// The reverse direction: finds in the list the first row whose key fields equal the table's
// current row, with nulls matched by IS NULL.
bool DAORots::SincronizaParaLista() {
    if (!m_list || !m_table || m_table->isEOF() || m_table->isBOF()) {
        return true;
    }
    if (m_table->type() != db::Recordset::Type::Table) {
        showError(Texto(6815));
        return false;
    }
    const bool was = m_priVez;
    m_priVez = true;
    QVariantList keys;
    for (const QString& f : m_keyFields) {
        keys << m_table->value(f);
    }
    QVariantList params;
    const QString criteria = keyCriteria(m_keyFields, keys, &params);
    const bool ok = m_list->findFirst(criteria, params);
    m_priVez = was;
    return ok;
}

// The list is re-read and realigned to the table's row before the grid is redrawn.
void DAORots::RefreshList() {
    if (m_list) {
        m_list->requery();
        SincronizaParaLista();
    }
    m_window.refreshGrid();
}

} // namespace qv::records
