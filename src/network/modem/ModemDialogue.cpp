#include "network/modem/ModemDialogue.h"

#include "comm/Channel.h"
#include "comm/CommLog.h"
#include "comm/CommWait.h"

#include <QDateTime>

#include <algorithm>

namespace qv::network {

namespace {

constexpr char kCr = '\r';

QByteArray crs(int n) {
    return QByteArray(n, kCr);
}

QByteArray line(const QString& value) {
    return value.toLatin1() + kCr;
}

// The modem shows its values padded at times ("3500 "); a value typed the same
// but for blanks is the same value.
bool same(const QString& shown, const QString& wanted) {
    return shown.trimmed() == wanted.trimmed();
}

int shrink(int ms, int factor) {
    return ms <= 0 ? ms : std::max(1, ms / factor);
}

} // namespace

ModemTiming ModemTiming::shrunk(int factor) const {
    ModemTiming t = *this;
    if (factor <= 1) {
        return t;
    }
    t.menuWaitMs = shrink(menuWaitMs, factor);
    t.answerTimeoutMs = shrink(answerTimeoutMs, factor);
    t.settleMs = shrink(settleMs, factor);
    t.leaveWaitMs = shrink(leaveWaitMs, factor);
    return t;
}

ModemDialogue::ModemDialogue(Channel& port, ModemTiming timing, QObject* parent)
    : QObject(parent), m_port(port), m_timing(timing) {}

std::optional<QString> ModemDialogue::between(const QString& text, QChar open, QChar close,
                                              qsizetype from) {
    const qsizetype start = text.indexOf(open, std::max<qsizetype>(from, 0));
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype end = text.indexOf(close, start + 1);
    if (end < 0) {
        return std::nullopt;
    }
    return text.mid(start + 1, end - start - 1);
}

QString ModemDialogue::redact(QString text, const QStringList& secrets) {
    QStringList longestFirst = secrets;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : std::as_const(longestFirst)) {
        if (!s.isEmpty()) {
            text.replace(s, QStringLiteral("*****"));
        }
    }
    return text;
}

QString ModemDialogue::visible(const QString& text) const {
    QString v = redact(text, m_secrets);
    v.remove(u'\n');
    v.replace(u'\r', QStringLiteral("<CR>"));
    return v;
}

void ModemDialogue::setStep(int step) {
    m_step = step;
    emit stepChanged(step);
}

bool ModemDialogue::fail(Failure f, const QString& text) {
    m_failure = f;
    m_error = text;
    EscreveLog(QStringLiteral("GPRS: ") + text);
    return false;
}

bool ModemDialogue::cancelled() {
    return commCancelled() && !fail(Failure::Cancelled, QStringLiteral("Operação cancelada."));
}

void ModemDialogue::pull() {
    if (m_port.bytesAvailable() > 0) {
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty()) {
            m_received += QString::fromLatin1(bytes);
            m_lastArrivalMs = QDateTime::currentMSecsSinceEpoch();
        }
    }
}

void ModemDialogue::write(const QByteArray& bytes) {
    pull();
    m_received.clear();
    m_port.send(bytes, true);
    const QString text = QString::fromLatin1(bytes);
    EscreveLog(QStringLiteral("GPRS > ") + visible(text));
    emit shown(redact(text, m_secrets), true);
}

bool ModemDialogue::waitAnswer(int minChars, int timeoutMs, bool silenceIsError) {
    m_lastArrivalMs = QDateTime::currentMSecsSinceEpoch();
    const bool done = waitUntil(
        [this, minChars] {
            pull();
            return m_received.size() >= minChars &&
                   QDateTime::currentMSecsSinceEpoch() - m_lastArrivalMs >= m_timing.settleMs;
        },
        timeoutMs, &m_port);
    if (m_answerShowsPassword) {
        // Masked before the answer is shown anywhere.
        if (const auto secret = between(m_received, u'[', u']', 1)) {
            m_secrets << *secret;
        }
    }
    if (!m_received.isEmpty()) {
        EscreveLog(QStringLiteral("GPRS < ") + visible(m_received));
        emit shown(redact(m_received, m_secrets), false);
    }
    if (cancelled()) {
        return false;
    }
    if (!done && silenceIsError && m_received.isEmpty()) {
        return fail(Failure::Silent,
                    QStringLiteral("O modem deixou de responder (passo %1).").arg(m_step));
    }
    return true;
}

