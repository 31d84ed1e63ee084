// The collection service with many devices calling at once: 10 gateway-like
// and 10 modem-like qvsim devices on loopback, each with one paced instrument,
// collected by `qvprog-cli serve`. Prints the time for all of them as a ratio
// to the time one of them takes alone in the same run, measured from the
// simulator's start to the service's "call ended" line. QV_BENCH_RECORDS sets
// the records per instrument (200 by default, about 4 s each at 19200 baud).
//
// A second benchmark measures one modem's call alone, then beside a peer on
// another modem port that sends junk, then beside one that connects and
// stays silent, and prints the three times and the delays.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>

namespace {

constexpr int kDevices = 20;

int records() {
    const int n = qEnvironmentVariableIntValue("QV_BENCH_RECORDS");
    return n > 0 ? n : 200;
}

// Registry port and medium of device i: 0-9 call the gateways' ports, 10-19
// the modems'.
int registryPort(int i) {
    return i < 10 ? 4000 + i : 3490 + i;
}

int freeBase() {
    for (int base = 23000; base < 60000; base += 1000) {
        bool free = true;
        for (int i = 0; i < kDevices && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost,
                                static_cast<quint16>(registryPort(i) - 3500 + base));
        }
        if (free) {
            return base;
        }
    }
    return 0;
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Another caller beside the devices: none, one that sends junk all along, or
// one that connects and says nothing.
enum class Peer { None, Junk, Stalled };

// The device whose port the peer calls: registered, so the service has
// instruments to look for there, but no simulated device behind it.
constexpr int kPeerDevice = 15;

// One service run over `devices`: seconds from the simulator's start until
// each of them ended its call with every instrument collected; -1 on failure.
// With a peer, kPeerDevice is registered too (in every run that compares).
double collectAll(const QList<int>& devices, QString* error, Peer peer = Peer::None,
                  bool registerPeer = false) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString cli = QStringLiteral(QVCLI_PATH);
    QList<int> registered = devices;
    if (registerPeer) {
        registered << kPeerDevice;
    }
    for (const int i : registered) {
        const QString medium = i < 10 ? QStringLiteral("M") : QStringLiteral("G");
        if (!run(cli, {QStringLiteral("--data"), data, QStringLiteral("--yes"),
                       QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"),
                       QStringLiteral("QV7450R"), QStringLiteral("--serie"),
                       QStringLiteral("0745%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("--protocol"), QStringLiteral("M"),
                       QStringLiteral("--medium"), medium, QStringLiteral("--address"),
                       QStringLiteral("1"), QStringLiteral("--speed"), QStringLiteral("4"),
                       QStringLiteral("--port"), QString::number(registryPort(i))})) {
            *error = QStringLiteral("equip add failed");
            return -1;
        }
    }
    const int base = freeBase();
    QProcess serve;
    serve.start(cli, {QStringLiteral("--data"), data, QStringLiteral("serve"),
                      QStringLiteral("--listen-address"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--base-port"), QString::number(base)});
    QString log;
    auto readLog = [&](int ms) {
        serve.waitForReadyRead(ms);
        log += QString::fromUtf8(serve.readAllStandardError());
    };
    QElapsedTimer wait;
    wait.start();
    while (!log.contains(QStringLiteral("listening on")) && wait.elapsed() < 20000) {
        readLog(100);
    }
    QTcpSocket peerSocket;
    if (peer != Peer::None) {
        peerSocket.connectToHost(QHostAddress::LocalHost,
                                 static_cast<quint16>(registryPort(kPeerDevice) - 3500 + base));
        if (!peerSocket.waitForConnected(5000)) {
            *error = QStringLiteral("the peer could not connect");
            return -1;
        }
    }
    // The junk peer writes between the looks at the service's log.
    const auto disturb = [&] {
        if (peer != Peer::Junk || peerSocket.state() != QAbstractSocket::ConnectedState) {
            return;
        }
        QByteArray junk(64, Qt::Uninitialized);
        for (char& c : junk) {
            c = static_cast<char>(QRandomGenerator::global()->bounded(256));
        }
        peerSocket.write(junk);
        peerSocket.waitForBytesWritten(10);
        peerSocket.readAll();
    };
    QString config;
    for (const int i : devices) {
        config += QStringLiteral("[link d%1]\ntype = dial\nprotocol = modbus\nspeed = 4\n"
                                 "connect = 127.0.0.1:%2\nredial = 600000\n"
                                 "[m%1]\nlink = d%1\nref = QV7450R\nfirmware = 1.00\n"
                                 "serial = 0745%3\naddress = 1\nrecords = %4\nseed = %1\n")
                      .arg(i)
                      .arg(registryPort(i) - 3500 + base)
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(records());
    }
    const QString configPath = dir.filePath(QStringLiteral("qvsim.ini"));
    QFile f(configPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write the simulator's configuration");
        return -1;
    }
    f.close();
    QProcess sim;
    QElapsedTimer clock;
    clock.start();
    sim.start(QStringLiteral(QVSIM_PATH), {QStringLiteral("--config"), configPath});
    const QRegularExpression ended(
        QStringLiteral("\\[port (\\d+) [^\\]]*\\] call ended: every instrument collected"));
    QSet<int> done;
    double seconds = -1;
    while (clock.elapsed() < 600000) {
        disturb();
        readLog(peer == Peer::Junk ? 20 : 200);
        for (auto it = ended.globalMatch(log); it.hasNext();) {
            done.insert(it.next().captured(1).toInt());
        }
        if (done.size() == devices.size()) {
            seconds = static_cast<double>(clock.elapsed()) / 1000.0;
            break;
        }
        if (serve.state() == QProcess::NotRunning) {
            break;
        }
    }
    sim.terminate();
    sim.waitForFinished(5000);
    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    serve.waitForFinished(30000);
    if (const QString keep = qEnvironmentVariable("QV_BENCH_LOG"); !keep.isEmpty()) {
        QFile out(keep + QString::number(devices.size()) + QStringLiteral(".log"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(log.toUtf8());
        }
    }
    if (seconds < 0) {
        *error = QStringLiteral("not every device was collected: ") + log.right(2000);
    }
    return seconds;
}

void BM_TwentyCallsAtOnce(benchmark::State& state) {
    for (auto _ : state) {
        QString error;
        const double single = collectAll({19}, &error);
        QList<int> all;
        for (int i = 0; i < kDevices; ++i) {
            all << i;
        }
        const double together = single > 0 ? collectAll(all, &error) : -1;
        if (single <= 0 || together <= 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.counters["single_s"] = single;
        state.counters["twenty_s"] = together;
        state.counters["ratio"] = together / single;
        std::printf("20 calls: %.2f s, one alone: %.2f s, ratio %.3f\n", together, single,
                    together / single);
    }
}
BENCHMARK(BM_TwentyCallsAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CallBesideJunkAndStalledPeers(benchmark::State& state) {
    for (auto _ : state) {
        QString error;
        const double alone = collectAll({19}, &error, Peer::None, true);
        const double junk = alone > 0 ? collectAll({19}, &error, Peer::Junk, true) : -1;
        const double stalled = junk > 0 ? collectAll({19}, &error, Peer::Stalled, true) : -1;
        if (alone <= 0 || junk <= 0 || stalled <= 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.counters["alone_s"] = alone;
        state.counters["junk_s"] = junk;
        state.counters["stalled_s"] = stalled;
        state.counters["junk_delay_s"] = junk - alone;
        state.counters["stalled_delay_s"] = stalled - alone;
        std::printf("one call alone: %.2f s, beside junk: %.2f s (%+.2f s), beside a stalled "
                    "peer: %.2f s (%+.2f s)\n",
                    alone, junk, junk - alone, stalled, stalled - alone);
    }
}
BENCHMARK(BM_CallBesideJunkAndStalledPeers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
