/*
 * Exercises the database structure window inside the main window. Each test builds a main database
 * from TENORIX.DEF in a temporary folder and, where needed, instrument databases from MOV.DEF. It
 * opens the window through Principal::showInnerWindow and reads its lists, labels and SQL box,
 * found by object name. SetUp points the settings at the temporary folder and opens the main
 * database with false, the mode the last test shows leaves room for other shared opens. open()
 * builds a fresh Principal each time, and TearDown closes the inner window before destroying it.
 * The checks cover the listed tables, fields, indexes and stored queries, the hiding of names
 * holding '~', and what the window disables while open and restores on closing.
 */
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/FieldTypes.h"
#include "database/schema/SchemaFiles.h"
#include "database/ui/frmInfoDB.h"
#include "shell/ui/Principal.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>

#include <memory>

using qv::db::frmInfoDB;

namespace {

// Item texts in row order.
QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

// A main database and instrument databases built from the shipped schema files.
class frmInfoDBTest : public ::testing::Test {
protected:
    qvtest::TempDir dir;
    std::unique_ptr<qv::db::Database> mainDb;
    std::unique_ptr<qv::Principal> principal;
    // The QPointer becomes null if the inner window is destroyed, so TearDown only closes a window
    // that still exists.
    QPointer<QMdiSubWindow> sub;
    qvtest::ScriptedMessages msgs;

    void SetUp() override {
        // Settings go to the temporary folder. Language offset 0 selects the texts the expected
        // strings are written in.
        qv::setSettingsFile(dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
        const QString mainPath = dir.file(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
    }
    void TearDown() override {
        // The inner window is closed before Principal is destroyed.
        if (sub) {
            sub->close();
        }
        principal.reset();
    }

    // Creates an instrument database from MOV.DEF and returns its path. EXPECT is used because
    // ASSERT cannot appear in a function returning a value.
    QString instrument(const QString& name) {
        const QString path = dir.file(name + QStringLiteral(".MDB"));
        EXPECT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF"))));
        return path;
    }

    // A fresh Principal is shown at 1000 by 800 before the window opens in it. The cast relies on
    // the inner window holding the widget the factory made.
    frmInfoDB* open(const QStringList& instruments) {
        principal = std::make_unique<qv::Principal>();
        principal->resize(1000, 800);
        principal->show();
        sub = principal->showInnerWindow(QStringLiteral("frmInfoDB"), [&]() -> QWidget* {
            return new frmInfoDB(*mainDb, instruments, principal.get());
        });
        EXPECT_TRUE(sub);
        return static_cast<frmInfoDB*>(sub->widget());
    }

    // Looks the list up by object name; gives null if the window has no such list.
    QListWidget* list(frmInfoDB* w, const char* name) {
        return w->findChild<QListWidget*>(QString::fromLatin1(name));
    }
};

TEST_F(frmInfoDBTest, WithoutInstrumentDatabasesListsTheMainUserTablesOnly) {
    frmInfoDB* w = open({});
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Estrutura dos Arquivos"));
    // TENORIX.DEF's tables without "~", sorted.
    EXPECT_EQ(lines(list(w, "lstTabelas")),
              QStringList({"Clientes -> TENORIX.MDB", "Equip -> TENORIX.MDB",
                           "TbGateway -> TENORIX.MDB", "TFxTensao -> TENORIX.MDB"}));
    // The first table is selected as soon as the window opens.
    EXPECT_EQ(list(w, "lstTabelas")->currentRow(), 0);
    EXPECT_EQ(list(w, "lstConsultas")->count(), 0);
}

TEST_F(frmInfoDBTest, TableInSeveralInstrumentDatabasesIsListedOncePerFile) {
    frmInfoDB* w =
        open({instrument(QStringLiteral("QV7200R_A1")), instrument(QStringLiteral("QV3100C_B2"))});
    const QStringList shown = lines(list(w, "lstTabelas"));
    // MOV.DEF's tables without "~" (Reg~Pos is not shown), once per file.
    for (const char* file : {"QV7200R_A1.MDB", "QV3100C_B2.MDB"}) {
        for (const char* table : {"CH", "Coletas", "Controle", "med_consumos", "Medidas"}) {
            const QString line =
                QStringLiteral("%1 -> %2").arg(QLatin1String(table), QLatin1String(file));
            EXPECT_EQ(shown.count(line), 1) << line.toStdString();
        }
    }
    // Four tables from the main file plus five from each of the two instrument files.
    EXPECT_EQ(shown.size(), 4 + 2 * 5);
    for (const QString& l : shown) {
        EXPECT_FALSE(l.contains(QLatin1Char('~'))) << l.toStdString();
    }
}

TEST_F(frmInfoDBTest, ChosenTableShowsCountFieldsAndIndexes) {
    for (int i = 0; i < 3; ++i) {
        // Three rows, so the count label must read '3 Reg'.
        ASSERT_TRUE(mainDb->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie) VALUES (?,?)"),
                                    {QStringLiteral("QV7200R"), QString::number(i)}));
    }
    // A field of the program's own holding "~" is not shown either.
    qv::db::FieldDef own;
    own.name = QStringLiteral("Marca~Interna");
    own.type = qv::db::dbLong;
    own.size = 4;
    ASSERT_TRUE(mainDb->appendField(QStringLiteral("Equip"), own));
    frmInfoDB* w = open({});
    // Row 1 is Equip in the sorted list Clientes, Equip, TbGateway, TFxTensao.
    list(w, "lstTabelas")->setCurrentRow(1);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("labNReg"))->text(), QStringLiteral("3 Reg"));

    // Equip as TENORIX.DEF declares it; sizes as the catalogue keeps them
    // (sqlite3: SELECT Name, Type, Size FROM MSysFields WHERE TableName='Equip').
    // "Programa" is described "Interno: ..." and so hidden.
    const QStringList fields = lines(list(w, "lstCampos"));
    const QStringList expected = {
        "Ref                  Texto      9", "Serie                Texto      9",
        "Localizacao          Texto     30", "Protocolo            Texto      1",
        "ender                Inteiro    2", "Meio                 Texto      1",
        "Taxa                 Inteiro    2", "IP                   Texto     16",
        "Porta                Inteiro    2", "Fone                 Texto     20",
        "Intervalo            Inteiro    2", "Integra              Inteiro    2",
        "dem_pt               Inteiro    2", "dem_fpt              Inteiro    2",
        "InitCH               Inteiro    2", "VESTAT               Texto     10",
        "VFases               Texto      4", "vSel                 Texto     10",
        "VSELDEM              Texto      4", "X3                   Lógico     1",
        "Ligacao              Texto      1"};
    EXPECT_EQ(fields, expected);
    // Each index field carries a '+' prefix, and the main table's key is shown as primary and
    // unique.
    EXPECT_EQ(lines(list(w, "lstIndices")),
              QStringList({"Ordem1            +Ref;+Serie                        "
                           "Primário(único)"}));
}

