/*
 * Builds the gateway configuration dialog and drives a `GatewayConfigurator` from the base class's
 * ticks. Buttons and the first show only set request flags, and `work` serves them in the order
 * search, receive, send, checking for a close between steps. A successful search enables the
 * inputs and queues a receive that runs in the same tick. A successful send records the
 * configuration in the main database and queues a new search. Inputs 0 to 12 hold the gateway's
 * settings and 21 to 25 the external address.
 */
#include "network/ui/frmGateway.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "core/Messages.h"
#include "core/Texts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::network {

frmGateway::frmGateway(db::Database& mainDb, QWidget* parent, int tickMs, GatewayTiming timing)
    : CommDialog(parent, tickMs), m_mainDb(mainDb) {
    setObjectName(QStringLiteral("frmGateway"));
    setWindowTitle(Texto(9780));
    auto* top = new QVBoxLayout(this);

    m_detected = new QGroupBox(Texto(9782), this);
    m_detected->setObjectName(QStringLiteral("frDetectado"));
    auto* detectedLayout = new QVBoxLayout(m_detected);
    m_ident = new QLabel(m_detected);
    m_ident->setObjectName(QStringLiteral("lbIdent"));
    m_connection = new QLabel(m_detected);
    m_connection->setObjectName(QStringLiteral("lbConexao"));
    detectedLayout->addWidget(m_ident);
    detectedLayout->addWidget(m_connection);
    top->addWidget(m_detected);

    auto* frame = new QGroupBox(Texto(4920), this);
    auto* grid = new QGridLayout(frame);
    // Each row holds the label text, the first input index, how many inputs, and the digits per
    // input; the rows take inputs 0-3, 4-7, 8-11 and 12.
    const struct {
        int text;
        int first;
        int count;
        int digits;
    } rows[] = {{9785, 0, 4, 3}, {9784, 4, 4, 3}, {9783, 8, 4, 3}, {9724, 12, 1, 4}};
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(Texto(r.text), frame), row, 0);
        for (int i = 0; i < r.count; ++i) {
            grid->addWidget(addInput(r.first + i, r.digits), row, 1 + i);
        }
        ++row;
    }
    m_external = new QCheckBox(Texto(9781), frame);
    m_external->setObjectName(QStringLiteral("ckAcessoExterno"));
    // The checkbox spans all five columns: the label plus four inputs.
    grid->addWidget(m_external, row++, 0, 1, 5);
    m_externalLabels << new QLabel(Texto(9725), frame) << new QLabel(Texto(9724), frame);
    grid->addWidget(m_externalLabels[0], row, 0);
    for (int i = 0; i < 4; ++i) {
        // External address: octets 21 to 24 here, then port 25 on the next row.
        grid->addWidget(addInput(21 + i, 3), row, 1 + i);
    }
    ++row;
    grid->addWidget(m_externalLabels[1], row, 0);
    grid->addWidget(addInput(25, 4), row, 1);
    top->addWidget(frame);

    auto* note = new QLabel(Texto(9786), this);
    note->setWordWrap(true);
    top->addWidget(note);

    auto* buttons = new QHBoxLayout;
    m_receive = new QPushButton(Texto(5145), this);
    m_receive->setObjectName(QStringLiteral("botReceber"));
    m_send = new QPushButton(Texto(5140), this);
    m_send->setObjectName(QStringLiteral("botEnviar"));
    auto* close = new QPushButton(Texto(1380), this);
    close->setObjectName(QStringLiteral("botFechar"));
    buttons->addWidget(m_receive);
    buttons->addWidget(m_send);
    buttons->addStretch();
    buttons->addWidget(close);
    top->addLayout(buttons);
    m_bar = new StatusBarPanels(this);
    top->addWidget(m_bar);
    // Created after the bar so the configurator reports its progress there.
    m_cfg = std::make_unique<GatewayConfigurator>(m_bar, timing);

    connect(m_receive, &QPushButton::clicked, this, [this] {
        // Requests are ignored until a gateway has been found.
        if (m_found) {
            m_receiveRequest = true;
        }
    });
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_found) {
            m_sendRequest = true;
        }
    });
    // Re-applies the stored state, so checking the box cannot enable fields while the dialog is
    // locked.
    connect(m_external, &QCheckBox::toggled, this, [this] { applyEnabling(m_inputsOn); });
    connect(close, &QPushButton::clicked, this, &frmGateway::requestClose);
    applyEnabling(false);
}

frmGateway::~frmGateway() = default;

QString frmGateway::identificationText() const {
    return m_ident->text();
}

QString frmGateway::connectionText() const {
    return m_connection->text();
}

