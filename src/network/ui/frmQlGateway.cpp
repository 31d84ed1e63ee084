/*
 * Builds the gateway qualification dialog over `TbGateway` and runs one command at a time through
 * a `GatewayQualification`. A command button stores its index as pending, and the next tick's
 * `work` runs it and then clears it, so presses during a run are refused. Each command works on
 * `targets`: either the checked rows, kept aligned with `m_gateways`, or in external mode the
 * single address typed in 21-25. Removal runs at once and reloads the list. The external address
 * is read from the settings and saved back to them.
 */
#include "network/ui/frmQlGateway.h"

#include "comm/CommWait.h"
#include "core/Messages.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::network {

frmQlGateway::frmQlGateway(db::Database& mainDb, registry::InstrumentDatabases& bancos,
                           QWidget* parent, int tickMs, QualificationTiming timing)
    : CommDialog(parent, tickMs), m_mainDb(mainDb), m_bancos(bancos) {
    setObjectName(QStringLiteral("frmQlGateway"));
    setWindowTitle(Texto(9718));
    auto* top = new QVBoxLayout(this);
    m_listCaption = new QLabel(Texto(9726), this);
    top->addWidget(m_listCaption);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lsGate"));
    // A fixed-width font keeps the characters of the entry texts aligned column by column.
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    m_list->setFont(fixed);
    top->addWidget(m_list, 1);

    auto* externalBox = new QGridLayout;
    m_external = new QCheckBox(Texto(9719), this);
    m_external->setObjectName(QStringLiteral("ckExterno"));
    // The checkbox spans the label column and the four input columns.
    externalBox->addWidget(m_external, 0, 0, 1, 5);
    m_externalLabels << new QLabel(Texto(9725), this) << new QLabel(Texto(9724), this);
    externalBox->addWidget(m_externalLabels[0], 1, 0);
    for (int i = 0; i < 4; ++i) {
        externalBox->addWidget(addInput(21 + i, 3), 1, 1 + i);
    }
    externalBox->addWidget(m_externalLabels[1], 2, 0);
    externalBox->addWidget(addInput(25, 4), 2, 1);
    top->addLayout(externalBox);

    // The order gives indices 0, 1, 2, which must match `Test`, `Rebuild` and `ListFile` in
    // `work`.
    for (const int text : {9722, 9720, 9721}) {
        auto* b = new QPushButton(Texto(text), this);
        // Named before being appended, so the names run botComando0 to botComando2.
        b->setObjectName(QStringLiteral("botComando%1").arg(m_commands.size()));
        const int index = static_cast<int>(m_commands.size());
        connect(b, &QPushButton::clicked, this, [this, index] { pressCommand(index); });
        m_commands << b;
        top->addWidget(b);
    }
    auto* buttons = new QHBoxLayout;
    m_remove = new QPushButton(Texto(9723), this);
    m_remove->setObjectName(QStringLiteral("botRemover"));
    auto* close = new QPushButton(Texto(1380), this);
    close->setObjectName(QStringLiteral("botFechar"));
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(close);
    top->addLayout(buttons);
    m_bar = new StatusBarPanels(this);
    top->addWidget(m_bar);
    m_q = std::make_unique<GatewayQualification>(m_bar, timing);

    // The external address starts from the gateway last configured.
    const QStringList octets =
        readSetting(setting::GATEWAY, setting::IP, kFactoryGatewayIp).split(u'.');
    // `value` gives an empty string for a missing part, so a saved "10.0.0" leaves the fourth
    // field empty.
    for (int i = 0; i < 4; ++i) {
        input(21 + i)->setText(octets.value(i));
    }
    input(25)->setText(readSetting(setting::GATEWAY, setting::gatewayPortKey(),
                                   QString::number(kFactoryGatewayPort)));

    m_chooser = [this] {
        QString filter = Texto(9762);
        // Only the text before the first '|' is used as the filter; with no '|', `indexOf` gives
        // -1 and `left` keeps the whole text.
        filter = filter.left(filter.indexOf(u'|'));
        return QFileDialog::getSaveFileName(this, Texto(9761), QDir::homePath(), filter);
    };
    m_opener = [](const QString& path) {
        // Opens the file with the desktop's default application for its type and returns whether
        // that worked.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    connect(m_external, &QCheckBox::toggled, this, [this] { applyEnabling(true); });
    connect(m_remove, &QPushButton::clicked, this, &frmQlGateway::remove);
    connect(close, &QPushButton::clicked, this, &frmQlGateway::requestClose);
    applyEnabling(false);
}

frmQlGateway::~frmQlGateway() = default;

void frmQlGateway::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_firstActivation) {
        m_firstActivation = false;
        QTimer::singleShot(0, this, &frmQlGateway::activate);
    }
}

