/*
 * Builds a running simulation from a parsed configuration and serves the console's commands
 * against it. start first opens every link section: pseudo-terminal, TCP, dial-out and modem lines
 * and ModBus gateways. It then builds each instrument section and attaches it to the link it
 * names, with its record memory, live quantities, logs, waves, parameter store, faults and clock.
 * Instruments, record memories, live quantities and parameter stores are kept in lists keyed by
 * section name, which control and status search. Every link sends its traffic to traceFrame, which
 * formats it for the trace callback.
 */
#include "sim/Simulator.h"

#include "sim/DialEndpoint.h"
#include "sim/GatewayServer.h"
#include "sim/LiveQuantities.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/ModemMenu.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/ParameterStore.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"
#include "sim/TcpStreamEndpoint.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace qvsim {

namespace {

// Stores the text in *error when a pointer is given and returns it, so a caller can report and
// return in one line.
QString fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return text;
}

template <std::size_t N>
bool parseBytes(const QString& text, const QString& separators, int base, std::array<int, N>* out) {
    const QStringList parts = text.split(QRegularExpression(separators), Qt::SkipEmptyParts);
    if (parts.size() != static_cast<qsizetype>(N)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        bool ok = false;
        const int v = parts[static_cast<qsizetype>(i)].toInt(&ok, base);
        if (!ok || v < 0 || v > 255) {
            return false;
        }
        (*out)[i] = v;
    }
    return true;
}

bool parseListen(const QString& text, QHostAddress* host, quint16* port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const QString hostText = colon >= 0 ? text.left(colon) : QStringLiteral("127.0.0.1");
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < 0 || p > 65535 || !host->setAddress(hostText)) {
        return false;
    }
    *port = static_cast<quint16>(p);
    return true;
}

// "+3600" / "-60": seconds away from the host; otherwise the instrument's time.
bool applyClock(SimClock& clock, const QString& text) {
    // A whole number, with an optional sign, is an offset in seconds. Anything else must be a
    // local date and time in the fixed format, and the clock is set to it relative to the host's
    // current time.
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (ok) {
        clock.setOffsetMs(seconds * 1000);
        return true;
    }
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid()) {
        return false;
    }
    clock.setTo(t);
    return true;
}

// "hr.42 = 7", "ir.100 = 5", "coil.3 = 1": preset register values.
bool applyPresets(ModbusInstrument& m, const SimConfig::Section& s, QString* error) {
    // Keys not of the form hr.N, ir.N or coil.N are left for the other parsers.
    static const QRegularExpression key(QStringLiteral("^(hr|ir|coil)\\.(\\d+)$"));
    for (auto it = s.keys.cbegin(); it != s.keys.cend(); ++it) {
        const QRegularExpressionMatch k = key.match(it.key());
        if (!k.hasMatch()) {
            continue;
        }
        bool ok = false;
        // Base 0 accepts C-style prefixes such as 0x1F; values and addresses above 0xFFFF are
        // refused.
        const uint v = it.value().toUInt(&ok, 0);
        const int address = k.captured(2).toInt();
        if (!ok || v > 0xFFFF || address > 0xFFFF) {
            fail(error, QStringLiteral("%1: bad value for %2").arg(s.name, it.key()));
            return false;
        }
        const auto table = k.captured(1) == QLatin1String("hr")   ? ModbusInstrument::Table::Holding
                           : k.captured(1) == QLatin1String("ir") ? ModbusInstrument::Table::Input
                                                                  : ModbusInstrument::Table::Coil;
        m.setValue(table, address, static_cast<quint16>(v));
    }
    return true;
}

