#include "comm/ui/frmDetecta.h"

#include "comm/CommWait.h"
#include "comm/SerialProbe.h"
#include "core/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr int kPorts = 9;

QString entry(int port, const QString& tail) {
    return QStringLiteral("COM %1").arg(port) + tail;
}
} // namespace

frmDetecta::frmDetecta(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDetecta"));
    setWindowTitle(Texto(3040));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lsPort"));
    for (int i = 1; i <= kPorts; ++i) {
        m_list->addItem(entry(i, QStringLiteral(" ?")));
    }
    m_status = new QLabel(Texto(3055), this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_cancel = new QPushButton(Texto(3050), this);
    m_cancel->setObjectName(QStringLiteral("botCancelar"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("botOK"));
    m_ok->setVisible(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { dPorta = m_list->row(item) + 1; });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
}

void frmDetecta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_scanned) {
        m_scanned = true;
        QTimer::singleShot(0, this, &frmDetecta::scan);
    }
}

void frmDetecta::scan() {
    for (int i = 1; i <= kPorts; ++i) {
        QListWidgetItem* item = m_list->item(i - 1);
        item->setText(entry(i, Texto(3065)));
        m_list->setCurrentItem(item);
        processMessages();
        if (m_cancelled) {
            break;
        }
        if (!probeSerialPort(i)) {
            item->setText(entry(i, Texto(3070)));
            Espera(m_invalidPauseMs);
        } else {
            item->setText(entry(i, QStringLiteral(" VÁLIDA!")));
            Espera(m_validPauseMs);
            dPorta = i;
        }
        if (m_cancelled) {
            break;
        }
    }
    m_cancel->setVisible(false);
    m_ok->setVisible(true);
    if (m_cancelled) {
        accept();
    }
}

} // namespace qv