void frmGateway::applyEnabling(bool inputsOn) {
    // Remembered for the checkbox handler. The external fields (keys 21 and up) need both the
    // inputs on and the box checked.
    m_inputsOn = inputsOn;
    const bool external = inputsOn && m_external->isChecked();
    for (auto it = inputs().cbegin(); it != inputs().cend(); ++it) {
        it.value()->setEnabled(it.key() >= 21 ? external : inputsOn);
    }
    for (QLabel* l : std::as_const(m_externalLabels)) {
        l->setEnabled(external);
    }
    m_external->setEnabled(inputsOn);
    m_receive->setEnabled(inputsOn);
    m_send->setEnabled(inputsOn);
}

void frmGateway::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Deferred with a zero timer so the dialog is on screen before the message and the search; the
    // flag keeps a later show from starting it again.
    if (m_firstActivation) {
        m_firstActivation = false;
        QTimer::singleShot(0, this, &frmGateway::activate);
    }
}

void frmGateway::activate() {
    applyEnabling(false);
    messages().show(Texto(9801), MsgButtons::Ok, MsgIcon::Information, Texto(330));
    // A close asked for while the message was up runs one tick instead of starting the search.
    if (closeRequested()) {
        tick();
        return;
    }
    m_bar->setPanel(kPanelProtocol, Texto(1430) + QStringLiteral("ModBus TCP/IP"));
    m_searchRequest = true;
    startTicking();
}

void frmGateway::work() {
    if (m_searchRequest) {
        // The flag stays set after a failed search, so each tick searches again until a gateway
        // answers.
        BuscaIP();
        if (closeRequested()) {
            return;
        }
    }
    if (m_receiveRequest) {
        RecebeCnf();
        // Receive and send flags are cleared whether or not the exchange worked, so after a
        // failure the user must press the button again.
        m_receiveRequest = false;
        if (closeRequested()) {
            return;
        }
    }
    if (m_sendRequest) {
        EnviaCnf();
        m_sendRequest = false;
    }
}

void frmGateway::BuscaIP() {
    m_detected->setTitle(Texto(9797));
    m_ident->clear();
    // Cleared first so the buttons ignore clicks while the search runs.
    m_found = false;
    const bool found =
        m_cfg->BuscaIP(m_factory, savedGatewayEndpoint(), [this](const GatewayEndpoint& e) {
            m_connection->setText(Texto(9799) + e.ip + QStringLiteral(":") +
                                  QString::number(e.port) + QStringLiteral("..."));
        });
    if (!found || closeRequested()) {
        return;
    }
    m_found = true;
    applyEnabling(true);
    m_searchRequest = false;
    // Queued for the same `work` call, which checks it right after this returns, so the
    // configuration is read at once.
    m_receiveRequest = true;
    m_ident->setText(m_cfg->identification());
    // Without a MAC the label keeps the last endpoint tried.
    if (!m_cfg->mac().isEmpty()) {
        m_connection->setText(QStringLiteral("MAC: ") + m_cfg->mac());
    }
}

void frmGateway::RecebeCnf() {
    GatewayInputs in{};
    // Any result other than Done leaves the fields as they were.
    if (m_cfg->RecebeCnf(&in) != GatewayResult::Done) {
        return;
    }
    for (int i = 0; i <= 12; ++i) {
        input(i)->setText(QString::number(in[i]));
    }
    const auto recorded = recordedExternal(m_mainDb, m_cfg->ref(), m_cfg->serie());
    // The recorded external address fills 21-25 only while the first octet reads 0, so a value
    // already entered is kept.
    if (recorded && inputValue(21) == 0) {
        for (int i = 0; i < 5; ++i) {
            input(21 + i)->setText(QString::number((*recorded)[i]));
        }
    }
}

void frmGateway::EnviaCnf() {
    GatewayInputs in{};
    for (int i = 0; i <= 12; ++i) {
        in[i] = inputValue(i);
    }
    // Nothing is sent while a field fails validation; the message names the problem and focus
    // moves to the field at fault.
    if (const auto problem = validateGatewayInputs(in)) {
        messages().show(Texto(problem->textId), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        input(problem->input)->setFocus();
        return;
    }
    // Only a write the gateway accepted is recorded; the status tells why not.
    if (m_cfg->EnviaCnf(in) != GatewayResult::Done) {
        return;
    }
    std::optional<std::array<int, 5>> external;
    // Unchecked: the gateway is recorded without an external address.
    if (m_external->isChecked()) {
        external = std::array<int, 5>{inputValue(21), inputValue(22), inputValue(23),
                                      inputValue(24), inputValue(25)};
    }
    // A gateway that did not identify itself has no key to be recorded under;
    // the search that follows identifies it again.
    QString error;
    if (!m_cfg->ref().isEmpty() &&
        !recordGateway(m_mainDb, m_cfg->ref(), m_cfg->serie(), in, external, &error)) {
        messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
    // Queued even when recording failed, since the gateway already took the new settings.
    m_searchRequest = true;
}

} // namespace qv::network