// The record keys of an instrument's section; false with a reason.
bool recordSettings(const SimConfig::Section& s, RecordSettings* out, QString* error) {
    RecordSettings r;
    bool ok = true;
    // Reads an integer key: an absent or empty key gives the fallback. A non-number, or a number
    // below low, marks the whole result bad and stores a reason, but parsing goes on, so *error
    // ends up holding the last problem found.
    const auto number = [&](const char* key, int fallback, int low) {
        const QString text = s.value(QLatin1String(key));
        if (text.isEmpty()) {
            return fallback;
        }
        bool good = false;
        const int v = text.toInt(&good);
        if (!good || v < low) {
            ok = false;
            fail(error, QStringLiteral("instrument %1: bad %2").arg(s.name, QLatin1String(key)));
        }
        return v;
    };
    // Reads "FIRST,COUNT": "grand = 100, 50" gives first 100 and count 50. The range may end at
    // 0x10000 at most, and a missing key leaves the RecordSettings defaults.
    const auto pair = [&](const char* key, int* first, int* count) {
        const QString text = s.value(QLatin1String(key));
        if (text.isEmpty()) {
            return;
        }
        const QStringList parts = text.split(QLatin1Char(','));
        bool a = false;
        bool b = false;
        if (parts.size() == 2) {
            *first = parts[0].trimmed().toInt(&a);
            *count = parts[1].trimmed().toInt(&b);
        }
        if (!a || !b || *first < 0 || *count < 0 || *first + *count > 0x10000) {
            ok = false;
            fail(
                error,
                QStringLiteral("instrument %1: %2 is FIRST,COUNT").arg(s.name, QLatin1String(key)));
        }
    };
    r.records = number("records", 0, 0);
    r.occurrences = number("occurrences", 0, 0);
    r.harmonics = number("harmonics", 0, 0);
    r.consumptionEvery = number("consumption", 0, 0);
    r.capacity = number("capacity", 0, 0);
    // Banks must be at least 1, and the interval at least one second, with a default of 900.
    r.banks = number("banks", 1, 1);
    r.chTR = number("chtr", 64, 0);
    r.plan.seed = static_cast<quint32>(number("seed", 1, 0));
    r.plan.intervalSeconds = number("interval", 900, 1);
    pair("grand", &r.grandEI, &r.grandQR);
    pair("ocorre", &r.ocorreEI, &r.ocorreQR);
    pair("ch", &r.chEI, &r.chQR);
    // A start key that is present but unparsable is an error; a missing one keeps the plan's
    // default.
    if (s.keys.contains(QStringLiteral("start"))) {
        r.plan.start = QDateTime::fromString(s.value(QStringLiteral("start")),
                                             QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!r.plan.start.isValid()) {
            ok = false;
            fail(error, QStringLiteral("instrument %1: start is yyyy-MM-dd HH:mm:ss").arg(s.name));
        }
    }
    *out = r;
    // *out is filled even when ok is false.
    return ok;
}

// Identity defaults are firmware "2.20", serial "000001", address 1 and the reference the caller
// passes for the protocol; an address that is not a number reads as 0.
InstrumentIdentity identityOf(const SimConfig::Section& s, const QString& defaultRef) {
    InstrumentIdentity id;
    id.name = s.name;
    id.ref = s.value(QStringLiteral("ref"), defaultRef);
    id.firmware = s.value(QStringLiteral("firmware"), QStringLiteral("2.20"));
    id.serial = s.value(QStringLiteral("serial"), QStringLiteral("000001"));
    id.address = s.value(QStringLiteral("address"), QStringLiteral("1")).toInt();
    return id;
}

} // namespace

Simulator::Simulator(QObject* parent) : QObject(parent) {}

// Destruction removes any device links made by linkDevices.
Simulator::~Simulator() {
    removeDeviceLinks();
}

// Lines open before instruments because each instrument names its link; the first failure ends
// startup, with its reason in *error.
bool Simulator::start(const SimConfig& config, QString* error) {
    if (config.links().isEmpty()) {
        fail(error, QStringLiteral("no line configured (a [link NAME] section)"));
        return false;
    }
    for (const SimConfig::Section& s : config.links()) {
        if (!openLink(s, error)) {
            return false;
        }
    }
    for (const SimConfig::Section& s : config.instruments()) {
        if (!addInstrument(s, error)) {
            return false;
        }
    }
    return true;
}

// Linear search by configured name; the returned pointer refers into m_links.
const Simulator::Link* Simulator::link(const QString& name) const {
    for (const Link& l : m_links) {
        if (l.name == name) {
            return &l;
        }
    }
    return nullptr;
}

