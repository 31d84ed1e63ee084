// Takes the user guide's pictures of the online window on the offscreen
// platform, against the demo's simulated instruments:
// qv-online-screenshot OUTPUT_DIR (run by hand when the window changes; not
// a test).
#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/files/DbFilesState.h"
#include "database/files/InstallRows.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "online/ui/frmOnLine.h"
#include "registry/InstrumentDatabases.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"
#include "support/ScreenshotRun.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Creates a database file from a schema definition and fills it with the install rows. A failed
// creation or row load gives null, and a failed open returns the null from Engine::open.
std::unique_ptr<qv::db::Database> database(const QString& path, const QString& def) {
    if (!qv::db::CriaBanco(path, qv::shareFile(def))) {
        return nullptr;
    }
    auto db = qv::db::Engine::open(path, false);
    if (db && !qv::dbfiles::loadInstallRows(*db, qv::shareFile(QStringLiteral("install")))) {
        return nullptr;
    }
    return db;
}

// Prints the reason with the program's prefix and gives exit status 1.
int fail(const char* what) {
    std::fprintf(stderr, "qv-online-screenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qvtest::ScreenshotRun shots(argc, argv);
    QApplication app(argc, argv);
    // Without an output folder the run ends with status 2 before anything is built.
    if (shots.out().isEmpty()) {
        return 2;
    }
    const QString out = shots.out();
    QTemporaryDir& dir = shots.dir();
    // The data path ends in a slash because instrument database names are appended to it directly
    // below.
    const QString data = dir.path() + u'/';
    qv::state().dataPath = data;
    qv::ConsoleMessages answers(qv::MsgAnswer::No); // leave the instrument's clock alone
    qv::setMessages(&answers);
    qv::dbfiles::writeRecordedVersion(dir.path(), qv::dbfiles::programVersionText());
    auto mainDb =
        database(dir.filePath(QStringLiteral("TENORIX.MDB")), QStringLiteral("schema/TENORIX.DEF"));
    auto tablesDb = database(dir.filePath(QStringLiteral("TabOcorre.MDB")),
                             QStringLiteral("schema/TabOcorre.DEF"));
    if (!mainDb || !tablesDb) {
        return fail("cannot create the databases");
    }

    // The demo's instruments; the gateway on a free port, beside a running demo.
    QString error;
    auto config =
        qvsim::SimConfig::load(qv::shareFile(QStringLiteral("demo/qvsim-demo.ini")), &error);
    // Port 0 lets the system choose a free port, so the gateway does not clash with a demo already
    // listening.
    if (!config || !config->apply(QStringLiteral("link:gateway.listen=127.0.0.1:0"), &error)) {
        return fail(qPrintable(error));
    }
    qvsim::Simulator sim;
    // linkDevices puts the simulator's device entries in the temporary folder, and ttyQV485 there
    // is then used as the serial device.
    if (!sim.start(*config, &error) || !sim.linkDevices(dir.path(), &error)) {
        return fail(qPrintable(error));
    }
    qv::commState().serialDevice = dir.filePath(QStringLiteral("ttyQV485"));
    // Registers the demo's QV7200R 001201 as a native instrument at address 1, then creates its
    // instrument database under the name NomeBanco gives.
    mainDb->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, "
                                   "Meio, Taxa, Porta) VALUES ('QV7200R','001201','Demo bus, "
                                   "panel 1','S',1,'S',3,0)"));
    if (!qv::db::CriaBanco(data +
                               qv::registry::InstrumentDatabases::NomeBanco(
                                   QStringLiteral("QV7200R"), QStringLiteral("001201")) +
                               QStringLiteral(".MDB"),
                           qv::shareFile(QStringLiteral("schema/MOV.DEF")))) {
        return fail("cannot create an instrument database");
    }
    // These selections make the window open on the registered instrument.
    qv::state().EquipSel1 = QStringLiteral("QV7200R");
    qv::state().SerieSel1 = QStringLiteral("001201");

    qv::online::frmOnLine window(*mainDb, tablesDb.get());
    qv::online::OnLineTiming timing;
    // An hour between ticks keeps the window's own timer from firing during the run, so each
    // exchange happens only through tick().
    timing.firstMs = timing.intervalMs = 3600 * 1000; // ticked by hand
    window.setTiming(timing);
    window.resize(1060, 660);
    window.show();
    window.activate();
    // The window's 1.4 s between ticks lets the line fall quiet.
    const auto tick = [&window] {
        window.tmComm_Timer();
        qv::Espera(1400);
    };
    tick(); // takes the instrument
    tick(); // identification, parameters, waveforms, logs
    tick();
    tick();
    QApplication::processEvents();
    // Pending events are processed before the grab so the latest readings are painted. A failed
    // save is reported, but the run goes on and still ends with status 0.
    const auto save = [&](const char* name) {
        QApplication::processEvents();
        if (!window.grab().save(out + u'/' + QLatin1String(name))) {
            std::fprintf(stderr, "qv-online-screenshot: cannot write %s\n", name);
        }
    };
    save("online-quantities.png");
    // Three more snapshots overlaid on the waveform tab.
    window.tabStrip()->setCurrentIndex(1);
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    save("online-waveforms.png");
    // The harmonics tab is grabbed without another tick, from the snapshots already taken.
    window.tabStrip()->setCurrentIndex(2);
    save("online-harmonics.png");
    return 0;
}
