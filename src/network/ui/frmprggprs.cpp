/*
 * Builds a window that reads and programs a GPRS modem through a serial channel and shows the
 * exchange in a terminal. The constructor fills the fields from the saved settings, opens the port
 * at 9600 baud and routes the ModemDialogue's text into the terminal, while a one-second timer
 * sends any queued bytes. Recebe, Transmite and Encerrar each run one dialogue operation through
 * run(), which sets m_busy so that readIdle, flushOutput and typed keys keep off the port while
 * the dialogue reads it. A close requested during an operation only sets m_closeAsked and cancels
 * the wait, and run() closes the window once the operation returns.
 */
#include "network/ui/frmprggprs.h"

#include "comm/Channel.h"
#include "comm/ChannelFactory.h"
#include "comm/CommWait.h"
#include "comm/modComm.h"
#include "core/Messages.h"
#include "core/Texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::network {

namespace {

// Creates a line edit, adds it as a row of form and returns it. The object name is how input()
// finds it later, so each name must be unique in the window. A maxLength of 0 or less keeps Qt's
// default limit.
QLineEdit* addInput(QFormLayout* form, const char* name, const QString& caption, int maxLength,
                    const QString& tip = {}) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    edit->setToolTip(tip);
    form->addRow(caption, edit);
    return edit;
}

// The read-only counterpart of addInput: a named label that label() finds later, starting with
// text.
QLabel* addLabel(QFormLayout* form, const char* name, const QString& caption, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    form->addRow(caption, label);
    return label;
}

// The form layout is created as the box's layout and handed back through form, so the caller's
// following rows go into the box just made.
QGroupBox* frame(const QString& caption, QFormLayout** form) {
    auto* box = new QGroupBox(caption);
    *form = new QFormLayout(box);
    return box;
}

} // namespace

frmprggprs::frmprggprs(const QString& device, ModemTiming timing, QWidget* parent)
    : QWidget(parent), m_timing(timing) {
    setWindowTitle(QStringLiteral("Programação Modem GPRS"));
    build();
    // The fields are filled from the saved settings before the port is opened, so they show values
    // even when the port cannot be opened.
    show(loadModemSettings());
    m_port = channelFactory().serial(device);
    // On failure the port is closed and the reason is printed in the terminal. The window still
    // opens, and every later send checks portOpen() first.
    if (!m_port->open() || !m_port->configure(9600, false)) {
        m_port->close();
        appendTerminal(QStringLiteral("%1: %2\r").arg(device, m_port->errorText()));
    }
    // Bytes that arrive while no dialogue runs are echoed by readIdle; during a dialogue readIdle
    // returns at once.
    connect(m_port.get(), &Channel::readyRead, this, &frmprggprs::readIdle);
    m_dialogue = std::make_unique<ModemDialogue>(*m_port, m_timing);
    // Outgoing text gets a newline in the terminal. Incoming text replaces m_received, so the
    // caption's count is the length of the last reply shown.
    connect(m_dialogue.get(), &ModemDialogue::shown, this,
            [this](const QString& text, bool outgoing) {
                appendTerminal(outgoing ? text + u'\n' : text);
                if (!outgoing) {
                    m_received = text;
                    updateCaption();
                }
            });
    connect(m_dialogue.get(), &ModemDialogue::stepChanged, this, &frmprggprs::updateCaption);
    // Wakes the modem's prompt.
    m_output = QByteArrayLiteral("\r\r\r");
    appendTerminal(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM HH:mm:ss")) +
                   QStringLiteral("  \r"));
    // The queued wake-up is sent at the first tick, about one second after construction, by
    // flushOutput.
    m_timer1 = new QTimer(this);
    m_timer1->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, &frmprggprs::flushOutput);
    m_timer1->start();
}

// m_port is owned by the window; the port is closed here when it was ever created, even if
// closeEvent already closed it.
frmprggprs::~frmprggprs() {
    if (m_port) {
        m_port->close();
    }
}

