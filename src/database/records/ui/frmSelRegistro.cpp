/*
 * Shows the lines produced by montaSelecao in a fixed-pitch list and closes with a result code.
 * The code is Selecionado with the current line's text, Cancelado, or NovoRegistro. The row
 * montaSelecao reports is preselected. The Selecionar button, and with it the double click, is
 * enabled only when montaSelecao sets canSelect.
 */
#include "database/records/ui/frmSelRegistro.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::records {

frmSelRegistro::frmSelRegistro(db::Database& db, const QString& table, const QString& order,
                               const QString& filter, const QString& preselect, bool addNone,
                               bool addAll, const QStringList& fields, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelRegistro"));
    setWindowTitle(table + QStringLiteral(" (Seleção)"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("lsRegistros"));
    // Columns line up only in a fixed-pitch font.
    m_lista->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    top->addWidget(m_lista, 1);

    SelecaoRegistro sel;
    montaSelecao(db, table, order, filter, preselect, addNone, addAll, fields, &sel);
    m_lista->addItems(sel.lines);
    // A negative index leaves no row current, so seleciona does nothing until a row is picked.
    if (sel.selected >= 0) {
        m_lista->setCurrentRow(sel.selected);
    }
    const QFontMetrics fm(m_lista->font());
    const int first = sel.lines.isEmpty() ? 0 : fm.horizontalAdvance(sel.lines.first() + "   ");
    // Fits the first line plus three spaces, but never less than 2860 / 15 = 190 pixels in integer
    // division.
    m_lista->setMinimumWidth(std::max(first, 2860 / 15));

    auto* buttons = new QHBoxLayout;
    m_selecionar = new QPushButton(QStringLiteral("&Selecionar"), this);
    m_selecionar->setObjectName(QStringLiteral("botSelecionar"));
    m_selecionar->setEnabled(sel.canSelect);
    // As default button, Enter in the list selects.
    m_selecionar->setDefault(true);
    auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    auto* novo = new QPushButton(QStringLiteral("&Novo Registro"), this);
    novo->setObjectName(QStringLiteral("botNovo"));
    buttons->addWidget(m_selecionar);
    buttons->addWidget(cancelar);
    buttons->addWidget(novo);
    top->addLayout(buttons);

    connect(m_selecionar, &QPushButton::clicked, this, &frmSelRegistro::seleciona);
    connect(m_lista, &QListWidget::itemDoubleClicked, this, [this] {
        if (m_selecionar->isEnabled()) {
            seleciona();
        }
    });
    // done() ends the modal loop, and exec() returns these enum values.
    connect(cancelar, &QPushButton::clicked, this, [this] { done(Cancelado); });
    connect(novo, &QPushButton::clicked, this, [this] { done(NovoRegistro); });
}

void frmSelRegistro::seleciona() {
    // With no current item, the click is ignored and the dialog stays open.
    if (QListWidgetItem* item = m_lista->currentItem()) {
        m_escolha = item->text();
        done(Selecionado);
    }
}

} // namespace qv::records
