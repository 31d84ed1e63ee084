/*
 * Polls one instrument for the online window, over either its native text protocol or ModBus.
 * loadOnlineInstrument fills an OnlineInstrument from the registration and model rows, and select
 * puts that instrument into the program's communication state and opens the port. After that, each
 * timer tick runs one runCycle. Within a cycle, the code identifies the instrument when m_counter
 * is 1 and reads its parameters on the first cycle. It then sends any pending commands, reads
 * ports, quantities, waveforms and logs, and finally reads the clock and feeds the demand monitor.
 * The counter, the first-cycle flag, the pending-command flags, m_ports, m_rms and the scale
 * fields carry state from one cycle to the next.
 */
#include "online/OnlineCycle.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/files/ModelRow.h"
#include "online/RegisterReads.h"
#include "shell/Startup.h"

#include <QElapsedTimer>
#include <QVariant>

namespace qv::online {

namespace {

// ModBus function codes: 1 reads coils, 3 reads holding registers, 4 reads input registers and 5
// writes a single coil. kCoilOn is the standard "on" value for a single-coil write.
constexpr int kModbusReadCoils = 1;
constexpr int kModbusReadHolding = 3;
constexpr int kModbusReadInput = 4;
constexpr int kModbusWriteCoil = 5;
constexpr quint16 kCoilOn = 0xFF00;
// The alarm command's word when the alarm was last read inactive.
constexpr quint16 kAlarmOnWord = 0x00FF;
// A PAC answer carries this many bank characters before its alarm character, so native output
// requests for banks 13 to 16 are reported as failed.
constexpr int kNativeBanks = 12;

// A catalogue field counts as measured when it reads "M", ignoring blanks and case: " m " is true
// and "N" is false.
bool measured(const QVariant& v) {
    return v.toString().trimmed().compare(u"M", Qt::CaseInsensitive) == 0;
}

// The model is the first seven characters of the reference, so "KPX720 30" gives "KPX720 ".
QString model7(const QString& ref) {
    return ref.left(7);
}

// Only these models get the native quantity cycle. For any other native model, nativeCycle returns
// at once.
bool isNativeOnline(const QString& m) {
    return m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C" || m == u"QV7100R" ||
           m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R";
}

// These models send a shorter PG answer, and its items sit at other positions.
bool isSinglePhaseNative(const QString& m) {
    return m == u"QV3100C" || m == u"QV3200C" || m == u"QV7100R";
}

// An answer counts only when it is neither the failure marker nor the busy marker; an empty answer
// still counts.
bool answered(const QByteArray& a) {
    return a != kFalha && a != kOcupado;
}

} // namespace

// Returns true and writes *out only when both rows are found. On any failure *out stays as it was
// and *message, if given, holds the reason.
bool loadOnlineInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                          OnlineInstrument* out, QString* message) {
    const auto fail = [&](const QString& text) {
        if (message) {
            *message = text;
        }
        return false;
    };
    OnlineInstrument in;
    std::unique_ptr<db::Recordset> equip;
    std::unique_ptr<db::Recordset> model;
    switch (dbfiles::openEquipRows(mainDb, ref, serie, &in, equip, model)) {
    case dbfiles::EquipRowResult::EngineFailure:
        return fail(db::lastError().description);
    case dbfiles::EquipRowResult::NotRegistered:
        return fail(Texto(6295) + QStringLiteral(": %1 %2").arg(ref.trimmed(), serie.trimmed()));
    case dbfiles::EquipRowResult::NotInCatalogue:
        return fail(Texto(9996) + in.ref);
    case dbfiles::EquipRowResult::Found:
        break;
    }
    // An integration time of zero or less falls back to 60 minutes.
    in.currentTimes3 = dbfiles::fieldTrue(equip->value(QStringLiteral("X3")));
    const int integra = equip->value(QStringLiteral("Integra")).toInt();
    in.integrationMinutes = integra > 0 ? integra : 60;
    // Limits never stored (a new registration) start at the window's
    // defaults rather than at 1 kW, which would raise the alarm at once.
    const int peak = equip->value(QStringLiteral("dem_pt")).toInt();
    const int offPeak = equip->value(QStringLiteral("dem_fpt")).toInt();
    in.peakLimit = peak > 0 ? peak : 500;
    in.offPeakLimit = offPeak > 0 ? offPeak : 1000;
    // The point counts are at least 1, so a blank catalogue cell still gives the native fallback
    // in voltagePoints and currentPoints.
    in.hasClock = dbfiles::fieldTrue(model->value(QStringLiteral("Relogio")));
    in.voltagePoints = std::max(1, model->value(QStringLiteral("CH_T_M")).toInt());
    in.currentPoints = std::max(1, model->value(QStringLiteral("CH_C_M")).toInt());
    in.voltageWaves = dbfiles::fieldTrue(model->value(QStringLiteral("CH_T_MO")));
    in.currentWaves = dbfiles::fieldTrue(model->value(QStringLiteral("CH_C_MO")));
    ModelFlags& f = in.flags;
    f.threePhase = model->value(QStringLiteral("Fase")).toInt() == 3;
    f.portable = dbfiles::fieldTrue(model->value(QStringLiteral("Portatil")));
    f.consumos = measured(model->value(QStringLiteral("Consumos")));
    f.demanda = measured(model->value(QStringLiteral("Demanda")));
    f.faltaKvar = measured(model->value(QStringLiteral("Falta_KvaR")));
    f.excKvar = measured(model->value(QStringLiteral("Exc_KvaR")));
    f.saidas = model->value(QStringLiteral("Saidas")).toInt();
    f.alarmesP = dbfiles::fieldTrue(model->value(QStringLiteral("AlarmesP")));
    *out = in;
    return true;
}

