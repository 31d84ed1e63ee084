#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qv {

// The access password window ("Acesso"). Normal mode accepts the password of
// the stored form it was given (the program's, unless set otherwise); change
// mode asks for a new password and its confirmation; `pQualquer` accepts any
// password and presses OK by itself at the fourth character; timed mode
// (`bTempo`) cancels itself after 30 seconds and shows a refusal in its label.
// Confirming never writes the stored password: callers decide what to keep.
class frmLogin : public QDialog {
    Q_OBJECT

public:
    explicit frmLogin(QWidget* parent = nullptr);

    bool pAlterar = false;
    bool pQualquer = false;
    bool bTempo = false;
    // Results, readable after the window hid itself.
    bool Ok = false;
    QString pSenha;

    // The stored form checked in normal mode (defaults to the program's).
    void setStoredPassword(const QString& stored) { m_stored = stored; }
    // How long timed mode waits before it cancels (30 s; tests shorten it).
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    // Loads, shows modally and returns `Ok`. `caption` replaces "Acesso" when
    // not empty.
    bool exec(const QString& caption);
    using QDialog::exec;

    // When a password is set, asks for it with the caption the consultation
    // windows use; true when no password is set or it was given.
    static bool askAccess(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm();
    void cancel();
    void refuse();
    void finish(bool ok);
    void tick();

    QLabel* m_label = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_relogio = nullptr;
    QElapsedTimer m_activated;
    QString m_stored;
    QString m_firstEntry;
    int m_attempt = 1;
    int m_step = 1;
    int m_timeLimitMs = 30000;
};

} // namespace qv