bool Simulator::openModem(const SimConfig::Section& s, QString* error) {
    ModemSettings settings;
    QString why;
    // The modem settings are read from the section keys first, so a bad key fails before any
    // pseudo-terminal is opened.
    if (!ModemMenu::settingsFrom(s.keys, &settings, &why)) {
        fail(error, QStringLiteral("link %1: %2").arg(s.name, why));
        return false;
    }
    auto* pty = new PtyEndpoint(this);
    if (!pty->open(error)) {
        return false;
    }
    // The modem's own serial line runs at 9600 baud unless a speed code says
    // otherwise.
    const int speed = s.value(QStringLiteral("speed"), QStringLiteral("3")).toInt();
    auto* modem = new ModemMenu(pty, baudForSpeedCode(speed), settings, this);
    if (!modem->setFaults(s.value(QStringLiteral("faults")), &why)) {
        fail(error, QStringLiteral("link %1: %2").arg(s.name, why));
        return false;
    }
    const QString name = s.name;
    modem->trace = [this, name](const QString& d, const QByteArray& b) { traceFrame(name, d, b); };
    Link l;
    l.name = s.name;
    // A modem link is recorded with kind "pty", so linkDevices gives it a device link and
    // describeLinks lists it like a plain pseudo-terminal line.
    l.kind = QStringLiteral("pty");
    l.endpoint = pty;
    l.modem = modem;
    l.location = pty->location();
    m_links.push_back(l);
    return true;
}

// Handles console words aimed at a modem link. words[1] must name a link that has a modem;
// otherwise nullopt lets control try instruments. "modem" reports, "fault SPEC" sets faults from
// the remaining words and "clear" sets an empty spec; any other verb naming a modem link gets the
// error line.
std::optional<QStringList> Simulator::modemControl(const QStringList& words) {
    const Link* l = words.size() > 1 ? link(words.at(1)) : nullptr;
    if (!l || !l->modem) {
        return std::nullopt;
    }
    const QString verb = words.first().toLower();
    QString error;
    if (verb == u"modem") {
        return QStringList{QStringLiteral("ok %1 modem %2").arg(l->name, l->modem->describe())};
    }
    if ((verb != u"fault" && verb != u"clear") ||
        !l->modem->setFaults(verb == u"clear" ? QString() : words.mid(2).join(u' '), &error)) {
        return QStringList{
            QStringLiteral("error: ") +
            (error.isEmpty() ? QStringLiteral("a modem takes modem, fault and clear") : error)};
    }
    return QStringList{QStringLiteral("ok %1 modem %2").arg(l->name, l->modem->describe())};
}

