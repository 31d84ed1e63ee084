/*
 * Builds a dialog that lists the eligible instruments, each with a check box, and, when automatic
 * collection is on, the schedule of automatic runs. activate() runs once before the dialog shows:
 * it loads the schedule settings, fills the list from the database and ticks the items already in
 * the selection string. botOk_Click turns the ticked items back into that string and writes the
 * schedule settings. A caller sets the selection, calls exec(), and then reads selection() and
 * ok(). Setting keys 1 to 6 of autoEquipKey name the same values when read here and when written
 * on OK.
 */
#include "collection/ui/frmSelEquip.h"

#include "collection/ui/CollectionWindowRules.h"
#include "core/ErrorReporter.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv::collection {

namespace {
// Reads a numbered schedule setting from the Selecao section, trimmed so that toInt() and the "0"
// test in activate() see only the value.
QString setting(int n, const QString& fallback) {
    return readSetting(setting::Selecao, setting::autoEquipKey(n), fallback).trimmed();
}

// Copies the number, source and description of the database engine's last error into the ErrorInfo
// that reportError() takes.
ErrorInfo failure() {
    const db::EngineError& e = db::lastError();
    ErrorInfo info;
    info.number = e.number;
    info.source = e.source;
    info.description = e.description;
    return info;
}

// Limits the edit to digits characters and sizes it to match: 3 gives a maximum width of 14*3+16 =
// 58 pixels, and 2 gives 44.
QLineEdit* numberInput(int digits, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(digits);
    e->setMaximumWidth(14 * digits + 16);
    return e;
}
} // namespace

frmSelEquip::frmSelEquip(db::Database& mainDb, QWidget* parent) : QDialog(parent), m_db(mainDb) {
    setObjectName(QStringLiteral("frmSelEquip"));
    setWindowTitle(Texto(9876));
    auto* root = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lsEquip"));
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_list->setFont(mono);
    root->addWidget(m_list, 1);

    auto* marks = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("\u2611"), this);
    all->setToolTip(QStringLiteral("Marcar todos"));
    auto* none = new QPushButton(QStringLiteral("\u2610"), this);
    none->setToolTip(QStringLiteral("Desmarcar todos"));
    connect(all, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { tickAll(false); });
    marks->addWidget(all);
    marks->addWidget(none);
    marks->addStretch(1);
    root->addLayout(marks);

    m_programacao = new QGroupBox(QString::fromUtf8("Programação da Coleta Automática"), this);
    auto* progLayout = new QVBoxLayout(m_programacao);
    auto* periodo = new QGroupBox(QStringLiteral("Periodo"), m_programacao);
    auto* grid = new QGridLayout(periodo);
    m_intervalo = numberInput(3, periodo);
    m_horaDia = numberInput(2, periodo);
    m_dia = numberInput(2, periodo);
    m_horaMes = numberInput(2, periodo);
    const QString captions[] = {QString::fromUtf8("Horário   -  Intervalo(min)"),
                                QStringLiteral("Diário  ->"), QStringLiteral("Mensal  -> Dia:")};
    // The radio buttons keep the order of captions, so index 0 is the interval schedule, 1 is
    // daily and 2 is monthly. activate() and botOk_Click() store and restore that index as the
    // mode.
    for (int i = 0; i < 3; ++i) {
        auto* opt = new QRadioButton(captions[i], periodo);
        m_options << opt;
        grid->addWidget(opt, i, 0);
    }
    grid->addWidget(m_intervalo, 0, 1);
    grid->addWidget(m_horaDia, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hs"), periodo), 1, 2);
    grid->addWidget(m_dia, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("-"), periodo), 2, 2);
    grid->addWidget(m_horaMes, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Hs"), periodo), 2, 4);
    // Only the interval schedule is offered.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_options[1], m_options[2], m_horaDia, m_dia, m_horaMes}) {
        w->setEnabled(false);
    }
    progLayout->addWidget(periodo);
    root->addWidget(m_programacao);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok_button = new QPushButton(QStringLiteral("O K"), this);
    m_ok_button->setObjectName(QStringLiteral("botOk"));
    auto* cancel = new QPushButton(Texto(100), this);
    cancel->setObjectName(QStringLiteral("botCancelar"));
    connect(m_ok_button, &QPushButton::clicked, this, &frmSelEquip::botOk_Click);
    connect(cancel, &QPushButton::clicked, this, &frmSelEquip::botCancelar_Click);
    buttons->addWidget(m_ok_button);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    resize(420, 460);
}

