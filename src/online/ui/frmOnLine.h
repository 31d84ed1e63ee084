#pragma once

#include "comm/StatusPanels.h"
#include "database/files/DatabaseFiles.h"
#include "online/OnlineCycle.h"
#include "online/OnlineReadings.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class QTimer;

namespace qv::db {
class Database;
}

namespace qv::consultation {
class ChartView;
}

namespace qv::online {

// Timings of the window, so tests can tick it by hand.
struct OnLineTiming {
    int firstMs = 1200;
    int intervalMs = 1400;
    int blinkMs = 1700;
};

// "Supervisão On-Line": polls one registered instrument for as long as the
// window is open. The one timer `tmComm` drives the polling cycle of the core
// (`OnlineCycle`); buttons only set requests that the next tick serves, and
// every wait inside a tick serves the event loop, so the window stays live.
class frmOnLine : public QDialog, public StatusPanels {
    Q_OBJECT

public:
    // tablesDb holds `TabOcorre` (may be null: descriptions stay empty).
    frmOnLine(db::Database& mainDb, db::Database* tablesDb, QWidget* parent = nullptr);
    ~frmOnLine() override;

    void setTiming(const OnLineTiming& timing);

    // The first activation: fills the list, preselects the instrument used
    // last and starts the timer. Showing the window runs it once.
    void activate();
    // The timer tick `tmComm_Timer`.
    void tmComm_Timer();
    // The blink timer `tmBlink`: the demand alarm's two phases.
    void tmBlink_Timer();

    // What the user does.
    void cbEquip_Click(int index);
    void ckComm_Click(bool on);
    void ckX_Click(bool on);
    void botAlarme_Click();
    void botSD_Click(int bank);
    void botApagaOco_Click();
    void botApagaManu_Click();
    void botFechar_Click();
    void TabStrip1_Click(int tab);
    // The readings file: saved under a name the user chooses, or loaded and
    // shown with communication off.
    void botSalvar_Click();
    void botCarregar_Click();
    OnlineReadings collectReadings() const;
    bool saveReadingsTo(const QString& chosen);
    bool loadReadingsFrom(const QString& chosen);
    // `botFoto`: a picture of the tab in front (0) or of every tab (1), as
    // Windows bitmaps: name.bmp, then name2.bmp, name3.bmp ... for the
    // following tabs. Returns the files written.
    void botFoto_Click(int index);
    QStringList savePictures(int index, const QString& chosen);

    // StatusPanels.
    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override;
    void beep() override;

    // Controls and state the tests look at.
    QLabel* cell(const QString& name) const { return m_cells.value(name); }
    QLabel* cpLeitura(int i) const { return m_cpLeitura.at(static_cast<std::size_t>(i)); }
    QLabel* lbMon11() const { return m_lbMon11; }
    QComboBox* cbEquip() const { return m_cbEquip; }
    QCheckBox* ckComm() const { return m_ckComm; }
    QCheckBox* ckX() const { return m_ckX; }
    QCheckBox* ckMonitor() const { return m_ckMonitor; }
    QTabWidget* tabStrip() const { return m_tabs; }
    QPushButton* botAlarme() const { return m_botAlarme; }
    QLabel* btAl() const { return m_btAl; }
    QPushButton* botSD(int bank) const { return m_botSD.at(static_cast<std::size_t>(bank - 1)); }
    QPushButton* botSalvar() const { return m_botSalvar; }
    QGroupBox* banksFrame() const { return m_banksFrame; }
    QTableWidget* harmonicsGrid() const { return m_grid; }
    QTableWidget* grid2(int i) const { return m_grid2.at(static_cast<std::size_t>(i)); }
    consultation::ChartView* chart(int b) const { return m_GR.at(static_cast<std::size_t>(b - 1)); }
    QLabel* chartCaption(int b) const { return m_lb.at(static_cast<std::size_t>(b - 1)); }
    int traceCounter(int b) const { return m_trace.at(static_cast<std::size_t>(b - 1)); }
    QSpinBox* edBox(int i) const { return m_edBox.at(static_cast<std::size_t>(i - 1)); }
    QTimer* tmComm() const { return m_tmComm; }
    OnlineCycle* cycle() const { return m_cycle.get(); }
    const QString& ref() const { return m_ref; }
    const QString& serie() const { return m_serie; }
    bool isUnloaded() const { return m_unloaded; }
    const CycleResult& lastResult() const { return m_last; }
    // Tab number (1 ... 6, as the cycle counts them) of the page in front.
    int shownTab() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The file dialogs; empty when cancelled.
    virtual QString chooseSaveFile();
    virtual QString chooseOpenFile();
    virtual QString chooseBitmapFile();

private:
    void buildWindow();
    QWidget* buildQuantities();
    QWidget* buildMonitor();
    QWidget* buildWaves();
    QTableWidget* buildGrid(const QStringList& titles, int rows, QWidget* parent);
    void prepareCharts();
    // Draws the samples on chart b (1 ... 6) over the traces already there.
    void drawChart(int b, const QList<double>& samples, double rms);
    void showHarmonics();
    void showLogs();
    // Selects the file's instrument, prepares the window with one tick and
    // shows the readings.
    bool showLoadedReadings(const OnlineReadings& r);
    void applyReadings(const OnlineReadings& r);
    void fillList();