std::optional<QString> ModemDialogue::ask(int step, const QByteArray& bytes, int minChars,
                                          bool showsPassword) {
    setStep(step);
    write(bytes);
    m_answerShowsPassword = showsPassword;
    const bool answered = waitAnswer(minChars, m_timing.answerTimeoutMs, true);
    m_answerShowsPassword = false;
    if (!answered) {
        return std::nullopt;
    }
    return m_received;
}

bool ModemDialogue::send(const QByteArray& bytes) {
    write(bytes);
    return waitAnswer(0, m_timing.settleMs + m_timing.answerTimeoutMs, false);
}

bool ModemDialogue::itemLimit(int* tries, const QString& item, const QString& answer) {
    Q_UNUSED(answer);
    if (++*tries <= m_timing.retries) {
        return true;
    }
    return fail(Failure::BadAnswer,
                QStringLiteral("Resposta inesperada do modem no item %1 (passo %2).")
                    .arg(item)
                    .arg(m_step));
}

bool ModemDialogue::enterMenu() {
    m_failure = Failure::None;
    m_error.clear();
    setStep(1);
    for (int attempt = 0; attempt < m_timing.menuAttempts; ++attempt) {
        emit shown(QStringLiteral("Aguarde!!!...\r"), false);
        write(QByteArrayLiteral("@@@"));
        const bool menu = waitUntil(
            [this] {
                pull();
                return m_received.size() > m_timing.menuChars &&
                       QDateTime::currentMSecsSinceEpoch() - m_lastArrivalMs >= m_timing.settleMs;
            },
            m_timing.menuWaitMs, &m_port);
        if (!m_received.isEmpty()) {
            EscreveLog(QStringLiteral("GPRS < ") + visible(m_received));
            emit shown(m_received, false);
        }
        if (cancelled()) {
            return false;
        }
        if (menu) {
            setStep(2);
            return true;
        }
    }
    return fail(Failure::NoMenu,
                QStringLiteral("não foi possivel conectar com o modem,  tente novamente!!!"));
}