// Lays out the nine numbered frames in a three-column grid, the three button frames in row 4 and
// the terminal in row 5. Fields are reached later only through their object names.
void frmprggprs::build() {
    auto* outer = new QVBoxLayout(this);
    auto* all = new QGroupBox(QStringLiteral("Comandos GPRS / QV4700T"));
    outer->addWidget(all);
    auto* grid = new QGridLayout(all);

    QFormLayout* f = nullptr;
    QGroupBox* b = frame(QStringLiteral("1:Config. Conexao GPRS"), &f);
    QLineEdit* ip = addInput(f, "tip", QStringLiteral("IP:"), 15,
                             QStringLiteral("Digite aui o IP do servidor de acesso"));
    Q_UNUSED(ip);
    grid->addWidget(b, 0, 0);

    b = frame(QStringLiteral("2:Config. Servidor de  Acesso"), &f);
    addInput(f, "tuser", QStringLiteral("Usuário:"), 0);
    addInput(f, "tpass", QStringLiteral("Senha:"), 0)->setEchoMode(QLineEdit::Password);
    addInput(f, "taddr", QStringLiteral("Endereço:"), 0);
    addInput(f, "tpin", QStringLiteral("PIN:"), 8,
             QStringLiteral("Digite o PIN da operadora, consulte operadora"))
        ->setEchoMode(QLineEdit::Password);
    // Frame 2 spans rows 1 to 3 of the first column.
    grid->addWidget(b, 1, 0, 3, 1);

    b = frame(QStringLiteral("3:Portas TCP"), &f);
    addInput(f, "tporta", QStringLiteral("Porta:"), 5,
             QStringLiteral("Porta de acesso ao computador 3500 a 3509"));
    grid->addWidget(b, 0, 1);
    b = frame(QStringLiteral("4:Tempo de repetição "), &f);
    addInput(f, "ttempo", QStringLiteral("Tempo(s):"), 0,
             QStringLiteral("Tempo entre conexão/coletas"));
    grid->addWidget(b, 1, 1);
    b = frame(QStringLiteral("5:Time-out"), &f);
    addInput(f, "ttimeout", QStringLiteral("Time-out(x*100ms):"), 4,
             QStringLiteral("timeout conexão, default 100"));
    grid->addWidget(b, 2, 1);

    b = frame(QStringLiteral("6:Porta Serial"), &f);
    // These labels start with the serial values a transmission sets, and show() replaces each one
    // only with a non-empty value.
    addLabel(f, "lbBaud", QStringLiteral("Baud Rate:"), QStringLiteral("9600"));
    addLabel(f, "lbParidade", QStringLiteral("Paridade:"), QStringLiteral("0"));
    addLabel(f, "lbStop", QStringLiteral("Stop Bit:"), QStringLiteral("1"));
    addLabel(f, "lbPorta", QStringLiteral("Porta:"), QStringLiteral("RS485"));
    grid->addWidget(b, 0, 2, 2, 1);
    b = frame(QStringLiteral("7:Modo Ativação"), &f);
    addLabel(f, "lbAtivacao", QStringLiteral("Modo:"), QStringLiteral("Ligado"));
    grid->addWidget(b, 2, 2);
    b = frame(QStringLiteral("8:Modo Operação"), &f);
    addLabel(f, "lbOperacao", QStringLiteral("Modo::"), QStringLiteral("Normal"));
    grid->addWidget(b, 3, 1);
    b = frame(QStringLiteral("9:Habilitação de Funções"), &f);
    addLabel(f, "lbSerial", QStringLiteral("Função Serial:"), QStringLiteral("Hab."));
    addLabel(f, "lbIO", QStringLiteral("Função IO:"), QStringLiteral("Desab."));
    grid->addWidget(b, 3, 2);

    auto* buttons = new QHBoxLayout;
    // Each button sits alone in its own captioned group box and is added to the shared row of
    // buttons.
    const auto button = [&](const QString& frameCaption, const QString& caption, const char* name) {
        auto* box = new QGroupBox(frameCaption);
        auto* l = new QVBoxLayout(box);
        auto* p = new QPushButton(caption);
        p->setObjectName(QLatin1String(name));
        l->addWidget(p);
        buttons->addWidget(box);
        return p;
    };
    m_recebe =
        button(QStringLiteral("Visualização programação"), QStringLiteral("Recebe"), "botRecebe");
    m_transmite = button(QStringLiteral("Transmissão de programação"), QStringLiteral("Transmite"),
                         "botTransmite");
    // Transmite stays off until a Recebe succeeds; run() restores it to whatever state it had
    // before the operation.
    m_transmite->setEnabled(false);
    m_encerrar =
        button(QStringLiteral("S:Encerramento"), QStringLiteral("Encerrar"), "botEncerrar");
    grid->addLayout(buttons, 4, 0, 1, 3);

    m_terminalFrame = new QGroupBox(QStringLiteral("Terminal"));
    auto* tl = new QVBoxLayout(m_terminalFrame);
    m_terminal = new QPlainTextEdit;
    m_terminal->setObjectName(QStringLiteral("terminal"));
    m_terminal->setReadOnly(true);
    m_terminal->setFont(QFont(QStringLiteral("Monospace")));
    // The read-only terminal still receives key presses; eventFilter forwards them to the modem.
    m_terminal->installEventFilter(this);
    tl->addWidget(m_terminal);
    grid->addWidget(m_terminalFrame, 5, 0, 1, 3);

    connect(m_recebe, &QPushButton::clicked, this, &frmprggprs::Recebe);
    connect(m_transmite, &QPushButton::clicked, this, &frmprggprs::Transmite);
    connect(m_encerrar, &QPushButton::clicked, this, &frmprggprs::Encerrar);
}

