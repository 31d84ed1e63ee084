// Online supervision's polling cycle against the paced simulator (in process,
// on its own thread)
// at 19200 baud: the time of 21 cycles (the whole pattern: identification,
// parameters, waveforms, both logs, port states, the clock) as a ratio to
// what the line needs for the bytes they exchanged plus the pauses the
// protocol requires (ModBus: the RS-485 turnaround and the 3.5-character
// silence of every exchange; native: the two step pauses of every exchange
// and the silence that ends the quantities' answer, the three waits of half
// the answer time-out that collect the occurrence list).
// A 10 ms probe timer runs meanwhile: the longest gap between its ticks is how
// long a window's event loop would have stood still, and the processor time
// the main thread used within that gap tells the master's own work from a
// busy machine that did not schedule it.
#include "LineBench.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "online/OnlineCycle.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ctime>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using namespace qv::online;
using qvbench::byteSeconds;

const char kConfig[] = R"(
[link bus]
type = pty
protocol = native
speed = 4
anyspeed = 1

[link mb]
type = pty
protocol = modbus
speed = 4
anyspeed = 1

[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
wave.v = 3:10,5:5

[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
ct = 100
wave.v = 3:10,5:5
)";

// The status line as last set, to tell where a long gap fell.
struct LastStatus : qv::StatusPanels {
    void setPanel(const QString& key, const QString& text) override {
        if (key == qv::kPanelStatus) {
            last = text;
        }
    }
    QString panel(const QString&) const override { return last; }
    QString last;
};

void OnlineCycles(benchmark::State& state) {
    const bool modbus = state.range(0) == 2;
    QTemporaryDir dir;
    qv::state().dataPath = dir.path() + u'/';
    QString error;
    auto config = qvsim::SimConfig::parse(QString::fromLatin1(kConfig), &error);
    // The simulator paces its answers on a thread of its own, so that the
    // probe's gaps are the master's alone and not the simulator's writes.
    QThread simThread;
    simThread.start();
    std::unique_ptr<qvsim::Simulator> sim;
    std::atomic<qint64> bytes{0};
    std::atomic<int> answers{0};
    bool started = false;
    QObject context;
    context.moveToThread(&simThread);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            sim = std::make_unique<qvsim::Simulator>();
            sim->trace = [&](const QString& line) {
                const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
                if (parts.size() > 2 && (parts[1] == u"rx" || parts[1] == u"tx")) {
                    bytes += parts.size() - 2;
                    answers += parts[1] == u"tx" ? 1 : 0;
                }
            };
            started = config && sim->start(*config, &error) && sim->linkDevices(dir.path(), &error);
        },
        Qt::BlockingQueuedConnection);
    const auto stopSim = [&] {
        QMetaObject::invokeMethod(
            &context, [&] { sim.reset(); }, Qt::BlockingQueuedConnection);
        simThread.quit();
        simThread.wait();
    };
    if (!started) {
        stopSim();
        state.SkipWithError("simulator");
        return;
    }
    qv::commState().serialDevice =
        dir.filePath(modbus ? QStringLiteral("mb") : QStringLiteral("bus"));

    OnlineInstrument in;
    in.medium = QStringLiteral("S");
    in.speedCode = qvbench::kSpeedCode;
    in.hasClock = true;
    in.flags.threePhase = true;
    in.flags.saidas = 12;
    in.flags.alarmesP = true;
    if (modbus) {
        in.ref = QStringLiteral("QV7450R");
        in.serie = QStringLiteral("074501");
        in.protocol = 2;
        in.address = 7;
        in.voltagePoints = in.currentPoints = 64;
        in.voltageWaves = in.currentWaves = true;
    } else {
        in.ref = QStringLiteral("QV7200R");
        in.serie = QStringLiteral("007201");
        in.protocol = 1;
    }

    for (auto _ : state) {
        LastStatus panels;
        OnlineCycle cycle(in, &panels);
        QString message;
        if (!cycle.select(&message)) {
            state.SkipWithError("select");
            return;
        }
        QElapsedTimer probeClock;
        const auto threadCpuNs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
        };
        qint64 cpuAtTick = 0;
        qint64 longestGapCpuNs = 0;
        qint64 longestGapNs = 0;
        qint64 idleGapNs = 0;
        bool idle = false;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (qEnvironmentVariableIsSet("QV_BENCH_VERBOSE") && probeClock.elapsed() > 40) {
                qWarning("gap %lld ms after \"%s\"", probeClock.elapsed(), qPrintable(panels.last));
            }
            qint64& longest = idle ? idleGapNs : longestGapNs;
            const qint64 cpu = threadCpuNs();
            if (probeClock.nsecsElapsed() > longest) {
                longest = probeClock.nsecsElapsed();
                if (!idle) {
                    longestGapCpuNs = cpu - cpuAtTick;
                }
            }
            cpuAtTick = cpu;
            probeClock.restart();
        });
        bytes = 0;
        answers = 0;
        // Between cycles the window waits 1.4 s; here the line only has to
        // fall quiet (an answer longer than the part awaited trails off),
        // and that idle time is not counted. The probe's longest gap while
        // idle is the machine's own jitter, measured in the same run.
        qint64 busyNs = 0;
        probeClock.start();
        cpuAtTick = threadCpuNs();
        probe.start();
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer clock;
            clock.start();
            const CycleResult r = cycle.runCycle();
            busyNs += clock.nsecsElapsed();
            if (qEnvironmentVariableIsSet("QV_BENCH_VERBOSE")) {
                qWarning("cycle %d: %lld ms, gap %lld ms", i + 1, clock.elapsed(),
                         longestGapNs / 1000000);
            }
            if (!r.quantitiesRead) {
                qWarning("cycle %d: %s", i + 1, qPrintable(r.failure));
                stopSim();
                state.SkipWithError("a cycle failed");
                return;
            }
            idle = true;
            qv::Espera(100);
            idle = false;
        }
        probe.stop();
        const double elapsed = static_cast<double>(busyNs) / 1e9;
        state.SetIterationTime(elapsed);
        const double pause = modbus ? qv::state().Delay485 / 1000.0 + byteSeconds(3.5)
                                    : 2 * qv::commTiming().nativeStepPauseMs / 1000.0;
        double limit = byteSeconds(static_cast<double>(bytes.load())) + answers.load() * pause;
        if (!modbus) {
            // The native occurrence list is collected in three waits of half
            // the answer time-out each, unless 100 characters arrive sooner
            // (a short list never does): once, on the first cycle.
            limit += 3 * (qv::commState().TempoResposta / 2) / 1000.0;
            // Each "PVA" answer ends with a silence of 10 ms before the next
            // command goes out.
            limit += 21 * 0.010;
        }
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["exchanges"] = answers.load();
        state.counters["longest_gap_ms"] = static_cast<double>(longestGapNs) / 1e6;
        state.counters["idle_gap_ms"] = static_cast<double>(idleGapNs) / 1e6;
        state.counters["longest_gap_cpu_ms"] = static_cast<double>(longestGapCpuNs) / 1e6;
    }
    qv::closeChannels();
    qv::commState().serial.reset();
    stopSim();
}

BENCHMARK(OnlineCycles)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("protocol")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