bool Simulator::openLink(const SimConfig::Section& s, QString* error) {
    Link l;
    l.name = s.name;
    // The type defaults to pty and is compared in lower case; a modem section is handled entirely
    // by openModem.
    l.kind = s.value(QStringLiteral("type"), QStringLiteral("pty")).toLower();
    if (l.kind == QLatin1String("modem")) {
        return openModem(s, error);
    }
    const int speed = s.value(QStringLiteral("speed"), QStringLiteral("4")).toInt();
    const int turnaround = s.value(QStringLiteral("turnaround"), QStringLiteral("0")).toInt();
    QHostAddress host;
    quint16 port = 0;
    if (l.kind != QLatin1String("pty") && l.kind != QLatin1String("dial") &&
        !parseListen(s.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1:0")), &host,
                     &port)) {
        fail(error, QStringLiteral("link %1: bad listen address").arg(s.name));
        return false;
    }
    if (l.kind == QLatin1String("gateway")) {
        GatewayLineSettings gs;
        gs.name = s.name;
        gs.speedCode = speed;
        gs.turnaroundMs = turnaround;
        gs.targetTimeoutMs =
            s.value(QStringLiteral("targettimeout"), QStringLiteral("500")).toInt();
        GatewaySettings net;
        net.port = s.value(QStringLiteral("port"), QStringLiteral("502")).toInt();
        net.rebuildMs = s.value(QStringLiteral("rebuild"), QStringLiteral("2000")).toInt();
        const QString dots = QStringLiteral("[.]");
        // Each network field is checked only when its key is present; otherwise GatewaySettings
        // keeps its own value.
        if ((s.keys.contains(QStringLiteral("ip")) &&
             !parseBytes(s.value(QStringLiteral("ip")), dots, 10, &net.ip)) ||
            (s.keys.contains(QStringLiteral("router")) &&
             !parseBytes(s.value(QStringLiteral("router")), dots, 10, &net.router)) ||
            (s.keys.contains(QStringLiteral("mask")) &&
             !parseBytes(s.value(QStringLiteral("mask")), dots, 10, &net.mask)) ||
            (s.keys.contains(QStringLiteral("mac")) &&
             !parseBytes(s.value(QStringLiteral("mac")), QStringLiteral("[-:]"), 16, &net.mac))) {
            fail(error, QStringLiteral("link %1: bad ip, router, mask or mac").arg(s.name));
            return false;
        }
        auto* gateway = new GatewayServer(gs, identityOf(s, QStringLiteral("QV4500T")), net, this);
        if (!gateway->listen(host, port, error)) {
            return false;
        }
        QString faultError;
        const auto faults = FaultSet::parse(s.value(QStringLiteral("faults")), &faultError);
        if (!faults) {
            fail(error, QStringLiteral("link %1: %2").arg(s.name, faultError));
            return false;
        }
        gateway->unit().setFaults(*faults);
        // listed is a comma list of unit addresses from 1 to 247, such as "1, 5,7", handed to the
        // gateway unit's kept list.
        if (s.keys.contains(QStringLiteral("listed"))) {
            QList<int> kept;
            for (const QString& a :
                 s.value(QStringLiteral("listed")).split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                kept << a.trimmed().toInt(&ok);
                if (!ok || kept.last() < 1 || kept.last() > 247) {
                    fail(error,
                         QStringLiteral("link %1: listed takes addresses 1 to 247").arg(s.name));
                    return false;
                }
            }
            gateway->unit().setKeptList(kept);
        }
        const QString name = s.name;
        gateway->trace = [this, name](const QString& d, const QByteArray& b) {
            traceFrame(name, d, b);
        };
        l.gateway = gateway;
        l.location = gateway->location();
        m_links.push_back(l);
        return true;
    }
    LineSettings ls;
    ls.name = s.name;
    ls.speedCode = speed;
    ls.turnaroundMs = turnaround;
    const QString protocol =
        s.value(QStringLiteral("protocol"), QStringLiteral("native")).toLower();
    if (protocol != QLatin1String("native") && protocol != QLatin1String("modbus")) {
        fail(error, QStringLiteral("link %1: protocol is native or modbus").arg(s.name));
        return false;
    }
    ls.protocol = protocol == QLatin1String("modbus") ? LineSettings::Protocol::Modbus
                                                      : LineSettings::Protocol::Native;
    // Any selection value other than "none" keeps selection required; anyspeed must be exactly "1"
    // for the line to answer a master at another speed.
    ls.selectionRequired =
        s.value(QStringLiteral("selection"), QStringLiteral("bus")) != QLatin1String("none");
    ls.ignoreMasterSpeed =
        s.value(QStringLiteral("anyspeed"), QStringLiteral("0")) == QLatin1String("1");
    if (l.kind == QLatin1String("pty")) {
        auto* pty = new PtyEndpoint(this);
        if (!pty->open(error)) {
            return false;
        }
        l.endpoint = pty;
        l.line = new SerialLine(ls, pty, this);
        // Only a pseudo-terminal reports the master's baud; tcp and dial lines get no callback, so
        // their speed check always passes.
        l.line->setMasterBaud([pty] { return pty->masterBaud(); });
    } else if (l.kind == QLatin1String("tcp")) {
        auto* tcp = new TcpStreamEndpoint(this);
        if (!tcp->listen(host, port, error)) {
            return false;
        }
        l.endpoint = tcp;
        l.line = new SerialLine(ls, tcp, this);
    } else if (l.kind == QLatin1String("dial")) {
        QHostAddress target;
        quint16 targetPort = 0;
        if (!parseListen(s.value(QStringLiteral("connect")), &target, &targetPort) ||
            targetPort == 0) {
            fail(error, QStringLiteral("link %1: connect is HOST:PORT").arg(s.name));
            return false;
        }
        auto* dial = new DialEndpoint(
            target.toString(), targetPort,
            s.value(QStringLiteral("redial"), QStringLiteral("2000")).toInt(), this);
        const QString name = s.name;
        // Connection changes go to the simulator's own trace, prefixed with the link name.
        connect(dial, &DialEndpoint::connectedChanged, this, [this, name](bool up) {
            if (trace) {
                trace(QStringLiteral("%1 %2").arg(name, up ? QStringLiteral("connected")
                                                           : QStringLiteral("disconnected")));
            }
        });
        dial->start();
        l.endpoint = dial;
        l.line = new SerialLine(ls, dial, this);
    } else {
        fail(error,
             QStringLiteral("link %1: type is pty, tcp, dial, gateway or modem").arg(s.name));
        return false;
    }
    const QString name = s.name;
    // Each line's frames reach traceFrame tagged with the link name, captured by value.
    l.line->trace = [this, name](const QString& d, const QByteArray& b) { traceFrame(name, d, b); };
    l.location = l.endpoint->location();
    m_links.push_back(l);
    return true;
}

