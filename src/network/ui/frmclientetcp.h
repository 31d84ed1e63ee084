#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QTimer;

namespace qv::network {

class AcceptedCalls;

// "Conexões TCP/IP Clientes Ativas": one box per listening socket, ticked
// while a caller is connected and captioned with its port and address, the
// addresses calls are accepted from, and the countdown of the periodic
// collection. It only shows what `calls` holds and refreshes it every 10 s.
class frmclientetcp : public QWidget {
    Q_OBJECT
public:
    frmclientetcp(AcceptedCalls& calls, const QString& allowedText, QWidget* parent = nullptr);

    // The 10-second refresh.
    void refresh();
    // Shows the countdown (seconds) of the periodic collection; hidden while < 0.
    void showCountdown(int seconds);

    QCheckBox* chcliente(int index) const { return m_boxes.at(index); }
    QLabel* countdownLabel() const { return m_countdown; }
    QLabel* allowedLabel() const { return m_allowed; }
    QTimer* refreshTimer() const { return m_timer; }

private:
    void showIndex(int index);

    AcceptedCalls& m_calls;
    std::array<QCheckBox*, 20> m_boxes{};
    QLabel* m_countdown = nullptr;
    QLabel* m_allowed = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace qv::network
