/*
 * A dialog that lists candidate serial devices, probes each in turn and lets the user pick one,
 * returning the choice in dPorta and dDevice. fill() builds the list, storing each device path and
 * its mapped port number in the item data. The first showEvent queues scan(), which probes the
 * rows in order, marks each row with the outcome and chooses the first device that answers.
 * Procurar stores the typed extra device names and repeats fill and scan. Cancelar only sets a
 * flag, which scan checks between rows; a cancelled scan accepts the dialog.
 */
#include "comm/ui/frmDetecta.h"

#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/SerialProbe.h"
#include "comm/modComm.h"
#include "core/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr int kPorts = 9;
constexpr int kDeviceRole = Qt::UserRole;
// Port number 0 marks a device that is not the path of any of ports 1 to kPorts.
constexpr int kPortRole = Qt::UserRole + 1;

QString label(const QListWidgetItem* item) {
    const QString device = item->data(kDeviceRole).toString();
    const int port = item->data(kPortRole).toInt();
    // A mapped device reads like "COM 2 (/dev/ttyS1)" with the default paths; an unmapped device
    // shows its bare path.
    return port > 0 ? QStringLiteral("COM %1 (%2)").arg(port).arg(device) : device;
}

QString identityText(const DeviceProbe& probe) {
    const QString protocol = probe.outcome == DeviceProbe::Outcome::Modbus
                                 ? QStringLiteral("ModBus")
                                 : QStringLiteral("nativo");
    return QStringLiteral(" VÁLIDA! Responde: %1 %2 (%3)")
        .arg(probe.identity.ref.trimmed(), probe.identity.serie.trimmed(), protocol);
}
} // namespace

frmDetecta::frmDetecta(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDetecta"));
    setWindowTitle(Texto(3040));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lsPort"));
    m_status = new QLabel(Texto(3055), this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    // Extras stored earlier are shown joined by ';', the separator that rescan splits on.
    m_extras = new QLineEdit(detectionExtras().join(u';'), this);
    m_extras->setObjectName(QStringLiteral("txtExtras"));
    m_extras->setPlaceholderText(QStringLiteral("/dev/pts/3;/home/usuario/ttyQV"));
    m_search = new QPushButton(QStringLiteral("&Procurar"), this);
    m_search->setObjectName(QStringLiteral("botProcurar"));
    m_cancel = new QPushButton(Texto(3050), this);
    m_cancel->setObjectName(QStringLiteral("botCancelar"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("botOK"));
    m_ok->setVisible(false);
    // Cancelar only raises a flag, which the scan loop sees when it processes events between
    // devices.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_search, &QPushButton::clicked, this, &frmDetecta::rescan);
    connect(m_list, &QListWidget::itemClicked, this, &frmDetecta::choose);

    auto* extras = new QHBoxLayout;
    extras->addWidget(new QLabel(QStringLiteral("Outros dispositivos:"), this));
    extras->addWidget(m_extras, 1);
    extras->addWidget(m_search);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_list);
    layout->addLayout(extras);
    layout->addLayout(buttons);
    fill();
}

void frmDetecta::fill() {
    m_list->clear();
    QHash<QString, int> ports;
    // Counting down means that when two port numbers map to the same path, the later insert of the
    // lower number replaces the higher one, so the lowest number wins.
    for (int port = kPorts; port >= 1; --port) {
        ports.insert(serialDevicePath(port), port);
    }
    for (const QString& device : detectionCandidates()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(kDeviceRole, device);
        item->setData(kPortRole, ports.value(device, 0));
        item->setText(label(item) + QStringLiteral(" ?"));
    }
}

void frmDetecta::choose(QListWidgetItem* item) {
    dDevice = item->data(kDeviceRole).toString();
    const int port = item->data(kPortRole).toInt();
    // A click on an unmapped device keeps the port the caller proposed, which m_callerPort holds
    // from the first scan on.
    dPorta = port > 0 ? port : m_callerPort;
}

void frmDetecta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_scanned) {
        m_scanned = true;
        // Deferred with a zero-time timer so the dialog is shown before the blocking scan starts;
        // m_scanned keeps later shows from starting another scan.
        QTimer::singleShot(0, this, &frmDetecta::scan);
    }
}

void frmDetecta::rescan() {
    // Prevents a second scan from being started by the event processing that a running scan
    // performs.
    if (m_scanning) {
        return;
    }
    // The typed names are stored first and the box is refilled from what was stored, so the box
    // shows the extras as they were kept.
    setDetectionExtras(m_extras->text().split(u';', Qt::SkipEmptyParts));
    m_extras->setText(detectionExtras().join(u';'));
    m_cancelled = false;
    fill();
    scan();
}

void frmDetecta::scan() {
    if (m_callerPort == 0) {
        // Captures the dPorta the caller set before any choose() in this dialog overwrites it.
        m_callerPort = dPorta;
    }
    m_scanning = true;
    m_search->setEnabled(false);
    m_cancel->setVisible(true);
    m_ok->setVisible(false);
    clearCancelComm();
    bool proposed = false;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        item->setText(label(item) + Texto(3065));
        m_list->setCurrentItem(item);
        // Processing events here repaints the row and lets a Cancelar click set m_cancelled before
        // this device is probed.
        processMessages();
        if (m_cancelled) {
            break;
        }
        const DeviceProbe probe = probeSerialDevice(item->data(kDeviceRole).toString());
        switch (probe.outcome) {
        case DeviceProbe::Outcome::NotOpened:
            item->setText(label(item) + Texto(3070));
            Espera(commTiming().detectInvalidPauseMs);
            break;
        case DeviceProbe::Outcome::Silent:
            item->setText(label(item) + QStringLiteral(" VÁLIDA! Sem resposta."));
            Espera(commTiming().detectValidPauseMs);
            break;
        case DeviceProbe::Outcome::Native:
        case DeviceProbe::Outcome::Modbus:
            item->setText(label(item) + identityText(probe));
            // The first device with an instrument is the one proposed.
            if (!proposed) {
                proposed = true;
                choose(item);
            }
            Espera(commTiming().detectValidPauseMs);
            break;
        }
        // Checked again so that a cancel raised while this device was handled stops the scan
        // before the next device.
        if (m_cancelled) {
            break;
        }
    }
    m_scanning = false;
    m_search->setEnabled(true);
    m_cancel->setVisible(false);
    m_ok->setVisible(true);
    // A cancelled scan closes the dialog as accepted and keeps whatever choice was already made;
    // otherwise OK appears so the user can confirm.
    if (m_cancelled) {
        accept();
    }
}

} // namespace qv
