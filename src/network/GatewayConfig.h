#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qv {
class StatusPanels;
}
namespace qv::db {
class Database;
}

// The ModBus-TCP gateway's own configuration, read and written at unit 250
// over the program's TCP connection (medium "T"): `BuscaIP`, `RecebeCnf` and
// `EnviaCnf` without the window. Holding registers 3-6 hold its address,
// 7-10 the network's router, 11-14 the mask, 15 its port, 16-21 the MAC;
// coil 0 applies what was written.
namespace qv::network {

inline constexpr int kGatewayUnit = 250;
inline const QString kFactoryGatewayIp = QStringLiteral("10.0.0.200");
inline constexpr int kFactoryGatewayPort = 502;

struct GatewayEndpoint {
    QString ip;
    int port = kFactoryGatewayPort;
    bool operator==(const GatewayEndpoint&) const = default;
};

// The address kept in the settings "GATEWAY/IP" and "PORTA" (the factory
// address by default; a port that is no number is 0).
GatewayEndpoint savedGatewayEndpoint();

// Closes the TCP client connection and makes `endpoint` the current gateway
// (medium "T") for the next exchange.
void makeGatewayCurrent(const GatewayEndpoint& endpoint);

// Inputs 0-12 of the window: address, router, mask (four octets each), port.
using GatewayInputs = std::array<int, 13>;
GatewayEndpoint inputsEndpoint(const GatewayInputs& inputs);

// The first rule the inputs break, as its text id and the input to focus.
struct InputProblem {
    int textId = 0;
    int input = 0;
    bool operator==(const InputProblem&) const = default;
};
std::optional<InputProblem> validateGatewayInputs(const GatewayInputs& inputs);

// "MAC: " text of registers 16-21: the low byte of each, two upper-case hex
// digits, joined by "-".
QString gatewayMac(const QByteArray& registers);

struct GatewayTiming {
    int busyPauseMs = 1700;
    int afterWritePauseMs = 2000;
    // Tries of one write the gateway answers busy before it counts as not written.
    int busyAttempts = 3;
};

enum class GatewayResult { Done, Busy, NoAnswer, Cancelled };

class GatewayConfigurator {
public:
    explicit GatewayConfigurator(StatusPanels* panels, GatewayTiming timing = {});

    // Looks for a gateway at `first`, then at `second` when that differs;
    // `tried` hears each address tried. Once found: the address is saved in
    // the settings "GATEWAY/IP" and "PORTA", the identification and MAC read.
    bool BuscaIP(const GatewayEndpoint& first, const GatewayEndpoint& second,
                 const std::function<void(const GatewayEndpoint&)>& tried = {});
    // Reads registers 3-15 into the inputs.
    GatewayResult RecebeCnf(GatewayInputs* inputs);
    // Writes registers 3-15 (the inputs must be valid) and applies them with
    // coil 0. Done only when the gateway acknowledged every register and the
    // coil; a register answered busy is tried again, and one still busy or
    // unanswered stops the write. Only a done write makes the new address
    // current and saves it in the settings; the caller records the gateway.
    GatewayResult EnviaCnf(const GatewayInputs& inputs);

    const GatewayEndpoint& current() const { return m_current; }
    const QString& ref() const { return m_ref; }
    const QString& serie() const { return m_serie; }
    // "REF: ... - SÉRIE: ...", empty until identified.
    const QString& identification() const { return m_identification; }
    const QString& mac() const { return m_mac; }

private:
    QByteArray exchange(int function, int start, int quantity, const QList<int>& values = {},
                        int silent = 0);
    void busy();

    StatusPanels* m_panels;
    GatewayTiming m_timing;
    GatewayEndpoint m_current;
    QString m_ref;
    QString m_serie;
    QString m_identification;
    QString m_mac;
};

// The gateway's `TbGateway` row (`Ref`, `Serie`): its address and port from
// the inputs, its external address and port from `external` (four octets and
// the port) or, without one, the internal ones.
bool recordGateway(db::Database& mainDb, const QString& ref, const QString& serie,
                   const GatewayInputs& inputs, const std::optional<std::array<int, 5>>& external,
                   QString* error = nullptr);
// The external address and port recorded for the gateway, when it has a row.
std::optional<std::array<int, 5>> recordedExternal(db::Database& mainDb, const QString& ref,
                                                   const QString& serie);

} // namespace qv::network
