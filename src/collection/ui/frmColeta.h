#pragma once

#include "collection/CollectionSession.h"
#include "collection/ui/CollectionWindowRules.h"
#include "comm/ListenerTable.h"
#include "comm/StatusPanels.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace qv::db {
class Database;
}

namespace qv::collection {

// Timings of the window, so tests can shrink them.
struct ColetaTiming {
    int tickMs = 1000;
    // Native wake-up: pause between "C" + serial attempts.
    int wakePauseMs = 500;
    SessionTiming session;
    int commitIntervalMs = 2000;
};

// "Coleta de Dados": reads the records an instrument has stored into its
// database, manually for one chosen instrument or automatically over the
// stored selection. Everything runs from the one-second tick; what the user
// does meanwhile only sets requests that the next tick serves, so the window
// stays responsive while an exchange waits for the instrument.
class frmColeta : public QDialog, public CollectionHost, public StatusPanels {
    Q_OBJECT

public:
    // probeDb may be null (no probe table is then loaded).
    frmColeta(db::Database& mainDb, db::Database* probeDb, QWidget* parent = nullptr);
    ~frmColeta() override;

    // `bAuto`: set by the opener before the window is shown.
    void setAuto(bool automatic) { m_auto = automatic; }
    bool isAuto() const { return m_auto; }
    void setTiming(const ColetaTiming& timing);
    void setListenerTable(ListenerTableSource source) { m_listener = std::move(source); }

    // The first activation; showing the window runs it once.
    void activate();
    // The timer tick `tmComm_Timer`.
    void tmComm_Timer();

    // Buttons, as the user presses them.
    void botColetar_Click();
    void botCancelar_Click();
    void botFechar_Click();
    void botSelecionar_Click();
    // Picks entry `row` of the instrument list.
    void lsEquip_Click(int row);

    // CollectionHost.
    void statusLine(const QString& text) override;
    void progress(int done, int total) override;
    StatusPanels* panels() override { return this; }
    void log(const QString& text) override;
    bool cancelRequested() override;
    // Shows the runs dialog (when the program has one).
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override;

    // StatusPanels.
    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override;
    void beep() override;

    // State the tests look at.
    int step() const { return m_step; }
    bool collectRequested() const { return m_collect; }
    bool choicePending() const { return m_choicePending; }
    int tickCounter() const { return m_tick; }
    const QString& serie() const { return m_serie; }
    const QString& ref() const { return m_ref; }
    const QString& firmware() const { return m_firmware; }
    bool identified() const { return m_identified; }
    const QList<ProbeEntry>& probeTable() const { return m_probes; }
    const QStringList& messageLog() const { return m_log; }
    const CollectionSummary& lastSummary() const { return m_summary; }
    const QString& selection() const { return m_selection; }
    const QStringList& listMedia() const { return m_meios; }
    const QStringList& listPathValues() const { return m_caminhos; }
    bool isUnloaded() const { return m_unloaded; }

    QListWidget* lsEquip() const { return m_lsEquip; }
    QComboBox* cbColetar() const { return m_cbColetar; }
    QPushButton* botColetar() const { return m_botColetar; }
    QPushButton* botCancelar() const { return m_botCancelar; }
    QPushButton* botFechar() const { return m_botFechar; }
    QPushButton* botSelecionar() const { return m_botSelecionar; }
    QLabel* lbStatus() const { return m_lbStatus; }
    QLabel* lbSerie() const { return m_lbSerie; }
    QLabel* lbLocalizacao() const { return m_lbLocalizacao; }
    QProgressBar* pbColeta() const { return m_progress; }
    QTimer* tmComm() const { return m_timer; }
    QWidget* pointerPanel() const { return m_pointers; }
    QLabel* pointerValue(int i) const { return m_pointerValues.value(i); }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The run's log at its end, in the message window; the tests read it
    // from messageLog() instead.
    virtual void showMessageWindow(const QStringList& lines);
    // The selection dialog; true with the new selection when it ended with "O K".
    virtual bool runSelectionDialog(QString& selection);

private:
    struct Choice {
        QString text;
        QString medium;
        QString path;
    };
    // One collectable instrument of `Equip`, in key order.
    struct Row {
        QString ref;
        QString serie;
        QString medium;
        int porta = 0;
    };

    void buildWindow();
    void loadRows();
    void fillList();
    CallIn callIn() const;
    QList<ListenerConnection> listenerTable() const;

    void tickBody();
    void autoStep();
    bool startNext(int from);
    void finishRun();
    void serveChoice();
    void talk();
    bool wakeNative();
    void identify();
    void identifyNative();
    void identifyModBus();
    void readPointers();
    void noAnswer();
    void mismatch(const QString& text);
    void readClock();
    void collect();
    void showForProtocol();
    void setCollecting(bool on);
    void refreshButtons();
    void requestClose();
    void unload();
    void writeChtFile();
    void readSelectionSettings();

    db::Database& m_mainDb;
    db::Database* m_probeDb = nullptr;
    ColetaTiming m_timing;
    ListenerTableSource m_listener;

    // Requests and state of the window.
    bool m_auto = false;
    bool m_activated = false;
    bool m_choicePending = false;
    bool m_collect = false;
    bool m_cancel = false;
    bool m_close = false;
    bool m_busy = false;
    bool m_inTick = false;
    bool m_unloaded = false;
    bool m_identified = false;
    bool m_clockRead = false;
    bool m_startedByAutoStart = false;
    Choice m_choice;
    QString m_serie;
    QString m_ref;
    int m_protocol = 1;
    QString m_firmware;
    InstrumentEntry m_instrument;
    QList<ProbeEntry> m_probes;
    CollectionSummary m_summary;
    int m_tick = 0;
    int m_step = 0;
    int m_runRow = -1; // the automatic run's current row in m_rows
    QStringList m_log;
    QElapsedTimer m_started;

    // "Seleção" settings.
    QString m_selection;
    int m_autoEquip[7] = {};

    QList<Row> m_rows;
    QStringList m_meios;    // hidden list: medium of each entry
    QStringList m_caminhos; // hidden list: path value of each entry

    QListWidget* m_lsEquip = nullptr;
    QLabel* m_lbColetar = nullptr;
    QComboBox* m_cbColetar = nullptr;
    QLabel* m_lbSerieCaption = nullptr;
    QLabel* m_lbSerie = nullptr;
    QGroupBox* m_fraLocalizacao = nullptr;
    QLabel* m_lbLocalizacao = nullptr;
    QPushButton* m_botColetar = nullptr;
    QPushButton* m_botCancelar = nullptr;
    QPushButton* m_botFechar = nullptr;
    QPushButton* m_botSelecionar = nullptr;
    QLabel* m_lbStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QStatusBar* m_sBar = nullptr;
    QHash<QString, QLabel*> m_panels;
    QWidget* m_pointers = nullptr;
    QList<QLabel*> m_pointerValues;
    QTimer* m_timer = nullptr;
};

} // namespace qv::collection
