/*
 * Maintenance dialog: the user picks a registered instrument and a maintenance command, and a
 * timer tick loads, identifies and serves that instrument. Changing the list and clicking Execute
 * only set flags (m_changed, m_pending); all communication runs inside tick(), which rebuilds the
 * session after a change, lets identifyWhenDue identify it every 20 ticks and runs a pending
 * command only once the instrument is identified. selectInstrument, commandTexts, execute and
 * panel drive and read the same widgets from code.
 */
#include "programming/ui/frmManut.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/ui/StatusBarPanels.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "programming/ui/InstrumentList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::programming {

frmManut::frmManut(db::Database& mainDb, QWidget* parent, int tickMs)
    : QDialog(parent), m_mainDb(mainDb) {
    setObjectName(QStringLiteral("frmManut"));
    setWindowTitle(Texto(4070));
    auto* top = new QVBoxLayout(this);
    m_equip = new QComboBox(this);
    m_equip->setObjectName(QStringLiteral("cbEquip"));
    top->addWidget(m_equip);
    m_location = new QLabel(Texto(1415), this);
    m_location->setObjectName(QStringLiteral("lbLocal"));
    top->addWidget(m_location);
    auto* frame = new QGroupBox(Texto(4075), this);
    auto* row = new QHBoxLayout(frame);
    row->addWidget(new QLabel(Texto(4085), frame));
    m_command = new QComboBox(frame);
    m_command->setObjectName(QStringLiteral("cbCmd"));
    row->addWidget(m_command, 1);
    m_execute = new QPushButton(Texto(4080), frame);
    m_execute->setObjectName(QStringLiteral("botExecutar"));
    m_execute->setEnabled(false);
    row->addWidget(m_execute);
    top->addWidget(frame);
    auto* close = new QPushButton(Texto(1380), this);
    close->setObjectName(QStringLiteral("botFechar"));
    top->addWidget(close, 0, Qt::AlignRight);
    m_bar = new StatusBarPanels(this);
    top->addWidget(m_bar);

    connect(m_command, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_execute->setEnabled(i >= 0); });
    connect(m_execute, &QPushButton::clicked, this, [this] {
        if (m_command->currentIndex() >= 0) {
            // The click only records the command; tick runs it once the instrument is identified.
            m_pending = m_command->currentIndex();
        }
    });
    wireInstrumentWindow(this, m_equip, m_mainDb, close, m_timer, tickMs, &m_changed,
                         [this] { tick(); });
}

frmManut::~frmManut() {
    m_timer.stop();
    closeChannels();
}

void frmManut::setPanel(const QString& key, const QString& text) {
    m_bar->setPanel(key, text);
}

QString frmManut::panel(const QString& key) const {
    return m_bar->panel(key);
}

int frmManut::selectInstrument(const QString& ref, const QString& serie) {
    const int found = findInstrument(m_equip, ref, serie);
    // Only an index that differs from the current one emits the change signal, so reselecting the
    // shown instrument does not reload it.
    if (found >= 0) {
        m_equip->setCurrentIndex(found);
    }
    return found;
}

QStringList frmManut::commandTexts() const {
    QStringList out;
    for (int i = 0; i < m_command->count(); ++i) {
        out << m_command->itemText(i);
    }
    return out;
}

void frmManut::execute(int index) {
    m_command->setCurrentIndex(index);
    // QAbstractButton::click does nothing while the button is disabled, so no command is queued
    // before one is chosen.
    m_execute->click();
}

void frmManut::changeInstrument() {
    // Everything is reset before the load can fail, so a failed load leaves no session and no
    // pending command, and tick stays idle until another instrument is chosen.
    m_changed = false;
    m_identified = false;
    m_pending = -1;
    m_session.reset();
    closeChannels();
    // Clears the cancel raised by the list change, so the new session's exchanges are not cut
    // short.
    clearCancelComm();
    m_command->clear();
    m_commands.clear();
    m_execute->setEnabled(false);
    const QString text = m_equip->currentText();
    ProgInstrument in;
    QString message;
    if (!loadProgInstrument(m_mainDb, itemRef(text), itemSerie(text), &in, &message)) {
        setPanel(kPanelStatus, message);
        return;
    }
    m_location->setText(in.location);
    m_session = std::make_unique<ProgrammingSession>(in, this);
    // A failed select is only reported; the session is kept, so later ticks still try to identify
    // it.
    if (!m_session->select(&message)) {
        messages().show(message, MsgButtons::Ok, MsgIcon::Warning, Texto(330));
    }
    m_commands = maintenanceCommands(m_mainDb, in.ref, in.protocol);
    for (const MaintenanceCommand& c : m_commands) {
        m_command->addItem(c.description);
    }
    // No command is preselected, so Execute stays disabled until the user picks one.
    m_command->setCurrentIndex(-1);
    m_command->setEnabled(!m_commands.isEmpty());
    setPanel(kPanelClock, in.model.relogio ? Texto(1470) : QString());
    // With the counter at 0, the next tick identifies the new instrument at once.
    m_counter = 0;
}

void frmManut::tick() {
    m_timer.stop();
    if (m_changed) {
        changeInstrument();
    }
    if (m_session) {
        identifyWhenDue(*m_session, &m_counter, &m_identified);
        // The bounds check keeps an index passed to execute() from outrunning the current command
        // list.
        if (m_identified && m_pending >= 0 && m_pending < m_commands.size()) {
            const int index = m_pending;
            m_pending = -1;
            // The list is locked while the command runs, so the instrument cannot change under it.
            m_equip->setEnabled(false);
            const ProgInstrument& in = m_session->instrument();
            m_lastDone = executeMaintenance(this, in.ref, in.serie, in.protocol,
                                            m_session->address(), m_commands.at(index));
            m_equip->setEnabled(true);
        }
    }
    // Interval 0 means the caller ticks, so the timer restarts only when it runs on its own.
    if (m_timer.interval() > 0) {
        m_timer.start();
    }
}

} // namespace qv::programming
