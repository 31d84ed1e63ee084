/*
 * Implements the access password dialog. The constructor takes the program's stored password from
 * state and builds a label, a masked input, OK and Cancel buttons and a 600 ms timer. showEvent
 * starts the timer only in timed mode, and tick cancels once the time limit has passed. confirm
 * checks the entry according to the mode, refuse counts failed attempts, and finish stops the
 * timer, records Ok and closes the dialog, so exec can return Ok after its modal loop. Callers set
 * pAlterar, pQualquer and bTempo before exec, because showEvent and confirm read them.
 */
#include "shell/ui/frmLogin.h"

#include "core/AccessPassword.h"
#include "core/Messages.h"
#include "core/ProgramInfo.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(Texto(4030));
    // Copied once here; setStoredPassword replaces it before exec.
    m_stored = state().PSW;

    m_label = new QLabel(Texto(4040), this);
    m_label->setObjectName(QStringLiteral("lbSenha"));
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("txtPassword"));
    m_input->setMaxLength(kAccessPasswordLength);
    m_input->setEchoMode(QLineEdit::Password);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Texto(100), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_ok, &QPushButton::clicked, this, &frmLogin::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &frmLogin::cancel);
    // textEdited fires only for typing, not for the clear() in confirm, so any-password mode
    // presses OK by itself exactly when the user types the fourth character.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (pQualquer && text.size() == 4) {
            confirm();
        }
    });

    m_relogio = new QTimer(this);
    m_relogio->setObjectName(QStringLiteral("Relogio"));
    // Polling every 600 ms means timed mode cancels up to 600 ms after the limit: with 30000 ms it
    // closes between 30000 and about 30600 ms.
    m_relogio->setInterval(600);
    connect(m_relogio, &QTimer::timeout, this, &frmLogin::tick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_input);
    layout->addLayout(buttons);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        // Puts the top-left corner at mid-width and two thirds down: on a 1920x1080 area at the
        // origin it lands at (960, 720).
        move(r.left() + r.width() / 2, r.top() + static_cast<int>(r.height() / 1.5));
    }
}

bool frmLogin::exec(const QString& caption) {
    if (!caption.isEmpty()) {
        setWindowTitle(caption);
    }
    // The QDialog result is ignored; Ok is whatever finish last set, and it stays false when the
    // dialog is closed without passing through finish.
    QDialog::exec();
    return Ok;
}

bool frmLogin::askAccess(QWidget* parent) {
    // With no password set, access is granted without showing anything.
    if (!accessPasswordSet(state().PSW)) {
        return true;
    }
    frmLogin login(parent);
    return login.exec(productName() + QChar(0x00A0) + Texto(2645));
}

void frmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Label and start time are reset on each show, so the time limit counts from showing rather
    // than from construction.
    m_label->setText(Texto(pAlterar ? 4045 : 4040));
    m_activated.start();
    if (bTempo) {
        m_relogio->start();
    } else {
        m_relogio->stop();
    }
    m_input->setFocus();
}

void frmLogin::tick() {
    // The validity test covers ticks that arrive before the first showEvent.
    if (m_activated.isValid() && m_activated.elapsed() >= m_timeLimitMs) {
        cancel();
    }
}

void frmLogin::confirm() {
    // The entry is upper-cased before every comparison and before it becomes pSenha.
    const QString text = m_input->text().toUpper();
    bool accepted = false;
    if (pAlterar) {
        // In change mode the first entry is always accepted; the second must equal it.
        accepted = m_step == 1 || text == m_firstEntry;
    } else {
        accepted = pQualquer || checkAccessPassword(m_stored, text);
    }
    if (!accepted) {
        refuse();
        return;
    }
    if (pAlterar && m_step == 1) {
        m_firstEntry = text;
        m_input->clear();
        m_label->setText(Texto(4050));
        m_step = 2;
        return;
    }
    // Only pSenha receives the entry; the stored password is left untouched.
    pSenha = text;
    finish(true);
}

void frmLogin::refuse() {
    // m_attempt starts at 1, so in normal mode the first two wrong entries warn and let the user
    // retry, and the third closes with Ok false. Change mode always warns, and it closes only when
    // the confirmation fails.
    if (pAlterar || m_attempt < 3) {
        // Timed mode reports the refusal in the label with a beep instead of a modal message.
        if (bTempo) {
            m_label->setText(Texto(4055));
            QApplication::beep();
        } else {
            messages().show(Texto(4060), MsgButtons::Ok, MsgIcon::Warning, Texto(4030));
        }
        m_input->selectAll();
        m_input->setFocus();
        ++m_attempt;
        if (pAlterar && m_step == 2) {
            finish(false);
        }
        return;
    }
    if (!bTempo) {
        messages().show(Texto(4065), MsgButtons::Ok, MsgIcon::Critical, Texto(4030));
    }
    finish(false);
}

void frmLogin::cancel() {
    m_relogio->stop();
    QApplication::processEvents();
    finish(false);
}

void frmLogin::finish(bool ok) {
    m_relogio->stop();
    // Ok is set before accept or reject, so exec reads the final value once the loop returns.
    Ok = ok;
    if (ok) {
        accept();
    } else {
        reject();
    }
}

} // namespace qv
