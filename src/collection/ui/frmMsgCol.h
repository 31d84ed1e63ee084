#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QTimer;

namespace qv::collection {

// "Mensagens durante Coleta Automática": the log of an automatic run, shown at
// its end. A run started by an incoming connection has nobody to press "O K",
// so the window then closes by itself at the first tick of its timer.
class frmMsgCol : public QDialog {
    Q_OBJECT

public:
    explicit frmMsgCol(const QStringList& lines, bool autoClose, QWidget* parent = nullptr,
                       int autoCloseMs = 2000);

    QListWidget* lsMsg() const { return m_list; }
    QPushButton* botOk() const { return m_ok; }

private:
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace qv::collection
