// qvsim: simulated instruments on pseudo-terminals and TCP ports, for tests,
// demonstrations and training without hardware.
#include "sim/SimConfig.h"
#include "sim/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler only write()s one byte, which is async-signal-safe, and a notifier
// on the read end quits the event loop from ordinary code.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Flushes after every line so a process reading through a pipe sees each reply, and the "ready"
// line, at once instead of when the buffer fills.
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated instruments (native and ModBus) on pseudo-terminals and TCP ports.\n"
        "Control commands on standard input: status | fault NAME SPEC | clear NAME |\n"
        "clock NAME +SECONDS|'yyyy-MM-dd HH:mm:ss' | quit"));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Configuration file."), QStringLiteral("FILE"));
    const QCommandLineOption linkDirOption(
        QStringLiteral("link-dir"),
        QStringLiteral("Folder for symbolic links named after each pseudo-terminal line."),
        QStringLiteral("DIR"));
    const QCommandLineOption setOption(
        QStringLiteral("set"),
        QStringLiteral("Sets or overrides a configuration key, e.g. \"link:bus.speed=9\" or "
                       "\"meter.faults=badcrc*1\" (repeatable)."),
        QStringLiteral("SECTION.KEY=VALUE"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Print every frame on standard error."));
    parser.addOptions({configOption, linkDirOption, setOption, traceOption});
    parser.process(app);

    QString error;
    qvsim::SimConfig config;
    // Without --config the configuration starts empty and only --set assignments fill it.
    if (parser.isSet(configOption)) {
        auto loaded = qvsim::SimConfig::load(parser.value(configOption), &error);
        if (!loaded) {
            std::fprintf(stderr, "qvsim: %s\n", qPrintable(error));
            return 2;
        }
        config = *loaded;
    }
    // Assignments run in command-line order after the file is loaded, so a later one overrides an
    // earlier or loaded value. The first one that fails ends the program with status 2, like a bad
    // file.
    for (const QString& assignment : parser.values(setOption)) {
        if (!config.apply(assignment, &error)) {
            std::fprintf(stderr, "qvsim: %s\n", qPrintable(error));
            return 2;
        }
    }

    qvsim::Simulator simulator;
    // Frames go to standard error, which keeps standard output for link lines and command replies.
    if (parser.isSet(traceOption)) {
        simulator.trace = [](const QString& line) {
            std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
        };
    }
    // Status 1 marks a failure to serve, while 2 marks a bad configuration.
    if (!simulator.start(config, &error)) {
        std::fprintf(stderr, "qvsim: %s\n", qPrintable(error));
        return 1;
    }
    // The links are made only after start() has opened the pseudo-terminals they point to.
    if (parser.isSet(linkDirOption) &&
        !simulator.linkDevices(parser.value(linkDirOption), &error)) {
        std::fprintf(stderr, "qvsim: %s\n", qPrintable(error));
        return 1;
    }

    // SIGINT and SIGTERM end the event loop, so links are removed and the
    // pseudo-terminals closed on the way out.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("qvsim: pipe");
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // Reads standard input without blocking the event loop. Bytes gather in pending, and each
    // newline-terminated line runs as one command, while a partial tail waits for the next read.
    // For example, reads of "sta" and then "tus\nclear m\n" run "status" and then "clear m".
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A read error is treated the same as end of input.
        if (n <= 0) {
            input.setEnabled(false); // end of input: keep serving
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            // quit stops at once, so later lines from the same read are not run.
            if (command == QLatin1String("quit")) {
                QCoreApplication::quit();
                return;
            }
            for (const QString& line : simulator.control(command)) {
                say(line);
            }
        }
    });

    for (const QString& line : simulator.describeLinks()) {
        say(line);
    }
    say(QStringLiteral("ready"));
    // exec() returns after quit or a signal, and the device links are then removed while the
    // simulator still exists.
    const int rc = app.exec();
    simulator.removeDeviceLinks();
    return rc;
}
