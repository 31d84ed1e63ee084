#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace qv {

// "Detectar Serial": tries to open the serial ports 1 to 9 in turn when it
// is shown and proposes the highest one that opened; a click on an entry
// chooses that port instead.
class frmDetecta : public QDialog {
    Q_OBJECT

public:
    explicit frmDetecta(QWidget* parent = nullptr);

    // In: the port the caller proposes. Out: the port chosen (1 to 9).
    int dPorta = 1;

    // Pauses after a port that failed and one that opened (tests shorten them).
    void setPauses(int invalidMs, int validMs) {
        m_invalidPauseMs = invalidMs;
        m_validPauseMs = validMs;
    }

    QListWidget* list() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scan();

    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_cancelled = false;
    bool m_scanned = false;
    int m_invalidPauseMs = 800;
    int m_validPauseMs = 2100;
};

} // namespace qv
