/*
 * Reads or programs the GPRS modem from the command line. parse turns the words into Options.
 * runModemCommand lays the option values over the saved settings, opens the serial port at 9600
 * and drives a ModemDialogue: it enters the menu and receives, and for program it also transmits
 * and receives again. What is printed and compared is the last read, so program reports what the
 * modem kept rather than what was sent.
 */
#include "cli/ModemCommand.h"
#include "cli/CliUsage.h"

#include "cli/LineOptions.h"
#include "comm/ChannelFactory.h"
#include "comm/CommWait.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "network/modem/ModemConfig.h"
#include "network/modem/ModemDialogue.h"

#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using network::ModemConfig;
using network::ModemDialogue;

using cli::kFailed;
using cli::kOk;
using cli::kUsage;

const char kUsageText[] =
    "usage: qvprog-cli modem read|program [--ip IP] [--user USER] [--apn APN] [--pin PIN] "
    "[--call-port N] [--repeat SECONDS] [--timeout TENTHS] [--password-stdin] [--save] "
    "[--port DEVICE] [--shrink FACTOR] [--trace]\n";

int usageError(const QString& text) {
    return cli::usageError(text, kUsageText);
}

// The values are pairs of a ModemConfig field and its value, applied in order over the loaded
// settings, so the last value of a repeated option wins.
struct Options {
    bool program = false;
    bool passwordStdin = false;
    bool save = false;
    bool trace = false;
    cli::LineOptions line;
    // Values given on the command line, over the settings.
    std::vector<std::pair<QString ModemConfig::*, QString>> values;
};

std::optional<Options> parse(const QStringList& args, QString* error) {
    // The verb must come first; every later word is treated as an option.
    if (args.isEmpty() || (args.first() != u"read" && args.first() != u"program")) {
        *error = QStringLiteral("give read or program");
        return std::nullopt;
    }
    Options o;
    o.program = args.first() == u"program";
    const std::pair<const char*, QString ModemConfig::*> valueOptions[] = {
        {"--ip", &ModemConfig::ip},           {"--user", &ModemConfig::user},
        {"--apn", &ModemConfig::address},     {"--pin", &ModemConfig::pin},
        {"--call-port", &ModemConfig::port},  {"--repeat", &ModemConfig::repeat},
        {"--timeout", &ModemConfig::timeout},
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // These two take no value and belong to program only, so they are handled before the value
        // options.
        if (a == u"--password-stdin" || a == u"--save") {
            if (!o.program) {
                *error = QStringLiteral("%1 belongs to modem program").arg(a);
                return std::nullopt;
            }
            (a == u"--save" ? o.save : o.passwordStdin) = true;
            continue;
        }
        if (a == u"--trace") {
            o.trace = true;
            continue;
        }
        // Refused by name rather than as an unknown option, so the message says where the password
        // has to come from.
        if (a == u"--password") {
            *error = QStringLiteral("the password is read with --password-stdin, never given "
                                    "on the command line");
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(a);
            return std::nullopt;
        }
        const QString v = args.at(++i);
        bool known = false;
        // The value options write to the modem, so read refuses each of them.
        for (const auto& [name, field] : valueOptions) {
            if (a == QLatin1String(name)) {
                if (!o.program) {
                    *error = QStringLiteral("%1 belongs to modem program").arg(a);
                    return std::nullopt;
                }
                o.values.emplace_back(field, v);
                known = true;
            }
        }
        if (known) {
            continue;
        }
        bool ok = true;
        // --tcp is refused here because the modem sits on its own serial port; takeLineOption
        // still accepts --port and --shrink.
        if (a == u"--tcp" || !cli::takeLineOption(a, v, &o.line, &ok)) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
        if (!ok) {
            *error = QStringLiteral("bad value for %1: %2").arg(a, v);
            return std::nullopt;
        }
    }
    return o;
}