void frmQlGateway::activate() {
    // Everything stays disabled until the list is loaded.
    applyEnabling(false);
    if (closeRequested()) {
        tick();
        return;
    }
    m_bar->setPanel(kPanelProtocol, Texto(1430) + QStringLiteral("ModBus TCP/IP"));
    EncheLista();
    m_bar->setPanel(kPanelStatus, Texto(9731));
    startTicking();
}

// Saved at unload so the constructor starts from this address next time. Octets pass through
// `inputValue`, so a typed "010" is stored as 10; the port is stored as typed.
void frmQlGateway::unload() {
    QStringList octets;
    for (int i = 21; i <= 24; ++i) {
        octets << QString::number(inputValue(i));
    }
    writeSetting(setting::GATEWAY, setting::IP, octets.join(u'.'));
    writeSetting(setting::GATEWAY, setting::gatewayPortKey(), input(25)->text());
}

// Commands need entries or external mode, and removal needs entries. The list is locked in
// external mode, and the address fields work only in it.
void frmQlGateway::applyEnabling(bool commandsAllowed) {
    const bool external = m_external->isChecked();
    const bool hasEntries = m_list->count() > 0;
    m_listCaption->setEnabled(hasEntries);
    m_list->setEnabled(!external);
    for (QPushButton* b : std::as_const(m_commands)) {
        b->setEnabled(commandsAllowed && (hasEntries || external));
    }
    m_remove->setEnabled(commandsAllowed && hasEntries);
    for (QLineEdit* e : inputs()) {
        e->setEnabled(external);
    }
    for (QLabel* l : std::as_const(m_externalLabels)) {
        l->setEnabled(external);
    }
}

