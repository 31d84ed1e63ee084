/*
 * A non-modal progress dialog holding a progress bar and a cancel button. The button only raises a
 * flag, which the caller polls through vgQuerCancelar. start resets the flag and the bar before
 * showing the dialog, and setPercent moves the bar or switches it to a busy display.
 */
#include "consultation/ui/frmGauge.h"

#include "core/Texts.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace qv::consultation {

namespace {
constexpr int kTwipsPerPixel = 15;
} // namespace

frmGauge::frmGauge(QWidget* vgFrmOrigem, const QString& titulo, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_origem(vgFrmOrigem), m_titulo(titulo) {
    setObjectName(QStringLiteral("frmGauge"));
    setWindowTitle(titulo);
    setModal(false);
    // The fixed size is 4395/15 = 293 by 735/15 = 49 pixels.
    setFixedSize(4395 / kTwipsPerPixel, 735 / kTwipsPerPixel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("panGauge"));
    m_gauge->setRange(0, 100);
    m_cancel = new QPushButton(Texto(100), this);
    m_cancel->setObjectName(QStringLiteral("BotCancela"));
    row->addWidget(m_gauge, 1);
    row->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_querCancelar = true; });
}

void frmGauge::start() {
    // Resetting the flag here means a cancel from an earlier run does not stop the next one.
    setWindowTitle(Texto(9637) + QStringLiteral(" ") + m_titulo);
    m_querCancelar = false;
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setVisible(true);
    m_cancel->setVisible(true);
    show();
}

void frmGauge::setPercent(int percent) {
    // A range of 0..0 makes QProgressBar show a busy indicator. Any later non-negative value
    // restores 0..100, and values above 100 are clamped to 100.
    if (percent < 0) {
        m_gauge->setRange(0, 0);
        return;
    }
    m_gauge->setRange(0, 100);
    m_gauge->setValue(std::min(100, percent));
}

} // namespace qv::consultation
