#pragma once

#include "sim/LinePacer.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace qvsim {

class ByteEndpoint;

// What the modem keeps, as its menu shows it.
struct ModemSettings {
    QString ip = QStringLiteral("000.000.000.000");
    QString user;
    QString password;
    QString apn;
    QString pin;
    QString callPort = QStringLiteral("3500");
    QString repeat = QStringLiteral("3600");
    QString timeout = QStringLiteral("100");
    QString baud = QStringLiteral("9600");
    QString parity = QStringLiteral("0");
    QString stopBits = QStringLiteral("1");
    QString serialPort = QStringLiteral("RS485");
    QString activation = QStringLiteral("Ligado");
    QString operation = QStringLiteral("Normal");
    // Item 9: the serial function and the IO function (factory: IO).
    bool serialFunction = false;
    bool ioFunction = true;
};

// A GPRS modem's configuration menu on its serial line, as an operator at a
// terminal meets it: "@@@" opens the menu; a line with an item's key opens the
// item; "S" leaves. Items ask for lines (a value and Enter; Enter alone keeps
// the value shown in "( )" or "[ ]") or for single keys (a choice digit; Enter
// keeps). Every character typed is echoed. Answers leave at the line's rate.
class ModemMenu : public QObject {
    Q_OBJECT
public:
    ModemMenu(ByteEndpoint* endpoint, int baud, ModemSettings settings, QObject* parent = nullptr);

    // Reads the modem keys of a link section (ip, user, password, apn, pin,
    // callport, repeat, timeout, baud, parity, stopbits, serialport,
    // activation, operation, serialfunction, iofunction); false with a reason.
    static bool settingsFrom(const QMap<QString, QString>& keys, ModemSettings* out,
                             QString* error);

    const ModemSettings& settings() const { return m_settings; }
    bool inMenu() const { return m_mode != Mode::Outside; }
    // "silence" (never answers) and "cut:N" (answers N more inputs, then
    // nothing, echo included); empty clears. False for anything else.
    bool setFaults(const QString& spec, QString* error);
    QString faults() const { return m_faultText; }
    // One status line: every value, quoted, and the faults.
    QString describe() const;

    std::function<void(const QString& direction, const QByteArray& bytes)> trace;

private:
    enum class Mode { Outside, Menu, Line, Key };

    void receive(const QByteArray& bytes);
    void typed(char c);
    void menuLine(const QByteArray& text);
    void openItem(char key);
    void lineEntered(const QByteArray& text);
    void keyPressed(char c);
    void nextPrompt();
    void prompt();
    void showMenu();
    void backToMenu();
    void out(const QByteArray& bytes);
    // One input answered: counts down a cut.
    void answered();
    bool muted() const { return m_silent || m_answersLeft == 0; }

    ModemSettings m_settings;
    ByteEndpoint* m_endpoint;
    LinePacer m_pacer;
    Mode m_mode = Mode::Outside;
    char m_item = 0;
    int m_prompt = 0;
    QByteArray m_line;
    QByteArray m_lastThree;
    bool m_silent = false;
    int m_answersLeft = -1;
    QString m_faultText;
};

} // namespace qvsim