// Copies the instrument and sets up the demand monitor. The peak times PT1 to PT4 are parsed as
// "HH:mm:ss"; a string in any other form gives an invalid QTime.
OnlineCycle::OnlineCycle(OnlineInstrument instrument, StatusPanels* panels, QObject* parent)
    : QObject(parent), m_in(std::move(instrument)), m_panels(panels) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &OnlineCycle::onTimer);
    m_address = m_in.address;
    // A single-phase instrument with "X3" ticked has its currents multiplied by 3; three-phase
    // instruments always stay at 1 (see scale).
    if (!m_in.flags.threePhase && m_in.currentTimes3) {
        m_multiplier = 3;
    }
    DemandMonitor::Settings ms;
    ms.integrationMinutes = m_in.integrationMinutes;
    ms.peakLimit = m_in.peakLimit;
    ms.offPeakLimit = m_in.offPeakLimit;
    ms.instrumentDemand = m_in.flags.demanda;
    const ProgramState& st = state();
    const auto time = [](const QString& t) { return QTime::fromString(t, u"HH:mm:ss"); };
    ms.peak = {time(st.PT1), time(st.PT2), time(st.PT3), time(st.PT4)};
    m_monitor.setSettings(ms);
}

OnlineCycle::~OnlineCycle() = default;

// Call this before start. If the previous selection was native and the serial port is open, that
// instrument releases the bus first; then all channels close. The port is opened only for the
// serial medium, where an empty medium counts as serial. A ModBus address of 0 writes a message
// but still returns true, unless a later serial failure overwrites the message. Resetting the
// counter and the first-cycle flag makes the next cycle identify the instrument and read its
// parameters.
bool OnlineCycle::select(QString* message) {
    ProgramState& st = state();
    if (st.ProtSel == 1 && commState().serial && commState().serial->isOpen()) {
        // The native instrument used before lets the bus go.
        LiberaBarramento(m_in.ref, m_in.serie);
    }
    closeChannels();
    clearCancelComm();
    st.ProtSel = m_in.protocol;
    st.VelocSel = m_in.speedCode;
    st.EquipSel1 = m_in.ref;
    st.SerieSel1 = m_in.serie;
    st.MeioSel = m_in.medium.isEmpty() ? QStringLiteral("S") : m_in.medium;
    st.IPSel = m_in.ip;
    st.PortaSel = m_in.port;
    st.FoneSel = m_in.phone;
    if (m_in.protocol == 2 && m_in.address == 0 && message) {
        // Polling goes on with address 0; the caller shows why.
        *message = Texto(1450) + m_in.serie + QStringLiteral(" - ") + m_in.ref + Texto(1455);
    }
    if (st.MeioSel == u"S") {
        if (!AbreSerial()) {
            if (message) {
                *message = Texto(1825);
            }
            return false;
        }
        AjustaVelocidade(m_in.protocol);
    }
    m_counter = 0;
    m_firstCycle = true;
    m_commEnabled = true;
    m_monitor.reset(commTiming().now());
    if (m_panels) {
        m_panels->setPanel(kPanelClock, m_in.hasClock ? Texto(1470) : QString());
        m_panels->setPanel(kPanelProtocol, Texto(1430) + Texto(m_in.protocol == 1 ? 4505 : 4510));
    }
    status(Texto(1480) + m_in.serie + QStringLiteral(" - ") + m_in.ref);
    return true;
}

// Banks outside 1 to 16 are ignored. Each cycle consumes a flag whether or not the command can be
// sent.
void OnlineCycle::requestOutput(int bank) {
    if (bank >= 1 && bank <= 16) {
        m_pendingOutputs[static_cast<std::size_t>(bank - 1)] = true;
    }
}

// Only the alarm and output flags count here. Pending log erases do not, so the quantities are
// still read while an erase waits.
bool OnlineCycle::commandPending() const {
    bool any = m_pendingAlarm;
    for (const bool b : m_pendingOutputs) {
        any = any || b;
    }
    return any;
}

