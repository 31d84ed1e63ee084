#pragma once

#include "sim/ModbusInstrument.h"

#include <QElapsedTimer>
#include <QList>

#include <array>
#include <functional>
#include <optional>

namespace qvsim {

struct GatewaySettings {
    std::array<int, 4> ip{10, 0, 0, 200};
    std::array<int, 4> router{10, 0, 0, 1};
    std::array<int, 4> mask{255, 255, 255, 0};
    int port = 502;
    std::array<int, 6> mac{0x00, 0x1A, 0xAB, 0x01, 0x02, 0x03};
    // How long the list of connected instruments takes to rebuild (coil 3).
    int rebuildMs = 2000;
};

// The gateway's own registers at unit address 250: network configuration in
// holding registers 3-15, MAC in 16-21, the count of connected instruments in
// 100 (255 while the list is being rebuilt) and their addresses from 101 on;
// coil 0 applies a new configuration, coil 3 rebuilds the list: the
// instruments on the bus once the rebuild time has passed.
class GatewayUnit : public ModbusInstrument {
public:
    static constexpr int kUnitAddress = 250;
    static constexpr int kRebuilding = 255;

    GatewayUnit(InstrumentIdentity identity, const GatewaySettings& settings,
                std::function<QList<int>()> connectedAddresses);

    // The configuration as last applied with coil 0.
    const GatewaySettings& applied() const { return m_applied; }
    // A list kept from an earlier rebuild: registers 100 on show it instead
    // of the instruments on the bus until coil 3 rebuilds the list.
    void setKeptList(const QList<int>& addresses);
    // Called when coil 0 applies a configuration (the server may report it).
    void setOnApply(std::function<void(const GatewaySettings&)> onApply);

private:
    quint16 readRegister(int address) const;
    bool writeRegister(int address, quint16 value);
    bool writeCoil(int address, quint16 value);
    bool rebuilding() const;
    QList<int> listed() const;

    GatewaySettings m_pending;
    GatewaySettings m_applied;
    std::function<QList<int>()> m_connected;
    std::function<void(const GatewaySettings&)> m_onApply;
    QElapsedTimer m_rebuildSince;
    std::optional<QList<int>> m_kept;
};

} // namespace qvsim