bool frmSelEquip::activate() {
    // Runs only once per dialog. Later calls keep the list and the inputs as the user left them
    // and report success.
    if (m_activated) {
        return true;
    }
    m_activated = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A stored mode out of range is pulled into 0..2. A stored 5 checks the monthly option, and a
    // non-number (toInt gives 0) checks the interval option.
    const int mode = std::clamp(setting(1, QStringLiteral("0")).toInt(), 0, 2);
    m_options[mode]->setChecked(true);
    m_horaDia->setText(setting(2, QStringLiteral("00")));
    m_dia->setText(setting(3, QStringLiteral("01")));
    m_horaMes->setText(setting(4, QStringLiteral("00")));
    const QString interval = setting(6, QString());
    // An absent or zero interval shows as 60 minutes.
    m_intervalo->setText(interval.isEmpty() || interval == QLatin1String("0") ? QStringLiteral("60")
                                                                              : interval);
    const bool colauto = state().Colauto;
    m_programacao->setVisible(colauto);
    m_programacao->setEnabled(colauto);

    m_list->clear();
    // Lists only instruments whose detail row has ColetaReg set and Portatil zero. The detail's
    // ProTenorix and ProModBus flags must also match the protocol letter, 'S' or 'M' in any case.
    auto rs = m_db.openReadOnly(
        QStringLiteral("SELECT E.Ref, E.Serie FROM Equip E JOIN [Det~Equip] D "
                       "ON D.Ref = E.Ref AND (D.ProTenorix <> 0) = (UPPER(E.Protocolo) = 'S') "
                       "AND (D.ProModBus <> 0) = (UPPER(E.Protocolo) = 'M') "
                       "WHERE D.ColetaReg <> 0 AND D.Portatil = 0 "
                       "ORDER BY E.Ref COLLATE NOCASE, E.Serie COLLATE NOCASE"));
    // Counts every Equip row, not only the listed ones. A database that has instruments but none
    // eligible still opens, with an empty list.
    const QVariant count = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM Equip"));
    QApplication::restoreOverrideCursor();
    if (!rs || !count.isValid()) {
        reportError(QStringLiteral("frmSelEquip, Form_Activate"), failure());
        return false;
    }
    if (count.toInt() == 0) {
        messages().show(Texto(1376), MsgButtons::Ok, MsgIcon::Warning, Texto(1460));
        return false;
    }
    // Each item shows listText(Serie, Ref). It is ticked when that text followed by "|" occurs in
    // the given selection, so "|X|Y|" ticks the item "Y".
    for (bool ok = rs->moveFirst(); ok && !rs->isEOF(); ok = rs->moveNext()) {
        const QString text = listText(rs->value(1).toString(), rs->value(0).toString());
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_selection.contains(text + u'|') ? Qt::Checked : Qt::Unchecked);
    }
    return true;
}

int frmSelEquip::exec() {
    // A failed activation returns Rejected without showing the dialog, and ok() then reads false.
    if (!activate()) {
        m_ok = false;
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void frmSelEquip::tickAll(bool on) {
    for (int i = 0; i < m_list->count(); ++i) {
        m_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void frmSelEquip::botOk_Click() {
    // Ticking "A" and "B" gives "|A|B|". With nothing ticked the string is just "|".
    QString selection = QStringLiteral("|");
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked) {
            selection += m_list->item(i)->text() + u'|';
        }
    }
    m_selection = selection;
    m_ok = true;
    int mode = 0;
    // With no option checked, mode 0 is stored.
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i]->isChecked()) {
            mode = i;
        }
    }
    namespace k = setting;
    writeSettingNumber(k::Selecao, k::autoEquipKey(1), mode);
    const QLineEdit* inputs[] = {m_horaDia, m_dia, m_horaMes};
    for (int n = 2; n <= 4; ++n) {
        // Keys 2, 3 and 4 take the daily hour, the day and the monthly hour. A blank or
        // non-numeric field is written as 0.
        writeSettingNumber(k::Selecao, k::autoEquipKey(n), inputs[n - 2]->text().trimmed().toInt());
    }
    // Key 5 records whether anything was ticked. The bare "|" has size 1, while one ticked text of
    // two characters already makes 4.
    writeSettingNumber(k::Selecao, k::autoEquipKey(5), m_selection.size() >= 4 ? 1 : 0);
    // An interval that is no number keeps the one stored before.
    bool number = false;
    const int interval = m_intervalo->text().trimmed().toInt(&number);
    if (number && interval >= 0) {
        writeSettingNumber(k::Selecao, k::autoEquipKey(6), interval);
    }
    hide();
    done(QDialog::Accepted);
}

void frmSelEquip::botCancelar_Click() {
    m_ok = false;
    done(QDialog::Rejected);
}

} // namespace qv::collection