// Turning communication back on after a stop means the next cycle has counter 1, so it identifies
// the instrument again and rereads the parameters.
void OnlineCycle::setCommunicationEnabled(bool on) {
    if (on && !m_commEnabled) {
        // Ticking it again starts over with identification and parameters.
        m_counter = 0;
        m_firstCycle = true;
    }
    m_commEnabled = on;
}

// Builds the scaling input for MostraGrand and MostraGrandS from what the current session has
// read. The version is the one from the last identification, empty before the first one.
ScaleContext OnlineCycle::scale() const {
    ScaleContext c;
    c.ref = m_in.ref;
    c.version = m_version;
    c.modbus = m_in.protocol == 2;
    c.ctPrimary = m_ctPrimary;
    c.tpRatio = m_tpRatio;
    c.setPoint = m_setPoint;
    c.multiplier = m_in.flags.threePhase ? 1 : m_multiplier;
    c.decimal = m_decimal;
    return c;
}

// firstMs delays only the first tick; onTimer uses intervalMs for every later one.
void OnlineCycle::start(int firstMs, int intervalMs) {
    m_intervalMs = intervalMs;
    m_timer.start(firstMs);
}

void OnlineCycle::stop() {
    m_timer.stop();
}

// If a receiver of cycleRead restarts the timer itself, that delay is kept and the interval is not
// applied.
void OnlineCycle::onTimer() {
    // The timer stays stopped while the cycle runs, so cycles never nest.
    const CycleResult r = runCycle();
    emit cycleRead(r);
    if (!m_timer.isActive()) {
        m_timer.start(m_intervalMs);
    }
}

void OnlineCycle::status(int text) {
    status(Texto(text));
}

void OnlineCycle::status(const QString& text) {
    if (m_panels) {
        m_panels->setPanel(kPanelStatus, text);
    }
}

// The cycle is marked incomplete but polling goes on; compare stopPolling.
void OnlineCycle::failRead(CycleResult& r) {
    r.complete = false;
    FalhaLeitura(m_panels);
}

// From here until setCommunicationEnabled(true), runCycle returns an empty result. Because failure
// is set, runCycle keeps m_firstCycle as it is.
void OnlineCycle::stopPolling(CycleResult& r, const QString& why) {
    m_counter = 0;
    m_commEnabled = false;
    r.complete = false;
    r.failure = why;
}

void OnlineCycle::noteMismatch(CycleResult& r, IdentResult ident, const DeviceIdentity& id,
                               int address) {
    if (ident == IdentResult::Mismatch) {
        r.mismatch = true;
        r.connected = id;
        r.connectedAddress = address;
    }
}

bool OnlineCycle::cancelled() const {
    return commCancelled();
}

// The counter runs from 1 to 20 and then back to 1, so the instrument is identified every 20
// cycles. Ports refresh on cycles 3, 6, ..., 18, and the clock is read on the first cycle and on
// cycle 20. The protocol step runs first because it can stop polling, and a stopped cycle skips
// the clock.
CycleResult OnlineCycle::runCycle() {
    CycleResult r;
    if (!m_commEnabled) {
        m_counter = 0;
        return r;
    }
    m_counter = m_counter >= 20 ? 1 : m_counter + 1;
    m_portRefresh = m_counter % 3 == 0;
    r.cycle = m_counter;
    r.complete = true;
    if (m_in.protocol == 1) {
        nativeCycle(r);
    } else {
        modbusCycle(r);
    }
    const bool clockDue = m_firstCycle || m_counter == 20;
    if (m_commEnabled && clockDue && m_in.hasClock && !cancelled()) {
        commState().RelogioEquip.clear();
        r.clockRead = LeRelogio(m_panels, m_in.protocol, m_in.ref, m_address);
        if (r.clockRead) {
            VerificaRelogio(m_panels, m_in.protocol, m_in.ref, m_address, false);
        } else {
            r.complete = false;
        }
    }
    // The decimal separator is copied into the monitor on every reading before add formats its
    // cells.
    if (r.quantitiesRead) {
        DemandMonitor::Settings ms = m_monitor.settings();
        ms.decimal = m_decimal;
        m_monitor.setSettings(ms);
        r.monitor = m_monitor.add(r.reading, commTiming().now());
        if (r.monitor.integrated) {
            status(4540);
        }
        // Integrated demands stand where an instrument shows its own.
        for (auto it = r.monitor.cells.cbegin(); it != r.monitor.cells.cend(); ++it) {
            r.reading.cells.insert(it.key(), it.value());
        }
    }
    if (cancelled()) {
        r.complete = false;
    }
    // After a stop, the next enabled cycle still counts as the first one.
    if (r.failure.isEmpty()) {
        m_firstCycle = false;
    }
    r.ports = m_ports;
    return r;
}

