/*
 * Implements the identify, clock, native and modbus diagnostics of the command line. Each run
 * function builds an Options object, whose open() parses the shared switches, copies them into the
 * global program state and communication timing, and then opens the serial port, opens the
 * converter link or records the ModBus-TCP gateway. The command then calls the same exchange
 * routines the windows use, with a CliPanels in place of their panels. Failures are printed by
 * failure() or busy() as "error", "text" and "message" lines. Once open() has succeeded, each
 * command calls closeChannels() before it returns.
 */
#include "cli/DiagCommands.h"
#include "cli/CliUsage.h"

#include "cli/CliSignals.h"

#include "cli/CliPanels.h"
#include "comm/ChannelFactory.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/TcpClientChannel.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

#include <QCommandLineParser>
#include <QHash>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace qv {

namespace {

using cli::CliPanels;

using cli::kFailed;
using cli::kOk;
using cli::kUsage;
// Value that a ModBus write-single-coil request sends to switch a coil on; 0 switches it off.
constexpr int kCoilOn = 0xFF00;
// Number of the text that busy() prints when the exchange returns kOcupado.
constexpr int kGatewayBusyText = 9735;

// Prints one "key: value" line on standard output, with the value in UTF-8; every result and error
// of the diagnostics goes through this.
void out(const QString& key, const QString& value) {
    std::printf("%s: %s\n", qPrintable(key), value.toUtf8().constData());
}

// A native instrument reached through a serial-to-network converter: the
// "serial port" is a TCP connection that carries the line's bytes unchanged.
// Device names "tcp:HOST:PORT" select it; anything else is a real port.
class ConverterFactory : public ChannelFactory {
public:
    // Builds the device name that serial() recognises, e.g. "plc:4001" becomes "tcp:plc:4001".
    static QString deviceFor(const QString& hostPort) { return QStringLiteral("tcp:") + hostPort; }

    std::unique_ptr<Channel> serial(const QString& device) override {
        if (!device.startsWith(QLatin1String("tcp:"))) {
            return ChannelFactory::serial(device);
        }
        const QString target = device.mid(4);
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        return std::make_unique<TcpClientChannel>(
            target.left(colon), static_cast<quint16>(target.mid(colon + 1).toUInt()));
    }
};

// Bytes as text, with everything outside printable ASCII escaped, so an
// answer reads on one line.
QString printable(const QByteArray& bytes) {
    // Example: the bytes "OK", CR, LF, 0x07 give the text OK\r\n\x07, and a backslash is doubled
    // so the escapes stay unambiguous.
    QString s;
    for (const char c : bytes) {
        const auto u = static_cast<quint8>(c);
        if (u == '\r') {
            s += QStringLiteral("\\r");
        } else if (u == '\n') {
            s += QStringLiteral("\\n");
        } else if (u == '\\') {
            s += QStringLiteral("\\\\");
        } else if (u < 32 || u > 126) {
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            s += QLatin1Char(c);
        }
    }
    return s;
}

// The line settings that open() returns to a command: protocol choice, ModBus unit address, and
// the reference and serial given on the command line (empty when they are absent).
struct LineOptions {
    bool native = true;
    int address = 1;
    QString ref;
    QString serie;
};

// The options every diagnostic shares; the others are added per command.
class Options {
public:
    // Registers only the shared switches; a command adds its own through parser() before it calls
    // open(), or the parse rejects them.
    explicit Options(const QString& command) {
        m_parser.setApplicationDescription(QStringLiteral("qvprog-cli ") + command);
        m_parser.addOptions({
            {QStringLiteral("port"), QStringLiteral("Serial device (or pseudo-terminal)."),
             QStringLiteral("DEVICE")},
            {QStringLiteral("tcp"), QStringLiteral("ModBus-TCP gateway."),
             QStringLiteral("HOST:PORT")},
            {QStringLiteral("protocol"),
             QStringLiteral("native or modbus (native by default on a "
                            "port, modbus over TCP)."),
             QStringLiteral("NAME")},
            {QStringLiteral("speed"), QStringLiteral("Speed code 1-10 (default 4, 19200 baud)."),
             QStringLiteral("CODE"), QStringLiteral("4")},
            {QStringLiteral("address"), QStringLiteral("ModBus unit address (default 1)."),
             QStringLiteral("N"), QStringLiteral("1")},
            {QStringLiteral("ref"), QStringLiteral("Model reference, e.g. QV7200R."),
             QStringLiteral("REF")},
            {QStringLiteral("serie"), QStringLiteral("Serial number (native bus selection)."),
             QStringLiteral("S")},
            {QStringLiteral("shrink"),
             QStringLiteral("Divide every time-out and pause by FACTOR (fast lines, tests)."),
             QStringLiteral("FACTOR")},
        });
        m_parser.addHelpOption();
    }
    // The channel factory is a global setting that points at m_converter, so it is cleared before
    // this object and its converter are destroyed.
    ~Options() {
        if (m_converterInstalled) {
            setChannelFactory(nullptr);
        }
    }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    QCommandLineParser& parser() { return m_parser; }

