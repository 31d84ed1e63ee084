/*
 * Reads, checks and writes the ModBus-TCP gateway's own network settings, and keeps its TbGateway
 * row. Every exchange goes through exchange() at unit kGatewayUnit, to whatever endpoint
 * makeGatewayCurrent last put into the program state (medium "T", IP, port), so an endpoint must
 * be made current before any exchange. BuscaIP finds the gateway and fills m_current, the
 * identification and the MAC. RecebeCnf reads registers 3-15 into the inputs. EnviaCnf writes them
 * back, applies them with coil 0, then moves m_current and the saved settings to the new address.
 * recordGateway and recordedExternal read and write the row keyed by trimmed Ref and Serie.
 */
#include "network/GatewayConfig.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/Identification.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#include <QStringList>

namespace qv::network {

namespace {

// Both helpers compare the whole answer with a sentinel; an answer equal to neither is handled as
// data by the callers.
bool failed(const QByteArray& r) {
    return r == kFalha;
}
bool isBusy(const QByteArray& r) {
    return r == kOcupado;
}

} // namespace

// The port text is trimmed before toInt, so " 502 " reads as 502 and text that is not a number
// reads as 0; the IP is returned unchecked.
GatewayEndpoint savedGatewayEndpoint() {
    const QString ip = readSetting(setting::GATEWAY, setting::IP, kFactoryGatewayIp);
    const int port = readSetting(setting::GATEWAY, setting::gatewayPortKey(),
                                 QString::number(kFactoryGatewayPort))
                         .trimmed()
                         .toInt();
    return {ip, port};
}

// Any open client is closed before the state switches, so the old socket is not left open on the
// previous endpoint.
void makeGatewayCurrent(const GatewayEndpoint& endpoint) {
    CommState& s = commState();
    if (s.tcp) {
        s.tcp->close();
    }
    ProgramState& st = state();
    st.MeioSel = QStringLiteral("T");
    st.IPSel = endpoint.ip;
    st.PortaSel = endpoint.port;
}

GatewayEndpoint inputsEndpoint(const GatewayInputs& in) {
    return {QStringLiteral("%1.%2.%3.%4").arg(in[0]).arg(in[1]).arg(in[2]).arg(in[3]), in[12]};
}

// Rules are checked in this order and the first one broken is returned. For example, in[0]=300
// gives {9787,0} rather than the range error, because the first-octet rule runs first; in[7]=300
// gives {9788,7}. Inputs 4-7 are the router and 8-11 the mask, so only in[4] gets the 10-192 rule.
std::optional<InputProblem> validateGatewayInputs(const GatewayInputs& in) {
    if (in[0] < 10 || in[0] > 192) {
        return InputProblem{9787, 0};
    }
    for (int i = 0; i <= 11; ++i) {
        if (in[i] > 255 || in[i] < 0) {
            return InputProblem{9788, i};
        }
    }
    if (in[4] < 10 || in[4] > 192) {
        return InputProblem{9789, 4};
    }
    if (in[12] < 500 || in[12] > 600) {
        return InputProblem{9790, 12};
    }
    return std::nullopt;
}

// Each register is two bytes. Only the low 8 bits of the value GeraValorLong builds from each
// register are kept, up to six registers; a trailing odd byte is ignored.
QString gatewayMac(const QByteArray& registers) {
    QStringList pairs;
    for (int i = 0; i + 1 < registers.size() && pairs.size() < 6; i += 2) {
        pairs << Hexa(GeraValorLong(registers.mid(i, 2)) & 0xFF, 2);
    }
    return pairs.join(u'-');
}

GatewayConfigurator::GatewayConfigurator(StatusPanels* panels, GatewayTiming timing)
    : m_panels(panels), m_timing(timing) {}

QByteArray GatewayConfigurator::exchange(int function, int start, int quantity,
                                         const QList<int>& values, int silent) {
    return ComandoModBus(m_panels, kGatewayUnit, function, start, quantity, values, silent);
}

// Shows the busy status, lets pending events run, then pauses busyPauseMs (1700 by default).
// Callers decide whether to retry or give up.
void GatewayConfigurator::busy() {
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(9735));
    }
    processMessages();
    Espera(m_timing.busyPauseMs);
}