// A native cycle runs in this order: identification or selection, then parameters, commands,
// ports, quantities, waveforms and logs. Every step after the first is skipped once cancelled.
void OnlineCycle::nativeCycle(CycleResult& r) {
    const QString m = model7(m_in.ref);
    if (!isNativeOnline(m)) {
        return; // only the clock check runs
    }
    const bool single = isSinglePhaseNative(m);
    // QV7100R takes no command. Only these four models have logs to erase.
    const bool commands = m != u"QV7100R";
    const bool logs = m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C" || m == u"QV7200R";

    if (m_counter == 1) {
        DeviceIdentity id;
        QString message;
        const IdentResult ident = IdentificaNativo(
            m_panels, m_in.ref, m_in.serie, identGroup(m_in.ref, true), &id, false, &message);
        if (ident != IdentResult::Ok) {
            noteMismatch(r, ident, id, m_address);
            stopPolling(r, ident == IdentResult::Cancelled ? Texto(1080) : message);
            return;
        }
        r.identified = true;
        r.versionChanged = id.version != m_version;
        m_version = id.version;
    } else if (!SelecionaEquipamento(m_in.serie)) {
        FalhaLeitura(m_panels);
        stopPolling(r, Texto(1490));
        return;
    }
    if (cancelled()) {
        return;
    }

    if (m_firstCycle) {
        status(1775);
        // Bank count: "P05?" is retried once. The count comes from the first two characters and is
        // capped at 16, so " 8..." gives 8.
        if (m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C") {
            QByteArray a = ComandoNativo("P05?", 3, false, 0);
            if (!answered(a) && !cancelled()) {
                a = ComandoNativo("P05?", 3, false, 0);
            }
            if (answered(a) && a.size() > 1) {
                m_ports.bankCount = std::min(16, a.left(2).trimmed().toInt());
                m_logs.setBankCount(m_ports.bankCount);
            } else {
                failRead(r);
            }
        }
        // The whole answer is awaited: a tail left on the line would be read
        // as the start of the next answer.
        const bool extended =
            (m == u"QV3100C" || m == u"QV3200C") && m_version >= QLatin1String("4.00");
        // The PG length depends on the model and the version, compared as text. QV3100C at "4.10"
        // awaits 212 characters and at "3.90" awaits 203; the other models take 222.
        const int pgLength = m == u"QV7100R"                      ? 34
                             : m == u"QV3100C" || m == u"QV3200C" ? (extended ? 212 : 203)
                             : m == u"QV3300C"                    ? 203
                                                                  : 222;
        const QByteArray pg = ComandoNativo("PG", pgLength);
        if (answered(pg)) {
            const QList<QByteArray> items = pg.split(',');
            // Single-phase answers need 6 items and keep the CT primary in item 2; three-phase
            // answers need 8 and keep it in item 3. A shorter answer leaves the earlier values in
            // place.
            const int need = single ? 6 : 8;
            if (items.size() >= need) {
                const int nominal = items.at(1).trimmed().toInt();
                m_ctPrimary = items.at(single ? 2 : 3).trimmed().toInt();
                // The instrument sends a power factor ("0.92"); a whole
                // number is taken as hundredths.
                // Group 1 analyzers keep the set-point in item 4 and their
                // bank count in item 5; the single-phase controller in item 5.
                const int spItem = !single ? 7 : m == u"QV7100R" ? 5 : 4;
                const double sp = items.at(spItem).trimmed().toDouble();
                m_setPoint = sp > 1.0 ? sp / 100.0 : sp;
                // A nominal of 127 V selects the 190 scale; any other value selects 380.
                m_scaleNominal = nominal == 127 ? 190 : 380;
                if (m_setPoint <= 0) {
                    m_setPoint = 1;
                }
                r.parametersRead = true;
            }
            status(4605);
        } else {
            failRead(r);
        }
    }
    if (cancelled()) {
        return;
    }

    // For QV7100R, setting the counter to 20 makes runCycle read the clock in this cycle, and the
    // counter wraps to 1 next cycle, which brings identification.
    if (!commands) {
        // The single-phase controller takes no command: the alarm request
        // brings the clock forward and both refresh the outputs.
        if (m_pendingAlarm) {
            m_pendingAlarm = false;
            m_counter = 20;
            m_portRefresh = true;
        }
        if (commandPending()) {
            m_pendingOutputs.fill(false);
            m_portRefresh = true;
        }
    } else {
        if (m_pendingAlarm) {
            status(4610);
            m_pendingAlarm = false;
            const QByteArray a = ComandoNativo("PDA", 3);
            if (a.contains("OK")) {
                status(4130);
                r.commandsDone << QStringLiteral("alarm");
                m_portRefresh = true;
            } else {
                r.commandsFailed << QStringLiteral("alarm");
                failRead(r);
            }
        }
        // Every flagged bank is consumed, also those the protocol cannot
        // address, so no flag keeps the quantities from being read.
        for (int bank = 1; bank <= 16 && !cancelled(); ++bank) {
            bool& flag = m_pendingOutputs[static_cast<std::size_t>(bank - 1)];
            if (!flag) {
                continue;
            }
            flag = false;
            const QString name = QStringLiteral("output %1").arg(bank);
            if (bank > kNativeBanks) {
                r.commandsFailed << name;
                continue;
            }
            status(Texto(4615) + QString::number(bank) + QStringLiteral("..."));
            // A bank last read as '0' is sent "L" and any other state "D". For example, bank 3
            // reading '0' sends "B03L". The command succeeds only if the answer contains "OK".
            const bool off = m_ports.banks[static_cast<std::size_t>(bank - 1)] == u'0';
            const QByteArray cmd =
                QStringLiteral("B%1").arg(bank, 2, 10, QLatin1Char('0')).toLatin1() +
                (off ? "L" : "D");
            const QByteArray a = ComandoNativo(cmd, 3);
            if (a.contains("OK")) {
                status(4130);
                r.commandsDone << name;
                m_portRefresh = true;
            } else {
                r.commandsFailed << name;
                failRead(r);
            }
        }
        if (logs && m_pendingEraseOco && !cancelled()) {
            status(4625);
            if (ComandoNativo("PLO", 4).contains("OK")) {
                status(4130);
                m_pendingEraseOco = false;
                r.commandsDone << QStringLiteral("erase occurrences");
            } else {
                r.commandsFailed << QStringLiteral("erase occurrences");
                failRead(r);
            }
        }
        if (logs && m_pendingEraseManu && !cancelled()) {
            status(4635);
            if (ComandoNativo("PLA", 4).contains("OK")) {
                status(4130);
                m_pendingEraseManu = false;
                r.commandsDone << QStringLiteral("erase maintenance");
            } else {
                r.commandsFailed << QStringLiteral("erase maintenance");
                failRead(r);
            }
        }
        // PAC answer: characters 0 to 11 are the banks and character 12 is the alarm, so at least
        // 13 bytes are needed. A shorter answer that was still answered changes nothing and is not
        // counted as failed.
        if ((m_firstCycle || m_portRefresh) && !cancelled()) {
            status(4645);
            const QByteArray a = ComandoNativo("PAC", 13);
            if (!answered(a)) {
                failRead(r);
            } else if (a.size() > 12) {
                for (int i = 0; i < kNativeBanks; ++i) {
                    m_ports.banks[static_cast<std::size_t>(i)] = QLatin1Char(a.at(i));
                }
                m_ports.alarm = QLatin1Char(a.at(12));
                r.portsRead = true;
            }
        }
    }
    if (cancelled()) {
        return;
    }

    // Quantities are skipped while a command flag is left, which happens only when cancelling
    // stopped the output loop.
    if (!commandPending()) {
        status(4655);
        // PVA lengths: 152 by default; for QV3100C and QV3200C, 48 before "4.00" and 64 from then
        // on; 48 for QV7100R.
        int length = 152;
        if (m == u"QV3100C" || m == u"QV3200C") {
            length = m_version < u"4.00" ? 48 : 64;
        } else if (m == u"QV7100R") {
            length = 48;
        }
        const QByteArray a = ComandoNativo("PVA", length);
        // The instrument sends more than the part awaited (its clock
        // follows): let it end, or its tail would run into the next answer.
        drainTail();
        if (!answered(a)) {
            failRead(r);
        } else {
            const QStringList items = QString::fromLatin1(a).split(u',');
            r.reading = MostraGrandS(items, scale(), m_in.flags);
            r.quantitiesRead = r.reading.ok;
            if (!r.reading.ok) {
                setErroComm(0, Texto(1590));
                failRead(r);
            }
            // Waveforms are read on tabs 2 and 3 and on the first cycle; m_rms holds the RMS
            // values they are scaled by.
            if (m_tab == 2 || m_tab == 3 || m_firstCycle) {
                // The waveforms are scaled by the RMS values of this answer.
                const int x = m_in.flags.threePhase ? 1 : m_multiplier;
                const auto rounded = [](const QString& t) {
                    return std::round(t.trimmed().toDouble() * 10) / 10;
                };
                // In a full 152-length answer, items 0 to 2 fill m_rms[0..2] and items 3 to 5,
                // times the multiplier, fill m_rms[3..5], each rounded to one decimal ("12.34"
                // gives 12.3). Shorter answers fill only m_rms[0] and m_rms[3], without rounding.
                if (items.size() >= 7 && length == 152) {
                    for (int p = 0; p < 3; ++p) {
                        m_rms[static_cast<std::size_t>(p)] = rounded(items.at(p));
                        m_rms[static_cast<std::size_t>(3 + p)] = rounded(items.at(3 + p)) * x;
                    }
                } else if (items.size() >= 3) {
                    m_rms[0] = items.at(0).trimmed().toDouble();
                    m_rms[3] = items.at(1).trimmed().toDouble() * x;
                }
                if (!cancelled()) {
                    readWaves(r);
                }
            }
            if (!cancelled()) {
                readLogs(r);
            }
        }
    }
    status(4605);
    // The native protocol has no PT ratio or connection reading, so both reset after every native
    // cycle.
    m_tpRatio = 1;
    m_connection = u' ';
}

