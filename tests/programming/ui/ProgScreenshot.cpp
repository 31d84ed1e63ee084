// The user guide's picture of the programming window: the demo simulator's
// QV7200R controller, its parameters received. Run by hand:
//   qv-programming-screenshot docs/images/programming.png
#include "programming/ui/frmProg.h"

#include "ProgTestSupport.h"
#include "comm/CommState.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>

#include <cstdio>

// Exits 2 without an output path, 1 on any setup failure, and 0 only when the grab was saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    qv::ConsoleMessages console;
    qv::setMessages(&console);
    qvtest::TempDir dir;
    QFile demo(qv::shareFile(QStringLiteral("demo/qvsim-demo.ini")));
    if (!demo.open(QIODevice::ReadOnly)) {
        return 1;
    }
    qvtest::SimProcess sim;
    if (!sim.start(dir.path(), QString::fromUtf8(demo.readAll()))) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errors()));
        return 1;
    }
    auto db = qvtest::programmingDb(
        dir.path(), {{"QV7200R", "001201", "S", "0", "Painel do banco de capacitores", "3"}});
    if (!db) {
        return 1;
    }
    // Must be set before the window selects and receives, which talk over this device.
    qv::commState().serialDevice = sim.location(QStringLiteral("ttyQV485"));
    qv::programming::frmProg w(*db, nullptr, 0);
    w.selectInstrument(QStringLiteral("QV7200R"), QStringLiteral("001201"));
    // The window is driven by explicit tick calls, one after selecting and one after the receive
    // request, so the values are in place before the grab.
    w.tick();
    w.requestReceive();
    w.tick();
    w.resize(640, 520);
    w.show();
    if (auto* tabs = w.findChild<QTabWidget*>()) {
        tabs->setCurrentIndex(2); // the alarms
    }
    // Lets the resize, show and tab change take effect before the widget is grabbed.
    app.processEvents();
    return w.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
