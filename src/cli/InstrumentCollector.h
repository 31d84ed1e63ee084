#pragma once

#include "collection/CollectionSession.h"

#include <QString>

#include <functional>

// One registered instrument collected without windows, in the automatic mode
// of the collection window: the line opened (serial port, a gateway called
// over TCP, or the connection of a gateway or modem that called us), the
// instrument identified, its clock read and its records collected. Progress
// goes to standard error and one summary line per instrument to standard
// output. Shared by `collect` and the service's call workers.
namespace qv {

struct CollectorOptions {
    QString port;       // serial instruments' device
    QString modbusPort; // serial ModBus instruments' device, when on another line
    QString tcpHost;    // ModBus instruments through that gateway
    int tcpPort = 0;
    int shrink = 1; // time-outs and pauses divided by this
    // Registry port of the call whose connection reaches the "G" and "M"
    // instruments (0: none; they are then skipped).
    int callerPort = 0;
};

struct CollectOutcome {
    bool collected = false;
    bool skipped = false; // not reachable from here
    collection::CollectionSummary summary;
};

class InstrumentCollector {
public:
    explicit InstrumentCollector(const CollectorOptions& options);

    CollectOutcome collect(const collection::InstrumentEntry& in);

    // True once the collection should end after the exchange in progress.
    std::function<bool()> stopRequested;
    // Called when an instrument answered as the registry says, before its collection.
    std::function<void(const collection::InstrumentEntry&)> onIdentified;

private:
    bool openLine(const collection::InstrumentEntry& in, bool viaTcp, bool viaCaller);
    bool identify(const collection::InstrumentEntry& in, collection::CollectionHost& host,
                  QString* firmware, QString* message);

    CollectorOptions m_options;
    collection::SessionTiming m_timing;
};

// A progress line on standard error; a summary line on standard output, flushed.
void progressLine(const QString& text);
void summaryLine(const QString& text);
// "12.3s".
QString seconds(qint64 ms);

} // namespace qv