// Each pass waits up to quietMs for one byte and reads whatever is there. The loop ends on silence
// or once TempoResposta has gone by. Baud rates below 1200 count as 1200. At 1200 baud, quietMs =
// 30000 / 1200 = 25 ms; at 9600 it is 3, raised to the 10 ms floor.
void OnlineCycle::drainTail() {
    // Quiet for three characters' time (at least 10 ms) ends the answer.
    const int baud = std::max(1200, speedSetting(state().VelocSel, commTiming()).baud);
    const int quietMs = std::max(10, 3 * 10000 / baud);
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < commState().TempoResposta && EsperaBytes(1, quietMs)) {
        LeSerial();
    }
}

void OnlineCycle::modbusCycle(CycleResult& r) {
    if (m_counter == 1) {
        status(1515);
        // Only the registered address is asked: on a shared bus another
        // instrument answering at address 1 must never stand in for it.
        const int a = m_in.address > 0 ? m_in.address : 1;
        DeviceIdentity id;
        QString message;
        int used = a;
        const IdentResult ident = IdentificaModBus(m_panels, m_in.ref, m_in.serie, {a, a, a, a},
                                                   &id, &used, false, &message);
        if (ident != IdentResult::Ok) {
            noteMismatch(r, ident, id, used);
            stopPolling(r, ident == IdentResult::Cancelled ? Texto(1080) : message);
            return;
        }
        r.identified = true;
        m_address = used;
        r.versionChanged = id.version != m_version;
        m_version = id.version;
        m_probes.clear();
        // Probe currents come only from the newest Versao that is at or below the instrument's
        // version, both compared as text, in Ponteira then Corrente order. The list index is the
        // probe code held in holding register 2.
        if (startupState().ponteiraDb) {
            const auto rs = startupState().ponteiraDb->openReadOnly(
                QStringLiteral("SELECT Versao, multi FROM Ponteiras WHERE Ref=? AND Versao<=? "
                               "ORDER BY Versao DESC, Ponteira, Corrente"),
                {m_in.ref, m_version});
            QString newest;
            if (rs && rs->moveFirst()) {
                while (!rs->isEOF()) {
                    const QString v = rs->value(0).toString();
                    if (newest.isNull()) {
                        newest = v;
                    }
                    if (v != newest) {
                        break;
                    }
                    m_probes << rs->value(1).toDouble();
                    if (!rs->moveNext()) {
                        break;
                    }
                }
            }
        }
        status(1510);
    }
    if (cancelled()) {
        return;
    }
    // Every read goes to m_address. An unanswered read marks the cycle incomplete but is still
    // returned, so each caller checks it again.
    const auto read = [&](int function, int start, int count) {
        const QByteArray a = function == kModbusReadInput
                                 ? LeRegistrosEntrada(m_panels, m_address, start, count)
                                 : ComandoModBus(m_panels, m_address, function, start, count);
        if (!answered(a)) {
            failRead(r);
        }
        return a;
    };

    if (m_firstCycle) {
        status(1775);
        // Holding register 1 is the nominal voltage and register 2 the CT primary, which is also
        // the probe index. If register 2143 reads a first word above 1 and a second word of 1, the
        // primary is 500. Otherwise a probe index inside m_probes replaces it with that probe's
        // current.
        QByteArray a = read(kModbusReadHolding, 1, 2);
        if (answered(a)) {
            const int nominal = registerWord(a, 0);
            m_scaleNominal = nominal == 127 ? 190 : 380;
            m_ctPrimary = registerWord(a, 1);
            const int probeIndex = registerWord(a, 1);
            a = read(kModbusReadHolding, 2143, 2);
            if (answered(a) && registerWord(a, 0) > 1 && registerWord(a, 1) == 1) {
                m_ctPrimary = 500;
            } else if (probeIndex >= 0 && probeIndex < m_probes.size()) {
                m_ctPrimary = static_cast<int>(m_probes.at(probeIndex));
            }
        }
        a = read(kModbusReadHolding, 17, 1);
        if (answered(a)) {
            m_tpRatio = registerWord(a, 0);
        }
        // The set-point register is read as hundredths: 92 gives 0.92, and 0 gives 1.
        a = read(kModbusReadHolding, 3, 1);
        if (answered(a)) {
            m_setPoint = registerWord(a, 0) / 100.0;
            if (m_setPoint <= 0) {
                m_setPoint = 1;
            }
            status(4605);
        }
        a = read(kModbusReadHolding, 41, 1);
        if (answered(a)) {
            // The first byte of register 41's answer selects the connection: 0 gives 'Y', 1 gives
            // 'D', and any other value gives a blank.
            const int first = a.isEmpty() ? -1 : static_cast<quint8>(a.at(0));
            m_connection = first == 0 ? u'Y' : first == 1 ? u'D' : u' ';
            r.parametersRead = true;
            status(4605);
        }
    }
    if (cancelled()) {
        return;
    }

    if (m_pendingAlarm) {
        status(4610);
        m_pendingAlarm = false;
        // The alarm coil is written 0x00FF only when the alarm was read inactive; when it is
        // unknown or active, kCoilOn is sent. Only the exact answer "OK" counts as success.
        const quint16 value = m_alarmKnown && !m_alarmActive ? kAlarmOnWord : kCoilOn;
        const QByteArray a = ComandoModBus(m_panels, m_address, kModbusWriteCoil, 1010, 0, {value});
        if (a == "OK") {
            status(4130);
            r.commandsDone << QStringLiteral("alarm");
            m_portRefresh = true;
        } else {
            r.commandsFailed << QStringLiteral("alarm");
            failRead(r);
        }
    }
    // No switching request exists for ModBus banks: the flags are consumed
    // and nothing is reported as done.
    for (int bank = 1; bank <= 16; ++bank) {
        bool& flag = m_pendingOutputs[static_cast<std::size_t>(bank - 1)];
        if (flag) {
            flag = false;
            r.commandsFailed << QStringLiteral("output %1").arg(bank);
        }
    }
    if (cancelled()) {
        return;
    }

    status(4655);
    // Coils 1 to 7 are read on tab 1 or on the first cycle, and only when the ports are due for a
    // refresh. Bit 0x04 of the first byte is the alarm.
    if ((m_tab == 1 || m_firstCycle) && m_portRefresh) {
        const QByteArray a = read(kModbusReadCoils, 1, 7);
        if (answered(a) && !a.isEmpty()) {
            m_alarmKnown = true;
            m_alarmActive = (static_cast<quint8>(a.at(0)) & 0x04) != 0;
            m_ports.alarm = m_alarmActive ? u'1' : u'0';
        }
    }
    // Input registers 1 to 40 are the block MostraGrand decodes, scaled with this session's CT, PT
    // and set-point.
    const QByteArray block = read(kModbusReadInput, 1, 40);
    if (answered(block)) {
        r.reading = MostraGrand(block, scale(), m_in.flags);
        r.quantitiesRead = r.reading.ok;
        if (!r.reading.ok) {
            failRead(r);
        }
        status(4605);
    }
    if (cancelled()) {
        return;
    }

    if (m_pendingEraseOco) {
        status(4625);
        // Occurrences are erased through coil 100 and maintenance through coil 9000. A flag is
        // cleared only after "OK", so a failed erase is tried again next cycle.
        if (ComandoModBus(m_panels, m_address, kModbusWriteCoil, 100, 0, {kCoilOn}) == "OK") {
            status(4130);
            m_pendingEraseOco = false;
            r.commandsDone << QStringLiteral("erase occurrences");
        } else {
            r.commandsFailed << QStringLiteral("erase occurrences");
            failRead(r);
        }
    }
    if (m_pendingEraseManu && !cancelled()) {
        status(4635);
        if (ComandoModBus(m_panels, m_address, kModbusWriteCoil, 9000, 0, {kCoilOn}) == "OK") {
            status(4130);
            m_pendingEraseManu = false;
            r.commandsDone << QStringLiteral("erase maintenance");
        } else {
            r.commandsFailed << QStringLiteral("erase maintenance");
            failRead(r);
        }
    }
    // Register 2100 gives the bank count, capped at 16. Coils from 6 are unpacked
    // least-significant bit first, so bank i is bit i%8 of byte i/8. Banks past the count read
    // 'X': with 4 banks, banks 5 to 16 show 'X'.
    if (m_tab == 1 && m_in.flags.saidas > 0 && !cancelled()) {
        status(4645);
        QByteArray a = read(kModbusReadHolding, 2100, 1);
        if (answered(a)) {
            m_ports.bankCount = std::min(16, static_cast<int>(registerWord(a, 0)));
            m_logs.setBankCount(m_ports.bankCount);
            a = read(kModbusReadCoils, 6, 16);
            if (answered(a) && a.size() >= 2) {
                for (int i = 0; i < 16; ++i) {
                    const bool on = (static_cast<quint8>(a.at(i / 8)) >> (i % 8)) & 1;
                    m_ports.banks[static_cast<std::size_t>(i)] =
                        i < m_ports.bankCount ? (on ? u'1' : u'0') : u'X';
                }
                r.portsRead = true;
            }
        }
    }
    if (cancelled()) {
        return;
    }
    // On tab 1, waveforms are read every fifth cycle; on other tabs and on the first cycle, they
    // are read every cycle.
    m_waveCountdown = std::max(0, m_waveCountdown - 1);
    if (m_tab != 1 || m_firstCycle || m_waveCountdown == 0) {
        m_waveCountdown = 5;
        const QByteArray rms = read(kModbusReadInput, 1, 6);
        if (answered(rms) && rms.size() >= 12) {
            const ScaleContext c = scale();
            // Voltage = word / 64 × PT ratio, so 14080 gives 220. Current = word × rel / 8 ×
            // multiplier; with relative current and a 200 A primary, rel = 0.4, so 400 gives 20.
            // Trunca2 is applied to both.
            const double rel =
                relativeCurrent(c, m_in.flags.portable) ? (m_ctPrimary / 5.0) / 100.0 : 1.0;
            for (int p = 0; p < 3; ++p) {
                m_rms[static_cast<std::size_t>(p)] =
                    Trunca2(registerWord(rms, p) / 64.0 * m_tpRatio);
                m_rms[static_cast<std::size_t>(3 + p)] =
                    Trunca2(registerWord(rms, 3 + p) * rel / 8.0 * c.multiplier);
            }
            readWaves(r);
        }
    }
    if (!cancelled()) {
        readLogs(r);
    }
}

