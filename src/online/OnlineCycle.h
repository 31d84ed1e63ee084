#pragma once

#include "comm/Identification.h"
#include "database/files/ModelRow.h"
#include "online/DemandMonitor.h"
#include "online/LiveDisplay.h"
#include "online/OnlineLogs.h"
#include "online/Waveforms.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

namespace qv {
class StatusPanels;
namespace db {
class Database;
}
} // namespace qv

namespace qv::online {

// The registered instrument and its model row, as supervision needs them.
struct OnlineInstrument : dbfiles::EquipConnection {
    bool hasClock = false;
    bool currentTimes3 = false;  // `Equip.X3`
    int integrationMinutes = 60; // `Equip.Integra`, 60 when 0
    int peakLimit = 500;         // `Equip.dem_pt`, at least 1
    int offPeakLimit = 1000;     // `Equip.dem_fpt`, at least 1
    int voltagePoints = 1;       // `CH_T_M`, at least 1
    int currentPoints = 1;       // `CH_C_M`, at least 1
    bool voltageWaves = false;   // `CH_T_MO`
    bool currentWaves = false;   // `CH_C_MO`
    ModelFlags flags;
};

// Reads `Equip` (ref, serie) and its `Det~Equip` row; false with a reason.
bool loadOnlineInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                          OnlineInstrument* out, QString* message);

// The bank outputs and the alarm relay as last read: '1' on, '0' off, 'X' not
// present; ' ' not read yet.
struct PortStates {
    int bankCount = 0;
    std::array<QChar, 16> banks;
    QChar alarm = u' ';
    PortStates() { banks.fill(u' '); }
};

// What one polling cycle did.
struct CycleResult {
    int cycle = 0;
    bool identified = false; // identification ran and matched
    bool parametersRead = false;
    bool portsRead = false;
    bool quantitiesRead = false;
    bool clockRead = false;
    bool wavesRead = false; // a waveform snapshot ran (see drawn())
    bool occurrencesRead = false;
    bool maintenanceRead = false;
    // Every request of the cycle was answered.
    bool complete = false;
    LiveReading reading;
    // The tab "Monitor" after this reading (when quantities were read).
    DemandMonitor::Result monitor;
    PortStates ports;
    QStringList commandsDone; // "alarm", "output 3", "erase occurrences", ...
    QStringList commandsFailed;
    QString failure; // why polling stopped (identification), empty otherwise
    // Another instrument answered the identification: who it is and where.
    bool mismatch = false;
    DeviceIdentity connected;
    int connectedAddress = 0;
    // The identification brought a firmware version other than the one before.
    bool versionChanged = false;
};

// The `tmComm` polling cycle of online supervision for one instrument, over
// the program's channels and protocol routines: identification on cycle 1,
// parameters on the first cycle, quantities every cycle, port states every
// third cycle or after a command, the clock on cycle 20 and the operator's
// commands. Each exchange serves the event loop while it waits, so a window
// stays live; the timer mode never lets ticks nest.
class OnlineCycle : public QObject {
    Q_OBJECT
public:
    OnlineCycle(OnlineInstrument instrument, StatusPanels* panels, QObject* parent = nullptr);
    ~OnlineCycle() override;

    // Makes the instrument current and opens its line (the serial port on
    // the serial medium); false with text 1825 when the port cannot open.
    bool select(QString* message);

    // One cycle, now. Returns what it read.
    CycleResult runCycle();

    // Timer mode: 1200 ms to the first cycle, then intervalMs (1400) between
    // the end of one cycle and the start of the next.
    void start(int firstMs = 1200, int intervalMs = 1400);
    void stop();

    // Operator's commands, consumed by the next cycle.
    void requestAlarm() { m_pendingAlarm = true; }
    void requestOutput(int bank);
    void requestEraseOccurrences() { m_pendingEraseOco = true; }
    void requestEraseMaintenance() { m_pendingEraseManu = true; }
    bool commandPending() const;

    // Polling stops after a failed identification; enabling again restarts
    // with identification.
    bool communicationEnabled() const { return m_commEnabled; }
    void setCommunicationEnabled(bool on);
    // The tab in front, counted from 1 ("Grandezas Elétricas") to 6
    // ("Manutenção "): ModBus bank states are read only under the first,
    // waveforms and logs follow the tab shown.
    void setShownTab(int tab) { m_tab = tab; }
    int shownTab() const { return m_tab; }
    void setCurrentMultiplier(int x) { m_multiplier = x; }
    // Decimal separator of the formatted numbers.
    void setDecimal(QChar d) { m_decimal = d; }

    const OnlineInstrument& instrument() const { return m_in; }
    int address() const { return m_address; }
    QString version() const { return m_version; }
    int cycleCounter() const { return m_counter; }
    const PortStates& ports() const { return m_ports; }
    DemandMonitor& monitor() { return m_monitor; }
    OnlineLogs& logs() { return m_logs; }
    Waveforms& waves() { return m_waves; }
    // Point counts after the 120-point rule.
    int voltagePoints() const;
    int currentPoints() const;
    Waveforms::Source waveSource() const;
    ScaleContext scale() const;
    int scaleNominal() const { return m_scaleNominal; }
    int ctPrimary() const { return m_ctPrimary; }
    int tpRatio() const { return m_tpRatio; }

signals:
    void cycleRead(const qv::online::CycleResult& result);

private:
    void onTimer();
    void nativeCycle(CycleResult& r);
    void modbusCycle(CycleResult& r);
    void status(int text);
    void status(const QString& text);
    void failRead(CycleResult& r);
    void readWaves(CycleResult& r);
    void drainTail();
    void readLogs(CycleResult& r);
    void stopPolling(CycleResult& r, const QString& why);
    static void noteMismatch(CycleResult& r, IdentResult ident, const DeviceIdentity& id,
                             int address);
    bool cancelled() const;

    OnlineInstrument m_in;
    StatusPanels* m_panels;
    QTimer m_timer;
    int m_intervalMs = 1400;

    int m_address = 0;
    QString m_version;
    int m_counter = 0;
    bool m_firstCycle = true;
    bool m_portRefresh = false;
    bool m_commEnabled = true;
    int m_tab = 1;
    int m_multiplier = 1;
    QChar m_decimal = u'.';

    int m_scaleNominal = 380;
    int m_ctPrimary = 0;
    double m_setPoint = 1.0;
    int m_tpRatio = 1;
    QChar m_connection = u' ';
    PortStates m_ports;
    OnlineLogs m_logs;
    Waveforms m_waves;
    std::array<double, 6> m_rms{};
    int m_waveCountdown = 0;
    DemandMonitor m_monitor;
    // ModBus: the alarm as last read; the command's word follows it.
    bool m_alarmKnown = false;
    bool m_alarmActive = false;
    QList<double> m_probes;

    bool m_pendingAlarm = false;
    std::array<bool, 16> m_pendingOutputs{};
    bool m_pendingEraseOco = false;
    bool m_pendingEraseManu = false;
};

} // namespace qv::online