bool Simulator::addInstrument(const SimConfig::Section& s, QString* error) {
    // The link key must name a link that start has opened; an empty or missing key matches no
    // link.
    const Link* l = link(s.value(QStringLiteral("link")));
    if (!l) {
        fail(error, QStringLiteral("instrument %1: unknown link \"%2\"")
                        .arg(s.name, s.value(QStringLiteral("link"))));
        return false;
    }
    // The instrument is native only on a serial line with the native protocol; a ModBus line or a
    // gateway gets a ModBus instrument, each kind with its own default reference.
    const bool native = l->line && l->line->settings().protocol == LineSettings::Protocol::Native;
    InstrumentIdentity id =
        identityOf(s, native ? QStringLiteral("QV7200R") : QStringLiteral("QV3500C"));
    if (!native && (id.address < 1 || id.address > 247)) {
        fail(error, QStringLiteral("instrument %1: address must be 1 to 247").arg(s.name));
        return false;
    }
    RecordSettings recordKeys;
    if (!recordSettings(s, &recordKeys, error)) {
        return false;
    }
    // Only an instrument configured with stored records gets a memory: its
    // registers and areas would hide the presets of plain register maps.
    bool keepsRecords = false;
    // The presence of any record key, even with an empty value, gives the instrument a record
    // memory.
    for (const char* key :
         {"records", "occurrences", "harmonics", "consumption", "capacity", "banks", "seed",
          "interval", "start", "grand", "ocorre", "ch", "chtr"}) {
        keepsRecords = keepsRecords || s.keys.contains(QLatin1String(key));
    }
    std::unique_ptr<SimInstrument> instrument;
    std::unique_ptr<LiveQuantities> live;
    LiveExtras extras;
    // Logs and waves are applied from the same keys before any instrument is built, so their
    // errors stop the instrument early.
    extras.logs = std::make_unique<LiveLogs>();
    extras.waves = std::make_unique<LiveWaves>(id.ref, id.firmware, native);
    {
        QString extraError;
        if (!extras.logs->apply(s.keys, &extraError) || !extras.waves->apply(s.keys, &extraError)) {
            fail(error, QStringLiteral("instrument %1: %2").arg(s.name, extraError));
            return false;
        }
    }
    if (native) {
        auto n = std::make_unique<NativeInstrument>(id);
        // A native instrument joins its line at once; a ModBus one joins only after its presets
        // and live keys are accepted.
        l->line->addInstrument(n.get());
        if (keepsRecords) {
            m_records.emplace_back(s.name, std::make_unique<NativeRecordMemory>(*n, recordKeys));
        }
        live = std::make_unique<LiveQuantities>(n->clock(), id.ref);
        installNativeLive(*n, *live);
        installNativeLogs(*n, *extras.logs, *live);
        installNativeWaves(*n, *extras.waves);
        instrument = std::move(n);
    } else {
        auto m = std::make_unique<ModbusInstrument>(id);
        if (!applyPresets(*m, s, error)) {
            return false;
        }
        if (keepsRecords) {
            m_records.emplace_back(s.name, std::make_unique<ModbusRecordMemory>(*m, recordKeys));
        }
        live = std::make_unique<LiveQuantities>(m->clock(), id.ref);
        // The holding registers the live side presets follow these keys.
        QString liveError;
        // Live keys are applied before installModbusLive because the holding registers it presets
        // follow them; they are applied again below for both protocols.
        if (!live->apply(s.keys, &liveError)) {
            fail(error, QStringLiteral("instrument %1: %2").arg(s.name, liveError));
            return false;
        }
        installModbusLive(*m, *live, keepsRecords, s.keys);
        installModbusLogs(*m, *extras.logs, *live);
        installModbusWaves(*m, *extras.waves, live->phases() == 3, s.keys);
        if (l->line) {
            l->line->addInstrument(m.get());
        } else {
            // Without a serial line, the instrument goes to the link's gateway.
            l->gateway->addInstrument(m.get());
        }
        instrument = std::move(m);
    }
    QString faultError;
    const auto faults = FaultSet::parse(s.value(QStringLiteral("faults")), &faultError);
    if (!faults) {
        fail(error, QStringLiteral("instrument %1: %2").arg(s.name, faultError));
        return false;
    }
    // Faults are set before the clock key below, so an explicit clock key overrides a clock-offset
    // fault.
    instrument->setFaults(*faults);
    QString liveError;
    if (!live->apply(s.keys, &liveError)) {
        fail(error, QStringLiteral("instrument %1: %2").arg(s.name, liveError));
        return false;
    }
    m_live.emplace_back(s.name, std::move(live));
    m_liveExtras.emplace_back(s.name, std::move(extras));
    auto params = std::make_unique<ParameterStore>();
    if (!params->apply(s.keys, &liveError)) {
        fail(error, QStringLiteral("instrument %1: %2").arg(s.name, liveError));
        return false;
    }
    if (native) {
        params->installNative(static_cast<NativeInstrument&>(*instrument), !keepsRecords);
    } else {
        params->installModbus(static_cast<ModbusInstrument&>(*instrument));
    }
    m_params.emplace_back(s.name, std::move(params));
    if (s.keys.contains(QStringLiteral("clock")) &&
        !applyClock(instrument->clock(), s.value(QStringLiteral("clock")))) {
        fail(error,
             QStringLiteral("instrument %1: clock is +SECONDS or yyyy-MM-dd HH:mm:ss").arg(s.name));
        return false;
    }
    // Ownership moves to m_instruments only at the end; lines and gateways hold raw pointers to
    // the instrument.
    m_instruments.push_back(std::move(instrument));
    return true;
}

