// Native-protocol collection (QV7300R binary transfer: "PXP", "EI", "EXC",
// one "OK" per record, then the occurrence list) from the paced in-process
// simulator at 19200 baud: time taken as a ratio to what the line itself
// needs (command and answer bytes) plus the pauses the protocol requires (the
// two step pauses of every exchange). Storing runs in the same loop, so a
// slow store shows in the ratio. QV_BENCH_RECORDS sets the number of records
// (default 700).
#include "LineBench.h"
#include "collection/NativeCollector.h"
#include "collection/NativeRecords.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace qv::collection;

using qvbench::byteSeconds;
using qvbench::kSpeedCode;

int records() {
    return qvbench::benchRecords(700);
}

void NativeCollection(benchmark::State& state) {
    QTemporaryDir dir;
    qv::state().dataPath = dir.path() + u'/';
    qvsim::PtyEndpoint endpoint;
    QString error;
    if (!endpoint.open(&error)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    qvsim::LineSettings line;
    line.protocol = qvsim::LineSettings::Protocol::Native;
    line.speedCode = kSpeedCode;
    line.ignoreMasterSpeed = true;
    line.selectionRequired = false;
    qvsim::SerialLine serialLine(line, &endpoint);
    const int n = records();
    qvsim::NativeInstrument instrument(
        qvsim::InstrumentIdentity{QStringLiteral("c"), QStringLiteral("QV7300R"),
                                  QStringLiteral("3.10"), QStringLiteral("000001"), 1});
    serialLine.addInstrument(&instrument);
    qvsim::RecordSettings settings;
    settings.plan.start = QDateTime::currentDateTime().addDays(-60);
    settings.plan.intervalSeconds = 300;
    settings.records = n;
    qvsim::NativeRecordMemory memory(instrument, settings);

    qv::commState().serialDevice = endpoint.location();
    if (!qv::AbreSerial()) {
        state.SkipWithError("serial port");
        return;
    }
    qv::state().VelocSel = kSpeedCode;
    qv::state().ProtSel = 1;
    qv::AjustaVelocidade(1);
    const QString path = dir.filePath(QStringLiteral("bench.MDB"));
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {})) {
        state.SkipWithError("database");
        return;
    }
    auto db = qv::db::Engine::open(path, false);
    const int answer = qvsim::nativeAnswerBytes(memory.layout());

    for (auto _ : state) {
        NativeCollector collector(QStringLiteral("QV7300R"), QStringLiteral("3.10"), *db);
        QElapsedTimer clock;
        clock.start();
        const NativeCollectionResult r = collector.run();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (!r.ok || r.counts.stored != n) {
            state.SkipWithError("the collection failed");
            return;
        }
        state.SetIterationTime(elapsed);
        // Every exchange: the command and CR, the answer, two step pauses.
        const double pause = 2 * qv::commTiming().nativeStepPauseMs / 1000.0;
        double limit = 0;
        const auto exchange = [&](int commandBytes, int answerBytes) {
            limit += byteSeconds(commandBytes + 1 + answerBytes) + pause;
        };
        exchange(3, 3); // "PXP" twice
        exchange(3, 3);
        exchange(2, 48);     // "EI"
        exchange(3, answer); // "EXC": the newest record
        for (int i = 1; i < n; ++i) {
            exchange(2, answer); // "OK": the next one
        }
        exchange(2, 4);  // "OK": "FIM"
        exchange(2, 48); // "EI" again for the occurrences
        exchange(3, 4);  // "ECC": "FIM"
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["records"] = n;
    }
    qv::closeChannels();
    qv::commState().serial.reset();
}

BENCHMARK(NativeCollection)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
