#pragma once

#include "network/GatewayConfig.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {
class StatusPanels;
}
namespace qv::db {
class Database;
}
namespace qv::registry {
class InstrumentDatabases;
}

// The gateways recorded in `TbGateway` and the instruments behind them: the
// test, the rebuild of their lists (coil 3, register 100), the list file and
// the registration of what answered (`TestaIPs`, `ResetaLista`, `GeraLista`,
// `SelEquip`) without the window.
namespace qv::network {

// One gateway worked on: a `TbGateway` row, or the single gateway typed as an
// external address (then ref and serie are empty and ip/port equal exIp/exPort).
struct GatewayTarget {
    QString ref;
    QString serie;
    QString ip;
    int port = 0;
    QString exIp;
    int exPort = 0;
    // Serial left-aligned in 9 + " - " + reference left-aligned in 9; for the
    // external gateway empty until it answered.
    QString identification;
};

// Blanks trimmed, then padded on the right and cut to n / padded on the left
// keeping the last n characters.
QString leftAligned(const QString& text, int n);
QString rightAligned(const QString& text, int n);

// The rows of `TbGateway` in (`Ref`, `Serie`) order; *ok false on an engine error.
QList<GatewayTarget> registeredGateways(db::Database& mainDb, bool* ok = nullptr);
// The list entry of a gateway: serial, reference right-aligned, IP and port "0000".
QString gatewayEntry(const GatewayTarget& g);
// The entry after a test: identification, IP and port, " - OK" or " - Falha".
QString testedEntry(const GatewayTarget& g, bool answered);
// The (reference, serial) an entry names, whatever a test appended to it.
std::pair<QString, QString> entryKey(const QString& entry);
// Deletes the `TbGateway` row of (ref, serie); false on an engine error.
bool removeGateway(db::Database& mainDb, const QString& ref, const QString& serie);
// The gateway at an external address typed by the user.
GatewayTarget externalGateway(const QString& ip, int port);

// The list file's name: ".TXT" appended unless it ends so (any case).
QString listFileName(const QString& chosen);

// An instrument that answered its identification through a gateway.
struct DetectedInstrument {
    int address = 0;
    QString ref;
    QString serie;
    // Where it is reached: the gateway's external address and port.
    QString ip;
    int port = 0;
    bool operator==(const DetectedInstrument&) const = default;
};

struct QualificationTiming {
    int busyPauseMs = 1700;
    int pollPauseMs = 300;       // after each read of register 100
    int busyPollPauseMs = 600;   // more when that read was answered busy
    int passPauseMs = 2300;      // between reads of one gateway while it rebuilds
    int rebuildLimitMs = 180000; // a gateway still rebuilding after this is given up
};

enum class TestOutcome { Answered, Busy, NoAnswer, Cancelled };

enum class RebuildOutcome {
    Rebuilt,   // every gateway accepted the request and finished its list
    Failed,    // a gateway refused or did not answer the request or the reads
    TimedOut,  // a gateway still reported 255 at the time limit
    Cancelled, // CancelaComm
};

struct ListOutcome {
    bool fileWritten = false; // the file was created and closed
    bool listRead = false;    // at least one gateway's count was read
    bool cancelled = false;
    int failures = 0; // gateways or instruments that did not answer
    QList<DetectedInstrument> detected;
    // The external addresses of the gateways whose whole list was read.
    QList<GatewayEndpoint> listedAt;
};

class GatewayQualification {
public:
    explicit GatewayQualification(StatusPanels* panels, QualificationTiming timing = {});

    // Identification of each target; an answering target gets its
    // identification text, the external one loses it when it does not answer.
    QList<TestOutcome> TestaIPs(QList<GatewayTarget>& targets, bool external);
    // Switches coil 3 on at each target, then reads register 100 of the
    // targets that accepted until none reports 255 (a busy answer keeps the
    // waiting going) or the time limit passes. Rebuilt only when every target
    // accepted and finished.
    RebuildOutcome ResetaLista(const QList<GatewayTarget>& targets);
    // Writes the list file at `path` (Windows-1252, CRLF): a block per target
    // with its identification, MAC, addresses, count and one line per
    // instrument answering its identification, which joins `detected`.
    ListOutcome GeraLista(QList<GatewayTarget>& targets, bool external, const QString& path);

    // When time is needed for "now" in the header (tests fix it).
    void setClock(std::function<QString()> now) { m_now = std::move(now); }

private:
    QByteArray exchange(int unit, int function, int start, int quantity,
                        const QList<int>& values = {});
    void busy();
    void status(int textId);

    StatusPanels* m_panels;
    QualificationTiming m_timing;
    std::function<QString()> m_now;
};

// `SelEquip`: registers (or updates) one detected instrument with medium "T"
// through the registry, its database made sure of, and tells the user.
// False when the serial is empty or the registry refused it (told too).
bool SelEquip(db::Database& mainDb, registry::InstrumentDatabases& bancos,
              const DetectedInstrument& found);

// After the list, when instruments were detected: asks whether to register
// them (text 9744); yes forgets the instruments registered at the external
// address of each gateway whose list was read, then registers every detected
// one in order. Returns how many were registered.
int registerDetected(db::Database& mainDb, registry::InstrumentDatabases& bancos,
                     const ListOutcome& list);

} // namespace qv::network