// Looks up a descendant by the object name set in build(); show() and typed() rely on every name
// they use existing.
QLineEdit* frmprggprs::input(const char* name) const {
    return findChild<QLineEdit*>(QLatin1String(name));
}

QLabel* frmprggprs::label(const char* name) const {
    return findChild<QLabel*>(QLatin1String(name));
}

// False both when no channel was created and when the channel is closed.
bool frmprggprs::portOpen() const {
    return m_port && m_port->isOpen();
}

// Each of the eight inputs is overwritten, so an empty value clears its field. A label is only
// overwritten by a non-empty value: an empty parity keeps the "0" already shown.
void frmprggprs::show(const ModemConfig& c) {
    const std::pair<const char*, const QString*> inputs[] = {
        {"tip", &c.ip},   {"tuser", &c.user},  {"tpass", &c.password}, {"taddr", &c.address},
        {"tpin", &c.pin}, {"tporta", &c.port}, {"ttempo", &c.repeat},  {"ttimeout", &c.timeout},
    };
    for (const auto& [name, value] : inputs) {
        input(name)->setText(*value);
    }
    const std::pair<const char*, const QString*> labels[] = {
        {"lbBaud", &c.baud},
        {"lbParidade", &c.parity},
        {"lbStop", &c.stopBits},
        {"lbPorta", &c.serialPort},
    };
    for (const auto& [name, value] : labels) {
        if (!value->isEmpty()) {
            label(name)->setText(*value);
        }
    }
}

// Reads only the eight inputs; the serial labels are not read, so those members of the returned
// ModemConfig keep their defaults.
ModemConfig frmprggprs::typed() const {
    ModemConfig c;
    c.ip = input("tip")->text();
    c.user = input("tuser")->text();
    c.password = input("tpass")->text();
    c.address = input("taddr")->text();
    c.pin = input("tpin")->text();
    c.port = input("tporta")->text();
    c.repeat = input("ttempo")->text();
    c.timeout = input("ttimeout")->text();
    return c;
}

// MostraTerminal combines the current contents with the new text as Latin-1 bytes. The whole
// contents are replaced and then scrolled to the bottom, so the latest line stays visible.
void frmprggprs::appendTerminal(const QString& text) {
    const QString now = MostraTerminal(m_terminal->toPlainText(), text.toLatin1());
    m_terminal->setPlainText(now);
    m_terminal->verticalScrollBar()->setValue(m_terminal->verticalScrollBar()->maximum());
}

// For example, a 12-character reply during step 3 gives "Terminal /12/3"; step 0 is shown when
// there is no dialogue.
void frmprggprs::updateCaption() {
    m_terminalFrame->setTitle(QStringLiteral("Terminal /%1/%2")
                                  .arg(m_received.size())
                                  .arg(m_dialogue ? m_dialogue->step() : 0));
}

// Runs on each one-second tick. While a dialogue runs the queue is kept for a later tick;
// otherwise it is echoed and sent once, then emptied.
void frmprggprs::flushOutput() {
    // Nothing goes to a closed port; what was queued waits for nobody.
    if (m_output.isEmpty() || m_busy) {
        return;
    }
    if (portOpen()) {
        appendTerminal(QString::fromLatin1(m_output) + u'\n');
        m_port->send(m_output, true);
    }
    m_output.clear();
}

void frmprggprs::readIdle() {
    // While a dialogue runs it reads the port itself.
    if (m_busy || !portOpen()) {
        return;
    }
    // Reads everything available and appends it to m_received, so the caption counts what came in
    // since the last Enter or the last dialogue reply.
    const QString text = QString::fromLatin1(m_port->readAll());
    appendTerminal(text);
    m_received += text;
    updateCaption();
}

