/*
 * Builds the search dialog over the DAO's search source: a field list, an operator list and a
 * value input typed through a one-input clsMascara. Choosing a field declares the mask again as
 * input 0 from the field's validation text and type, and refills the operators. busca builds the
 * criterion with montaCriterio, saves the choice with lembra, runs the chosen find and calls
 * Mover(9) on a match. The last field, operator and value are stored in the settings under "P_"
 * plus the window name and are restored on opening.
 */
#include "database/records/ui/frmPesquisa.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "database/records/DAORots.h"
#include "database/records/Pesquisa.h"
#include "database/records/ui/MascaraFiltro.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::records {

namespace {
const QString kSection = QStringLiteral("Pesquisa");
} // namespace

frmPesquisa::frmPesquisa(DAORots& dao, const QString& windowName, const QString& caption,
                         QWidget* parent)
    : QDialog(parent), m_dao(dao), m_windowName(windowName) {
    setObjectName(QStringLiteral("frmPesquisa"));
    setWindowTitle(Texto(4890) + caption);
    setModal(true);

    db::Recordset* rs = dao.searchSource();
    // With no source or a table recordset, the message is shown, m_refused is set and no widget is
    // built, so busca returns false at its first check.
    if (!rs || rs->type() == db::Recordset::Type::Table) {
        messages().show(Texto(4900) + (rs ? rs->name() : QString()), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(2850));
        m_refused = true;
        return;
    }

    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_campo = new QComboBox(this);
    m_campo->setObjectName(QStringLiteral("cbCampo"));
    m_operador = new QComboBox(this);
    m_operador->setObjectName(QStringLiteral("cbOperador"));
    m_valor = new QLineEdit(this);
    m_valor->setObjectName(QStringLiteral("txtValor"));
    // The filter shares m_mascara; index 0 is the only input, matching the Mascara(0, …)
    // declaration in escolheCampo.
    m_filtro = new MascaraFiltro(m_mascara, this);
    m_filtro->attach(m_valor, 0);
    form->addRow(QStringLiteral("Campo :"), m_campo);
    form->addRow(QStringLiteral("Operador :"), m_operador);
    form->addRow(QStringLiteral("Valor :"), m_valor);
    top->addLayout(form);

    for (int i = 0; i < rs->fieldCount(); ++i) {
        const db::FieldDef& f = rs->field(i);
        // Skipped fields make list positions differ from source positions. For example, if source
        // field 2 is skipped, list entry 2 maps to source field 3 through m_fieldIndex.
        if (f.name.contains(u'~') || f.validationText.startsWith(u'I')) {
            continue;
        }
        m_campo->addItem(f.name);
        m_fieldIndex << i;
    }

    auto* buttons = new QHBoxLayout;
    const char* const captions[] = {"&Primeiro", "Últi&mo", "Pró&ximo", "&Anterior"};
    // The button's position is passed to busca as `como`: 0 first, 1 last, 2 next, 3 previous.
    // With autoDefault off, Enter in the value does not press them.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(captions[i]), this);
        b->setAutoDefault(false);
        b->setObjectName(QStringLiteral("botBusca%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, i] { busca(i); });
        buttons->addWidget(b);
    }
    top->addLayout(buttons);

    // The last search of this window.
    int campo = 0;
    int operador = 0;
    QString valor;
    const bool remembered =
        leMemoriaPesquisa(readSetting(kSection, QStringLiteral("P_") + m_windowName, QString()),
                          &campo, &operador, &valor);
    if (m_campo->count() > 0) {
        // A remembered position out of range is clamped. For example, a stored field 7 with five
        // listed fields selects 4.
        const int start = remembered ? std::clamp(campo, 0, m_campo->count() - 1) : 0;
        m_campo->setCurrentIndex(start);
        // This runs before the remembered operator and value are set, since with m_lastField at -1
        // it clears the value and refills the operators.
        escolheCampo(start, false);
        if (remembered) {
            m_operador->setCurrentIndex(std::clamp(operador, 0, m_operador->count() - 1));
            m_valor->setText(valor);
        }
    }
    // activated fires only on a user choice, so the setCurrentIndex calls above do not run these
    // handlers.
    connect(m_campo, &QComboBox::activated, this, [this](int i) { escolheCampo(i, false); });
    connect(m_operador, &QComboBox::activated, this, [this](int i) { escolheOperador(i); });
}

frmPesquisa::~frmPesquisa() = default;

void frmPesquisa::escolheCampo(int index, bool keepValue) {
    db::Recordset* rs = m_dao.searchSource();
    if (!rs || index < 0 || index >= m_fieldIndex.size()) {
        return;
    }
    const db::FieldDef& f = rs->field(m_fieldIndex.at(index));
    // Emptied first, so nothing declared for the previous field remains.
    m_mascara.Inicializa();
    m_mascara.Mascara(0, f.validationText, f.type);
    // The larger of pattern length and field size, at least 1. For example, pattern "99/99" (5)
    // with size 8 gives 8.
    m_valor->setMaxLength(
        std::max<int>(static_cast<int>(f.validationText.size()), std::max(f.size, 1)));
    // Picking the same field again keeps the typed value; another field clears it unless keepValue
    // is set.
    if (index != m_lastField && !keepValue) {
        m_valor->clear();
    }
    m_lastField = index;
    m_operador->clear();
    m_operador->addItems(operadoresPesquisa(f.type == db::dbText || f.type == db::dbMemo));
    m_operador->setCurrentIndex(0);
}

void frmPesquisa::escolheOperador(int index) {
    // Operator 6 only shows an information message and stays selected.
    if (index == 6) {
        messages().show(Texto(4915) + QStringLiteral("\n"), MsgButtons::Ok, MsgIcon::Information,
                        Texto(4890));
    }
}

void frmPesquisa::lembra() {
    writeSetting(
        kSection, QStringLiteral("P_") + m_windowName,
        memoriaPesquisa(m_campo->currentIndex(), m_operador->currentIndex(), m_valor->text()));
}

bool frmPesquisa::busca(int como) {
    db::Recordset* rs = m_dao.searchSource();
    // Nothing is searched when the dialog was refused, the source is gone or empty, or no field is
    // listed.
    if (m_refused || !rs || rs->recordCount() == 0 || m_campo->currentIndex() < 0) {
        return false;
    }
    const db::FieldDef& f = rs->field(m_fieldIndex.at(m_campo->currentIndex()));
    const CriterioPesquisa c =
        montaCriterio(f.name, f.type, m_operador->currentIndex(), m_valor->text());
    // Saved before the find runs, so the search is remembered even when nothing matches.
    lembra();
    bool ok = false;
    switch (como) {
    case 0:
        ok = rs->findFirst(c.sql, c.params);
        break;
    case 1:
        ok = rs->findLast(c.sql, c.params);
        break;
    case 2:
        ok = rs->findNext(c.sql, c.params);
        break;
    default:
        ok = rs->findPrevious(c.sql, c.params);
        break;
    }
    // A failed find call and a no-match result give the same warning.
    if (!ok || rs->noMatch()) {
        messages().show(Texto(4885), MsgButtons::Ok, MsgIcon::Warning, Texto(4890));
        return false;
    }
    m_dao.Mover(9);
    return true;
}

} // namespace qv::records
