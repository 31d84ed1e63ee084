#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qv {

// "Detectar Serial": when shown, tries each serial device this computer has
// (the devices of ports 1 to 9, the ports the system lists and the names the
// user adds, pseudo-terminals and links included), says whether it opens and
// whether an instrument answers there, and proposes the first that answers.
// A click on an entry chooses that device instead.
class frmDetecta : public QDialog {
    Q_OBJECT

public:
    explicit frmDetecta(QWidget* parent = nullptr);

    // In: the port the caller proposes. Out: the port chosen (1 to 9): the
    // port the chosen device is mapped to, else the caller's port.
    int dPorta = 1;
    // Out: the device chosen; empty when none was.
    QString dDevice;

    QListWidget* list() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void scan();
    void rescan();
    void choose(QListWidgetItem* item);

    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_extras = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_cancelled = false;
    bool m_scanned = false;
    bool m_scanning = false;
    int m_callerPort = 0;
};

} // namespace qv