// Enter clears m_received and sends a carriage return; any printable key is sent uppercased. Both
// are consumed even when the port is closed or busy, so the terminal never edits itself; other
// keys such as arrows pass on to QWidget.
bool frmprggprs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_terminal && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_received.clear();
            if (portOpen() && !m_busy) {
                m_port->send(QByteArrayLiteral("\r"), true);
            }
            return true;
        }
        const QString text = key->text().toUpper();
        if (!text.isEmpty() && text.at(0).isPrint()) {
            if (portOpen() && !m_busy) {
                m_port->send(text.toLatin1(), true);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Refuses a second operation while one runs and returns false. The cancel flag is cleared before
// the work so that an earlier cancellation does not end this one at once.
template <typename F> bool frmprggprs::run(F&& work) {
    if (m_busy) {
        return false;
    }
    m_busy = true;
    clearCancelComm();
    m_recebe->setEnabled(false);
    const bool wasTransmitEnabled = m_transmite->isEnabled();
    m_transmite->setEnabled(false);
    m_encerrar->setEnabled(false);
    // Discards pending input so that the dialogue's first read sees only replies to what it sends.
    if (portOpen()) {
        m_port->readAll();
    }
    const bool ok = work();
    m_busy = false;
    m_recebe->setEnabled(true);
    m_transmite->setEnabled(wasTransmitEnabled);
    m_encerrar->setEnabled(true);
    // The close is queued rather than called, so closeEvent runs after this returns, when m_busy
    // is already false and the port can be closed.
    if (m_closeAsked) {
        QTimer::singleShot(0, this, &QWidget::close);
    }
    return ok;
}

// Asks the user to power-cycle the modem, then enters its menu and reads its programming into
// read; receive is attempted only after enterMenu succeeds.
void frmprggprs::Recebe() {
    messages().show(QStringLiteral("Para verificar e programar o Modem GPRS, primeiro desligue o "
                                   "modem, depois ligue novamente e pressione - OK"),
                    MsgButtons::Ok, MsgIcon::Information, Texto(330));
    ModemConfig read;
    const bool ok = run([&] {
        if (!portOpen()) {
            return false;
        }
        return m_dialogue->enterMenu() && m_dialogue->receive(&read);
    });
    // The window is closing, so no result message is shown.
    if (m_closeAsked) {
        return;
    }
    if (!ok) {
        // With the port open the dialogue's own error is shown; otherwise the fixed message that
        // the modem could not be reached.
        messages().show(portOpen() ? m_dialogue->errorText()
                                   : QStringLiteral("não foi possivel conectar com o modem,  "
                                                    "tente novamente!!!"),
                        MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        return;
    }
    QApplication::beep();
    show(read);
    // A successful read allows programming the values now shown.
    m_transmite->setEnabled(true);
    messages().show(QStringLiteral("OK! Programação Recebida!!!"), MsgButtons::Ok,
                    MsgIcon::Information, Texto(330));
}

void frmprggprs::Transmite() {
    // The values are taken from the fields before run() disables the buttons, so the dialogue
    // sends exactly what was typed at the click.
    const ModemConfig wanted = typed();
    const bool ok = run([&] { return portOpen() && m_dialogue->transmit(wanted); });
    if (m_closeAsked) {
        return;
    }
    if (!ok) {
        messages().show(m_dialogue->errorText(), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        return;
    }
    // What a transmission always sets.
    const std::pair<const char*, const char*> fixed[] = {
        {"lbBaud", "9600"},   {"lbParidade", "0"},      {"lbStop", "1"},
        {"lbPorta", "RS485"}, {"lbAtivacao", "Ligado"}, {"lbOperacao", "Normal"},
        {"lbSerial", "Hab."}, {"lbIO", "Desab."},
    };
    // Only after a successful transmission are the labels set and wanted saved, so the next window
    // starts from the values the modem accepted.
    for (const auto& [name, text] : fixed) {
        label(name)->setText(QLatin1String(text));
    }
    saveModemSettings(wanted);
    m_recebe->setEnabled(true);
    messages().show(QStringLiteral("OK! Programação Transferida!!!"), MsgButtons::Ok,
                    MsgIcon::Information, Texto(330));
}

// Clears the terminal and the received text, has the dialogue leave the modem's menu when the port
// is open, and clears the terminal again, so the window ends with an empty terminal. run() returns
// false only when an operation is already running.
void frmprggprs::Encerrar() {
    messages().show(QStringLiteral("Confirma Encerramento de programação?"), MsgButtons::Ok,
                    MsgIcon::Question, Texto(330));
    m_terminal->clear();
    m_received.clear();
    run([&] {
        if (portOpen()) {
            m_dialogue->leave();
        }
        return true;
    });
    m_terminal->clear();
}

// While busy the close is refused for now; otherwise the timer is stopped before the port closes,
// so flushOutput stops firing.
void frmprggprs::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        // The dialogue's wait ends at once; the window closes after it.
        m_closeAsked = true;
        cancelComm();
        event->ignore();
        return;
    }
    m_timer1->stop();
    if (m_port) {
        m_port->close();
    }
    QWidget::closeEvent(event);
}

} // namespace qv::network