bool ModemDialogue::receive(ModemConfig* out) {
    m_failure = Failure::None;
    m_error.clear();
    ModemConfig c;
    // 1: the computer's IP, in parentheses after "IP Primario".
    for (int tries = 0;;) {
        const auto a = ask(2, QByteArrayLiteral("1\r"), 45);
        if (!a) {
            return false;
        }
        setStep(3);
        const qsizetype at = a->indexOf(QLatin1String("IP Primario"));
        const auto ip = at >= 0 ? between(*a, u'(', u')', at) : std::nullopt;
        if (ip) {
            c.ip = *ip;
            if (!send(crs(2))) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("1"), *a) || !send(crs(1))) {
            return false;
        }
    }
    // 2: user, password, access point and PIN, each in brackets.
    for (int tries = 0;;) {
        auto a = ask(4, QByteArrayLiteral("2\r"));
        QString* fields[] = {&c.user, &c.password, &c.address, &c.pin};
        bool whole = true;
        for (int i = 0; a && i < 4; ++i) {
            setStep(5 + i);
            const auto v = between(*a, u'[', u']', 1);
            if (!v) {
                whole = false;
                break;
            }
            *fields[i] = *v;
            if (i < 3) {
                // The next prompt after the user's shows the password.
                if (i == 0) {
                    a = ask(6, crs(1), 1, true);
                } else {
                    a = ask(6 + i, crs(1));
                }
            } else if (!send(crs(2))) {
                return false;
            }
        }
        if (!a) {
            return false;
        }
        if (whole) {
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("2"), *a) || !send(crs(4))) {
            return false;
        }
    }
    // 3 and 4: port and repeat time, in parentheses when the modem has them.
    for (const auto& [key, step, field] :
         {std::tuple{"3", 9, &c.port}, std::tuple{"4", 11, &c.repeat}}) {
        const auto a = ask(step, QByteArray(key) + kCr);
        if (!a) {
            return false;
        }
        setStep(step + 1);
        *field = between(*a, u'(', u')').value_or(QString());
        if (!send(crs(3))) {
            return false;
        }
    }
    // 5: the connection time-out, in brackets.
    for (int tries = 0;;) {
        const auto a = ask(13, QByteArrayLiteral("5\r"));
        if (!a) {
            return false;
        }
        setStep(15);
        if (const auto v = between(*a, u'[', u']', 1)) {
            c.timeout = *v;
            if (!send(crs(2))) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("5"), *a) || !send(crs(2))) {
            return false;
        }
    }
    // 6: baud rate, parity, stop bits and port of the modem's serial side.
    for (int tries = 0;;) {
        auto a = ask(16, QByteArrayLiteral("6\r"));
        QString* fields[] = {&c.baud, &c.parity, &c.stopBits, &c.serialPort};
        bool whole = true;
        for (int i = 0; a && i < 4; ++i) {
            setStep(17 + i);
            const auto v = between(*a, u'[', u']', 1);
            if (!v) {
                whole = false;
                break;
            }
            *fields[i] = *v;
            if (i < 3) {
                a = ask(18 + i, crs(1));
            } else if (!send(crs(2))) {
                return false;
            }
        }
        if (!a) {
            return false;
        }
        if (whole) {
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("6"), *a) || !send(crs(4))) {
            return false;
        }
    }
    setStep(21);
    *out = c;
    return true;
}

