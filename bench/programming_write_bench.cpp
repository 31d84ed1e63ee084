// Writing k changed parameters to the paced in-process simulator at 19200
// baud, ModBus and native, as a ratio to what the line itself needs for the k
// write exchanges plus the pauses the protocols require (ModBus: the RS-485
// turnaround and the 3.5-character silence after a frame; native: the two
// step pauses of every exchange and the bus selection that opens a send).
// Reading the parameters first is not timed.
#include "LineBench.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "core/ProgramState.h"
#include "programming/ProgrammingSession.h"
#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"
#include "sim/ParameterStore.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace qv::programming;
using qvbench::byteSeconds;
using qvbench::kSpeedCode;

// The line is built with the endpoint's address and given a raw pointer to the instrument, so a
// Rig has to stay in place, and alive, for as long as the session talks through it.
struct Rig {
    qvsim::PtyEndpoint endpoint;
    std::unique_ptr<qvsim::SerialLine> line;
    std::unique_ptr<qvsim::SimInstrument> instrument;
    qvsim::ParameterStore store;
};

// Opens the pseudo-terminal and puts a paced line of the chosen protocol on it, with one
// instrument whose parameters come from the store. It then points the master's serial device at
// the terminal's other end. On failure it marks the benchmark skipped and returns false, so the
// caller only has to return.
bool openRig(Rig& rig, bool modbus, benchmark::State& state) {
    QString error;
    if (!rig.endpoint.open(&error)) {
        state.SkipWithError("no pseudo-terminal");
        return false;
    }
    qvsim::LineSettings settings;
    settings.protocol =
        modbus ? qvsim::LineSettings::Protocol::Modbus : qvsim::LineSettings::Protocol::Native;
    settings.speedCode = kSpeedCode;
    settings.ignoreMasterSpeed = true;
    rig.line = std::make_unique<qvsim::SerialLine>(settings, &rig.endpoint);
    if (modbus) {
        // Reference, firmware, serial and the trailing 1 agree with what instrument(true) gives
        // the master, so selecting it finds this instrument.
        auto m = std::make_unique<qvsim::ModbusInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                      QStringLiteral("2.10"), QStringLiteral("074501"), 1});
        rig.store.installModbus(*m);
        rig.line->addInstrument(m.get());
        rig.instrument = std::move(m);
    } else {
        auto n = std::make_unique<qvsim::NativeInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("n"), QStringLiteral("QV3100C"),
                                      QStringLiteral("2.20"), QStringLiteral("003101"), 1});
        rig.store.installNative(*n, true);
        rig.line->addInstrument(n.get());
        rig.instrument = std::move(n);
    }
    // The master's serial channel opens this path, which is how the session reaches the simulated
    // instrument.
    qv::commState().serialDevice = rig.endpoint.location();
    return true;
}

// Describes to the session the same instrument the rig simulates: protocol 2 for ModBus and 1 for
// native, address 1, on the serial medium at the bench's speed code.
ProgInstrument instrument(bool modbus) {
    ProgInstrument in;
    in.ref = modbus ? QStringLiteral("QV7450R") : QStringLiteral("QV3100C");
    in.serie = modbus ? QStringLiteral("074501") : QStringLiteral("003101");
    in.protocol = modbus ? 2 : 1;
    in.address = 1;
    in.medium = QStringLiteral("S");
    in.speedCode = kSpeedCode;
    in.model.ref = in.ref;
    in.model.version = modbus ? QStringLiteral("2.10") : QStringLiteral("2.20");
    in.model.protocol = in.protocol;
    in.model.saidas = 12;
    in.model.alarmesP = true;
    in.model.coletaReg = true;
    return in;
}

// Selects the instrument and reads all of its parameters, which is not timed. It then builds the
// wanted set as the instrument's own set with the listed changes, and times a single send of it.
// The time is compared with a line limit made of byte times plus the protocol pauses.
void WriteChanged(benchmark::State& state, bool modbus) {
    Rig rig;
    if (!openRig(rig, modbus, state)) {
        return;
    }
    // These 5 ms enter the ModBus limit below as the turnaround part of each exchange's pause.
    qv::state().Delay485 = 5;
    ProgrammingSession session(instrument(modbus), nullptr);
    QString error;
    // Both steps are needed before sending, since instrumentSet() has to hold the values just read
    // for the changes to be differences.
    if (!session.select(&error) || !session.receive(&error)) {
        state.SkipWithError("no parameters read");
        return;
    }
    // Parameters that each take one exchange, with a legal new value.
    const QList<QPair<int, int>> modbusChanges{{0, 254}, {1, 1000}, {3, 95},  {4, 60},  {5, 30},
                                               {6, 85},  {7, 85},   {8, 120}, {9, 10},  {10, 10},
                                               {11, 20}, {12, 2},   {13, 10}, {57, 20}, {58, 18},
                                               {60, 21}, {17, 60},  {29, 30}, {46, 10}, {47, 20}};
    const QList<QPair<int, int>> nativeChanges{
        {3, 95},  {6, 85},  {7, 85},  {8, 130}, {9, 12},  {10, 14},      {11, 20},
        {14, 90}, {15, 40}, {41, 90}, {42, 12}, {43, 20}, {kSequence, 3}};
    const auto& changes = modbus ? modbusChanges : nativeChanges;
    // Starts from the values read, so the only ids whose values differ are the listed ones, and
    // the count check after the send expects exactly one write for each.
    ParameterSet wanted = session.instrumentSet();
    for (const auto& [id, v] : changes) {
        wanted.set(id, v);
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const WriteReport r = session.send(wanted);
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // A partial or extra write would make the limit describe other exchanges than the ones
        // timed, so the run is skipped with the session's message.
        if (!r.complete() || r.written.size() != changes.size()) {
            state.SkipWithError(qPrintable(r.message()));
            return;
        }
        state.SetIterationTime(elapsed);
        double limit = 0;
        if (modbus) {
            const double pause = qv::state().Delay485 / 1000.0 + byteSeconds(3.5);
            // With the twenty ModBus changes: 20 × (byteSeconds(8 + 8) + 0.005 +
            // byteSeconds(3.5)), that is eight bytes out and eight back for each exchange plus its
            // pause.
            limit = changes.size() * (byteSeconds(8 + 8) + pause);
        } else {
            const double pause = 2 * qv::commTiming().nativeStepPauseMs / 1000.0;
            limit = byteSeconds(8 + 6) + pause; // "C" + serial, CR, the selection answer
            for (const QString& command : r.sent) {
                // Each command is counted as sent plus one more character, and three characters of
                // answer, then the two step pauses.
                limit += byteSeconds(command.size() + 1 + 3) + pause;
            }
        }
        // A ratio above 1 is time the master spends beyond what the line and the protocol's pauses
        // need.
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["k"] = static_cast<double>(changes.size());
    }
    // Closes the master's channels and drops its serial port before the Rig, declared first, is
    // destroyed.
    qv::closeChannels();
    qv::commState().serial.reset();
}

void ModbusWrite(benchmark::State& state) {
    WriteChanged(state, true);
}

void NativeWrite(benchmark::State& state) {
    WriteChanged(state, false);
}

// With manual time, only the value given to SetIterationTime is reported, which is the send alone,
// without select or receive.
BENCHMARK(ModbusWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(NativeWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
