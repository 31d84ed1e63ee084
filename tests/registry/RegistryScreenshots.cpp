// Takes the user guide's pictures of the registry window on the offscreen
// platform: qv-registry-screenshots OUTPUT_DIR (run by hand when the window
// changes; not a test).
#include "core/Paths.h"
#include "core/Settings.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "registry/ui/OpenEquipRegistry.h"
#include "registry/ui/frmEquip.h"
#include "shell/ui/Principal.h"
#include "support/ScreenshotRun.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

// Builds a throwaway main database with a few model rows and one instrument, opens the registry
// window inside the main window, and saves three captures into the output folder: browsing, a
// half-typed new row, and after saving.
int main(int argc, char** argv) {
    qvtest::ScreenshotRun shots(argc, argv);
    QApplication app(argc, argv);
    // Without an output folder there is nothing to write, and the program exits with 2 before
    // touching any database.
    if (shots.out().isEmpty()) {
        return 2;
    }
    const QString out = shots.out();
    // The temporary folder belongs to the ScreenshotRun and holds the main database and the
    // registry's data folder.
    QTemporaryDir& dir = shots.dir();
    const QString mainPath = dir.filePath(QStringLiteral("TENORIX.MDB"));
    if (!qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF")))) {
        return 1;
    }
    auto db = qv::db::Engine::open(mainPath, false);
    // Each pair is a reference and whether the row is the ModBus one; all of them get speed code
    // 3.
    for (const auto& m :
         {std::pair{"QV7200R", false}, std::pair{"QV7200R", true}, std::pair{"QV2050T", true}}) {
        db->execute(QStringLiteral("INSERT INTO [Det~Equip] (Ref, ProTenorix, ProModBus, Veloc) "
                                   "VALUES (?,?,?,3)"),
                    {QString::fromLatin1(m.first), !m.second, m.second});
    }
    // One existing instrument, so the browsing capture shows a filled-in row.
    db->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, "
                               "Meio, Taxa, IP, Porta) VALUES ('QV2050T','1043','Subestação "
                               "norte','M',1,'S',3,'',502)"));
    QStringList names;
    bool exist = false;
    qv::Principal principal;
    principal.AjustaMenus(); // the menus as a normal start leaves them
    principal.resize(1100, 760);
    principal.show();
    // The names list and exist flag live in main, so they outlast the window, which is handed them
    // along with the data folder.
    QMdiSubWindow* sub =
        qv::registry::openEquipRegistry(principal, *db, dir.path() + u'/', names, exist);
    sub->resize(760, 600);
    auto* w = static_cast<qv::registry::frmEquip*>(sub->widget());
    QApplication::processEvents();
    principal.grab().save(out + QStringLiteral("/registry-browsing.png"));

    principal.action(QStringLiteral("botIncluir"))->trigger();
    // Types the text, then moves focus to another input so the field's leave handling runs, as it
    // would for a user. Serial is used when leaving Ref, and Ref otherwise.
    const auto typeInto = [&](int index, const QString& text) {
        w->EdBox(index)->setFocus();
        QTest::keyClicks(w->EdBox(index), text);
        w->EdBox(qv::registry::InRef == index ? qv::registry::InSerie : qv::registry::InRef)
            ->setFocus();
    };
    typeInto(qv::registry::InRef, QStringLiteral("QV7200R"));
    // Chooses the ModBus protocol, which enables the address, medium and network inputs typed
    // next.
    w->optProtocolo(true)->click();
    typeInto(qv::registry::InSerie, QStringLiteral("2211"));
    typeInto(qv::registry::InLocalizacao, QStringLiteral("Painel 3 - capacitores"));
    w->optMeio(1)->click();
    typeInto(qv::registry::InEnder, QStringLiteral("12"));
    typeInto(qv::registry::InIP, QStringLiteral("192.168.0.40"));
    QApplication::processEvents();
    principal.grab().save(out + QStringLiteral("/registry-inserting.png"));
    // Saves the row before the last capture.
    principal.action(QStringLiteral("botGravar"))->trigger();
    QApplication::processEvents();
    principal.grab().save(out + QStringLiteral("/registry-saved.png"));
    sub->close();
    return 0;
}