// Instruments are searched first, then gateway units under their link's name, so an instrument
// with a gateway's name hides that unit.
SimInstrument* Simulator::instrument(const QString& name) const {
    for (const auto& i : m_instruments) {
        if (i->name() == name) {
            return i.get();
        }
    }
    for (const Link& l : m_links) {
        if (l.gateway && l.name == name) {
            return &l.gateway->unit();
        }
    }
    return nullptr;
}

// records, live and parameters each return the first entry stored under a section name, or null.
RecordMemory* Simulator::records(const QString& name) const {
    for (const auto& [owner, memory] : m_records) {
        if (owner == name) {
            return memory.get();
        }
    }
    return nullptr;
}

LiveQuantities* Simulator::live(const QString& name) const {
    for (const auto& [owner, quantities] : m_live) {
        if (owner == name) {
            return quantities.get();
        }
    }
    return nullptr;
}

ParameterStore* Simulator::parameters(const QString& name) const {
    for (const auto& [owner, store] : m_params) {
        if (owner == name) {
            return store.get();
        }
    }
    return nullptr;
}

QStringList Simulator::describeLinks() const {
    QStringList out;
    for (const Link& l : m_links) {
        out << QStringLiteral("link %1 %2 %3").arg(l.name, l.kind, l.location);
    }
    return out;
}

// Creates the directory, then for each pty-kind link replaces any file at DIR/NAME with a symbolic
// link to the device path. Each path is remembered so that removeDeviceLinks, which the destructor
// also runs, deletes it.
bool Simulator::linkDevices(const QString& dir, QString* error) {
    QDir().mkpath(dir);
    for (const Link& l : m_links) {
        if (l.kind != QLatin1String("pty")) {
            continue;
        }
        const QString path = QDir(dir).filePath(l.name);
        QFile::remove(path);
        if (!QFile::link(l.location, path)) {
            fail(error, QStringLiteral("cannot link %1 to %2").arg(path, l.location));
            return false;
        }
        m_deviceLinks << path;
    }
    return true;
}

void Simulator::removeDeviceLinks() {
    for (const QString& p : std::as_const(m_deviceLinks)) {
        QFile::remove(p);
    }
    m_deviceLinks.clear();
}