// ModBus sample count from the catalogue. Models "QV20?..T" above "3.00" and "QV74?..R" from
// "2.20" on, compared as text, use 120 points whatever the catalogue says.
int OnlineCycle::voltagePoints() const {
    if (m_in.protocol == 1 && m_in.voltagePoints <= 1) {
        // The catalogue counts ModBus samples; a native answer holds a whole
        // record, and one sample of it has no harmonic content to show.
        return Waveforms::kNativePoints;
    }
    const QString m = model7(m_in.ref);
    const bool like20T = m.startsWith(u"QV20") && m.endsWith(u'T') && m.size() == 7;
    const bool like74R = m.startsWith(u"QV74") && m.endsWith(u'R') && m.size() == 7;
    if ((like20T && m_version > u"3.00") || (like74R && m_version >= u"2.20")) {
        return 120;
    }
    return m_in.voltagePoints;
}

int OnlineCycle::currentPoints() const {
    if (m_in.protocol == 1 && m_in.currentPoints <= 1) {
        return Waveforms::kNativePoints;
    }
    // Currents follow the 120-point rule only when that rule raised the voltage count above the
    // catalogue's own.
    return voltagePoints() == 120 && m_in.voltagePoints != 120 ? 120 : m_in.currentPoints;
}

Waveforms::Source OnlineCycle::waveSource() const {
    Waveforms::Source s;
    s.ref = m_in.ref;
    s.protocol = m_in.protocol;
    s.address = m_address;
    s.threePhase = m_in.flags.threePhase;
    s.voltagePoints = voltagePoints();
    s.currentPoints = currentPoints();
    s.voltagePresent = m_in.voltageWaves;
    s.currentPresent = m_in.currentWaves;
    s.rms = m_rms;
    s.ctPrimary = m_ctPrimary;
    s.waveTabShown = m_tab == 2 || m_tab == 3;
    return s;
}

