// Reads blocks from the paced simulator over a pseudo-terminal and prints the
// time taken as a ratio to what the line itself needs: the bytes at the line
// speed plus the pauses the protocol requires. QV_BENCH_BLOCKS overrides the
// number of exchanges (1000 by default; one run at 19200 baud takes minutes).
#include "LineBench.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using qvbench::byteSeconds;
using qvbench::kSpeedCode;

int blocks() {
    // Unset, zero or negative values fall back to 1000 exchanges.
    const int n = qEnvironmentVariableIntValue("QV_BENCH_BLOCKS");
    return n > 0 ? n : 1000;
}

// qvsim on a pseudo-terminal, stopped when the object goes.
class Simulator {
public:
    // Writes the configuration into the object's temporary folder, starts the simulator with it,
    // then reads its output for up to 10 s. A four-word line starting with "link" gives the device
    // as its fourth word, and a "ready" line ends the wait. Success needs a device to have been
    // seen.
    bool start(const QString& config, QString* device) {
        const QString path = m_dir.filePath(QStringLiteral("qvsim.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
            return false;
        }
        f.close();
        m_process.start(QStringLiteral(QVSIM_PATH), {QStringLiteral("--config"), path});
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            // Waits in 200 ms slices so the 10 s deadline is checked even when nothing is printed.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(200)) {
                continue;
            }
            while (m_process.canReadLine()) {
                const QStringList words =
                    QString::fromLocal8Bit(m_process.readLine()).trimmed().split(u' ');
                if (words.size() == 4 && words[0] == QLatin1String("link")) {
                    *device = words[3];
                }
                if (words.value(0) == QLatin1String("ready")) {
                    return !device->isEmpty();
                }
            }
        }
        return false;
    }
    // Asks the process to end, then kills it after 3 s. Members are destroyed after this body, in
    // reverse order, so the folder holding the configuration goes only once the process has
    // stopped.
    ~Simulator() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(1000);
            }
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

bool openLine(Simulator& sim, const QString& config) {
    QString device;
    if (!sim.start(config, &device)) {
        return false;
    }
    qv::ProgramState& st = qv::state();
    st.MeioSel = QStringLiteral("S");
    st.VelocSel = kSpeedCode;
    // The 50 ms RS-485 pause set here is read back when the line limit of each block is computed.
    st.Delay485 = 50;
    qv::commState().serialDevice = device;
    if (!qv::AbreSerial()) {
        return false;
    }
    qv::AjustaVelocidade(2);
    return true;
}

void ModbusBlocks(benchmark::State& state) {
    Simulator sim;
    if (!openLine(sim, QStringLiteral("[link mb]\ntype=pty\nprotocol=modbus\nspeed=%1\n\n"
                                      "[m1]\nlink=mb\nref=QV7450R\naddress=1\n")
                           .arg(kSpeedCode))) {
        state.SkipWithError("qvsim did not start");
        return;
    }
    const int n = blocks();
    constexpr int kQuantity = 125;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i) {
            const QByteArray data = qv::ComandoModBus(nullptr, 1, qv::modbus::ReadInputRegisters,
                                                      (i * kQuantity) % 60000, kQuantity);
            if (data.size() != 2 * kQuantity) {
                state.SkipWithError("a block failed");
                return;
            }
        }
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        // Request 8 bytes, answer 5 + 250; before each request the RS-485
        // turnaround pause, and the 3.5-character silence that ends a frame.
        const double frame = byteSeconds(8 + 5 + 2 * kQuantity) + qv::state().Delay485 / 1000.0 +
                             byteSeconds(1) * 3.5;
        // At 19200 baud, one block is 263 × 10 / 19200 ≈ 0.13698 s plus 0.05 s plus 0.00182 s ≈
        // 0.1888 s, so 1000 blocks need about 188.8 s.
        const double limit = n * frame;
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["blocks"] = n;
    }
    qv::closeChannels();
    qv::commState().serial.reset();
}

void NativeCommands(benchmark::State& state) {
    Simulator sim;
    if (!openLine(sim, QStringLiteral("[link nat]\ntype=pty\nprotocol=native\nspeed=%1\n\n"
                                      "[n1]\nlink=nat\nref=QV7200R\nserial=001234\n")
                           .arg(kSpeedCode)) ||
        !qv::SelecionaEquipamento(QStringLiteral("001234"))) {
        state.SkipWithError("qvsim did not start or did not answer the selection");
        return;
    }
    const int n = blocks();
    constexpr int kExpected = 176;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i) {
            // An answer one character short of the expected 176 still passes.
            if (qv::ComandoNativo("PVA", kExpected, false, -1).size() < kExpected - 1) {
                state.SkipWithError("a command failed");
                return;
            }
        }
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        // "PVA" + CR out, 176 characters back, and the two 1 ms pauses the
        // exchange makes before sending and before listening.
        const double limit =
            n * (byteSeconds(4 + kExpected) + 2 * qv::commTiming().nativeStepPauseMs / 1000.0);
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["commands"] = n;
    }
    qv::closeChannels();
    qv::commState().serial.reset();
}

BENCHMARK(ModbusBlocks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(NativeCommands)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