// Builds one status line: identity, address, current instrument clock and fault description,
// followed by record, live and parameter descriptions when the name has them.
QString Simulator::status(const QString& name, SimInstrument* i) const {
    QString text =
        QStringLiteral("%1 ref=\"%2\" firmware=%3 serial=%4 address=%5 clock=%6 faults=%7")
            .arg(name, i->identity().ref, i->identity().firmware, i->identity().serial)
            .arg(i->address())
            .arg(i->clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 i->faults().describe());
    if (const RecordMemory* memory = records(name)) {
        text += QLatin1Char(' ') + memory->describe();
    }
    if (const LiveQuantities* quantities = live(name)) {
        text += QLatin1Char(' ') + quantities->describe();
    }
    if (const ParameterStore* store = parameters(name)) {
        text += QLatin1Char(' ') + store->describe();
    }
    return text;
}

QStringList Simulator::control(const QString& command) {
    // Words are split on any whitespace; the verb is case-insensitive, but names are not.
    const QStringList words =
        command.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    const QString verb = words.first().toLower();
    // status lists the links; then, for each gateway, its unit and the network settings last
    // applied; then each modem; and finally every instrument.
    if (verb == QLatin1String("status")) {
        QStringList out = describeLinks();
        for (const Link& l : m_links) {
            if (l.gateway) {
                out << status(l.name, &l.gateway->unit());
                // The network configuration last applied with coil 0.
                const GatewaySettings& a = l.gateway->unit().applied();
                auto dotted = [](const std::array<int, 4>& b) {
                    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
                };
                out << QStringLiteral("%1 applied ip=%2 router=%3 mask=%4 port=%5")
                           .arg(l.name, dotted(a.ip), dotted(a.router), dotted(a.mask))
                           .arg(a.port);
            }
            if (l.modem) {
                out << QStringLiteral("%1 modem %2").arg(l.name, l.modem->describe());
            }
        }
        for (const auto& i : m_instruments) {
            out << status(i->name(), i.get());
        }
        return out;
    }
    // Modem links are tried before instruments, so a modem link's name cannot address an
    // instrument of the same name.
    if (const auto answer = modemControl(words)) {
        return *answer;
    }
    // Every other verb needs words[1] to name an instrument or gateway unit; otherwise the usage
    // line is the answer.
    SimInstrument* target = words.size() > 1 ? instrument(words.at(1)) : nullptr;
    if (!target) {
        return {QStringLiteral("error: usage: status | fault NAME SPEC | clear NAME | clock NAME "
                               "+SECONDS|yyyy-MM-dd HH:mm:ss | add NAME K [records|occurrences|"
                               "harmonics] | erase NAME | live NAME [moving|pinned] "
                               "[KEY=VALUE ...]")};
    }
    const QString rest = words.mid(2).join(QLatin1Char(' '));
    if (verb == QLatin1String("fault")) {
        QString error;
        const auto faults = FaultSet::parse(rest, &error);
        if (!faults) {
            return {QStringLiteral("error: ") + error};
        }
        target->setFaults(*faults);
    } else if (verb == QLatin1String("clear")) {
        // Clearing installs an empty set and resets the cut counter; since no clock-offset fault
        // is present, the clock keeps any offset an earlier fault gave it.
        target->setFaults({});
    } else if (verb == QLatin1String("clock")) {
        if (!applyClock(target->clock(), rest)) {
            return {QStringLiteral("error: clock is +SECONDS or yyyy-MM-dd HH:mm:ss")};
        }
    } else if (verb == QLatin1String("add") || verb == QLatin1String("erase")) {
        RecordMemory* memory = records(target->name());
        if (!memory) {
            return {QStringLiteral("error: %1 keeps no records").arg(target->name())};
        }
        if (verb == QLatin1String("erase")) {
            memory->erase();
        } else {
            bool ok = false;
            // K must be a non-negative integer and the area one of three names, records by
            // default, as in "add m1 5 harmonics"; add returns false for an area the memory lacks.
            const int k = words.value(2).toInt(&ok);
            const QString which = words.value(3, QStringLiteral("records")).toLower();
            const auto area = which == QLatin1String("occurrences")
                                  ? RecordMemory::Area::Occurrences
                              : which == QLatin1String("harmonics") ? RecordMemory::Area::Harmonics
                                                                    : RecordMemory::Area::Records;
            if (!ok || k < 0 ||
                (which != QLatin1String("records") && which != QLatin1String("occurrences") &&
                 which != QLatin1String("harmonics"))) {
                return {QStringLiteral("error: usage: add NAME K [records|occurrences|harmonics]")};
            }
            if (!memory->add(area, k)) {
                return {QStringLiteral("error: %1 has no %2 area").arg(target->name(), which)};
            }
        }
    } else if (verb == QLatin1String("params")) {
        ParameterStore* store = parameters(target->name());
        const QString what = words.value(2).toLower();
        const QString spec = words.mid(3).join(QLatin1Char(' '));
        if (!store) {
            return {QStringLiteral("error: %1 keeps no parameters").arg(target->name())};
        }
        // writes answers with the log itself instead of the status line.
        if (what == QLatin1String("writes")) {
            // One line: every write received, in order, "|"-separated.
            return {QStringLiteral("ok writes=") + store->writes().join(QLatin1Char('|'))};
        }
        if (what == QLatin1String("refuse")) {
            store->setRefuse(spec);
        } else if (what == QLatin1String("drop")) {
            store->setDrop(spec);
        } else if (what == QLatin1String("clear")) {
            store->clearFaults();
        } else if (what == QLatin1String("forget")) {
            store->clearWrites();
        } else if (what == QLatin1String("set")) {
            // Changed on the instrument's own keypad: nothing is logged.
            QMap<QString, QString> keys;
            // Each CODE=VALUE becomes the key param.CODE, the same form the configuration uses.
            for (const QString& word : words.mid(3)) {
                const qsizetype eq = word.indexOf(QLatin1Char('='));
                if (eq <= 0) {
                    return {QStringLiteral("error: usage: params NAME set CODE=VALUE ...")};
                }
                keys.insert(QStringLiteral("param.") + word.left(eq), word.mid(eq + 1));
            }
            QString error;
            if (!store->apply(keys, &error)) {
                return {QStringLiteral("error: ") + error};
            }
        } else {
            return {QStringLiteral("error: usage: params NAME writes|forget|clear|refuse "
                                   "SPEC|drop SPEC|set CODE=VALUE ...")};
        }
    } else if (verb == QLatin1String("live")) {
        LiveQuantities* quantities = live(target->name());
        if (!quantities) {
            return {QStringLiteral("error: %1 has no live quantities").arg(target->name())};
        }
        // Values given here are pinned unless "moving" says otherwise.
        QMap<QString, QString> keys{{QStringLiteral("live"), QStringLiteral("pinned")}};
        // Keys are lower-cased but values are kept as typed; "moving" or "pinned" anywhere
        // replaces the mode, so the last one given wins.
        for (const QString& word : words.mid(2)) {
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            if (word == u"moving" || word == u"pinned") {
                keys.insert(QStringLiteral("live"), word);
            } else if (eq > 0) {
                keys.insert(word.left(eq).toLower(), word.mid(eq + 1));
            } else {
                return {QStringLiteral("error: usage: live NAME [moving|pinned] [KEY=VALUE ...]")};
            }
        }
        QString error;
        if (!quantities->apply(keys, &error)) {
            return {QStringLiteral("error: ") + error};
        }
        // The same instrument's logs and waves take the same keys, after the live quantities have
        // accepted them.
        for (auto& [owner, extras] : m_liveExtras) {
            if (owner == target->name() &&
                (!extras.logs->apply(keys, &error) || !extras.waves->apply(keys, &error))) {
                return {QStringLiteral("error: ") + error};
            }
        }
    } else {
        return {QStringLiteral("error: unknown command ") + verb};
    }
    // A successful command answers "ok" followed by the target's refreshed status.
    return {QStringLiteral("ok ") + status(target->name(), target)};
}

// Formats a frame as link, direction and upper-case hex bytes separated by blanks, such as "bus1
// rx 01 03 00 00".
void Simulator::traceFrame(const QString& link, const QString& direction, const QByteArray& bytes) {
    if (trace) {
        trace(QStringLiteral("%1 %2 %3")
                  .arg(link, direction, QString::fromLatin1(bytes.toHex(' ').toUpper())));
    }
}

} // namespace qvsim
