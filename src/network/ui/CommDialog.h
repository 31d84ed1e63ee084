#pragma once

#include "database/records/clsMascara.h"

#include <QDialog>
#include <QHash>
#include <QTimer>

class QLineEdit;

namespace qv::records {
class MascaraFiltro;
}

namespace qv::network {

// A communication window driven by its timer `tmComm`: each tick stops the
// timer, does the window's work unless a close was requested, and starts it
// again. "&Fechar", Escape and the control box only request the close (and
// cut the running exchange short with CancelaComm); the next tick, or the
// running one when it returns, closes the window.
class CommDialog : public QDialog {
    Q_OBJECT
public:
    // tickMs 0 leaves the timer off: tests call tick() themselves.
    explicit CommDialog(QWidget* parent, int tickMs);
    ~CommDialog() override;

    void tick();
    bool closeRequested() const { return m_closeRequest; }
    void requestClose();
    // Input `index` of the window's `EdBox` array.
    QLineEdit* input(int index) const { return m_edBox.value(index); }

protected:
    // One tick's work; it returns early when closeRequested() turns true.
    virtual void work() = 0;
    // Runs once when the window closes itself.
    virtual void unload() {}
    // Starts the timer after the first activation.
    void startTicking();
    // Adds input `index` of `EdBox`: `digits` digits under the mask.
    QLineEdit* addInput(int index, int digits);
    // The integer part of an input's text, 0 when it is no number.
    int inputValue(int index) const;
    const QHash<int, QLineEdit*>& inputs() const { return m_edBox; }

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool finishIfRequested();

    QTimer m_timer;
    int m_tickMs;
    records::clsMascara m_mascara;
    records::MascaraFiltro* m_filtro = nullptr;
    QHash<int, QLineEdit*> m_edBox;
    bool m_closeRequest = false;
    bool m_closing = false;
    bool m_inTick = false;
};

} // namespace qv::network
