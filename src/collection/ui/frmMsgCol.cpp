/*
 * Builds the message window: the given lines in a list and an "O K" button that accepts; with
 * autoClose, a single-shot timer accepts after autoCloseMs, 2000 by default.
 */
#include "collection/ui/frmMsgCol.h"

#include "core/Texts.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::collection {

frmMsgCol::frmMsgCol(const QStringList& lines, bool autoClose, QWidget* parent, int autoCloseMs)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmMsgCol"));
    setWindowTitle(Texto(9855));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lsMsg"));
    m_list->addItems(lines);
    layout->addWidget(m_list);
    m_ok = new QPushButton(QStringLiteral("O K"), this);
    m_ok->setObjectName(QStringLiteral("botOk"));
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Whenever the window finishes, every override cursor still set is popped, so a wait cursor
    // left over from the run does not outlive it.
    connect(this, &QDialog::finished, this, [] {
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    });
    resize(560, 320);
    if (autoClose) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(autoCloseMs);
        connect(m_timer, &QTimer::timeout, this, &QDialog::accept);
        m_timer->start();
    }
}

} // namespace qv::collection