    // Parses and opens the line; prints the reason and returns nullopt on a
    // usage error or when the port does not open.
    std::optional<LineOptions> open(const QStringList& args, int* status) {
        *status = kUsage;
        // The program name is put in front because QCommandLineParser treats the first element as
        // the executable and skips it.
        if (!m_parser.parse(QStringList{QStringLiteral("qvprog-cli")} + args)) {
            out(QStringLiteral("error"), m_parser.errorText());
            return std::nullopt;
        }
        // Help is printed with status kOk, and nothing is opened.
        if (m_parser.isSet(QStringLiteral("help"))) {
            std::fputs(qPrintable(m_parser.helpText()), stdout);
            *status = kOk;
            return std::nullopt;
        }
        const bool tcp = m_parser.isSet(QStringLiteral("tcp"));
        // Exactly one medium is allowed: giving both --port and --tcp, or neither, is a usage
        // error.
        if (tcp == m_parser.isSet(QStringLiteral("port"))) {
            out(QStringLiteral("error"),
                QStringLiteral("give either --port DEVICE or --tcp HOST:PORT"));
            return std::nullopt;
        }
        LineOptions line;
        const QString protocol = m_parser.value(QStringLiteral("protocol")).toLower();
        // With no --protocol the medium decides: a serial port defaults to native and a TCP target
        // to modbus. An explicit "native" or "modbus" overrides this, and any other value is
        // rejected just below.
        line.native = protocol.isEmpty() ? !tcp : protocol == QLatin1String("native");
        if (!protocol.isEmpty() && protocol != QLatin1String("native") &&
            protocol != QLatin1String("modbus")) {
            out(QStringLiteral("error"), QStringLiteral("--protocol is native or modbus"));
            return std::nullopt;
        }
        bool ok = false;
        line.address = m_parser.value(QStringLiteral("address")).toInt(&ok);
        // The ModBus unit address must fit one byte, 0 to 255. The default "1" is declared with
        // the option.
        if (!ok || line.address < 0 || line.address > 255) {
            out(QStringLiteral("error"), QStringLiteral("--address is 0 to 255"));
            return std::nullopt;
        }
        // Only that the speed is numeric is checked here; the code is stored in VelocSel for the
        // communication routines.
        const int speed = m_parser.value(QStringLiteral("speed")).toInt(&ok);
        if (!ok) {
            out(QStringLiteral("error"), QStringLiteral("--speed is a speed code 1 to 10"));
            return std::nullopt;
        }
        line.ref = m_parser.value(QStringLiteral("ref"));
        line.serie = m_parser.value(QStringLiteral("serie"));
        if (m_parser.isSet(QStringLiteral("shrink"))) {
            // Non-numeric text converts to 0 and is rejected like any factor below 1.
            const int factor = m_parser.value(QStringLiteral("shrink")).toInt();
            if (factor < 1) {
                out(QStringLiteral("error"), QStringLiteral("--shrink is a whole number from 1"));
                return std::nullopt;
            }
            // Shrinking changes the process-wide timing, so every later time-out and pause of this
            // run is divided by the factor.
            commTiming() = commTiming().shrunk(factor);
        }
        // A diagnostic prints its failure at once; the windows' pause after
        // "ERRO DE LEITURA" would only slow a script down.
        commTiming().failureReportPauseMs = 0;

        // The communication routines read their line settings from the global program state:
        // ProtSel is 1 for native and 2 for ModBus, and the serial and TCP fields follow below.
        ProgramState& st = state();
        st.ProtSel = line.native ? 1 : 2;
        st.VelocSel = speed;
        st.EquipSel1 = line.ref;
        st.SerieSel1 = line.serie;
        // A cancel left over from an earlier exchange is cleared before this command's exchanges
        // start.
        clearCancelComm();
        // Held in a member, so it lasts until the command's Options goes out of scope.
        m_abort = std::make_unique<AbortOnSignal>();
        const QString target = m_parser.value(QStringLiteral("tcp"));
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        const int port = target.mid(colon + 1).toInt(&ok);
        // The colon must come after at least one character of host, so "plc:502" is accepted and
        // ":502" or "plc" are refused; the port must be 1 to 65535.
        if (tcp && (colon < 1 || !ok || port < 1 || port > 65535)) {
            out(QStringLiteral("error"), QStringLiteral("--tcp is HOST:PORT"));
            return std::nullopt;
        }
        if (tcp && line.native) {
            // Gateways carry ModBus only: a native line over TCP is a serial
            // line behind a converter, driven like a serial port.
            setChannelFactory(&m_converter);
            m_converterInstalled = true;
            st.MeioSel = QStringLiteral("S");
            commState().serialDevice = ConverterFactory::deviceFor(target);
            Channel* channel = nullptr;
            if (AbreSerial()) {
                channel = commState().serial.get();
                // The channel may connect asynchronously, so the wait ends when it opens, when its
                // connection fails or when the TCP connect time-out runs out.
                waitUntil([channel] { return channel->isOpen() || channel->connectFailed(); },
                          commTiming().tcpConnectTimeoutMs, channel);
            }
            // A failed open prints error 0 and text 9889 followed by the target, and exits with
            // kFailed.
            if (channel == nullptr || !channel->isOpen()) {
                out(QStringLiteral("error"), QStringLiteral("0"));
                out(QStringLiteral("text"), Texto(9889).trimmed() + QLatin1Char(' ') + target);
                *status = kFailed;
                return std::nullopt;
            }
        } else if (tcp) {
            // A ModBus gateway is not connected here; its host and port are only stored for the
            // exchange routines.
            st.MeioSel = QStringLiteral("T");
            st.IPSel = target.left(colon);
            st.PortaSel = port;
        } else {
            st.MeioSel = QStringLiteral("S");
            commState().serialDevice = m_parser.value(QStringLiteral("port"));
            if (!AbreSerial()) {
                out(QStringLiteral("error"), QStringLiteral("0"));
                out(QStringLiteral("text"), Texto(1825));
                *status = kFailed;
                return std::nullopt;
            }
            // Only a real serial port gets its speed applied from the stored protocol and speed
            // code.
            AjustaVelocidade(st.ProtSel);
        }
        *status = kOk;
        return line;
    }

private:
    QCommandLineParser m_parser;
    std::unique_ptr<AbortOnSignal> m_abort;
    ConverterFactory m_converter;
    bool m_converterInstalled = false;
};

// What a window shows for a failed exchange: the "stat" panel after
// FalhaLeitura (text 1590 with the error number and text), and for the native
// protocol the message 1490.
int failure(CliPanels& panels, bool native, const QString& message = {}) {
    // A cancellation is reported as such before any communication error is looked at.
    if (commCancelled()) {
        out(QStringLiteral("error"), QStringLiteral("cancelled"));
        return kFailed;
    }
    const CommState& cs = commState();
    const ProgramState& st = state();
    // On TCP, error number 0 with no open TCP channel means that no exchange took place, so the
    // gateway address is printed instead of the FalhaLeitura panel.
    if (st.MeioSel == QLatin1String("T") && cs.ErroComm == 0 && !(cs.tcp && cs.tcp->isOpen())) {
        // No exchange took place: the gateway itself could not be reached.
        out(QStringLiteral("error"), QStringLiteral("0"));
        out(QStringLiteral("text"), Texto(9889).trimmed() + QLatin1Char(' ') + st.IPSel +
                                        QLatin1Char(':') + QString::number(st.PortaSel));
        return kFailed;
    }
    // FalhaLeitura fills the status panel, whose trimmed text becomes the "text" line.
    FalhaLeitura(&panels);
    out(QStringLiteral("error"), QString::number(commState().ErroComm));
    out(QStringLiteral("text"), panels.panel(kPanelStatus).trimmed());
    // An explicit message from identification takes precedence over the generic native text 1490.
    if (!message.isEmpty()) {
        out(QStringLiteral("message"), message);
    } else if (native) {
        out(QStringLiteral("message"), Texto(1490));
    }
    return kFailed;
}

int busy() {
    out(QStringLiteral("error"), QString::number(commState().ErroComm));
    out(QStringLiteral("text"), Texto(kGatewayBusyText));
    return kFailed;
}

// Maps each clock kind to the label printed by identify; None, and any value not listed, prints
// "none".
QString clockKindName(ClockKind kind) {
    switch (kind) {
    case ClockKind::Phr:
        return QStringLiteral("PHR");
    case ClockKind::Pva:
        return QStringLiteral("PVA");
    case ClockKind::Ei:
        return QStringLiteral("EI");
    case ClockKind::Modbus:
        return QStringLiteral("registers 22-27");
    case ClockKind::None:
        break;
    }
    return QStringLiteral("none");
}

// Identification of the instrument on the line; fills *identity. Returns an
// exit status.
int identifyInstrument(CliPanels& panels, const LineOptions& line, DeviceIdentity* identity) {
    if (!line.native) {
        // ModBus function 17 returns the slave identification; kOcupado and kFalha are checked
        // before the answer is parsed.
        const QByteArray data = ComandoModBus(&panels, line.address, 17, -1, 0, {}, -1);
        if (data == kOcupado) {
            return busy();
        }
        if (data == kFalha) {
            return failure(panels, false);
        }
        *identity = parseSlaveId(data);
        // The firmware version is taken from the four bytes at offset 9 of the raw answer.
        identity->version = QString::fromLatin1(data.mid(9, 4));
        // Only a reference or serial that was given is compared. The reference is compared on its
        // first 7 characters, e.g. "QV7200R-X" against "QV7200R". The serial is trimmed first.
        if ((!line.ref.isEmpty() && identity->ref != line.ref.left(7)) ||
            (!line.serie.isEmpty() && identity->serie != line.serie.trimmed())) {
            out(QStringLiteral("error"), QStringLiteral("mismatch"));
            out(QStringLiteral("text"), Texto(1500) + QStringLiteral(" REF: ") + identity->ref +
                                            QString::fromUtf8(" SÉRIE: ") + identity->serie);
            return kFailed;
        }
        return kOk;
    }
    if (!line.ref.isEmpty()) {
        // Models that share the native bus can only be addressed through their serial number, so
        // --serie is required for them.
        if (isNativeSelectable(line.ref) && line.serie.isEmpty()) {
            out(QStringLiteral("error"),
                QStringLiteral("--serie is needed to select a %1 on the bus").arg(line.ref));
            return kUsage;
        }
        const IdentGroup group = identGroup(line.ref);
        QString message;
        const IdentResult r =
            IdentificaNativo(&panels, line.ref, line.serie, group, identity, false, &message);
        if (r == IdentResult::Mismatch) {
            out(QStringLiteral("error"), QStringLiteral("mismatch"));
            out(QStringLiteral("text"), message.simplified());
            return kFailed;
        }
        if (r != IdentResult::Ok) {
            return failure(panels, true, message);
        }
        return kOk;
    }
    // No reference given: select by serial when one is given, then take the
    // identification as it comes.
    if (!line.serie.isEmpty() && !SelecionaEquipamento(line.serie)) {
        return failure(panels, true);
    }
    // With no reference known, PNS is sent and its answer is parsed into the identity.
    const QByteArray answer = ComandoNativo("PNS", 25, false, -1);
    if (answer == kFalha) {
        return failure(panels, true);
    }
    *identity = parsePNS(answer);
    return kOk;
}

void printIdentity(const LineOptions& line, const DeviceIdentity& id) {
    out(QStringLiteral("protocol"),
        line.native ? QStringLiteral("native") : QStringLiteral("modbus"));
    out(QStringLiteral("reference"), id.ref.trimmed());
    out(QStringLiteral("firmware"), id.version);
    out(QStringLiteral("serial"), id.serie.trimmed());
}

// Reads and prints the clock; models without one print "clock: none".
int readClock(CliPanels& panels, const LineOptions& line, const QString& ref) {
    // Protocol number as stored in ProtSel: 1 native, 2 ModBus. Together with the reference it
    // selects the clock commands.
    const int protocol = line.native ? 1 : 2;
    if (clockKind(protocol, ref) == ClockKind::None) {
        out(QStringLiteral("clock"), QStringLiteral("none"));
        return kOk;
    }
    if (!LeRelogio(&panels, protocol, ref, line.address)) {
        return failure(panels, line.native);
    }
    // An answer that does not parse as a date is printed as it came, and the command still
    // succeeds.
    const QDateTime t = parseRelogio(commState().RelogioEquip);
    if (!t.isValid()) {
        out(QStringLiteral("clock"), commState().RelogioEquip);
        return kOk;
    }
    out(QStringLiteral("clock"), t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // Seconds from the computer's time to the instrument's time: positive means the instrument is
    // ahead, e.g. 30 means 30 s fast.
    out(QStringLiteral("clock-offset"), QString::number(QDateTime::currentDateTime().secsTo(t)));
    return kOk;
}

int runIdentify(const QStringList& args) {
    Options options(QStringLiteral("identify"));
    int status = kOk;
    const auto line = options.open(args, &status);
    if (!line) {
        return status;
    }
    CliPanels panels;
    DeviceIdentity id;
    status = identifyInstrument(panels, *line, &id);
    if (status == kOk) {
        printIdentity(*line, id);
        // A reference given on the command line takes precedence over the identified one for the
        // model group and the clock kind.
        const QString ref = line->ref.isEmpty() ? id.ref : line->ref;
        const int protocol = line->native ? 1 : 2;
        if (line->native) {
            out(QStringLiteral("model-group"),
                identGroup(ref) == IdentGroup::A ? QStringLiteral("A") : QStringLiteral("B"));
        } else {
            out(QStringLiteral("model-group"),
                isModbusModel(ref) ? QStringLiteral("modbus") : QStringLiteral("unknown"));
        }
        out(QStringLiteral("clock-kind"), clockKindName(clockKind(protocol, ref)));
        status = readClock(panels, *line, ref);
    }
    closeChannels();
    return status;
}

int runClock(const QStringList& args) {
    Options options(QStringLiteral("clock"));
    options.parser().addOption(
        {QStringLiteral("set"), QStringLiteral("Set the instrument's clock to the computer's.")});
    int status = kOk;
    const auto line = options.open(args, &status);
    if (!line) {
        return status;
    }
    CliPanels panels;
    QString ref = line->ref;
    // The native bus needs the instrument selected, and its reference decides
    // the clock commands: identify first unless both are known.
    if (line->native && (ref.isEmpty() || isNativeSelectable(ref))) {
        DeviceIdentity id;
        status = identifyInstrument(panels, *line, &id);
        if (ref.isEmpty()) {
            ref = id.ref;
        }
    }
    const int protocol = line->native ? 1 : 2;
    // Setting comes before reading, so the printed clock shows the value just written.
    if (status == kOk && options.parser().isSet(QStringLiteral("set"))) {
        if (clockKind(protocol, ref) == ClockKind::None) {
            out(QStringLiteral("error"), QStringLiteral("the %1 has no clock").arg(ref));
            status = kFailed;
        } else if (!AcertaRelogio(&panels, protocol, ref, line->address)) {
            status = failure(panels, line->native);
        } else {
            out(QStringLiteral("set"), panels.panel(kPanelStatus));
        }
    }
    if (status == kOk) {
        status = readClock(panels, *line, ref);
    }
    closeChannels();
    return status;
}

int runNative(const QStringList& args) {
    Options options(QStringLiteral("native"));
    options.parser().addOptions({
        {QStringLiteral("command"), QStringLiteral("Command text without the carriage return."),
         QStringLiteral("TEXT")},
        {QStringLiteral("expected"), QStringLiteral("Characters that complete the answer."),
         QStringLiteral("N")},
        {QStringLiteral("long"), QStringLiteral("The instrument works before it answers.")},
        {QStringLiteral("once"), QStringLiteral("One attempt instead of three.")},
    });
    int status = kOk;
    const auto line = options.open(args, &status);
    if (!line) {
        return status;
    }
    QCommandLineParser& p = options.parser();
    bool ok = false;
    // When --expected is missing or not a number, ok stays false and the usage error below is
    // printed; 0 is accepted.
    const int expected = p.value(QStringLiteral("expected")).toInt(&ok);
    if (!line->native || !p.isSet(QStringLiteral("command")) || !ok || expected < 0) {
        out(QStringLiteral("error"),
            QStringLiteral("native needs --protocol native, --command TEXT and --expected N"));
        closeChannels();
        return kUsage;
    }
    CliPanels panels;
    // With a serial given, that instrument is selected on the bus before the command is sent.
    if (!line->serie.isEmpty() && !SelecionaEquipamento(line->serie)) {
        status = failure(panels, true);
    } else {
        // The command is sent as Latin-1 bytes. The last argument is 0 with --once and -1
        // otherwise.
        const QByteArray answer = ComandoNativo(p.value(QStringLiteral("command")).toLatin1(),
                                                expected, p.isSet(QStringLiteral("long")),
                                                p.isSet(QStringLiteral("once")) ? 0 : -1);
        if (answer == kFalha) {
            status = failure(panels, true);
        } else {
            out(QStringLiteral("answer"), printable(answer));
            out(QStringLiteral("length"), QString::number(answer.size()));
            out(QStringLiteral("hex"), QString::fromLatin1(answer.toHex(' ').toUpper()));
        }
    }
    closeChannels();
    return status;
}

int runModbus(const QStringList& args) {
    Options options(QStringLiteral("modbus"));
    options.parser().addOptions({
        {QStringLiteral("read"), QStringLiteral("holding, input or coils."),
         QStringLiteral("TABLE")},
        {QStringLiteral("start"), QStringLiteral("First address (default 0)."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("count"), QStringLiteral("How many (default 1)."), QStringLiteral("N"),
         QStringLiteral("1")},
        {QStringLiteral("write-register"), QStringLiteral("Write one holding register."),
         QStringLiteral("ADDR=VALUE")},
        {QStringLiteral("write-coil"), QStringLiteral("Switch one coil on or off."),
         QStringLiteral("ADDR=on|off")},
    });
    int status = kOk;
    const auto line = options.open(args, &status);
    if (!line) {
        return status;
    }
    QCommandLineParser& p = options.parser();
    // A usage error found after the line is open still closes the channels before returning
    // kUsage.
    auto usage = [](const QString& text) {
        out(QStringLiteral("error"), text);
        closeChannels();
        return kUsage;
    };
    if (line->native) {
        return usage(QStringLiteral("modbus needs --protocol modbus"));
    }
    // Each flag counts as 0 or 1, so the sum must be exactly 1; two actions, or none, is a usage
    // error.
    const int actions = int(p.isSet(QStringLiteral("read"))) +
                        int(p.isSet(QStringLiteral("write-register"))) +
                        int(p.isSet(QStringLiteral("write-coil")));
    if (actions != 1) {
        return usage(QStringLiteral("give one of --read, --write-register, --write-coil"));
    }
    CliPanels panels;
    QByteArray result;
    if (p.isSet(QStringLiteral("read"))) {
        const QString table = p.value(QStringLiteral("read")).toLower();
        // ModBus function codes: 3 reads holding registers, 4 input registers and 1 coils; 0 marks
        // an unknown table name.
        const int function = table == QLatin1String("holding") ? 3
                             : table == QLatin1String("input") ? 4
                             : table == QLatin1String("coils") ? 1
                                                               : 0;
        bool okStart = false;
        bool okCount = false;
        const int start = p.value(QStringLiteral("start")).toInt(&okStart);
        const int count = p.value(QStringLiteral("count")).toInt(&okCount);
        // One request may read up to 2000 coils or up to 125 registers, and the start must be a
        // 16-bit address.
        if (function == 0 || !okStart || !okCount || start < 0 || start > 0xFFFF || count < 1 ||
            count > (function == 1 ? 2000 : 125)) {
            return usage(QStringLiteral("--read holding|input|coils with --start 0-65535 and "
                                        "--count 1-125 (coils 1-2000)"));
        }
        result = ComandoModBus(&panels, line->address, function, start, count, {}, -1);
        if (result != kFalha && result != kOcupado) {
            const QString key = function == 3   ? QStringLiteral("holding %1")
                                : function == 4 ? QStringLiteral("input %1")
                                                : QStringLiteral("coil %1");
            for (int i = 0; i < count; ++i) {
                int value = 0;
                if (function == 1) {
                    // Coils come packed eight to a byte, lowest bit first: coil index 10 is bit 2
                    // of byte 1.
                    value = (static_cast<quint8>(result.at(i / 8)) >> (i % 8)) & 1;
                } else {
                    // Each register is two bytes, high byte first: bytes 0x01 0x2C give 300.
                    value = (static_cast<quint8>(result.at(2 * i)) << 8) |
                            static_cast<quint8>(result.at(2 * i + 1));
                }
                out(key.arg(start + i), QString::number(value));
            }
        }
    } else {
        const bool coil = p.isSet(QStringLiteral("write-coil"));
        const QString spec =
            p.value(coil ? QStringLiteral("write-coil") : QStringLiteral("write-register"));
        // With no "=", or nothing before it (eq below 1), the spec is rejected below.
        const qsizetype eq = spec.indexOf(QLatin1Char('='));
        bool okAddress = false;
        bool okValue = true;
        const int address = spec.left(eq).toInt(&okAddress);
        const QString valueText = spec.mid(eq + 1).toLower();
        int value = 0;
        if (coil) {
            okValue = valueText == QLatin1String("on") || valueText == QLatin1String("off");
            value = valueText == QLatin1String("on") ? kCoilOn : 0;
        } else {
            // Base 0 accepts decimal, "0x" hexadecimal and leading-zero octal, e.g. "0x1F" gives
            // 31.
            value = valueText.toInt(&okValue, 0);
        }
        if (eq < 1 || !okAddress || !okValue || address < 0 || address > 0xFFFF || value < 0 ||
            value > 0xFFFF) {
            return usage(QStringLiteral(
                "--write-register ADDR=VALUE (0-65535) or --write-coil ADDR=on|off"));
        }
        // Function 5 writes a single coil and 6 a single register. The count is 0 and the value
        // travels in the value list.
        result = ComandoModBus(&panels, line->address, coil ? 5 : 6, address, 0, {value}, -1);
        if (result != kFalha && result != kOcupado) {
            out(coil ? QStringLiteral("coil %1").arg(address)
                     : QStringLiteral("holding %1").arg(address),
                coil ? valueText : QString::number(value));
            // The exchange's answer is printed as Latin-1 text.
            out(QStringLiteral("written"), QString::fromLatin1(result));
        }
    }
    // Both result checks cover the read and the write, since both leave their answer in result.
    if (result == kOcupado) {
        status = busy();
    } else if (result == kFalha) {
        status = failure(panels, false);
    }
    closeChannels();
    return status;
}

} // namespace

// Name, one-line summary and handler for each diagnostic, in the order given here.
std::vector<DiagCommand> diagCommands() {
    return {
        {"identify", "identify the instrument on a line: reference, firmware, serial, clock",
         runIdentify},
        {"clock", "read the instrument's clock (--set: set it to the computer's)", runClock},
        {"native", "send a native command and print the answer", runNative},
        {"modbus", "read registers or coils, write a register or a coil", runModbus},
    };
}

} // namespace qv