// Identification and MAC are cleared first, so a failed or cancelled search leaves them empty
// instead of showing a previous gateway's values.
bool GatewayConfigurator::BuscaIP(const GatewayEndpoint& first, const GatewayEndpoint& second,
                                  const std::function<void(const GatewayEndpoint&)>& tried) {
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(9798));
    }
    m_identification.clear();
    m_mac.clear();
    bool found = false;
    const GatewayEndpoint places[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const GatewayEndpoint& at = places[i];
        // The second place is skipped when it equals the first, and the loop stops once a gateway
        // answered or the user cancelled.
        if (found || commCancelled() || (i == 1 && second == first)) {
            break;
        }
        if (tried) {
            tried(at);
        }
        makeGatewayCurrent(at);
        // m_current follows each place tried, so after a success it holds the endpoint that
        // answered.
        m_current = at;
        // The read of register 2 is a probe with silent -1; only whether it fails matters, not its
        // value.
        const QByteArray r = exchange(modbus::ReadHoldingRegisters, 2, 1, {}, -1);
        if (commCancelled()) {
            return false;
        }
        if (isBusy(r)) {
            busy();
            // A busy gateway is not taken as found; the next search tries again.
            return false;
        }
        // Any answer other than the failure sentinel counts as found.
        found = !failed(r);
    }
    if (!found) {
        return false;
    }
    // The address is saved before identification, so a found gateway stays remembered even if the
    // later reads fail or are cancelled.
    writeSetting(setting::GATEWAY, setting::IP, m_current.ip);
    writeSetting(setting::GATEWAY, setting::gatewayPortKey(), QString::number(m_current.port));

    const QByteArray id = exchange(modbus::ReportSlaveId, -1, 0);
    // A cancel after the gateway was found still returns true: the gateway is found even though
    // its identification stays empty.
    if (commCancelled()) {
        return true;
    }
    if (isBusy(id)) {
        busy();
    } else if (failed(id)) {
        FalhaLeitura(m_panels);
    } else {
        const DeviceIdentity identity = parseSlaveId(id);
        m_ref = identity.ref;
        m_serie = identity.serie;
        m_identification =
            QStringLiteral("REF: ") + m_ref + QString::fromUtf8(" - SÉRIE: ") + m_serie;
    }
    // The MAC is read even when the identification failed. The beep marks only a MAC that was
    // read.
    const QByteArray mac = exchange(modbus::ReadHoldingRegisters, 16, 6);
    if (commCancelled()) {
        return true;
    }
    if (isBusy(mac)) {
        busy();
    } else if (failed(mac)) {
        FalhaLeitura(m_panels);
    } else {
        m_mac = gatewayMac(mac);
        if (m_panels != nullptr) {
            m_panels->beep();
        }
    }
    return true;
}

// Holding registers 3-15 are 13 registers, so a usable answer carries at least 26 bytes; a shorter
// one is handled as no answer.
GatewayResult GatewayConfigurator::RecebeCnf(GatewayInputs* inputs) {
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(1775));
    }
    processMessages();
    const QByteArray r = exchange(modbus::ReadHoldingRegisters, 3, 13);
    if (commCancelled()) {
        return GatewayResult::Cancelled;
    }
    if (isBusy(r)) {
        busy();
        return GatewayResult::Busy;
    }
    if (failed(r) || r.size() < 26) {
        FalhaLeitura(m_panels);
        return GatewayResult::NoAnswer;
    }
    // Register 3+i goes to input i, so register 15 lands in input 12, the port.
    for (int i = 0; i < 13; ++i) {
        (*inputs)[i] = static_cast<int>(GeraValorLong(r.mid(2 * i, 2)));
    }
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(5210));
    }
    return GatewayResult::Done;
}

