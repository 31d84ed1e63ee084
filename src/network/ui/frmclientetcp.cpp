/*
 * Shows a read-only window with one checkbox per listener index, 0 to 19, in two groups of ten,
 * plus the allowed-address text and the collection countdown. The boxes follow `AcceptedCalls`: a
 * `changed` signal redraws one index, and a 10-second timer refreshes the calls and redraws all
 * twenty.
 */
#include "network/ui/frmclientetcp.h"

#include "network/AcceptedCalls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::network {

namespace {
constexpr int kRefreshMs = 10000;
}

frmclientetcp::frmclientetcp(AcceptedCalls& calls, const QString& allowedText, QWidget* parent)
    : QWidget(parent), m_calls(calls) {
    setObjectName(QStringLiteral("frmclientetcp"));
    setWindowTitle(QStringLiteral("Conexões TCP/IP Clientes Ativas"));
    auto* layout = new QVBoxLayout(this);
    const std::pair<const char*, int> frames[] = {{"Portas Ativas QV4500T(4000...)", 0},
                                                  {"Portas Ativas GPRS(3500...)", 10}};
    for (const auto& [title, first] : frames) {
        auto* frame = new QGroupBox(QString::fromUtf8(title), this);
        auto* grid = new QGridLayout(frame);
        for (int i = first; i < first + 10; ++i) {
            auto* box = new QCheckBox(QStringLiteral("0"), frame);
            box->setObjectName(QStringLiteral("chcliente_%1").arg(i));
            // The boxes show the listener's state; a click changes nothing.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            // Five rows by two columns: index 7 goes to row 2, column 1, and index 12 in the
            // second group goes to row 2, column 0.
            grid->addWidget(box, (i - first) % 5, (i - first) / 5);
            m_boxes.at(i) = box;
        }
        layout->addWidget(frame);
    }
    m_allowed = new QLabel(QStringLiteral("Aceita conexões de: ") + allowedText, this);
    m_allowed->setObjectName(QStringLiteral("lbPermitidos"));
    m_allowed->setWordWrap(true);
    layout->addWidget(m_allowed);
    auto* next = new QHBoxLayout;
    next->addWidget(new QLabel(QStringLiteral("Próxima Coleta(s):"), this));
    m_countdown = new QLabel(this);
    m_countdown->setObjectName(QStringLiteral("lbContador"));
    m_countdown->setVisible(false);
    next->addWidget(m_countdown);
    next->addStretch(1);
    layout->addLayout(next);

    connect(&m_calls, &AcceptedCalls::changed, this, &frmclientetcp::showIndex);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &frmclientetcp::refresh);
    m_timer->start();
    // Fills the boxes at once instead of waiting for the first timer tick.
    refresh();
}

void frmclientetcp::refresh() {
    m_calls.refresh();
    for (int i = 0; i < 20; ++i) {
        showIndex(i);
    }
}

void frmclientetcp::showIndex(int index) {
    // Indices outside 0-19 coming from the signal are ignored.
    if (index < 0 || index >= 20) {
        return;
    }
    m_boxes.at(index)->setChecked(m_calls.isConnected(index));
    m_boxes.at(index)->setText(m_calls.caption(index));
}

void frmclientetcp::showCountdown(int seconds) {
    // A negative count, as the listener sends outside interval mode, hides the number; the text
    // never shows below 0.
    m_countdown->setVisible(seconds >= 0);
    m_countdown->setText(QString::number(std::max(seconds, 0)));
}

} // namespace qv::network