// The harmonic history is written only for three-phase ModBus instruments with current waves, and
// only when drawn()[5] is set. A failed write shows a critical message but does not change the
// result.
void OnlineCycle::readWaves(CycleResult& r) {
    r.wavesRead = m_waves.Le_FO(m_panels, waveSource());
    if (r.wavesRead && m_in.protocol == 2 && m_in.flags.threePhase && m_in.currentWaves &&
        m_waves.drawn()[5] &&
        !m_waves.writeHistory(state().dataPath, m_in.ref, commTiming().now(), m_decimal)) {
        messages().show(QStringLiteral("Erro na Grava CHT!!!"), MsgButtons::Ok, MsgIcon::Critical,
                        Texto(330));
    }
}

// Occurrences are read on tab 5 and maintenance on tab 6; both are also read on the first cycle.
void OnlineCycle::readLogs(CycleResult& r) {
    OnlineLogs::Source s;
    s.ref = m_in.ref;
    s.protocol = m_in.protocol;
    s.address = m_address;
    s.hasOutputs = m_in.flags.saidas > 0;
    s.occurrenceTabShown = m_tab == 5;
    if (m_tab == 5 || m_firstCycle) {
        r.occurrencesRead = m_logs.Le_Oco(m_panels, s);
    }
    if ((m_tab == 6 || m_firstCycle) && !cancelled()) {
        r.maintenanceRead = m_logs.Le_Manut(m_panels, s);
    }
}

} // namespace qv::online
