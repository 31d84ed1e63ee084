// Takes the user guide's picture of the run specification dialog on the
// offscreen platform: qv-specification-screenshot OUTPUT_DIR (run by hand when
// the dialog changes; not a test).
#include "collection/ui/frmEspecificacao.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "support/ScreenshotRun.h"

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

// Builds a main database with two clients and three runs in different states, then saves the
// dialog's picture. Exits 2 without an output folder, and 1 when the database or the saved image
// fails.
int main(int argc, char** argv) {
    qvtest::ScreenshotRun shots(argc, argv);
    QApplication app(argc, argv);
    if (shots.out().isEmpty()) {
        return 2;
    }
    const QString out = shots.out();
    QTemporaryDir& dir = shots.dir();
    const QString mainPath = dir.filePath(QStringLiteral("TENORIX.MDB"));
    if (!qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF")))) {
        return 1;
    }
    auto db = qv::db::Engine::open(mainPath, false);
    db->execute(QStringLiteral("INSERT INTO Clientes (Codigo, nome) VALUES ('001', ?), ('002', ?)"),
                {QStringLiteral("Supermercado Ana Lima"), QStringLiteral("Posto Central")});

    // Each run spans `from` o'clock on `day` to `to`:15 the next day. Its client starts as its run
    // code, as the splitting hands it over.
    const auto run = [](const QString& code, int day, int from, int to) {
        qv::collection::RunSpecification r;
        r.run.code = code;
        r.run.start = QDateTime(QDate(2026, 3, day), QTime(from, 0));
        r.run.end = QDateTime(QDate(2026, 3, day + 1), QTime(to, 15));
        r.run.ligacao = QStringLiteral(" ");
        r.client = code;
        return r;
    };
    QList<qv::collection::RunSpecification> runs = {run(QStringLiteral("A01"), 2, 8, 17),
                                                    run(QStringLiteral("B01"), 5, 9, 11),
                                                    run(QStringLiteral("C01"), 9, 14, 10)};
    // Run A01 is assigned to client 001 with a location, B01 is discarded ("***"), and C01 keeps
    // its run code, so the picture shows all three states.
    runs[0].client = QStringLiteral("001");
    runs[0].clientName = QStringLiteral("Supermercado Ana Lima");
    runs[0].run.location = QStringLiteral("QGBT Loja 1");
    runs[1].client = QStringLiteral("***");
    runs[1].clientName = QStringLiteral("Nenhum");

    qv::collection::frmEspecificacao dlg(*db, runs);
    dlg.resize(820, 300);
    dlg.show();
    // Selecting the third run's client cell shows the unassigned run highlighted.
    dlg.Grid()->setCurrentCell(2, qv::collection::frmEspecificacao::ColCliente);
    QApplication::processEvents();
    return dlg.grab().save(out + QStringLiteral("/collection-specification.png")) ? 0 : 1;
}