TEST_F(frmInfoDBTest, IndexesOfAnInstrumentTableAreNotPrimary) {
    frmInfoDB* w = open({instrument(QStringLiteral("QV7200R_A1"))});
    QListWidget* tables = list(w, "lstTabelas");
    const QList<QListWidgetItem*> found =
        tables->findItems(QStringLiteral("Medidas -> QV7200R_A1.MDB"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    tables->setCurrentItem(found.first());
    // A newly created instrument file holds no rows.
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("labNReg"))->text(), QStringLiteral("0 Reg"));
    EXPECT_EQ(lines(list(w, "lstIndices")),
              QStringList({"Ordem1            +Cliente;+Data;+Codigo             Não-primário",
                           "Ordem2            +Data;+Codigo                      Não-primário"}));
    // Rows 1 and 3 show Data and Freq with their type names and sizes 8 and 4.
    EXPECT_EQ(list(w, "lstCampos")->item(1)->text(),
              QStringLiteral("Data                 Data       8"));
    EXPECT_EQ(list(w, "lstCampos")->item(3)->text(),
              QStringLiteral("Freq                 Simples    4"));
}

TEST_F(frmInfoDBTest, StoredQueriesShowTheirSqlAndHideNamesWithTilde) {
    const QString path = instrument(QStringLiteral("QV7200R_A1"));
    {
        // This database is closed at the end of the scope, before the window opens the same file.
        auto db = qv::db::Engine::open(path, false);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->createQuery(QStringLiteral("Ultimas"),
                                    QStringLiteral("SELECT * FROM Medidas ORDER BY Data DESC")));
        ASSERT_TRUE(db->createQuery(QStringLiteral("Aux~Coleta"), QStringLiteral("SELECT 1")));
    }
    ASSERT_TRUE(mainDb->createQuery(QStringLiteral("Clientes por nome"),
                                    QStringLiteral("SELECT * FROM Clientes ORDER BY nome")));
    frmInfoDB* w = open({path});
    // The query named with '~' is left out, and each query shows the file it belongs to.
    EXPECT_EQ(lines(list(w, "lstConsultas")),
              QStringList({"Clientes por nome -> TENORIX.MDB", "Ultimas -> QV7200R_A1.MDB"}));
    auto* sql = w->findChild<QPlainTextEdit*>(QStringLiteral("txtSQL"));
    // The first query is selected on opening, so its SQL shows at once in the read-only box.
    EXPECT_EQ(sql->toPlainText(), QStringLiteral("SELECT * FROM Clientes ORDER BY nome"));
    EXPECT_TRUE(sql->isReadOnly());
    list(w, "lstConsultas")->setCurrentRow(1);
    EXPECT_EQ(sql->toPlainText(), QStringLiteral("SELECT * FROM Medidas ORDER BY Data DESC"));
}

TEST_F(frmInfoDBTest, MaintenanceIsOfferedAgainAndInstrumentFilesFreedOnClosing) {
    const QString path = instrument(QStringLiteral("QV7200R_A1"));
    open({path});
    // While the window is open, compacting and options are disabled.
    EXPECT_FALSE(principal->action(QStringLiteral("mnuCompacta"))->isEnabled());
    EXPECT_FALSE(principal->action(QStringLiteral("mnuOpcoes"))->isEnabled());
    // Held open (shared) by the window: nobody can have it exclusively.
    EXPECT_FALSE(qv::db::Engine::open(path, true));
    sub->close();
    // Processing events lets the closing finish before the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(principal->action(QStringLiteral("mnuCompacta"))->isEnabled());
    EXPECT_TRUE(qv::db::Engine::open(path, true));
    // Closing the window leaves open the main database it was given.
    EXPECT_TRUE(mainDb->isOpen());
}

} // namespace