GatewayResult GatewayConfigurator::EnviaCnf(const GatewayInputs& inputs) {
    // Invalid inputs return NoAnswer with no exchange and no message; callers are expected to
    // validate first to say which input is wrong.
    if (validateGatewayInputs(inputs)) {
        return GatewayResult::NoAnswer;
    }
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(5220));
    }
    processMessages();
    // One write (or the coil) acknowledged, tried again while the gateway is busy.
    auto acknowledged = [this](int function, int address, int value) {
        // std::max makes at least one attempt even when busyAttempts is zero or negative.
        for (int attempt = 0; attempt < std::max(m_timing.busyAttempts, 1); ++attempt) {
            const QByteArray r = exchange(function, address, 0, {value});
            if (commCancelled()) {
                return GatewayResult::Cancelled;
            }
            if (!isBusy(r)) {
                // Only the exact answer "OK" counts as acknowledged; any other answer that is not
                // busy is a failure, with no retry.
                if (r == "OK") {
                    return GatewayResult::Done;
                }
                FalhaLeitura(m_panels);
                return GatewayResult::NoAnswer;
            }
            busy();
        }
        return GatewayResult::Busy;
    };
    // Registers are written in order from input 0. A failure midway returns at once, before coil
    // 0, so the registers already written are not applied.
    for (int i = 0; i <= 12; ++i) {
        const GatewayResult r = acknowledged(modbus::WriteSingleRegister, 3 + i, inputs[i]);
        if (r != GatewayResult::Done) {
            return r;
        }
    }
    // 0xFF00 is the ModBus value that switches a single coil on.
    const GatewayResult applied = acknowledged(modbus::WriteSingleCoil, 0, 0xFF00);
    if (applied != GatewayResult::Done) {
        return applied;
    }
    // Accepted: the gateway is now at its new address.
    m_current = inputsEndpoint(inputs);
    makeGatewayCurrent(m_current);
    writeSetting(setting::GATEWAY, setting::IP, m_current.ip);
    writeSetting(setting::GATEWAY, setting::gatewayPortKey(), QString::number(m_current.port));
    if (commState().tcp) {
        commState().tcp->close();
    }
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(5225));
    }
    // Pauses afterWritePauseMs (2000 by default) before returning, giving the gateway time before
    // the next exchange.
    Espera(m_timing.afterWritePauseMs);
    return GatewayResult::Done;
}

bool recordGateway(db::Database& mainDb, const QString& ref, const QString& serie,
                   const GatewayInputs& in, const std::optional<std::array<int, 5>>& external,
                   QString* error) {
    const std::array<int, 5> ex =
        external.value_or(std::array<int, 5>{in[0], in[1], in[2], in[3], in[12]});
    // Both statements bind the ten address fields first and Ref, Serie last, so one value list
    // serves the UPDATE's WHERE and the INSERT's last two columns.
    const QVariantList values{in[0], in[1], in[2], in[3], in[12],        ex[0],
                              ex[1], ex[2], ex[3], ex[4], ref.trimmed(), serie.trimmed()};
    // The row is looked up by trimmed keys, matching the trimmed values written, so padded input
    // neither misses the row nor duplicates it.
    const bool exists = mainDb
                            .scalar(QStringLiteral("SELECT COUNT(*) FROM TbGateway WHERE Ref=? "
                                                   "AND Serie=?"),
                                    {ref.trimmed(), serie.trimmed()})
                            .toInt() > 0;
    const QString sql =
        exists ? QStringLiteral("UPDATE TbGateway SET IP1=?, IP2=?, IP3=?, IP4=?, Porta=?, "
                                "IPEX1=?, IPEX2=?, IPEX3=?, IPEX4=?, PortaEX=? "
                                "WHERE Ref=? AND Serie=?")
               : QStringLiteral("INSERT INTO TbGateway (IP1, IP2, IP3, IP4, Porta, IPEX1, IPEX2, "
                                "IPEX3, IPEX4, PortaEX, Ref, Serie) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!mainDb.execute(sql, values)) {
        if (error != nullptr) {
            *error = db::lastError().description;
        }
        return false;
    }
    return true;
}

// An engine error, a failed move or an empty result all give nullopt. Values go through toInt, so
// a null column reads as 0.
std::optional<std::array<int, 5>> recordedExternal(db::Database& mainDb, const QString& ref,
                                                   const QString& serie) {
    const auto rs = mainDb.openReadOnly(
        QStringLiteral("SELECT IPEX1, IPEX2, IPEX3, IPEX4, PortaEX FROM TbGateway "
                       "WHERE Ref=? AND Serie=?"),
        {ref.trimmed(), serie.trimmed()});
    if (!rs || !rs->moveFirst() || rs->isEOF()) {
        return std::nullopt;
    }
    std::array<int, 5> ex{};
    for (int i = 0; i < 5; ++i) {
        ex[i] = rs->value(i).toInt();
    }
    return ex;
}

} // namespace qv::network
