#pragma once

#include "comm/StatusPanels.h"
#include "programming/ProgrammingSession.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qv {
class StatusBarPanels;
}

namespace qv::db {
class Database;
}

namespace qv::programming {

// "Programação": reads the installation parameters of one registered
// instrument, lets them be edited within the model's ranges, writes back only
// the changed ones and keeps what the instrument acknowledged in
// `Equip.Programa`. Buttons only set requests; the timer tick serves them over
// a ProgrammingSession.
class frmProg : public QDialog, public StatusPanels {
    Q_OBJECT
public:
    explicit frmProg(db::Database& mainDb, QWidget* parent = nullptr, int tickMs = 1000);
    ~frmProg() override;

    // One timer tick, now (tests drive the window with it).
    void tick();
    void requestReceive() { m_receive = true; }
    void requestSend() { m_send = true; }
    void requestClock() { m_clock = true; }
    // Chooses the instrument of the list entry "SERIE - REF"; -1 when absent.
    int selectInstrument(const QString& ref, const QString& serie);

    // The values shown, and setting one as the user would.
    ParameterSet shownSet() const;
    void setShown(int id, int value);
    bool isShown(int id) const;

    // ".PRS" files; false with the message shown.
    bool saveFile(const QString& path);
    bool loadFile(const QString& path);

    QString sourceText() const;
    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override;

private:
    void buildControls();
    void connectEditingRules();
    void forceModeCompanions();
    // "hh:mm" of a time box, and the end time kept after the start time.
    void settleTime(int id);
    void keepBankOrder(int bank);
    void changeInstrument();
    void showSet(const ParameterSet& s);
    ParameterSet edits() const;
    void applyAvailability();
    void serveRequests();
    // Shows the instrument's clock in lbClock(0) when the model has one.
    void readInstrumentClock();
    void onSave();
    void onLoad();
    void setSource(int textId);

    db::Database& m_mainDb;
    QTimer m_timer;
    std::unique_ptr<ProgrammingSession> m_session;
    // The values as last received or loaded from the registry: only what
    // differs from them was edited and is sent.
    ParameterSet m_baseline;
    // Sent with the next edits even when unchanged (a new operating mode).
    QSet<int> m_forced;
    QHash<int, QWidget*> m_editors;
    QHash<int, QWidget*> m_rows;
    StatusBarPanels* m_bar = nullptr;
    QComboBox* m_equip = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_instrumentClock = nullptr;
    QLabel* m_computerClock = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_source = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    int m_counter = 0;
    bool m_changed = true;
    bool m_identified = false;
    bool m_receive = false;
    bool m_send = false;
    bool m_clock = false;
    bool m_loading = false;
};

} // namespace qv::programming
