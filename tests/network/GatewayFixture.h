/*
 * Builds, for each gateway qualification test, a temporary data folder holding a main database
 * made from the schema, with two instrument references in `[Det~Equip]`, and the instrument
 * databases object that works on that folder. It also shortens the global communication timing and
 * keeps a loopback port on which nothing listens. `startGateway` then starts a simulated gateway
 * with Modbus instruments behind it and stores the port it got. `recordGateway` and `faults` work
 * only after that, since they use `mainDb` and `gateway`. TearDown releases everything in the
 * reverse order of use and restores the saved timing and a default program state.
 */
#pragma once

// A data folder with a main database and a simulated gateway on loopback with
// instruments behind it, for the gateway qualification's tests and windows.
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "network/GatewayConfig.h"
#include "network/GatewayQualification.h"
#include "registry/EquipStore.h"
#include "registry/InstrumentDatabases.h"
#include "sim/FaultSet.h"
#include "sim/GatewayServer.h"
#include "support/SettingsFixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest {

class GatewayFixture : public SettingsFixture {
protected:
    // The gateway's MAC and where the table says it is reached from outside.
    static constexpr std::array<int, 6> kMac{0x00, 0x1A, 0xAB, 0x01, 0x02, 0xFF};
    static constexpr std::array<int, 5> kExternal{10, 0, 0, 50, 510};

    void SetUp() override {
        SettingsFixture::SetUp();
        // The original timing is kept here because the shrunk copy replaces the global one for the
        // whole process. TearDown puts it back so later tests see the normal limits.
        m_savedTiming = qv::commTiming();
        qv::commTiming() = qv::commTiming().shrunk(20);
        dataDir = data.path() + QStringLiteral("/");
        mainPath = data.file(QStringLiteral("TENORIX.MDB"));
        // A fatal assertion in SetUp skips the test body, so no test runs without a main database.
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        // Only these two references are in the catalogue table. QV9999X, used by one test, is
        // therefore an unknown model when detected instruments are registered.
        for (const char* ref : {"QV7200R", "QV2050T"}) {
            ASSERT_TRUE(mainDb->execute(
                QStringLiteral("INSERT INTO [Det~Equip] (Ref, ProTenorix, ProModBus, Veloc) "
                               "VALUES (?, 0, 1, 4)"),
                {QString::fromLatin1(ref)}));
        }
        bancos = std::make_unique<qv::registry::InstrumentDatabases>(
            dataDir, qv::shareFile(QStringLiteral("schema/MOV.DEF")), names, exist);
        // The probe binds a free loopback port and closes it at once, so `nobodyPort` names a port
        // where no one accepts connections. It is used to record a gateway that never answers.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        nobodyPort = probe.serverPort();
        probe.close();
        qv::clearCancelComm();
    }

    // Channels close before the gateway goes. The gateway is reset before `instruments` because
    // `addInstrument` got raw pointers into that vector.
    void TearDown() override {
        qv::closeChannels();
        gateway.reset();
        instruments.clear();
        bancos.reset();
        mainDb.reset();
        qv::commTiming() = m_savedTiming;
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }

    // Starts the gateway with instruments (address, reference, serial) on its
    // bus; `rebuildMs` is how long it rebuilds its list. `fourDigits` puts it
    // on a port the windows' four-digit port input can hold.
    void startGateway(const QList<std::tuple<int, QString, QString>>& bus, int rebuildMs = 60,
                      bool fourDigits = false) {
        qvsim::GatewaySettings net;
        net.ip = {127, 0, 0, 1};
        net.mac = kMac;
        net.rebuildMs = rebuildMs;
        qvsim::GatewayLineSettings line;
        line.speedCode = 9;
        line.targetTimeoutMs = 20;
        gateway = std::make_unique<qvsim::GatewayServer>(
            line,
            qvsim::InstrumentIdentity{QStringLiteral("gw"), QStringLiteral("QV4500T"),
                                      QStringLiteral("1.30"), QStringLiteral("004501"), 250},
            net);
        QString error;
        bool listening = false;
        // With `fourDigits` false the loop makes one attempt at port 0 and breaks, leaving the
        // choice of port to the system. Otherwise it tries 9100, 9107, 9114 and so on, below 9999,
        // until one listen succeeds.
        for (quint16 p = fourDigits ? 9100 : 0; !listening && p < 9999; p += 7) {
            listening = gateway->listen(QHostAddress::LocalHost, p, &error);
            if (p == 0) {
                break;
            }
        }
        ASSERT_TRUE(listening) << qPrintable(error);
        port = gateway->location().section(u':', -1).toInt();
        // Each instrument is named "i" plus its bus address. The fixture owns it, and the gateway
        // only holds a pointer to it.
        for (const auto& [address, ref, serie] : bus) {
            instruments.push_back(std::make_unique<qvsim::ModbusInstrument>(
                qvsim::InstrumentIdentity{QStringLiteral("i%1").arg(address), ref,
                                          QStringLiteral("2.20"), serie, address}));
            gateway->addInstrument(instruments.back().get());
        }
    }

    // Records the gateway in `TbGateway` as its configuration window would.
    void recordGateway(int gatewayPort) {
        // The first four numbers and the last one are the address and port the entry lists, as the
        // table-entries test reads them back. Here they are loopback and the port the gateway got.
        const qv::network::GatewayInputs in{127, 0, 0, 1, 127, 0, 0, 1, 255, 0, 0, 0, gatewayPort};
        ASSERT_TRUE(qv::network::recordGateway(*mainDb, QStringLiteral("QV4500T"),
                                               QStringLiteral("004501"), in, kExternal));
    }

    // `gateway` is dereferenced, so `startGateway` must come first. The parsed set is dereferenced
    // too, so the spec must parse.
    void faults(const char* spec) {
        gateway->unit().setFaults(*qvsim::FaultSet::parse(QString::fromLatin1(spec)));
    }

    TempDir data;
    QString dataDir;
    QString mainPath;
    std::unique_ptr<qv::db::Database> mainDb;
    QStringList names;
    bool exist = false;
    std::unique_ptr<qv::registry::InstrumentDatabases> bancos;
    std::vector<std::unique_ptr<qvsim::ModbusInstrument>> instruments;
    std::unique_ptr<qvsim::GatewayServer> gateway;
    int port = 0;
    quint16 nobodyPort = 0;
    // A fresh fixture per test means a test can change these fields, as the busy-answers test does
    // with `rebuildLimitMs`, without affecting other tests. They are read when `qualification()`
    // builds a `GatewayQualification`.
    qv::network::QualificationTiming timing{1, 1, 1, 5, 5000};

private:
    qv::CommTiming m_savedTiming;
};

} // namespace qvtest
