/*
 * Emulates a GPRS modem's text configuration menu on a byte endpoint, driven one received
 * character at a time. A static table lists each item's prompts; each prompt edits a ModemSettings
 * field through a member pointer, either as a pattern-checked line or as a single-key choice. Item
 * 9 is handled by hand. receive() feeds typed(), which, by m_mode, watches for the escape, builds
 * a line or passes a key on; Enter hands the line to menuLine() or lineEntered(), and nextPrompt()
 * walks the item's prompts back to the menu. All output goes through out(), where the silence and
 * cut faults apply and bytes are paced at the line rate.
 */
#include "sim/ModemMenu.h"

#include "sim/ByteEndpoint.h"

#include <QRegularExpression>

#include <array>
#include <vector>

namespace qvsim {

namespace {

// A key accepted at a single-key prompt, and the text stored in the field when it is pressed.
struct Choice {
    char key;
    const char* value;
};

// One prompt of an item: a line (value and Enter) shown between `open` and
// its closing mark, or a single-key choice shown in brackets.
struct Prompt {
    const char* text;
    QString ModemSettings::*field;
    char open = '[';
    // Null only in prompts with choices. lineEntered() is reached only in Line mode, which
    // prompt() picks only for prompts without choices.
    const char* valid = nullptr; // pattern a typed line must match
    std::vector<Choice> choices; // non-empty: a single-key prompt
};

struct Item {
    char key;
    const char* caption;
    std::vector<Prompt> prompts;
};

// Built once on first use; findItem() hands out pointers into this table, which stay valid for the
// program's life.
const std::vector<Item>& items() {
    static const std::vector<Item> all = {
        {'1',
         "1:Config. Conexao GPRS",
         {{"IP Primario", &ModemSettings::ip, '(', "^\\d{1,3}(\\.\\d{1,3}){3}$", {}}}},
        {'2',
         "2:Config. Servidor de  Acesso",
         {{"Usuario", &ModemSettings::user, '[', "^[ -~]{0,32}$", {}},
          {"Senha", &ModemSettings::password, '[', "^[ -~]{0,32}$", {}},
          {"Endereco APN", &ModemSettings::apn, '[', "^[ -~]{0,48}$", {}},
          {"PIN", &ModemSettings::pin, '[', "^\\d{0,8}$", {}}}},
        {'3',
         "3:Portas TCP",
         {{"Porta TCP de acesso ao servidor", &ModemSettings::callPort, '(', "^\\d{1,5}$", {}}}},
        {'4',
         "4:Tempo de repeticao",
         {{"Tempo entre conexoes em segundos", &ModemSettings::repeat, '(', "^\\d{1,6}$", {}}}},
        {'5',
         "5:Time-out",
         {{"Time-out da conexao x 100ms", &ModemSettings::timeout, '[', "^\\d{1,4}$", {}}}},
        {'6',
         "6:Porta Serial",
         {{"Baud Rate 1:1200 2:2400 3:4800 4:9600 5:19200 6:38400",
           &ModemSettings::baud,
           '[',
           nullptr,
           {{'1', "1200"},
            {'2', "2400"},
            {'3', "4800"},
            {'4', "9600"},
            {'5', "19200"},
            {'6', "38400"}}},
          {"Paridade 0:Nenhuma 1:Impar 2:Par",
           &ModemSettings::parity,
           '[',
           nullptr,
           {{'0', "0"}, {'1', "1"}, {'2', "2"}}},
          {"Stop Bit 1 ou 2", &ModemSettings::stopBits, '[', nullptr, {{'1', "1"}, {'2', "2"}}},
          {"Porta 1:RS485 2:RS232",
           &ModemSettings::serialPort,
           '[',
           nullptr,
           {{'1', "RS485"}, {'2', "RS232"}}}}},
        {'7',
         "7:Modo Ativacao",
         {{"Modo 0:Ligado 1:Desligado",
           &ModemSettings::activation,
           '[',
           nullptr,
           {{'0', "Ligado"}, {'1', "Desligado"}}}}},
        {'8',
         "8:Modo Operacao",
         {{"Modo 0:Teste 1:Normal",
           &ModemSettings::operation,
           '[',
           nullptr,
           {{'0', "Teste"}, {'1', "Normal"}}}}},
        // Item 9 is built by hand: it shows both functions before its keys.
        {'9', "9:Habilitacao de Funcoes", {}},
    };
    return all;
}

const Item* findItem(char key) {
    for (const Item& i : items()) {
        if (i.key == key) {
            return &i;
        }
    }
    return nullptr;
}

// Three of these in a row, while outside the menu, open it.
constexpr char kEsc = '@';

} // namespace

ModemMenu::ModemMenu(ByteEndpoint* endpoint, int baud, ModemSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_endpoint(endpoint),
      m_pacer(endpoint, baud) {
    connect(endpoint, &ByteEndpoint::received, this, &ModemMenu::receive);
}

bool ModemMenu::settingsFrom(const QMap<QString, QString>& keys, ModemSettings* out,
                             QString* error) {
    // Starts from the factory values, so absent keys keep them. Text values are copied as given,
    // not checked against the menu's patterns.
    ModemSettings s;
    const std::pair<const char*, QString ModemSettings::*> texts[] = {
        {"ip", &ModemSettings::ip},
        {"user", &ModemSettings::user},
        {"password", &ModemSettings::password},
        {"apn", &ModemSettings::apn},
        {"pin", &ModemSettings::pin},
        {"callport", &ModemSettings::callPort},
        {"repeat", &ModemSettings::repeat},
        {"timeout", &ModemSettings::timeout},
        {"baud", &ModemSettings::baud},
        {"parity", &ModemSettings::parity},
        {"stopbits", &ModemSettings::stopBits},
        {"serialport", &ModemSettings::serialPort},
        {"activation", &ModemSettings::activation},
        {"operation", &ModemSettings::operation},
    };
    for (const auto& [key, field] : texts) {
        const QString k = QLatin1String(key);
        if (keys.contains(k)) {
            s.*field = keys.value(k);
        }
    }
    // An absent or empty flag is skipped. Anything other than on or off fails the whole call and
    // leaves out untouched.
    for (const auto& [key, flag] : {std::pair{"serialfunction", &ModemSettings::serialFunction},
                                    std::pair{"iofunction", &ModemSettings::ioFunction}}) {
        const QString v = keys.value(QLatin1String(key));
        if (v.isEmpty()) {
            continue;
        }
        if (v != u"on" && v != u"off") {
            if (error) {
                *error = QStringLiteral("%1 is on or off").arg(QLatin1String(key));
            }
            return false;
        }
        s.*flag = v == u"on";
    }
    *out = s;
    return true;
}

bool ModemMenu::setFaults(const QString& spec, QString* error) {
    bool silent = false;
    int left = -1;
    // Words are split on commas and whitespace; for example, "silence, cut:3" sets both faults. An
    // empty spec leaves silent false and left -1, which clears both. On any bad word, nothing is
    // changed.
    for (const QString& word :
         spec.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        if (word == u"silence") {
            silent = true;
        } else if (word.startsWith(QLatin1String("cut:")) && (left = word.mid(4).toInt(&ok), ok) &&
                   left >= 0) {
        } else {
            if (error) {
                *error = QStringLiteral("a modem's faults are silence and cut:N");
            }
            return false;
        }
    }
    m_silent = silent;
    m_answersLeft = left;
    m_faultText = spec.trimmed().isEmpty() ? QStringLiteral("none") : spec.trimmed();
    return true;
}

QString ModemMenu::describe() const {
    const ModemSettings& s = m_settings;
    auto q = [](const QString& v) { return u'"' + v + u'"'; };
    return QStringLiteral("menu=%1 ip=%2 user=%3 password=%4 apn=%5 pin=%6 callport=%7 "
                          "repeat=%8 timeout=%9 ")
               .arg(inMenu() ? QStringLiteral("in") : QStringLiteral("out"), q(s.ip), q(s.user),
                    q(s.password), q(s.apn), q(s.pin), q(s.callPort), q(s.repeat), q(s.timeout)) +
           QStringLiteral("baud=%1 parity=%2 stopbits=%3 serialport=%4 activation=%5 "
                          "operation=%6 serialfunction=%7 iofunction=%8 faults=%9")
               .arg(q(s.baud), q(s.parity), q(s.stopBits), q(s.serialPort), q(s.activation),
                    q(s.operation), s.serialFunction ? QStringLiteral("on") : QStringLiteral("off"),
                    s.ioFunction ? QStringLiteral("on") : QStringLiteral("off"),
                    m_faultText.isEmpty() ? QStringLiteral("none") : m_faultText);
}

void ModemMenu::out(const QByteArray& bytes) {
    if (muted() || bytes.isEmpty()) {
        return;
    }
    // Only unmuted output is traced, so muted bytes never appear as tx.
    if (trace) {
        trace(QStringLiteral("tx"), bytes);
    }
    m_pacer.send(bytes, m_pacer.nowNs());
}

void ModemMenu::answered() {
    // -1 means no cut. Counting down to 0 mutes every later output through muted(); with cut:2,
    // two inputs are answered and then nothing.
    if (m_answersLeft > 0) {
        --m_answersLeft;
    }
}

void ModemMenu::receive(const QByteArray& bytes) {
    if (trace) {
        // Input is traced and processed even while muted, so settings still change when the modem
        // is silent.
        trace(QStringLiteral("rx"), bytes);
    }
    for (const char c : bytes) {
        typed(c);
    }
}

void ModemMenu::typed(char c) {
    if (m_mode == Mode::Outside) {
        // Working normally, the modem only listens for the escape "@@@".
        m_lastThree = (m_lastThree + c).right(3);
        if (m_lastThree == QByteArray(3, kEsc)) {
            m_lastThree.clear();
            m_mode = Mode::Menu;
            m_line.clear();
            showMenu();
            // Outside the menu, only the completed escape counts as an answered input.
            answered();
        }
        return;
    }
    if (m_mode == Mode::Key) {
        keyPressed(c);
        return;
    }
    // Line feeds are dropped so a terminal sending CR LF gives a single Enter.
    if (c == '\n') {
        return;
    }
    // Backspace or DEL removes one character and erases it on screen with back, space, back. On an
    // empty line, nothing is echoed.
    if (c == '\b' || c == 0x7F) {
        if (!m_line.isEmpty()) {
            m_line.chop(1);
            out(QByteArrayLiteral("\b \b"));
        }
        return;
    }
    if (c != '\r') {
        // "S" alone at the menu leaves at once, without Enter.
        if (m_mode == Mode::Menu && m_line.isEmpty() && (c == 'S' || c == 's')) {
            out(QByteArray(1, c) +
                QByteArrayLiteral("\r\nEncerrando configuracao...\r\nQV4700T em operacao "
                                  "normal.\r\n"));
            m_mode = Mode::Outside;
            answered();
            return;
        }
        m_line.append(c);
        out(QByteArray(1, c));
        return;
    }
    // Enter is echoed before the handler runs, so its reply starts on a new line. Typed characters
    // and backspaces are not counted as answers; only the Enter is.
    out(QByteArrayLiteral("\r\n"));
    const QByteArray text = m_line;
    m_line.clear();
    if (m_mode == Mode::Menu) {
        menuLine(text);
    } else {
        lineEntered(text);
    }
    answered();
}

void ModemMenu::showMenu() {
    QByteArray m = QByteArrayLiteral("\r\n");
    const QByteArray rule = QByteArray(52, '*') + "\r\n";
    m += rule;
    m += "*  QV4700T  Modem GPRS  -  Menu de Configuracao     *\r\n";
    m += "*  Firmware 1.00     Operadora: GSM/GPRS            *\r\n";
    m += rule;
    for (const Item& i : items()) {
        m += QByteArray(i.caption) + "\r\n";
    }
    m += "S:Encerramento\r\n";
    m += rule;
    m += "Digite a opcao e tecle Enter.\r\n";
    m += "Opcao: ";
    out(m);
}

void ModemMenu::backToMenu() {
    m_mode = Mode::Menu;
    // Clearing the item means no prompt is current until another item is opened.
    m_item = 0;
    out(QByteArrayLiteral("\r\nOpcao: "));
}

void ModemMenu::menuLine(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    // The trimmed line must be exactly one item key, so " 3 " opens item 3 while "10" is invalid.
    // An empty line just shows the prompt again.
    if (t.size() == 1 && findItem(t.at(0))) {
        openItem(t.at(0));
        return;
    }
    if (!t.isEmpty()) {
        out(QByteArrayLiteral("Opcao invalida\r\n"));
    }
    backToMenu();
}

void ModemMenu::openItem(char key) {
    m_item = key;
    m_prompt = 0;
    // findItem() cannot fail here, because menuLine() opens only keys it found.
    out(QByteArrayLiteral("\r\n") + findItem(key)->caption + "\r\n");
    prompt();
}

void ModemMenu::prompt() {
    if (m_item == '9') {
        m_mode = Mode::Key;
        out(QByteArrayLiteral("Comunicacao Serial ") +
            (m_settings.serialFunction ? "Habilitada" : "Desabilitada") + "\r\nComunicacao IO " +
            (m_settings.ioFunction ? "Habilitada" : "Desabilitada") +
            "\r\n1:Habilita Serial 2:Habilita IO: ");
        return;
    }
    const Prompt& p = findItem(m_item)->prompts.at(static_cast<std::size_t>(m_prompt));
    // The current value is shown between the prompt's marks. The mode depends on the prompt: Line
    // when it has no choices, Key when it has some.
    const char close = p.open == '(' ? ')' : ']';
    m_mode = p.choices.empty() ? Mode::Line : Mode::Key;
    out(QByteArray(p.text) + ' ' + p.open + (m_settings.*p.field).toLatin1() + close + ": ");
}

void ModemMenu::nextPrompt() {
    const Item* item = findItem(m_item);
    // After an item's last prompt, control returns to the menu.
    if (++m_prompt < static_cast<int>(item->prompts.size())) {
        prompt();
    } else {
        backToMenu();
    }
}

void ModemMenu::lineEntered(const QByteArray& text) {
    const Prompt& p = findItem(m_item)->prompts.at(static_cast<std::size_t>(m_prompt));
    // An empty line keeps the value shown. A value not matching the pattern is reported, and
    // either way the next prompt follows, so it is not asked again.
    if (!text.isEmpty()) {
        const QString value = QString::fromLatin1(text);
        if (QRegularExpression(QLatin1String(p.valid)).match(value).hasMatch()) {
            m_settings.*p.field = value;
        } else {
            out(QByteArrayLiteral("Valor invalido\r\n"));
        }
    }
    nextPrompt();
}

void ModemMenu::keyPressed(char c) {
    if (m_item == '9') {
        // '1' turns serial on and IO off, '2' the reverse, so exactly one is enabled after a
        // choice. Enter keeps both as they are. Any other key is ignored and counts as no answer.
        if (c == '1' || c == '2') {
            m_settings.serialFunction = c == '1';
            m_settings.ioFunction = c == '2';
        } else if (c != '\r') {
            return;
        }
        out(c == '\r' ? QByteArrayLiteral("\r\n") : QByteArray(1, c) + "\r\n");
        answered();
        backToMenu();
        return;
    }
    const Prompt& p = findItem(m_item)->prompts.at(static_cast<std::size_t>(m_prompt));
    if (c != '\r') {
        const Choice* chosen = nullptr;
        for (const Choice& ch : p.choices) {
            if (ch.key == c) {
                chosen = &ch;
            }
        }
        if (!chosen) {
            return; // not one of the choices: the prompt waits
        }
        m_settings.*p.field = QLatin1String(chosen->value);
        out(QByteArray(1, c) + "\r\n");
    } else {
        out(QByteArrayLiteral("\r\n"));
    }
    // Only an accepted choice or Enter counts as an answer and moves to the next prompt.
    answered();
    nextPrompt();
}

} // namespace qvsim
