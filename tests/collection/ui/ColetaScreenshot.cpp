// Takes the user guide's pictures of the collection window on the offscreen
// platform, against the demo's simulated instruments:
// qv-collection-screenshot OUTPUT_DIR (run by hand when the window changes;
// not a test).
#include "collection/ui/CollectionWindowRules.h"
#include "collection/ui/frmColeta.h"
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
#include "sim/SimConfig.h"
#include "sim/Simulator.h"
#include "support/ScreenshotRun.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Creates a database from a schema definition under the share folder, opens it and loads the
// install rows. Any failure gives a null pointer, so the caller checks only that.
std::unique_ptr<qv::db::Database> database(const QString& path, const QString& def) {
    if (!qv::db::CriaBanco(path, qv::shareFile(def))) {
        return nullptr;
    }
    auto db = qv::db::Engine::open(path, false);
    // An engine that fails to open falls through to return the null db itself.
    if (db && !qv::dbfiles::loadInstallRows(*db, qv::shareFile(QStringLiteral("install")))) {
        return nullptr;
    }
    return db;
}

// Prints the reason with the tool's name on stderr and yields exit status 1.
int fail(const char* what) {
    std::fprintf(stderr, "qv-collection-screenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qvtest::ScreenshotRun shots(argc, argv);
    QApplication app(argc, argv);
    // Without an output folder nothing is created, and the tool exits with 2.
    if (shots.out().isEmpty()) {
        return 2;
    }
    const QString out = shots.out();
    QTemporaryDir& dir = shots.dir();
    // The trailing slash matters, because instrumentDbPath below appends file names straight onto
    // this folder.
    const QString data = dir.path() + u'/';
    qv::state().dataPath = data;
    qv::ConsoleMessages answers(qv::MsgAnswer::No); // keep the records in the instrument
    qv::setMessages(&answers);
    // Records the current program version in the folder, as the tests do, so the window finds a
    // folder it has already used.
    qv::dbfiles::writeRecordedVersion(dir.path(), qv::dbfiles::programVersionText());
    auto mainDb =
        database(dir.filePath(QStringLiteral("TENORIX.MDB")), QStringLiteral("schema/TENORIX.DEF"));
    auto probeDb = database(dir.filePath(QStringLiteral("Ponteira.MDB")),
                            QStringLiteral("schema/Ponteira.DEF"));
    if (!mainDb || !probeDb) {
        return fail("cannot create the databases");
    }

    // The demo's instruments; the gateway on a free port, beside a running demo.
    QString error;
    auto config =
        qvsim::SimConfig::load(qv::shareFile(QStringLiteral("demo/qvsim-demo.ini")), &error);
    if (!config || !config->apply(QStringLiteral("link:gateway.listen=127.0.0.1:0"), &error)) {
        return fail(qPrintable(error));
    }
    qvsim::Simulator sim;
    // linkDevices makes the simulator's line devices inside the temporary folder, and the
    // program's serial device points at one of them.
    if (!sim.start(*config, &error) || !sim.linkDevices(dir.path(), &error)) {
        return fail(qPrintable(error));
    }
    qv::commState().serialDevice = dir.filePath(QStringLiteral("ttyQV485"));

    // Four serial instruments: protocol S, address 1, medium S, rate 3, port 0. Each also gets its
    // own MOV.DEF database at the path the window opens.
    const struct {
        const char* ref;
        const char* serie;
        const char* location;
    } instruments[] = {{"QV7200R", "001201", "Demo bus, panel 1"},
                       {"QV7100R", "001101", "Demo bus, panel 2"},
                       {"QV7300R", "001301", "Demo bus, panel 3"},
                       {"QV3300C", "003301", "Demo bus, main board"}};
    for (const auto& i : instruments) {
        mainDb->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, "
                                       "ender, Meio, Taxa, Porta) VALUES (?,?,?,'S',1,'S',3,0)"),
                        {QString::fromLatin1(i.ref), QString::fromLatin1(i.serie),
                         QString::fromUtf8(i.location)});
        const QString path = qv::collection::instrumentDbPath(data, QString::fromLatin1(i.ref),
                                                              QString::fromLatin1(i.serie));
        if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")))) {
            return fail("cannot create an instrument database");
        }
    }

    // The gateway's instrument, at the port the gateway got.
    int gatewayPort = 0;
    // A gateway link description ends in host:port, so the text after the last colon is the port.
    // It stays 0 if no such link is listed.
    for (const QString& link : sim.describeLinks()) {
        if (link.startsWith(QStringLiteral("link gateway "))) {
            gatewayPort = link.section(u':', -1).toInt();
        }
    }
    // A ModBus instrument (protocol M) at address 10, reached over TCP (medium T) at the gateway's
    // port.
    mainDb->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, "
                                   "Meio, Taxa, IP, Porta) VALUES ('QV7450R', '074501', "
                                   "'Behind the gateway', 'M', 10, 'T', 3, '127.0.0.1', ?)"),
                    {gatewayPort});
    if (!qv::db::CriaBanco(qv::collection::instrumentDbPath(data, QStringLiteral("QV7450R"),
                                                            QStringLiteral("074501")),
                           qv::shareFile(QStringLiteral("schema/MOV.DEF")))) {
        return fail("cannot create an instrument database");
    }

    // With tickMs at an hour the timer never fires on its own, and every step below comes from an
    // explicit tmComm_Timer call.
    qv::collection::frmColeta window(*mainDb, probeDb.get());
    qv::collection::ColetaTiming timing;
    timing.tickMs = 3600 * 1000; // ticked below, one step at a time
    window.setTiming(timing);
    window.show();
    window.activate();
    // Clicks the list row whose text matches, runs one timer step and processes events, so the
    // panels are painted before grab.
    const auto pick = [&window](const char* serie, const char* ref) {
        const QString text =
            qv::collection::listText(QString::fromLatin1(serie), QString::fromLatin1(ref));
        for (int i = 0; i < window.lsEquip()->count(); ++i) {
            if (window.lsEquip()->item(i)->text() == text) {
                window.lsEquip_Click(i);
            }
        }
        window.tmComm_Timer();
        QApplication::processEvents();
    };
    pick("001201", "QV7200R");
    // First picture: the QV7200R identified and its panels filled.
    window.grab().save(out + QStringLiteral("/collection-identified.png"));
    pick("074501", "QV7450R");
    // Start the collection from the gateway instrument. The next timer step runs it, and the
    // second picture shows the finished state.
    window.botColetar_Click();
    window.tmComm_Timer();
    QApplication::processEvents();
    window.grab().save(out + QStringLiteral("/collection-finished.png"));
    // The summary's ok flag decides the exit status, and its message is printed only when the run
    // failed.
    const qv::collection::CollectionSummary& s = window.lastSummary();
    std::printf("stored %d of %d records%s\n", s.stored, s.recordsRead,
                s.ok ? "" : qPrintable(QStringLiteral(" (") + s.message + u')'));
    qv::setMessages(nullptr);
    return s.ok ? 0 : 1;
}