    void tick();
    bool selectInstrument();
    void settingsUpdate();
    void prepareDisplay();
    void clearCells();
    void showResult(const CycleResult& r);
    void showPorts(const PortStates& ports);
    void handleIdentityFailure(const CycleResult& r);
    void adoptConnected(const CycleResult& r);
    void unload();
    DemandMonitor::Settings monitorSettings() const;

    db::Database& m_mainDb;
    db::Database* m_tablesDb;
    OnLineTiming m_timing;

    QComboBox* m_cbEquip = nullptr;
    QCheckBox* m_ckComm = nullptr;
    QCheckBox* m_ckX = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::array<QWidget*, 6> m_pages{};
    QMap<QString, QLabel*> m_cells;
    QMap<int, QLabel*> m_rowCaptions;
    QList<QLabel*> m_columnTitles;
    QLabel* m_altaCaption = nullptr;
    QGroupBox* m_banksFrame = nullptr;
    std::array<QPushButton*, 16> m_botSD{};
    QPushButton* m_botAlarme = nullptr;
    QPushButton* m_botApagaOco = nullptr;
    QPushButton* m_botApagaManu = nullptr;
    QCheckBox* m_ckMonitor = nullptr;
    std::array<QTimeEdit*, 2> m_dtPick{};
    std::array<QSpinBox*, 3> m_edBox{};
    std::array<QLabel*, 5> m_cpLeitura{};
    QLabel* m_lbMon11 = nullptr;
    QPushButton* m_botSalvar = nullptr;
    QPushButton* m_botCarregar = nullptr;
    QPushButton* m_botFechar = nullptr;
    std::array<consultation::ChartView*, 6> m_GR{};
    std::array<QLabel*, 6> m_lb{};
    std::array<int, 6> m_trace{};
    QTableWidget* m_grid = nullptr;
    std::array<QTableWidget*, 2> m_grid2{};
    std::array<QLabel*, 2> m_grid2Caption{};
    QStatusBar* m_sBar = nullptr;
    QMap<QString, QLabel*> m_panels;
    QTimer* m_tmComm = nullptr;
    QTimer* m_tmBlink = nullptr;

    std::unique_ptr<OnlineCycle> m_cycle;
    dbfiles::DbHandle m_instrumentDb;
    CycleResult m_last;
    QString m_ref;
    QString m_serie;
    QString m_version;
    int m_recordInterval = 60;
    bool m_firstActivation = false;
    bool m_activated = false;
    bool m_changed = false;
    bool m_closing = false;
    bool m_unloaded = false;
    bool m_inTick = false;
    bool m_alarm = false;
    bool m_blinkOn = false;
    // A file loaded while a tick was running, shown when it has ended.
    std::unique_ptr<OnlineReadings> m_pendingReadings;
    QLabel* m_btAl = nullptr;
    QLabel* m_integrationCaption = nullptr;
};

} // namespace qv::online
