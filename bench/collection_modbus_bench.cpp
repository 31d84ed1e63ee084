// ModBus collection of stored records from the paced in-process simulator at
// 19200 baud: time taken as a ratio to what the line itself needs (request and
// answer bytes, the RS-485 turnaround pause and the 3.5-character silence of
// each exchange, the parameter and position reads included). Storing runs in
// the same loop, so a slow store shows in the ratio. QV_BENCH_RECORDS sets the
// number of records (default 700).
//
// The same collection runs a second time through an accepted connection: the
// simulated GPRS modem calls a loopback listener and carries the RTU frames
// to the instrument on its 19200-baud line; the pauses there are the two
// 1 ms pauses the accepted path takes after each request.
#include "../tests/collection/StoredRecordsMeter.h"
#include "LineBench.h"

#include "collection/ModbusCollector.h"
#include "collection/ReadPosition.h"
#include "comm/AcceptedChannel.h"
#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "sim/DialEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/SerialLine.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace qv::collection;

using qvbench::byteSeconds;
using qvbench::kSpeedCode;

int records() {
    return qvbench::benchRecords(700);
}

enum class Transport { Serial, Accepted };

// The modem's listening port and its connection number.
constexpr int kModemPort = 3505;
constexpr int kModemConnection = 15;

void collect(benchmark::State& state, Transport transport) {
    QTemporaryDir dir;
    qv::state().dataPath = dir.path() + u'/';
    const bool accepted = transport == Transport::Accepted;
    qvsim::PtyEndpoint pty;
    QTcpServer listener;
    std::unique_ptr<qvsim::DialEndpoint> dial;
    std::unique_ptr<qv::AcceptedChannel> call;
    qvsim::ByteEndpoint* endpoint = &pty;
    QString error;
    if (accepted) {
        if (!listener.listen(QHostAddress::LocalHost)) {
            state.SkipWithError("no loopback listener");
            return;
        }
        dial = std::make_unique<qvsim::DialEndpoint>(QStringLiteral("127.0.0.1"),
                                                     listener.serverPort(), 600000);
        endpoint = dial.get();
    } else if (!pty.open(&error)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    qvsim::LineSettings line;
    line.protocol = qvsim::LineSettings::Protocol::Modbus;
    line.speedCode = kSpeedCode;
    line.ignoreMasterSpeed = true;
    qvsim::SerialLine serialLine(line, endpoint);
    const int n = records();
    qvtest::StoredRecordsMeter meter({QStringLiteral("m"), QStringLiteral("QV7450R"),
                                      QStringLiteral("1.00"), QStringLiteral("000001"), 1},
                                     {1, std::max(n, 2000), 1, 32, {}, 0},
                                     {2001, 1000, 1, 32, {}, 0}, {3001, 500, 1, 136, {}, 0});
    serialLine.addInstrument(&meter);
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-60);
    for (int i = 0; i < n; ++i) {
        ModbusRaw r;
        const QByteArray d = recordDateBytes(t0.addSecs(300LL * i));
        for (int k = 0; k < 6; ++k) {
            r.date[k] = static_cast<quint8>(d[k]);
        }
        r.volt = {static_cast<quint16>(64 * (200 + i % 40)), 64 * 127, 64 * 127};
        r.curr = {static_cast<quint16>(i % 800), 80, 80};
        r.pf = {900, 512, 512};
        meter.add(ModbusArea::Grand, encodeModbusRecord(r));
    }
    if (accepted) {
        dial->start();
        if (!qv::waitUntil([&] { return listener.hasPendingConnections(); }, 10000)) {
            state.SkipWithError("the modem did not call");
            return;
        }
        call = std::make_unique<qv::AcceptedChannel>(listener.nextPendingConnection());
        qv::commState().accepted.insert(kModemConnection, call.get());
        qv::state().MeioSel = QStringLiteral("G");
        qv::state().PortaSel = kModemPort;
    } else {
        qv::commState().serialDevice = pty.location();
        if (!qv::AbreSerial()) {
            state.SkipWithError("serial port");
            return;
        }
    }
    qv::state().VelocSel = kSpeedCode;
    const QString path = dir.filePath(QStringLiteral("bench.MDB"));
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {})) {
        state.SkipWithError("database");
        return;
    }
    auto db = qv::db::Engine::open(path, false);
    ModbusCollectionSetup setup;
    setup.ref = QStringLiteral("QV7450R");
    setup.firmware = QStringLiteral("1.00");
    setup.address = 1;
    setup.model = {1, std::max(n, 2000), 2001, 0, 3001, 0, 64, {}, {}, false};
    setup.choice = AreaChoice::Grand;
    setup.medium = accepted ? QStringLiteral("G") : QStringLiteral("S");

    for (auto _ : state) {
        ModbusCollector collector(setup, *db, nullptr);
        QElapsedTimer clock;
        clock.start();
        const ModbusCollectionResult r = collector.run();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (!r.ok || r.grand.counts.stored != n) {
            state.SkipWithError("the collection failed");
            return;
        }
        state.SetIterationTime(elapsed);
        const double pause = accepted ? 0.002 : qv::state().Delay485 / 1000.0 + byteSeconds(3.5);
        // Parameters: 42-43 (2 words), 1-2 (2), 2143-2144 (2), 17 (1), write
        // position 13 (1); each request 8 bytes, answer 5 + 2 per word.
        double limit = 0;
        for (const int words : {2, 2, 2, 1, 1}) {
            limit += byteSeconds(8 + 5 + 2 * words) + pause;
        }
        const int perRequest = recordsPerRequest(setup.medium);
        const int blocks = (n + perRequest - 1) / perRequest;
        limit += blocks * (byteSeconds(8 + 5) + pause) + byteSeconds(32.0 * n);
        state.counters["ratio"] = elapsed / limit;
        state.counters["line_s"] = limit;
        state.counters["records"] = n;
    }
    qv::closeChannels();
    qv::commState().serial.reset();
    qv::commState().accepted.clear();
    qv::state().MeioSel.clear();
}

void ModbusCollection(benchmark::State& state) {
    collect(state, Transport::Serial);
}

void ModbusCollectionAcceptedCall(benchmark::State& state) {
    collect(state, Transport::Accepted);
}

BENCHMARK(ModbusCollection)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ModbusCollectionAcceptedCall)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
