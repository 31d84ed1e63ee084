#pragma once

#include "network/modem/ModemConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {
class Channel;
}

namespace qv::network {

// Time limits of the modem's menu dialogue, so tests can shrink them. Every
// wait has one: a modem that stops answering ends the dialogue with an error,
// never a wait for ever.
struct ModemTiming {
    // Entering the menu: "@@@" up to `menuAttempts` times, each waiting this
    // long for more than `menuChars` characters.
    int menuWaitMs = 15000;
    int menuAttempts = 5;
    int menuChars = 500;
    // A menu item must start answering within this time...
    int answerTimeoutMs = 5000;
    // ...and its answer is complete once the line stayed quiet this long.
    int settleMs = 300;
    // Answers that lack their markers send the item back to its key this
    // many times before the dialogue gives up.
    int retries = 3;
    // Leaving the menu ("S"): each wait for the modem's goodbye.
    int leaveWaitMs = 2000;

    ModemTiming shrunk(int factor) const;
};

// The operator's dialogue with the GPRS modem's serial menu: it enters the
// menu, selects items by their keys, reads the values the modem shows between
// "(" ")" or "[" "]" and types new ones. Everything it sends and receives goes
// to the communication log and to `shown`, with the access password (the one
// typed and the one the modem showed) replaced by asterisks.
class ModemDialogue : public QObject {
    Q_OBJECT
public:
    enum class Failure { None, NoMenu, Silent, BadAnswer, Cancelled };

    explicit ModemDialogue(Channel& port, ModemTiming timing = {}, QObject* parent = nullptr);

    // "@@@" until the modem shows its menu.
    bool enterMenu();
    // Reads items 1 to 6 into *out (the port label, baud, parity and stop bits
    // included).
    bool receive(ModemConfig* out);
    // Writes what differs from `wanted` for items 1 to 5, the fixed serial
    // choices of item 6, activation and operation modes and the serial
    // function; values equal to the modem's are answered with Enter only.
    bool transmit(const ModemConfig& wanted);
    // "S" twice, as the menu wants to be left. Never fails.
    void leave();

    Failure failure() const { return m_failure; }
    QString errorText() const { return m_error; }
    int step() const { return m_step; }
    // The text received since the last clear, as the terminal caption counts it.
    int receivedLength() const { return static_cast<int>(m_received.size()); }

    // The text between the first `open` at or after `from` and the next
    // `close`; nullopt when either is missing.
    static std::optional<QString> between(const QString& text, QChar open, QChar close,
                                          qsizetype from = 0);
    // `text` with every secret replaced by asterisks.
    static QString redact(QString text, const QStringList& secrets);

signals:
    // Redacted text sent (`outgoing`) or received, for the terminal.
    void shown(const QString& text, bool outgoing);
    void stepChanged(int step);

private:
    // Sends, then waits for an answer of at least minChars that then stays
    // quiet; nullopt (with the failure set) when nothing came.
    // showsPassword: the answer's bracketed value is the password, masked
    // before the answer is shown.
    std::optional<QString> ask(int step, const QByteArray& bytes, int minChars = 1,
                               bool showsPassword = false);
    // Sends and lets whatever answer comes settle; silence is no error here.
    bool send(const QByteArray& bytes);
    bool waitAnswer(int minChars, int timeoutMs, bool silenceIsError);
    void pull();
    void write(const QByteArray& bytes);
    bool fail(Failure f, const QString& text);
    bool cancelled();
    void setStep(int step);
    QString visible(const QString& text) const;
    // Counts one more try of an item; false (with the failure set) past the
    // retries.
    bool itemLimit(int* tries, const QString& item);

    using Parse = std::function<std::optional<QString>(const QString&)>;
    using Answer = std::function<QByteArray(const QString&)>;
    using PromptAnswer = std::function<QByteArray(int prompt, const QString& value)>;
    using Back = std::function<QByteArray(int prompt)>;
    // An item with one value: the key at askStep, the value parsed from its
    // answer (valueStep) and answered with answer(value). An answer without
    // the value sends `back` and the key again.
    bool valueItem(char key, int askStep, int valueStep, int minChars, const Parse& parse,
                   const Answer& answer, const QByteArray& back);
    // An item of successive prompts, each showing its value in brackets:
    // prompt i is answered with answer(i, value), the last answer closing the
    // item. A prompt without its value sends back(i) and the key again.
    // passwordPrompt: the prompt that shows the password (-1: none).
    bool promptsItem(char key, int step, int prompts, int passwordPrompt,
                     const PromptAnswer& answer, const Back& back);

    Channel& m_port;
    ModemTiming m_timing;
    QString m_received;
    qint64 m_lastArrivalMs = 0;
    int m_step = 0;
    Failure m_failure = Failure::None;
    QString m_error;
    QStringList m_secrets;
    bool m_answerShowsPassword = false;
};

} // namespace qv::network
