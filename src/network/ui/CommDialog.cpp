/*
 * Base for communication windows that run their work from a single-shot timer and close only
 * between ticks. requestClose and the close paths set a flag and cancel the running exchange. tick
 * checks that flag before and after work. finishIfRequested then runs unload once, closes the
 * channels and accepts the dialog. Inputs are line edits registered under an index, each tied to
 * an integer mask through one shared filter.
 */
#include "network/ui/CommDialog.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "database/records/ui/MascaraFiltro.h"

#include <QCloseEvent>
#include <QLineEdit>

#include <cmath>

namespace qv::network {

namespace {

// Integer field type of the masks: digits only, empty becomes "0" on leaving.
constexpr int kIntegerField = 3;

} // namespace

CommDialog::CommDialog(QWidget* parent, int tickMs) : QDialog(parent), m_tickMs(tickMs) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CommDialog::tick);
    // Clears any leftover cancel, so the first exchange is not cut short.
    clearCancelComm();
}

CommDialog::~CommDialog() {
    m_timer.stop();
    closeChannels();
}

QLineEdit* CommDialog::addInput(int index, int digits) {
    if (m_filtro == nullptr) {
        m_filtro = new records::MascaraFiltro(m_mascara, this);
    }
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("EdBox%1").arg(index));
    edit->setMaxLength(digits);
    // The width fits the digits plus two zeros in the current font, plus a margin.
    edit->setMaximumWidth(fontMetrics().horizontalAdvance(QString(digits + 2, u'0')) + 12);
    m_mascara.Mascara(index, QString(digits, u'9'), kIntegerField);
    m_filtro->attach(edit, index);
    m_edBox.insert(index, edit);
    return edit;
}

int CommDialog::inputValue(int index) const {
    const QLineEdit* edit = m_edBox.value(index);
    bool ok = false;
    const double v = edit != nullptr ? edit->text().trimmed().toDouble(&ok) : 0;
    // Example: "12.9" gives 12, and empty or non-numeric text gives 0.
    return ok ? static_cast<int>(std::trunc(v)) : 0;
}

void CommDialog::startTicking() {
    if (m_tickMs > 0 && !m_inTick) {
        m_timer.start(m_tickMs);
    }
}

void CommDialog::requestClose() {
    m_closeRequest = true;
    cancelComm();
    // A running tick sees the request when its exchange returns.
    if (!m_timer.isActive() && !m_inTick) {
        // A zero delay lets an idle window close on the next pass of the event loop.
        m_timer.start(0);
    }
}

void CommDialog::reject() {
    requestClose();
}

void CommDialog::closeEvent(QCloseEvent* event) {
    // The control box only requests the close; closing by the program is accepted.
    if (m_closing || !event->spontaneous()) {
        m_timer.stop();
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    requestClose();
}

bool CommDialog::finishIfRequested() {
    // Returns true while closing, so any tick after the close does nothing.
    if (!m_closeRequest || m_closing) {
        return m_closing;
    }
    m_closing = true;
    m_timer.stop();
    unload();
    closeChannels();
    done(QDialog::Accepted);
    return true;
}

void CommDialog::tick() {
    m_timer.stop();
    if (finishIfRequested()) {
        return;
    }
    m_inTick = true;
    work();
    m_inTick = false;
    if (!finishIfRequested()) {
        startTicking();
    }
}

} // namespace qv::network
