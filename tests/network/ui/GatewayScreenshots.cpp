// Takes the user guide's pictures of the gateway windows on the offscreen
// platform, against the simulator's gateway in process:
// qv-gateway-screenshots OUTPUT_DIR (run by hand when a window changes; not a
// test).
#include "comm/CommState.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "network/ui/frmGateway.h"
#include "network/ui/frmQlGateway.h"
#include "registry/InstrumentDatabases.h"
#include "sim/GatewayServer.h"
#include "support/ScreenshotRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

// Spins the event loop for `ms` milliseconds instead of sleeping, so layouts, paints and socket
// replies are processed before a window is grabbed.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

int main(int argc, char** argv) {
    qvtest::ScreenshotRun shots(argc, argv);
    QApplication app(argc, argv);
    // A missing output directory ends the run with status 2, apart from the status 1 used when
    // setup fails.
    if (shots.out().isEmpty()) {
        return 2;
    }
    const QString out = shots.out();
    QTemporaryDir& dir = shots.dir();
    // The pictures show the windows, not the messages.
    qv::ConsoleMessages quiet(qv::MsgAnswer::No);
    // Registered by address, so `quiet` must outlive every window below; it lives until main
    // returns.
    qv::setMessages(&quiet);
    const QString mainPath = dir.filePath(QStringLiteral("TENORIX.MDB"));
    // Creates the main database from its schema file; the windows below read and write their
    // gateway rows there.
    if (!qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF")))) {
        return 1;
    }
    auto db = qv::db::Engine::open(mainPath, false);

    qvsim::GatewaySettings net;
    net.ip = {192, 168, 0, 20};
    net.router = {192, 168, 0, 1};
    net.mac = {0x00, 0x1A, 0xAB, 0x01, 0x02, 0xFF};
    qvsim::GatewayLineSettings line;
    line.speedCode = 9;
    qvsim::GatewayServer gateway(
        line,
        qvsim::InstrumentIdentity{QStringLiteral("gw"), QStringLiteral("QV4500T"),
                                  QStringLiteral("1.30"), QStringLiteral("004501"), 250},
        net);
    QString error;
    if (!gateway.listen(QHostAddress::LocalHost, 0, &error)) {
        return 1;
    }
    const int port = gateway.location().section(u':', -1).toInt();
    qvsim::ModbusInstrument meter(
        qvsim::InstrumentIdentity{QStringLiteral("m"), QStringLiteral("QV7450R"),
                                  QStringLiteral("1.00"), QStringLiteral("074504"), 4});
    gateway.addInstrument(&meter);
    // Points the settings at the simulator so the configuration window finds the gateway there.
    qv::writeSetting(QStringLiteral("GATEWAY"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    qv::writeSetting(QStringLiteral("GATEWAY"), QStringLiteral("PORTA"), QString::number(port));

    {
        // The braces destroy this window before closeChannels runs and before the qualification
        // window opens.
        qv::network::frmGateway w(*db, nullptr, 0);
        // The factory endpoint is the simulator too, so the window can find a gateway there.
        w.setFactoryEndpoint({QStringLiteral("127.0.0.1"), port});
        w.show();
        settle(100);
        w.tick();
        settle(50);
        w.grab().save(out + QStringLiteral("/gateway-config.png"));
    }
    qv::closeChannels();

    db->execute(QStringLiteral("INSERT INTO TbGateway (Ref, Serie, IP1, IP2, IP3, IP4, Porta, "
                               "IPEX1, IPEX2, IPEX3, IPEX4, PortaEX) "
                               "VALUES ('QV4500T', '004501', 127, 0, 0, 1, ?, 200, 1, 2, 3, 502)"),
                {port});
    // The external address proposed is the one last configured.
    qv::writeSetting(QStringLiteral("GATEWAY"), QStringLiteral("IP"), QStringLiteral("200.1.2.3"));
    qv::writeSetting(QStringLiteral("GATEWAY"), QStringLiteral("PORTA"), QStringLiteral("502"));
    QStringList names;
    bool exist = false;
    qv::registry::InstrumentDatabases bancos(
        dir.path() + u'/', qv::shareFile(QStringLiteral("schema/MOV.DEF")), names, exist);
    qv::network::frmQlGateway w(*db, bancos, nullptr, 0);
    w.show();
    settle(100);
    // Runs a Test and ticks, so the picture shows a test result rather than an idle list.
    w.pressCommand(qv::network::frmQlGateway::Test);
    w.tick();
    settle(50);
    w.grab().save(out + QStringLiteral("/gateway-qualify.png"));
    return 0;
}
