/*
 * Implements the gateway's own ModBus unit through register and coil hooks. Network settings
 * written to holding registers go into m_pending and are read back from there, except the MAC,
 * which comes from m_applied. Writing coil 0 copies pending to applied and calls onApply. Writing
 * coil 3 drops any kept list and starts a rebuild period, during which register 100 reports
 * kRebuilding. Otherwise register 100 gives the number of listed addresses, and registers from 101
 * give the addresses themselves.
 */
#include "sim/GatewayUnit.h"

namespace qvsim {

namespace {

constexpr int kMaxListed = 247;

} // namespace

GatewayUnit::GatewayUnit(InstrumentIdentity identity, const GatewaySettings& settings,
                         std::function<QList<int>()> connectedAddresses)
    : ModbusInstrument(std::move(identity)), m_pending(settings), m_applied(settings),
      m_connected(std::move(connectedAddresses)) {
    // The holding hook covers the range through the 247-entry address list that starts at register
    // 101.
    addHook(
        Table::Holding, 0, 101 + kMaxListed, [this](int a) { return readRegister(a); },
        [this](int a, quint16 v) { return writeRegister(a, v); });
    addHook(
        Table::Coil, 0, 8, [](int) { return quint16(0); },
        [this](int a, quint16 v) { return writeCoil(a, v); });
}

void GatewayUnit::setOnApply(std::function<void(const GatewaySettings&)> onApply) {
    m_onApply = std::move(onApply);
}

bool GatewayUnit::rebuilding() const {
    // False before coil 3 is first written; after that, true for rebuildMs.
    return m_rebuildSince.isValid() && m_rebuildSince.elapsed() < m_applied.rebuildMs;
}

void GatewayUnit::setKeptList(const QList<int>& addresses) {
    // The list is capped at 247 entries.
    m_kept = addresses.mid(0, kMaxListed);
}

QList<int> GatewayUnit::listed() const {
    // A kept list overrides the live addresses until coil 3 resets it.
    if (m_kept) {
        return *m_kept;
    }
    return m_connected ? m_connected().mid(0, kMaxListed) : QList<int>{};
}

quint16 GatewayUnit::readRegister(int a) const {
    const GatewaySettings& s = m_pending;
    // With addresses {1, 5, 9}, register 100 reads 3, register 101 reads 1, register 103 reads 9
    // and register 104 reads 0. Unmapped registers read 0.
    if (a >= 3 && a <= 6) {
        return static_cast<quint16>(s.ip[a - 3]);
    }
    if (a >= 7 && a <= 10) {
        return static_cast<quint16>(s.router[a - 7]);
    }
    if (a >= 11 && a <= 14) {
        return static_cast<quint16>(s.mask[a - 11]);
    }
    if (a == 15) {
        return static_cast<quint16>(s.port);
    }
    if (a >= 16 && a <= 21) {
        return static_cast<quint16>(m_applied.mac[a - 16]);
    }
    if (a == 2) {
        return 1;
    }
    if (a == 100) {
        return rebuilding() ? kRebuilding : static_cast<quint16>(listed().size());
    }
    if (a >= 101) {
        const QList<int> list = listed();
        return static_cast<quint16>(list.value(a - 101, 0));
    }
    return 0;
}

bool GatewayUnit::writeRegister(int a, quint16 v) {
    GatewaySettings& s = m_pending;
    // IP, router and mask octets above 255 are refused; the port takes any 16-bit value.
    if (a >= 3 && a <= 14 && v > 255) {
        return false;
    }
    if (a >= 3 && a <= 6) {
        s.ip[a - 3] = v;
    } else if (a >= 7 && a <= 10) {
        s.router[a - 7] = v;
    } else if (a >= 11 && a <= 14) {
        s.mask[a - 11] = v;
    } else if (a == 15) {
        s.port = v;
    } else {
        return false; // MAC, counters and the list are read-only
    }
    return true;
}

bool GatewayUnit::writeCoil(int a, quint16 v) {
    // Writing 0 to any coil is accepted and does nothing.
    if (v == 0) {
        return true;
    }
    if (a == 0) {
        // Applying copies the whole pending set; until then, reads show the pending values.
        m_applied = m_pending;
        if (m_onApply) {
            m_onApply(m_applied);
        }
    } else if (a == 3) {
        m_kept.reset();
        m_rebuildSince.start();
    }
    return true;
}

} // namespace qvsim
