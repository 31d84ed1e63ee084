/*
 * Runs the operator's dialogue with a GPRS modem's serial menu over a Channel. enterMenu sends
 * "@@@" until the menu appears; receive or transmit then walks the numbered items, and leave sends
 * "S" twice. Each item goes through valueItem or promptsItem, which call ask and send. Those write
 * bytes, refill m_received through pull, and wait until an answer has arrived and then stayed
 * quiet for settleMs. Every failure records its kind and text through fail and returns false, so
 * the && chains in receive and transmit stop at the first failing item. Passwords gathered in
 * m_secrets are masked in the log and in shown.
 */
#include "network/modem/ModemDialogue.h"

#include "comm/Channel.h"
#include "comm/CommLog.h"
#include "comm/CommWait.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace qv::network {

namespace {

constexpr char kCr = '\r';

// n carriage returns, the Enter presses the menu uses to keep a value or step out of prompts.
QByteArray crs(int n) {
    return QByteArray(n, kCr);
}

// A typed value followed by Enter. toLatin1 turns characters outside Latin-1 into '?'.
QByteArray line(const QString& value) {
    return value.toLatin1() + kCr;
}

// The modem shows its values padded at times ("3500 "); a value typed the same
// but for blanks is the same value.
bool same(const QString& shown, const QString& wanted) {
    return shown.trimmed() == wanted.trimmed();
}

// Divides a wait without reaching zero: 300 ms shrunk by 1000 stays 1 ms. Zero or negative values
// pass unchanged.
int shrink(int ms, int factor) {
    return ms <= 0 ? ms : std::max(1, ms / factor);
}

} // namespace

// A factor of 1 or less returns the timing unchanged. menuAttempts, menuChars and retries are
// counts and are never shrunk.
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

// Example: text "a[b]c" with from 1 finds '[' at 1 and ']' at 3 and returns "b". The close is
// searched only after the open, and a negative from counts as 0.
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

// Longer secrets are replaced first, so a secret that contains a shorter one is masked whole
// instead of leaving its remainder visible. Empty secrets are skipped.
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

// The log form of a text: masked, with line feeds dropped and carriage returns written as <CR>, so
// one exchange fits one log line.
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

// Always returns false, so callers can write return fail(...). A later failure overwrites the kind
// and text of an earlier one.
bool ModemDialogue::fail(Failure f, const QString& text) {
    m_failure = f;
    m_error = text;
    EscreveLog(QStringLiteral("GPRS: ") + text);
    return false;
}

bool ModemDialogue::cancelled() {
    // commCancelled is checked first. Because fail returns false, the negation records Cancelled
    // and still yields true.
    return commCancelled() && !fail(Failure::Cancelled, QStringLiteral("Operação cancelada."));
}

// Appends whatever the port holds and stamps the arrival time. waitAnswer and enterMenu measure
// quiet from that stamp.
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
    // Pending input is pulled and dropped before sending, so afterwards m_received holds only the
    // answer to these bytes.
    pull();
    m_received.clear();
    m_port.send(bytes, true);
    const QString text = QString::fromLatin1(bytes);
    EscreveLog(QStringLiteral("GPRS > ") + visible(text));
    emit shown(redact(text, m_secrets), true);
}

bool ModemDialogue::waitAnswer(int minChars, int timeoutMs, bool silenceIsError) {
    // The clock starts at the call. An answer must reach minChars and then stay quiet for
    // settleMs. With minChars 0 the wait ends after settleMs even if nothing came.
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
    // A timeout alone is no error: a partial or unsettled answer is still accepted. Only total
    // silence fails, and only when silenceIsError is set.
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
    // Set after write, so only this answer is scanned for the password. It is cleared right after,
    // so later answers are not scanned.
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
    // Allows settleMs plus the answer timeout and treats silence as success, since confirming
    // keystrokes may draw no reply.
    return waitAnswer(0, m_timing.settleMs + m_timing.answerTimeoutMs, false);
}