bool ModemDialogue::transmit(const ModemConfig& w) {
    m_failure = Failure::None;
    m_error.clear();
    m_secrets << w.password;
    const auto reply = [](const QString& shown, const QString& wanted, const QByteArray& tail) {
        return same(shown, wanted) ? tail : wanted.toLatin1() + tail;
    };
    // 1: the IP.
    for (int tries = 0;;) {
        const auto a = ask(2, QByteArrayLiteral("1\r"), 45);
        if (!a) {
            return false;
        }
        setStep(3);
        const qsizetype at = a->indexOf(QLatin1String("IP Primario"));
        const auto ip = at >= 0 ? between(*a, u'(', u')', at) : std::nullopt;
        if (ip) {
            if (!send(same(*ip, w.ip) ? crs(1) : line(w.ip))) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("1"), *a) || !send(crs(1))) {
            return false;
        }
    }
    // 2: the access server; the PIN closes the item with a second Enter.
    for (int tries = 0;;) {
        auto a = ask(4, QByteArrayLiteral("2\r"));
        const QString wanted[] = {w.user, w.password, w.address, w.pin};
        bool whole = true;
        for (int i = 0; a && i < 4; ++i) {
            setStep(5 + i);
            const auto v = between(*a, u'[', u']', 1);
            if (!v) {
                whole = false;
                break;
            }
            if (i == 0) {
                a = ask(6, reply(*v, wanted[0], crs(1)), 1, true);
            } else if (i < 3) {
                a = ask(6 + i, reply(*v, wanted[i], crs(1)));
            } else if (!send(same(*v, w.pin) ? crs(1) : line(w.pin) + kCr)) {
                return false;
            }
        }
        if (!a) {
            return false;
        }
        if (whole) {
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("2"), *a) || !send(crs(4))) {
            return false;
        }
    }
    // 3: the TCP port.
    for (int tries = 0;;) {
        const auto a = ask(9, QByteArrayLiteral("3\r"));
        if (!a) {
            return false;
        }
        setStep(10);
        if (const auto v = between(*a, u'(', u')')) {
            if (!send(same(*v, w.port) ? crs(3) : line(w.port) + kCr)) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("3"), *a) || !send(crs(3))) {
            return false;
        }
    }
    // 4: the repeat time.
    for (int tries = 0;;) {
        const auto a = ask(11, QByteArrayLiteral("4\r"));
        if (!a) {
            return false;
        }
        setStep(12);
        if (const auto v = between(*a, u'(', u')')) {
            if (!send(same(*v, w.repeat) ? crs(3) : line(w.repeat))) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("4"), *a) || !send(crs(3))) {
            return false;
        }
    }
    // 5: the connection time-out.
    for (int tries = 0;;) {
        const auto a = ask(13, QByteArrayLiteral("5\r"));
        if (!a) {
            return false;
        }
        setStep(15);
        if (const auto v = between(*a, u'[', u']', 1)) {
            if (!send(same(*v, w.timeout) ? crs(1) : line(w.timeout))) {
                return false;
            }
            break;
        }
        if (!itemLimit(&tries, QStringLiteral("5"), *a) || !send(crs(1))) {
            return false;
        }
    }
    // 6: the program's fixed serial choices: 9600 baud, no parity, one stop
    // bit, RS-485. The first three are single keys.
    for (int tries = 0;;) {
        auto a = ask(16, QByteArrayLiteral("6\r"));
        const QByteArray choices[] = {"4", "0", "1", "1\r"};
        int missing = -1;
        for (int i = 0; a && i < 4; ++i) {
            setStep(17 + i);
            if (!between(*a, u'[', u']', 1)) {
                missing = i;
                break;
            }
            if (i < 3) {
                a = ask(18 + i, choices[i]);
            } else if (!send(choices[i])) {
                return false;
            }
        }
        if (!a) {
            return false;
        }
        if (missing < 0) {
            break;
        }
        // Enough Enters to leave the item from the prompt that failed.
        if (!itemLimit(&tries, QStringLiteral("6"), *a) || !send(crs(5 - missing))) {
            return false;
        }
    }
    // 7 and 8: activation "0" (on) and operation "1" (normal).
    for (const auto& [key, step, choice] : {std::tuple{"7", 21, "0"}, std::tuple{"8", 23, "1"}}) {
        for (int tries = 0;;) {
            const auto a = ask(step, QByteArray(key) + kCr);
            if (!a) {
                return false;
            }
            setStep(step + 1);
            if (between(*a, u'[', u']', 1)) {
                if (!send(QByteArray(choice))) {
                    return false;
                }
                break;
            }
            if (!itemLimit(&tries, QString::fromLatin1(key), *a) || !send(crs(2))) {
                return false;
            }
        }
    }
    // 9: the serial function on (which turns the IO function off).
    const auto a = ask(25, QByteArrayLiteral("9\r"));
    if (!a) {
        return false;
    }
    setStep(26);
    if (a->contains(QLatin1String("Comunicacao Serial Habilitada"))) {
        if (!send(crs(2))) {
            return false;
        }
        setStep(28);
    } else {
        if (!send(QByteArrayLiteral("1"))) {
            return false;
        }
        setStep(27);
    }
    return true;
}

void ModemDialogue::leave() {
    m_received.clear();
    write(QByteArrayLiteral("S"));
    waitUntil(
        [this] {
            pull();
            return m_received.size() >= 51;
        },
        m_timing.leaveWaitMs, &m_port);
    waitUntil([] { return false; }, m_timing.leaveWaitMs);
    write(QByteArrayLiteral("S"));
    waitUntil(
        [this] {
            pull();
            return !m_received.isEmpty();
        },
        m_timing.leaveWaitMs, &m_port);
    m_received.clear();
}

} // namespace qv::network
