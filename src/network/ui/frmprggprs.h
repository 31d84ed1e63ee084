#pragma once

#include "network/modem/ModemConfig.h"
#include "network/modem/ModemDialogue.h"

#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace qv {
class Channel;
}

namespace qv::network {

// "Programação Modem GPRS": reads and programs a GPRS modem on a serial port
// of its own through the modem's menu (ModemDialogue), with a terminal that
// shows the dialogue and sends what the user types. The access-server values
// start from the settings and are saved when a programming succeeded.
class frmprggprs : public QWidget {
    Q_OBJECT
public:
    // Opens `device` at 9600 baud; a port that cannot be opened is left
    // closed (the terminal says so).
    explicit frmprggprs(const QString& device, ModemTiming timing = {}, QWidget* parent = nullptr);
    ~frmprggprs() override;

    // "Recebe", "Transmite" and "Encerrar".
    void Recebe();
    void Transmite();
    void Encerrar();

    bool portOpen() const;
    bool busy() const { return m_busy; }

    QLineEdit* input(const char* name) const;
    QLabel* label(const char* name) const;
    QPlainTextEdit* terminal() const { return m_terminal; }
    QPushButton* botRecebe() const { return m_recebe; }
    QPushButton* botTransmite() const { return m_transmite; }
    QGroupBox* terminalFrame() const { return m_terminalFrame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void show(const ModemConfig& c);
    ModemConfig typed() const;
    void showReceived(const QString& text);
    void appendTerminal(const QString& text);
    void flushOutput();
    void readIdle();
    void updateCaption();
    // Runs one dialogue operation with the buttons off; closes the window
    // afterwards when that was asked meanwhile.
    template <typename F> bool run(F&& work);

    std::unique_ptr<Channel> m_port;
    std::unique_ptr<ModemDialogue> m_dialogue;
    ModemTiming m_timing;
    QByteArray m_output;
    QString m_received;
    bool m_busy = false;
    bool m_closeAsked = false;

    QGroupBox* m_terminalFrame = nullptr;
    QPlainTextEdit* m_terminal = nullptr;
    QPushButton* m_recebe = nullptr;
    QPushButton* m_transmite = nullptr;
    QPushButton* m_encerrar = nullptr;
    QTimer* m_timer1 = nullptr;
};

} // namespace qv::network