void print(const ModemConfig& c) {
    QTextStream out(stdout);
    // The password itself is never printed, only whether it is empty.
    const std::pair<const char*, QString> lines[] = {
        {"ip", c.ip},
        {"user", c.user},
        {"password", c.password.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("*****")},
        {"apn", c.address},
        {"pin", c.pin},
        {"call-port", c.port},
        {"repeat", c.repeat},
        {"timeout", c.timeout},
        {"baud", c.baud},
        {"parity", c.parity},
        {"stop-bits", c.stopBits},
        {"serial-port", c.serialPort},
    };
    for (const auto& [key, value] : lines) {
        out << key << ": " << value << '\n';
    }
}

// The values the modem did not keep, by option name (the password by name
// only).
QStringList differences(const ModemConfig& wanted, const ModemConfig& got) {
    QStringList out;
    const std::pair<const char*, QString ModemConfig::*> fields[] = {
        {"ip", &ModemConfig::ip},
        {"user", &ModemConfig::user},
        {"password", &ModemConfig::password},
        {"apn", &ModemConfig::address},
        {"pin", &ModemConfig::pin},
        {"call-port", &ModemConfig::port},
        {"repeat", &ModemConfig::repeat},
        {"timeout", &ModemConfig::timeout},
    };
    for (const auto& [name, field] : fields) {
        // Values are compared after trimming. Baud, parity, stop bits and serial port are not
        // compared, and no option sets them.
        if ((wanted.*field).trimmed() != (got.*field).trimmed()) {
            out << QLatin1String(name);
        }
    }
    return out;
}

} // namespace

int runModemCommand(const QStringList& args) {
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o) {
        return usageError(error);
    }
    ModemConfig wanted = network::loadModemSettings();
    for (const auto& [field, value] : o->values) {
        wanted.*field = value;
    }
    // Only the first line of standard input is taken. Without this option the saved password
    // stays.
    if (o->passwordStdin) {
        QTextStream in(stdin);
        wanted.password = in.readLine();
    }
    // Saved before the port is opened, so the settings keep the values even when the dialogue then
    // fails.
    if (o->save) {
        network::saveModemSettings(wanted);
    }

    // Without --port, the device is the one named by the program's Serial setting.
    const QString device = o->line.port.isEmpty() ? serialDevicePath(state().Serial) : o->line.port;
    std::unique_ptr<Channel> port = channelFactory().serial(device);
    if (!port->open() || !port->configure(9600, false)) {
        QTextStream(stderr) << "cannot open " << device << ": " << port->errorText() << '\n';
        return kFailed;
    }
    clearCancelComm();
    ModemDialogue dialogue(*port, network::ModemTiming{}.shrunk(o->line.shrink));
    if (o->trace) {
        // With --trace, each text shown is echoed to standard error with ">" for outgoing and "<"
        // for incoming, newlines removed and carriage returns written as <CR>.
        QObject::connect(&dialogue, &ModemDialogue::shown, [](const QString& text, bool outgoing) {
            QString t = text;
            t.remove(u'\n');
            t.replace(u'\r', QStringLiteral("<CR>"));
            QTextStream(stderr) << (outgoing ? "> " : "< ") << t << '\n';
        });
    }
    const auto failed = [&] {
        QTextStream(stderr) << dialogue.errorText() << '\n';
        return kFailed;
    };
    if (!dialogue.enterMenu()) {
        return failed();
    }
    ModemConfig held;
    if (!dialogue.receive(&held)) {
        return failed();
    }
    if (o->program) {
        // Read back after writing: what counts is what the modem kept.
        if (!dialogue.transmit(wanted) || !dialogue.receive(&held)) {
            return failed();
        }
    }
    // The menu is left before printing, for both verbs.
    dialogue.leave();
    print(held);
    if (o->program) {
        // For example, if the modem kept a different APN, "apn" is listed and the command fails
        // after printing what the modem holds.
        const QStringList lost = differences(wanted, held);
        if (!lost.isEmpty()) {
            QTextStream(stderr) << "the modem did not keep: " << lost.join(QStringLiteral(", "))
                                << '\n';
            return kFailed;
        }
    }
    return kOk;
}

} // namespace qv
