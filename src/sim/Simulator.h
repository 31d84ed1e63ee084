#pragma once

#include "sim/LiveLogs.h"
#include "sim/LiveWaves.h"
#include "sim/RecordMemory.h"
#include "sim/SimConfig.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvsim {

class ByteEndpoint;
class GatewayServer;
class ModemMenu;
class SerialLine;
class SimInstrument;
class RecordMemory;
class LiveQuantities;
class ParameterStore;

// Builds the lines, gateways and instruments of a configuration and serves them
// on the event loop until it is destroyed.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(QObject* parent = nullptr);
    ~Simulator() override;

    // Opens every line; false with a reason when a line cannot be opened or
    // the configuration is inconsistent.
    bool start(const SimConfig& config, QString* error);

    // "link NAME pty /dev/pts/N" and the like, one per line opened.
    QStringList describeLinks() const;
    // Symbolic links NAME -> device for the pseudo-terminals, in dir.
    bool linkDevices(const QString& dir, QString* error);
    void removeDeviceLinks();

    // One control command ("status", "fault NAME SPEC", "clear NAME",
    // "clock NAME +S|yyyy-MM-dd HH:mm:ss"); returns the lines to print.
    QStringList control(const QString& command);

    SimInstrument* instrument(const QString& name) const;
    // The stored records of an instrument; null when it keeps none.
    RecordMemory* records(const QString& name) const;
    // What an instrument measures now and its outputs.
    LiveQuantities* live(const QString& name) const;
    // The installation parameters of an instrument.
    ParameterStore* parameters(const QString& name) const;

    // Called with every frame when tracing ("NAME rx 01 03 ...").
    std::function<void(const QString&)> trace;

private:
    struct Link {
        QString name;
        QString kind; // pty, tcp, gateway
        QString location;
        ByteEndpoint* endpoint = nullptr;
        SerialLine* line = nullptr;
        GatewayServer* gateway = nullptr;
        ModemMenu* modem = nullptr;
    };

    bool openLink(const SimConfig::Section& section, QString* error);
    bool openModem(const SimConfig::Section& section, QString* error);
    // "modem NAME" (its status line), "fault"/"clear" on a modem link;
    // nullopt when NAME is no modem.
    std::optional<QStringList> modemControl(const QStringList& words);
    bool addInstrument(const SimConfig::Section& section, QString* error);
    const Link* link(const QString& name) const;
    QString status(const QString& name, SimInstrument* instrument) const;
    void traceFrame(const QString& link, const QString& direction, const QByteArray& bytes);

    std::vector<Link> m_links;
    std::vector<std::unique_ptr<SimInstrument>> m_instruments;
    std::vector<std::pair<QString, std::unique_ptr<RecordMemory>>> m_records;
    std::vector<std::pair<QString, std::unique_ptr<LiveQuantities>>> m_live;
    // The logs and waveforms beside each instrument's live quantities.
    struct LiveExtras {
        std::unique_ptr<LiveLogs> logs;
        std::unique_ptr<LiveWaves> waves;
    };
    std::vector<std::pair<QString, LiveExtras>> m_liveExtras;
    std::vector<std::pair<QString, std::unique_ptr<ParameterStore>>> m_params;
    QStringList m_deviceLinks;
};

} // namespace qvsim