bool ModemDialogue::itemLimit(int* tries, const QString& item) {
    // With retries 3, tries 1 to 3 return true and the fourth fails, so an item is asked at most
    // four times.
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
    // Each attempt sends "@@@" again. Success needs more than menuChars characters followed by
    // settleMs of quiet, all within menuWaitMs.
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

bool ModemDialogue::valueItem(char key, int askStep, int valueStep, int minChars,
                              const Parse& parse, const Answer& answer, const QByteArray& back) {
    const QString item(QLatin1Char{key});
    for (int tries = 0;;) {
        // The key is sent with Enter. An answer without the value sends back to leave the item,
        // and the key is asked again until itemLimit gives up.
        const auto a = ask(askStep, QByteArray(1, key) + kCr, minChars);
        if (!a) {
            return false;
        }
        setStep(valueStep);
        // Once parse finds the value, the single answer closes the item, and its send result is
        // the item's result.
        if (const auto v = parse(*a)) {
            return send(answer(*v));
        }
        if (!itemLimit(&tries, item) || !send(back)) {
            return false;
        }
    }
}

bool ModemDialogue::promptsItem(char key, int step, int prompts, int passwordPrompt,
                                const PromptAnswer& answer, const Back& back) {
    const QString item(QLatin1Char{key});
    for (int tries = 0;;) {
        auto a = ask(step, QByteArray(1, key) + kCr);
        // a holds the latest answer. Every prompt's answer except the last is sent with ask, so
        // the next prompt's text arrives in a. missing stays -1 when every prompt showed its
        // value.
        int missing = -1;
        for (int i = 0; a && i < prompts; ++i) {
            setStep(step + 1 + i);
            const auto v = between(*a, u'[', u']', 1);
            if (!v) {
                missing = i;
                break;
            }
            if (i + 1 < prompts) {
                // The (i+1)-th prompt's text is scanned for the password when passwordPrompt
                // equals i+1. With 1, that is the answer that follows the first prompt.
                a = ask(step + 2 + i, answer(i, *v), 1, i + 1 == passwordPrompt);
            } else if (!send(answer(i, *v))) {
                return false;
            }
        }
        if (!a) {
            return false;
        }
        if (missing < 0) {
            return true;
        }
        // Enough Enters to leave the item from the prompt that failed.
        if (!itemLimit(&tries, item) || !send(back(missing))) {
            return false;
        }
    }
}

namespace {

std::optional<QString> ipValue(const QString& answer) {
    // The IP is the first parenthesised text after the "IP Primario" label. An answer without the
    // label yields no value and triggers a retry.
    const qsizetype at = answer.indexOf(QLatin1String("IP Primario"));
    return at >= 0 ? ModemDialogue::between(answer, u'(', u')', at) : std::nullopt;
}

std::optional<QString> bracketValue(const QString& answer) {
    return ModemDialogue::between(answer, u'[', u']', 1);
}

std::optional<QString> parenValue(const QString& answer) {
    return ModemDialogue::between(answer, u'(', u')');
}

// Reading the port and the repeat time takes what is there, even nothing.
std::optional<QString> parenValueOrEmpty(const QString& answer) {
    // value_or turns a missing value into an empty one, so these items never retry and their back
    // bytes are never sent.
    return parenValue(answer).value_or(QString());
}

} // namespace

bool ModemDialogue::receive(ModemConfig* out) {
    m_failure = Failure::None;
    m_error.clear();
    // Reads into a local copy, and *out is written only when every item succeeded, so a failed
    // read leaves *out untouched.
    ModemConfig c;
    // Builds an Answer that stores the parsed value and replies with Enters only, leaving the
    // modem's value as it was.
    const auto keep = [](QString* field, const QByteArray& enters) {
        return [field, enters](const QString& v) {
            *field = v;
            return enters;
        };
    };
    QString* access[] = {&c.user, &c.password, &c.address, &c.pin};
    QString* serial[] = {&c.baud, &c.parity, &c.stopBits, &c.serialPort};
    // Four Enters leave item 2 or 6 from whichever prompt lacked its value.
    const auto four = [](int) { return crs(4); };
    // Steps follow the items: item 1 asks at 2 and parses at 3, item 2 uses 4 to 8, item 3 uses 9
    // and 10, and so on, each reported through stepChanged.
    const bool ok = valueItem('1', 2, 3, 45, ipValue, keep(&c.ip, crs(2)), crs(1)) &&
                    promptsItem(
                        '2', 4, 4, 1,
                        [&](int i, const QString& v) {
                            *access[i] = v;
                            // Enter keeps each shown value. The fourth prompt gets a second Enter,
                            // which closes the item.
                            return crs(i < 3 ? 1 : 2);
                        },
                        four) &&
                    valueItem('3', 9, 10, 1, parenValueOrEmpty, keep(&c.port, crs(3)), {}) &&
                    valueItem('4', 11, 12, 1, parenValueOrEmpty, keep(&c.repeat, crs(3)), {}) &&
                    valueItem('5', 13, 15, 1, bracketValue, keep(&c.timeout, crs(2)), crs(2)) &&
                    promptsItem(
                        '6', 16, 4, -1,
                        [&](int i, const QString& v) {
                            *serial[i] = v;
                            return crs(i < 3 ? 1 : 2);
                        },
                        four);
    if (!ok) {
        return false;
    }
    // Step 21 marks a completed read.
    setStep(21);
    *out = c;
    return true;
}

bool ModemDialogue::transmit(const ModemConfig& w) {
    m_failure = Failure::None;
    m_error.clear();
    // The wanted password is masked from the start, since transmit types it. Secrets accumulate
    // across calls.
    m_secrets << w.password;
    // A value equal to the modem's is answered with Enter only.
    const auto type = [](const QString& wanted, const QByteArray& same_, const QByteArray& tail) {
        return [wanted, same_, tail](const QString& shown) {
            // Example: shown " 3500 " and wanted "3500" send same_, while wanted "3501" sends
            // "3501\r" followed by tail.
            return same(shown, wanted) ? same_ : line(wanted) + tail;
        };
    };
    const QString access[] = {w.user, w.password, w.address, w.pin};
    // The program's fixed serial choices: 9600 baud, no parity, one stop bit,
    // RS-485; the first three are single keys.
    const QByteArray serial[] = {"4", "0", "1", "1\r"};
    const auto fixed = [](const char* choice) {
        return [choice](const QString&) { return QByteArray(choice); };
    };
    // Items 3 and 4 use parenValue here, so an answer without parentheses is retried rather than
    // taken as empty. In item 6, back sends 5 - missing Enters, for example five when the first
    // prompt lacked its value.
    const bool ok = valueItem('1', 2, 3, 45, ipValue, type(w.ip, crs(1), {}), crs(1)) &&
                    promptsItem(
                        '2', 4, 4, 1,
                        [&](int i, const QString& v) {
                            // The PIN closes the item with a second Enter.
                            return type(access[i], crs(1), i < 3 ? QByteArray() : crs(1))(v);
                        },
                        [](int) { return crs(4); }) &&
                    valueItem('3', 9, 10, 1, parenValue, type(w.port, crs(3), crs(1)), crs(3)) &&
                    valueItem('4', 11, 12, 1, parenValue, type(w.repeat, crs(3), {}), crs(3)) &&
                    valueItem('5', 13, 15, 1, bracketValue, type(w.timeout, crs(1), {}), crs(1)) &&
                    promptsItem(
                        '6', 16, 4, -1, [&](int i, const QString&) { return serial[i]; },
                        [](int missing) { return crs(5 - missing); }) &&
                    // Activation "0" (on) and operation "1" (normal).
                    valueItem('7', 21, 22, 1, bracketValue, fixed("0"), crs(2)) &&
                    valueItem('8', 23, 24, 1, bracketValue, fixed("1"), crs(2));
    if (!ok) {
        return false;
    }
    // 9: the serial function on (which turns the IO function off).
    const auto a = ask(25, QByteArrayLiteral("9\r"));
    if (!a) {
        return false;
    }
    setStep(26);
    // If the modem already reports the serial function on, two Enters leave it as it is. Otherwise
    // "1" switches it, and the dialogue ends at step 27 instead of 28.
    const bool serialOn = a->contains(QLatin1String("Comunicacao Serial Habilitada"));
    if (!send(serialOn ? crs(2) : QByteArrayLiteral("1"))) {
        return false;
    }
    setStep(serialOn ? 28 : 27);
    return true;
}

// Each wait is bounded by leaveWaitMs, and every result is ignored: up to 51 characters after the
// first "S", a plain pause, then any reply to the second "S".
void ModemDialogue::leave() {
    m_received.clear();
    write(QByteArrayLiteral("S"));
    waitUntil(
        [this] {
            pull();
            return m_received.size() >= 51;
        },
        m_timing.leaveWaitMs, &m_port);
    // A predicate that is never true makes this a fixed pause of leaveWaitMs with no port watched.
    waitUntil([] { return false; }, m_timing.leaveWaitMs);
    write(QByteArrayLiteral("S"));
    waitUntil(
        [this] {
            pull();
            return !m_received.isEmpty();
        },
        m_timing.leaveWaitMs, &m_port);
    // Cleared so receivedLength reads 0 once the menu is left.
    m_received.clear();
}

} // namespace qv::network