void frmQlGateway::EncheLista() {
    m_list->clear();
    m_gateways.clear();
    // Keeps commands off while the rows are rebuilt.
    applyEnabling(false);
    bool ok = false;
    m_gateways = registeredGateways(m_mainDb, &ok);
    // A failed read is reported, but whatever `registeredGateways` returned is still listed.
    if (!ok) {
        messages().critical(Texto(1590) + QStringLiteral(" TbGateway"));
    }
    for (const GatewayTarget& g : std::as_const(m_gateways)) {
        auto* item = new QListWidgetItem(gatewayEntry(g), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A lone gateway starts checked, so a command can run on it without a click.
        item->setCheckState(m_gateways.size() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    applyEnabling(true);
}

void frmQlGateway::pressCommand(int index) {
    // A press while a command is pending or running is refused, since `m_pending` is cleared only
    // after the command returns.
    if (m_pending != None) {
        messages().show(Texto(9766), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return;
    }
    m_pending = index;
}

void frmQlGateway::work() {
    const int command = m_pending;
    switch (command) {
    case Test:
        TestaIPs();
        break;
    case Rebuild:
        ResetaLista();
        break;
    case ListFile:
        GeraLista();
        break;
    default:
        break;
    }
    // Cleared after the command, and also after an unknown index, which the switch ignores.
    m_pending = None;
}

QList<GatewayTarget> frmQlGateway::targets(QList<int>* rows) {
    QList<GatewayTarget> out;
    rows->clear();
    // External mode yields one target from the typed address, carrying the identification the last
    // test found; `rows` stays empty.
    if (m_external->isChecked()) {
        QStringList octets;
        for (int i = 21; i <= 24; ++i) {
            octets << QString::number(inputValue(i));
        }
        GatewayTarget g = externalGateway(octets.join(u'.'), inputValue(25));
        g.identification = m_externalIdent;
        out << g;
        return out;
    }
    for (int i = 0; i < m_list->count(); ++i) {
        // The index check keeps rows beyond `m_gateways` out. Each target's row goes to `rows` at
        // the same position, which `runTest` relies on.
        if (m_list->item(i)->checkState() == Qt::Checked && i < m_gateways.size()) {
            out << m_gateways.at(i);
            *rows << i;
        }
    }
    if (out.isEmpty()) {
        messages().show(Texto(9727), MsgButtons::Ok, MsgIcon::Warning, Texto(9728));
    }
    return out;
}

void frmQlGateway::runTest(QList<GatewayTarget>& list, const QList<int>& rows) {
    const bool external = m_external->isChecked();
    // `list` is updated in place with the identifications found.
    const QList<TestOutcome> results = m_q->TestaIPs(list, external);
    for (int i = 0; i < results.size(); ++i) {
        if (external) {
            // In external mode only the identification is kept, for the next `targets` call.
            m_externalIdent = list.at(i).identification;
            continue;
        }
        const TestOutcome r = results.at(i);
        // Other outcomes leave the row's text and identification unchanged.
        if (r == TestOutcome::Answered || r == TestOutcome::NoAnswer) {
            m_gateways[rows.at(i)].identification = list.at(i).identification;
            m_list->item(rows.at(i))->setText(testedEntry(list.at(i), r == TestOutcome::Answered));
        }
    }
}

void frmQlGateway::TestaIPs() {
    QList<int> rows;
    QList<GatewayTarget> list = targets(&rows);
    if (list.isEmpty()) {
        return;
    }
    applyEnabling(false);
    runTest(list, rows);
    applyEnabling(true);
}

void frmQlGateway::ResetaLista() {
    QList<int> rows;
    QList<GatewayTarget> list = targets(&rows);
    if (list.isEmpty()) {
        return;
    }
    if (messages().show(Texto(9747), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) !=
        MsgAnswer::Yes) {
        return;
    }
    applyEnabling(false);
    // In external mode the test runs first, so the target carries an identification before the
    // reset.
    if (m_external->isChecked()) {
        runTest(list, rows);
    }
    // A close asked for during the test skips the reset.
    if (!closeRequested()) {
        m_q->ResetaLista(list);
    }
    applyEnabling(true);
}

void frmQlGateway::GeraLista() {
    QList<int> rows;
    QList<GatewayTarget> list = targets(&rows);
    if (list.isEmpty()) {
        return;
    }
    applyEnabling(false);
    m_bar->setPanel(kPanelStatus, Texto(9730));
    // Lets the status text paint before the save dialog opens.
    processMessages();
    const QString path = listFileName(m_chooser ? m_chooser() : QString());
    // An empty name means the user cancelled, and the idle status is put back.
    if (path.isEmpty()) {
        m_bar->setPanel(kPanelStatus, Texto(9731));
        applyEnabling(true);
        return;
    }
    m_lastList = m_q->GeraLista(list, m_external->isChecked(), path);
    if (m_external->isChecked() && !list.isEmpty()) {
        m_externalIdent = list.first().identification;
    }
    // The file is opened only when it was written, the list was read, the file exists and an
    // opener is set.
    if (m_lastList.fileWritten && m_lastList.listRead && QFileInfo::exists(path) && m_opener) {
        m_opener(path);
    }
    // Registration needs only the written file and no pending close.
    if (m_lastList.fileWritten && !closeRequested()) {
        registerDetected(m_mainDb, m_bancos, m_lastList);
    }
    applyEnabling(true);
}

void frmQlGateway::remove() {
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked) {
            // Keys come from the entry text, not from `m_gateways`.
            keys << entryKey(m_list->item(i)->text());
        }
    }
    if (keys.isEmpty()) {
        messages().show(Texto(9727), MsgButtons::Ok, MsgIcon::Warning, Texto(9728));
        return;
    }
    if (messages().show(Texto(9759), MsgButtons::YesNo, MsgIcon::Question, Texto(9728)) !=
        MsgAnswer::Yes) {
        return;
    }
    // Each failed delete is reported on its own and the rest still run; the list is then reloaded
    // from the database.
    for (const auto& [ref, serie] : keys) {
        if (!removeGateway(m_mainDb, ref, serie)) {
            messages().critical(Texto(1590) + QStringLiteral(" TbGateway"));
        }
    }
    EncheLista();
}

} // namespace qv::network
