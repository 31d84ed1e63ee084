/*
 * Drives the consultation window (frmConsulta) end to end, once per database backend, against a
 * temporary data folder. The fixture builds a main database with three instrument models and two
 * clients. Each test registers instruments whose own database files it fills with measurement,
 * harmonic and read-position rows, and open() then builds a main window and calls openConsulta on
 * it. Tests act through the window's named child widgets, scripted message answers and modal
 * steps, then check the model rows, the visible columns, saved settings and the database contents.
 * A derived fixture covers the chart page: its series point by point, folding long periods into
 * buckets, zooming by dragging, saving files and cancelling a long read.
 */
#include "consultation/ui/frmConsulta.h"
#include "consultation/KeyRangeModel.h"
#include "consultation/SysGraf.h"
#include "consultation/ui/ChartView.h"
#include "consultation/ui/GraficoConsulta.h"
#include "consultation/ui/OpenConsulta.h"
#include "consultation/ui/frmGauge.h"
#include "core/AccessPassword.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/engine/SqlValues.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "database/schema/SchemaFiles.h"
#include "registry/InstrumentDatabases.h"
#include "shell/ui/Principal.h"
#include "shell/ui/frmLogin.h"
#include "support/ModalSteps.h"
#include "support/ScriptedMessages.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <cmath>

#include <memory>

using namespace qv::consultation;
using qv::MsgAnswer;
using qvtest::ScriptedMessages;

namespace {

// Every generated record is an offset from this instant, so expected dates and times follow by
// arithmetic. For example, record i lies 600·i seconds later, so record 29 is 17400 s (4 h 50 min)
// after it, which gives the 14:50:00 period end checked below.
const QDateTime kT0(QDate(2026, 5, 4), QTime(10, 0));

// A data folder with three registered instruments: a three-phase ModBus
// meter, a single-phase native one and a portable analyzer; files, or schemas
// on the test server.
class frmConsultaCase : public qvtest::BackendTest {
protected:
    // Holds the settings file, the main database and every instrument database. As the first
    // member it is destroyed last, after the database handles and windows declared below it.
    qvtest::TempDir dir;
    // Ends with a slash because addEquip builds instrument file paths by plain concatenation, and
    // openConsulta receives the same prefix.
    QString dataDir;
    std::unique_ptr<qv::db::Database> mainDb;
    std::unique_ptr<qv::Principal> principal;
    // A QPointer turns null once the subwindow object is destroyed, so TearDown and the tests only
    // touch it while it exists.
    QPointer<QMdiSubWindow> sub;
    // One instance per test is passed to every openConsulta call, so a second open in the same
    // test sees what the first window left in it, such as the last instrument consulted.
    ConsultaMemoria memoria;

    void SetUp() override {
        QV_SELECT_BACKEND();
        // Settings go to a file inside the temporary folder, so placement and hidden-column
        // settings written by one test never reach another.
        qv::setSettingsFile(dir.file(QStringLiteral("settings.ini")));
        // Fixes the language offset, so the texts from qv::Texto and the window titles compared
        // literally below are the same on every run.
        qv::setLanguageOffset(0);
        dataDir = dir.path() + QStringLiteral("/");
        // The files are of this version: opening them asks nothing.
        ASSERT_TRUE(
            qv::dbfiles::writeRecordedVersion(dir.path(), qv::dbfiles::programVersionText()));
        const QString mainPath = dir.file(QStringLiteral("TENORIX.MDB"));
        ASSERT_TRUE(
            qv::db::CriaBanco(mainPath, qv::shareFile(QStringLiteral("schema/TENORIX.DEF"))));
        mainDb = qv::db::Engine::open(mainPath, false);
        ASSERT_TRUE(mainDb);
        // Three models (reference, native flag, phases, portable): ModBus three-phase fixed,
        // native single-phase fixed, and native three-phase portable. The tests rely on the
        // single-phase one showing only R-phase columns and on the portable one asking for a
        // client and a collection.
        addModel("QV7450R", false, 3, false);
        addModel("QV3100C", true, 1, false);
        addModel("QV2050T", true, 3, true);
        // The clients are inserted out of name order, so the client list in the portable test,
        // which shows Alfa before Zeta, proves it is sorted rather than kept in insertion order.
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Clientes (Codigo, nome) VALUES ('B01','Zeta'),"
                           "('A07','Alfa')")));
    }
    void TearDown() override {
        // The subwindow is closed only if it still exists. The main window is destroyed next,
        // while the databases it may use are still open.
        if (sub) {
            sub->close();
        }
        principal.reset();
        // The access password lives in process-wide state. Clearing it stops a password set by one
        // test from making later tests ask for a login.
        qv::state().PSW.clear();
    }

    void addModel(const char* ref, bool nativo, int fase, bool portatil) {
        // ProModBus is always the negation of the native flag, so each model has exactly one
        // protocol flag set.
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO [Det~Equip] (Ref, ProTenorix, ProModBus, Fase, Portatil) "
                           "VALUES (?,?,?,?,?)"),
            {QString::fromLatin1(ref), nativo, !nativo, fase, portatil}));
    }

    // Registers an instrument and fills its database with 30 records every
    // 10 minutes from kT0 in both tables.
    // `daysBack` moves the measurement records and their read position that
    // many days back.
    std::unique_ptr<qv::db::Database> addEquip(const char* ref, const char* serie, bool nativo,
                                               int daysBack = 0) {
        // Protocolo is "S" for a native instrument and "M" otherwise, matching the flags of its
        // model.
        EXPECT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Protocolo, Localizacao) VALUES "
                           "(?,?,?,?)"),
            {QString::fromLatin1(ref), QString::fromLatin1(serie),
             nativo ? QStringLiteral("S") : QStringLiteral("M"), QStringLiteral("Subestação")}));
        // The instrument's database file goes into dataDir under the name
        // InstrumentDatabases::NomeBanco builds from reference and serial, with an .MDB suffix.
        const QString path = dataDir +
                             qv::registry::InstrumentDatabases::NomeBanco(
                                 QString::fromLatin1(ref), QString::fromLatin1(serie)) +
                             QStringLiteral(".MDB");
        EXPECT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF"))));
        auto db = qv::db::Engine::open(path, false);
        // All 61 statements (two inserts per record plus the position row) run in one transaction
        // that is committed after the loop.
        EXPECT_TRUE(db && db->beginTrans());
        for (int i = 0; i < 30; ++i) {
            // Only measurement dates move with daysBack; harmonic dates always start at kT0. With
            // daysBack 30, measurement record 0 falls thirty days before kT0 at the same time of
            // day.
            const QDateTime t = kT0.addDays(-daysBack).addSecs(600LL * i);
            EXPECT_TRUE(db->execute(
                QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr) VALUES (?,?,?,?)"),
                {QStringLiteral("A00"), t, QStringLiteral("01"), 200.0 + i}));
            EXPECT_TRUE(db->execute(QStringLiteral("INSERT INTO CH (Data, CHV_TR) VALUES (?,?)"),
                                    {kT0.addSecs(600LL * i), 1.5}));
        }
        // The position row marks 30 measurement records with the date of the last one and 3
        // harmonic records. The deletion test checks that only the measurement part is reset.
        EXPECT_TRUE(db->execute(
            QStringLiteral("INSERT INTO [Reg~Pos] (Grand_L, Grand_P, Grand_mDt, CH_L, CH_P, "
                           "CH_mDt) VALUES (30, 30, ?, 3, 3, ?)"),
            {kT0.addDays(-daysBack).addSecs(600 * 29), kT0.addSecs(600 * 29)}));
        EXPECT_TRUE(db->commitTrans());
        // The caller owns the open handle; tests keep it in a local even when they never read it.
        return db;
    }

    frmConsulta* open(Tabela t) {
        // A fresh main window replaces any earlier one, which is destroyed together with its
        // subwindows. The 1200×800 size leaves room for the 700×400 geometry the placement test
        // restores.
        principal = std::make_unique<qv::Principal>();
        principal->resize(1200, 800);
        principal->show();
        // openConsulta returns null when it refuses to open, as with no registered instrument;
        // open() then returns null too.
        sub = openConsulta(*principal, t, *mainDb, dataDir, memoria);
        return sub ? static_cast<frmConsulta*>(sub->widget()) : nullptr;
    }

    template <typename T> T* child(frmConsulta* w, const char* name) {
        // Looks the widget up by object name and records a failure naming it when absent, but
        // still returns the null pointer.
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    // Lists the field names of the model columns the grid does not hide, in model order, so hidden
    // settings and model rules can be compared as one list.
    QStringList visibleFields(frmConsulta* w) {
        QStringList out;
        auto* grid = child<QTableView>(w, "Grid");
        for (int c = 0; c < w->model()->columnCount(); ++c) {
            if (!grid->isColumnHidden(c)) {
                out << w->model()->columns().at(c).field;
            }
        }
        return out;
    }

    // The start is written before the end because changing the start date moves the end fields to
    // keep the last period's length, as the period test shows. No query runs here; the tests click
    // botExecutar afterwards.
    void setPeriod(frmConsulta* w, const QDateTime& from, const QDateTime& to) {
        child<QDateEdit>(w, "DTPick0")->setDate(from.date());
        child<QLineEdit>(w, "EdBox3")->setText(from.time().toString(QStringLiteral("HH:mm:ss")));
        child<QDateEdit>(w, "DTPick1")->setDate(to.date());
        child<QLineEdit>(w, "EdBox4")->setText(to.time().toString(QStringLiteral("HH:mm:ss")));
    }
};

using frmConsultaTest = qvtest::OnBothBackends<frmConsultaCase>;
// Each TEST_P below runs once per backend, with the backend name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, frmConsultaTest, qvtest::bothBackends(), qvtest::backendName);

// With models but no instrument registered in Equip, the window shows one message, returns null
// and adds no subwindow.
TEST_P(frmConsultaTest, NothingOpensWithoutARegisteredInstrument) {
    ScriptedMessages msgs;
    msgs.expect(qv::Texto(1376));
    EXPECT_EQ(open(Tabela::Medidas), nullptr);
    EXPECT_TRUE(msgs.allShown());
    EXPECT_TRUE(principal->mdiArea()->subWindowList().isEmpty());
}

TEST_P(frmConsultaTest, FixedInstrumentOpensOnItsNewestDayWithItsModelsColumns) {
    const auto a = addEquip("QV3100C", "2", true);
    const auto b = addEquip("QV7450R", "1", false);
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Consulta Registro de Medições"));
    auto* cb = child<QComboBox>(w, "cbEquip");
    // The item text pads the reference and the serial to fixed widths.
    EXPECT_EQ(cb->itemText(0), QStringLiteral("QV3100C   - 2        "));
    EXPECT_EQ(cb->currentIndex(), 0);
    // Native single-phase: no occurrence, no frequency, only the R phase.
    EXPECT_EQ(visibleFields(w), QStringList({"Data", "Vr", "Cr", "FPr"}));
    // The period ends at the newest record and starts that day.
    EXPECT_EQ(child<QDateEdit>(w, "DTPick0")->date(), kT0.date());
    EXPECT_EQ(child<QLineEdit>(w, "EdBox3")->text(), QStringLiteral("00:00:00"));
    // The end is the newest record, 10:00 plus 29 steps of 10 minutes; the start is midnight of
    // that day.
    EXPECT_EQ(child<QLineEdit>(w, "EdBox4")->text(), QStringLiteral("14:50:00"));
    EXPECT_EQ(w->model()->rowCount(), 30);
    // Model column 3 is Vr, so the first row shows record 0's 200.
    EXPECT_EQ(w->model()->index(0, 3).data().toString().left(3), QStringLiteral("200"));

    // Switching to the ModBus three-phase instrument shows all 12 columns and reloads the same 30
    // records.
    cb->setCurrentIndex(1);
    EXPECT_EQ(visibleFields(w).size(), 12);
    EXPECT_EQ(w->model()->rowCount(), 30);
    // The instrument last consulted is the one a new window opens on.
    sub->close();
    // Lets the closed window finish closing, storing the chosen instrument before the next window
    // opens.
    QApplication::processEvents();
    w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    EXPECT_EQ(child<QComboBox>(w, "cbEquip")->currentIndex(), 1);
}

TEST_P(frmConsultaTest, AnInstrumentWithOlderRecordsOpensOnItsNewestDay) {
    const auto a = addEquip("QV3100C", "2", true);
    // The second instrument's records are a month older.
    const auto b = addEquip("QV7450R", "1", false, 30);
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    EXPECT_EQ(child<QDateEdit>(w, "DTPick0")->date(), kT0.date());
    EXPECT_EQ(w->model()->rowCount(), 30);
    // The remembered start (the first instrument's day) lies after this
    // one's newest record: the period starts on that record's day instead.
    child<QComboBox>(w, "cbEquip")->setCurrentIndex(1);
    // Both ends of the period move to the day 30 days back, the newest day of this instrument, so
    // its 30 records are all found.
    EXPECT_EQ(child<QDateEdit>(w, "DTPick0")->date(), kT0.date().addDays(-30));
    EXPECT_EQ(child<QDateEdit>(w, "DTPick1")->date(), kT0.date().addDays(-30));
    EXPECT_EQ(w->model()->rowCount(), 30);
}

TEST_P(frmConsultaTest, RemembersPlacementAndTheColumnsTheUserHid) {
    const auto db = addEquip("QV7450R", "1", false);
    // A short `Cols` hides the voltage; the columns past its end stay, and
    // the occurrence column follows the model, not the setting.
    qv::writeSetting(QStringLiteral("W_frmConMed"), QStringLiteral("Cols"), QStringLiteral("1000"));
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    // (Fields as MOV.DEF spells them.)
    EXPECT_EQ(visibleFields(w), QStringList({"Data", "Codigo", "Freq", "Cr", "FPr", "vS", "CS",
                                             "FPs", "Vt", "ct", "FPt"}));
    sub->setGeometry(20, 30, 700, 400);
    sub->close();
    QApplication::processEvents();
    // Saved back one digit per model column: the fourth, Vr, is the only 0, because the other
    // zeros of the short setting were overruled when the window opened.
    EXPECT_EQ(qv::readSetting(QStringLiteral("W_frmConMed"), QStringLiteral("Cols")),
              QStringLiteral("111011111111"));
    // Each number is 15 times the pixel value set above (20, 30, 700, 400), right-aligned and
    // separated by '|'.
    EXPECT_EQ(qv::readSetting(QStringLiteral("W_frmConMed"), QStringLiteral("Window")),
              QStringLiteral(" 300| 450| 10500| 6000"));
    w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    EXPECT_EQ(sub->geometry(), QRect(20, 30, 700, 400));
}

TEST_P(frmConsultaTest, PeriodFiltersAndAnInvalidPeriodKeepsTheRows) {
    const auto a = addEquip("QV7450R", "1", false);
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    // From 11:00 to 12:30 inclusive: records 6 to 15, that is 10 rows.
    setPeriod(w, kT0.addSecs(3600), kT0.addSecs(9000));
    child<QPushButton>(w, "botExecutar")->click();
    EXPECT_EQ(w->model()->rowCount(), 10);
    // Dates are shown day/month/two-digit year followed by the time with seconds.
    EXPECT_EQ(w->model()->index(0, 0).data().toString(), QStringLiteral("04/05/26 11:00:00"));

    // A start after the end makes Executar show message 2755 and keeps the rows of the last valid
    // query; the next two checks confirm they are unchanged.
    setPeriod(w, kT0.addSecs(9000), kT0.addSecs(3600));
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2755));
        child<QPushButton>(w, "botExecutar")->click();
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(w->model()->rowCount(), 10);
    EXPECT_EQ(w->model()->index(9, 0).data().toString(), QStringLiteral("04/05/26 12:30:00"));

    // A new start keeps the length of the last query (an hour and a half).
    child<QLineEdit>(w, "EdBox3")->setText(QStringLiteral("11:00:00"));
    child<QDateEdit>(w, "DTPick0")->setDate(kT0.date().addDays(1));
    EXPECT_EQ(child<QDateEdit>(w, "DTPick1")->date(), kT0.date().addDays(1));
    EXPECT_EQ(child<QLineEdit>(w, "EdBox4")->text(), QStringLiteral("12:30:00"));
}

TEST_P(frmConsultaTest, DeletingTheShownRecordsResetsThePositions) {
    const auto db = addEquip("QV7450R", "1", false);
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    // From kT0 to 50 minutes later: records 0 to 5, six rows.
    setPeriod(w, kT0, kT0.addSecs(3000));
    child<QPushButton>(w, "botExecutar")->click();
    ASSERT_EQ(w->model()->rowCount(), 6);
    {
        ScriptedMessages msgs;
        // Two confirmations; the second text ends with the number of records about to go, here 6.
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes)
            .expect(qv::Texto(2675) + QStringLiteral("6"), MsgAnswer::Yes);
        child<QPushButton>(w, "botExcluir")->click();
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(w->model()->rowCount(), 0);
    // Only the six shown records go, leaving 24 of 30.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 24);
    // The concatenation and COALESCE turn the row into one comparable string on both backends. The
    // measurement positions become -1 with no date, while the harmonic position 3 is untouched.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Grand_L || ' ' || Grand_P || ' ' || "
                                        "COALESCE(Grand_mDt,'null') || ' ' || CH_L FROM [Reg~Pos]"))
                  .toString(),
              QStringLiteral("-1 -1 null 3"));
}

TEST_P(frmConsultaTest, DeletionAsksForTheAccessPasswordWhenOneIsSet) {
    const auto db = addEquip("QV7450R", "1", false);
    // Only the hash is stored. The login below types the password in lower case and the deletion
    // goes ahead, so the check accepts that case difference.
    qv::state().PSW = qv::hashAccessPassword(QStringLiteral("Chave9"));
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->model()->rowCount(), 30);
    {
        // Cancelled: not even the questions.
        ScriptedMessages msgs;
        // ModalSteps runs the lambda on the next frmLogin shown modally, letting the test act on
        // the dialog while its event loop runs.
        qvtest::ModalSteps steps;
        steps.then<qv::frmLogin>([](qv::frmLogin* login) {
            login->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        });
        child<QPushButton>(w, "botExcluir")->click();
        EXPECT_TRUE(steps.done());
    }
    // The cancelled login left every record in place.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 30);
    {
        ScriptedMessages msgs;
        // This time the second question carries no count.
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes).expect(qv::Texto(2675), MsgAnswer::Yes);
        qvtest::ModalSteps steps;
        steps.then<qv::frmLogin>([](qv::frmLogin* login) {
            QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("txtPassword")),
                             QStringLiteral("chave9"));
            login->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        child<QPushButton>(w, "botExcluir")->click();
        EXPECT_TRUE(steps.done());
        EXPECT_TRUE(msgs.allShown());
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 0);
}

TEST_P(frmConsultaTest, HarmonicWindowOfASinglePhaseNativeModel) {
    const auto db = addEquip("QV3100C", "2", true);
    // Harmonic table of the native single-phase model: only R-phase harmonic columns are visible.
    frmConsulta* w = open(Tabela::CH);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Consulta Registro de Conteúdos Harmônicos"));
    EXPECT_EQ(visibleFields(w),
              QStringList({"Data", "CHV_TR", "CHV_1R", "CHV_3R", "CHV_5R", "CHV_7R", "CHC_TR",
                           "CHC_1R", "CHC_3R", "CHC_5R", "CHC_7R"}));
    EXPECT_EQ(w->model()->rowCount(), 30);

    // Its chart page offers the harmonic columns the grid shows and plots a
    // chosen one in date order, as the table holds it.
    GraficoConsulta* g = w->grafico();
    ASSERT_TRUE(g);
    // The grid's visible fields without the date at index 0.
    EXPECT_EQ(g->oferecidas(), visibleFields(w).mid(1));
    // Tab 1 is the chart page; processing events lets it react to being shown before a column is
    // chosen.
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(g->escolhe(QStringLiteral("CHV_3R")));
    const auto rs = db->openReadOnly(QStringLiteral("SELECT CHV_3R FROM CH ORDER BY Data"));
    ASSERT_TRUE(rs);
    SysGraf& chart = g->view().chart();
    chart.setSerie(1);
    int ponto = 0;
    for (; !rs->isEOF(); rs->moveNext()) {
        // Points are numbered from 1, so the counter is incremented before use; setPonto fails
        // past the last point.
        ASSERT_TRUE(chart.setPonto(++ponto));
        EXPECT_DOUBLE_EQ(chart.Valor(), rs->value(0).toDouble()) << "point " << ponto;
    }
    EXPECT_EQ(ponto, 30);
    EXPECT_EQ(chart.qPontos(), 30);
}

TEST_P(frmConsultaTest, PortableCollectionIsChosenShownAndDeleted) {
    const auto db = addEquip("QV2050T", "3", true);
    // Two collections of client B01: the first covers records 0 to 5, the second 11:00 to 12:30,
    // records 6 to 15.
    for (const auto& [local, from, to] :
         {std::tuple{"Loja 1", kT0, kT0.addSecs(3000)},
          std::tuple{"Loja 2", kT0.addSecs(3600), kT0.addSecs(9000)}}) {
        ASSERT_TRUE(db->execute(
            QStringLiteral("INSERT INTO Coletas (Cliente, Local, Data, Data2) VALUES (?,?,?,?)"),
            {QStringLiteral("B01"), QString::fromLatin1(local), from, to}));
    }
    frmConsulta* w = open(Tabela::CH);
    ASSERT_TRUE(w);
    // An empty period until a collection is chosen.
    EXPECT_EQ(w->model()->rowCount(), 0);
    auto* clientes = child<QComboBox>(w, "cbCliente");
    // A placeholder item followed by both clients as "name - code".
    ASSERT_EQ(clientes->count(), 3);
    EXPECT_EQ(clientes->itemText(0), QStringLiteral("Selecione o Cliente"));
    EXPECT_EQ(clientes->itemText(1), QStringLiteral("Alfa - A07"));
    EXPECT_EQ(clientes->itemText(2), QStringLiteral("Zeta - B01"));
    clientes->setCurrentIndex(2);
    // setCurrentIndex does not emit QComboBox::activated, which Qt sends only on user interaction,
    // so the test emits it to run the window's handler.
    emit clientes->activated(2);
    auto* coletas = child<QComboBox>(w, "cbColeta");
    ASSERT_EQ(coletas->count(), 3);
    // The location padded to a fixed width, then the start as day/month and time, and the end
    // time.
    EXPECT_EQ(coletas->itemText(2), QStringLiteral("Loja 2         04/05 11:00 - 12:30"));
    coletas->setCurrentIndex(2);
    emit coletas->activated(2);
    // The chosen collection's period holds 10 harmonic records.
    EXPECT_EQ(w->model()->rowCount(), 10);
    {
        ScriptedMessages msgs;
        msgs.expect(qv::Texto(2670), MsgAnswer::Yes)
            .expect(qv::Texto(2675) + QStringLiteral("10"), MsgAnswer::Yes);
        child<QPushButton>(w, "botExcluir")->click();
        EXPECT_TRUE(msgs.allShown());
    }
    // The deleted collection leaves the list; only the placeholder and the first collection
    // remain.
    ASSERT_EQ(coletas->count(), 2);
    EXPECT_TRUE(coletas->itemText(1).startsWith(QStringLiteral("Loja 1")));
    EXPECT_EQ(w->model()->rowCount(), 0);
    // Both tables lost the collection's 10 records: 30 − 10 = 20 each.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM CH")).toInt(), 20);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(), 20);
}

} // namespace

// The "Gráfico" page of the measurement window over rows inserted out of date
// order, one of them without current.
class frmConsultaGraficoCase : public frmConsultaCase {
protected:
    // Values are QVariant so that an empty one inserts a null current.
    struct Linha {
        int minuto;
        QVariant vr;
        QVariant cr;
    };
    // As inserted; in date order they are minutes 10, 20, 30, 40.
    const QList<Linha> linhas = {
        {30, 221.5, 4.25}, {10, 219.0, 3.5}, {40, 223.75, QVariant()}, {20, 220.25, 3.75}};

    frmConsulta* abreComLinhas() {
        // The 30 generated measurements are deleted and replaced by the four rows, then the handle
        // is released before the window opens.
        db = addEquip("QV7450R", "1", false);
        EXPECT_TRUE(db->execute(QStringLiteral("DELETE FROM Medidas")));
        for (const Linha& l : linhas) {
            EXPECT_TRUE(db->execute(QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, "
                                                   "Vr, Cr) VALUES (?,?,?,?,?)"),
                                    {QStringLiteral("A00"), kT0.addSecs(60LL * l.minuto),
                                     QStringLiteral("01"), l.vr, l.cr}));
        }
        db.reset();
        return open(Tabela::Medidas);
    }

    // Series `serie` of the chart as values (NaN where the point is not drawn).
    static QList<double> serie(SysGraf& g, int s) {
        QList<double> out;
        g.setSerie(s);
        for (int p = 1; p <= g.qPontos(); ++p) {
            EXPECT_TRUE(g.setPonto(p));
            out << (g.Grafia() ? g.Valor() : std::nan(""));
        }
        return out;
    }
    static void expectSerie(SysGraf& g, int s, const QList<double>& expected) {
        const QList<double> got = serie(g, s);
        ASSERT_EQ(got.size(), expected.size()) << "series " << s;
        for (int i = 0; i < got.size(); ++i) {
            // NaN never equals itself, so undrawn points are matched with isnan rather than
            // EXPECT_DOUBLE_EQ.
            if (std::isnan(expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << "series " << s << " point " << i + 1;
            } else {
                EXPECT_DOUBLE_EQ(got[i], expected[i]) << "series " << s << " point " << i + 1;
            }
        }
    }

    // Kept as a member so abreComLinhas and the tests fill the same instrument database.
    std::unique_ptr<qv::db::Database> db;
};

using frmConsultaGraficoTest = qvtest::OnBothBackends<frmConsultaGraficoCase>;
INSTANTIATE_TEST_SUITE_P(Backends, frmConsultaGraficoTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(frmConsultaGraficoTest, ChosenColumnsOfTheFilteredPeriodInDateOrder) {
    frmConsulta* w = abreComLinhas();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->grafico());
    // All four inserted rows fall in the newest day, so the default period shows them.
    EXPECT_EQ(w->model()->rowCount(), 4);
    GraficoConsulta* g = w->grafico();
    // Every numeric column the grid shows, neither the date nor the code.
    EXPECT_EQ(g->oferecidas(),
              QStringList({"Freq", "Vr", "Cr", "FPr", "Vs", "Cs", "FPs", "Vt", "Ct", "FPt"}));
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(g->escolhe(QStringLiteral("Cr")));
    ASSERT_TRUE(g->escolhe(QStringLiteral("Vr")));
    // Chosen as Cr then Vr, but listed as Vr, Cr, in the grid's column order, not the order of
    // choice.
    EXPECT_EQ(g->escolhidas(), QStringList({"Vr", "Cr"}));

    SysGraf& chart = g->view().chart();
    const double nan = std::nan("");
    EXPECT_EQ(chart.QSeries(), 2);
    ASSERT_EQ(chart.qPontos(), 4);
    // Sorted by minute: 10, 20, 30, 40 give 219.0, 220.25, 221.5, 223.75.
    expectSerie(chart, 1, {219.0, 220.25, 221.5, 223.75});
    // The minute-40 row had a null current, so its point is not drawn.
    expectSerie(chart, 2, {3.5, 3.75, 4.25, nan});
    EXPECT_EQ(g->datas(), (std::vector<QDateTime>{kT0.addSecs(600), kT0.addSecs(1200),
                                                  kT0.addSecs(1800), kT0.addSecs(2400)}));

    // Applying a period charts only its records, the choice kept; with the
    // grid in front the chart is read when its tab is shown again.
    w->abas()->setCurrentIndex(0);
    QApplication::processEvents();
    // Minutes 20 to 30: two records.
    setPeriod(w, kT0.addSecs(1200), kT0.addSecs(1800));
    child<QPushButton>(w, "botExecutar")->click();
    EXPECT_EQ(w->model()->rowCount(), 2);
    // With the grid in front, the chart still holds the four old points.
    EXPECT_EQ(chart.qPontos(), 4);
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(g->escolhidas(), QStringList({"Vr", "Cr"}));
    ASSERT_EQ(chart.qPontos(), 2);
    expectSerie(chart, 1, {220.25, 221.5});
    expectSerie(chart, 2, {3.75, 4.25});

    // Letting a column go charts the other alone.
    ASSERT_TRUE(g->escolhe(QStringLiteral("Vr"), false));
    EXPECT_EQ(chart.QSeries(), 1);
    expectSerie(chart, 1, {3.75, 4.25});
}

TEST_P(frmConsultaGraficoTest, OffersOnlyTheColumnsTheGridShows) {
    // The user hid the voltage R.
    qv::writeSetting(QStringLiteral("W_frmConMed"), QStringLiteral("Cols"), QStringLiteral("1000"));
    frmConsulta* w = abreComLinhas();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grafico()->oferecidas(),
              QStringList({"Freq", "Cr", "FPr", "Vs", "Cs", "FPs", "Vt", "Ct", "FPt"}));
    // A column the grid hides cannot be chosen.
    EXPECT_FALSE(w->grafico()->escolhe(QStringLiteral("Vr")));
}

TEST_P(frmConsultaGraficoTest, SavesThePlotAsPngSvgAndPdf) {
    frmConsulta* w = abreComLinhas();
    ASSERT_TRUE(w);
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    GraficoConsulta* g = w->grafico();
    ASSERT_TRUE(g->escolhe(QStringLiteral("Vr")));

    const QString png = dir.file(QStringLiteral("grafico.png"));
    ASSERT_TRUE(g->salvaComo(png));
    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    // The PNG has the chart view's size.
    EXPECT_EQ(img.size(), g->view().size());

    const QString svg = dir.file(QStringLiteral("grafico.svg"));
    ASSERT_TRUE(g->salvaComo(svg));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    int elements = 0;
    while (!xml.atEnd()) {
        elements += xml.readNext() == QXmlStreamReader::StartElement ? 1 : 0;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // More than ten elements show that the plot was drawn into the SVG, not only its root.
    EXPECT_GT(elements, 10);

    // The button: a name typed without extension gets the chosen type's.
    qvtest::ModalSteps steps;
    steps.then<QFileDialog>([this](QFileDialog* d) {
        // The second filter is the SVG type, as the file checked below proves.
        d->selectNameFilter(d->nameFilters().at(1));
        d->selectFile(dir.file(QStringLiteral("botao")));
        static_cast<QDialog*>(d)->accept(); // public in QDialog
    });
    g->findChild<QPushButton*>(QStringLiteral("botSalvarGrafico"))->click();
    EXPECT_TRUE(steps.done());
    QFile b(dir.file(QStringLiteral("botao.svg")));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    QXmlStreamReader bxml(&b);
    ASSERT_TRUE(bxml.readNextStartElement());
    EXPECT_EQ(bxml.name(), QStringLiteral("svg"));

    const QString pdf = dir.file(QStringLiteral("grafico.pdf"));
    ASSERT_TRUE(g->salvaComo(pdf));
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    // A PDF file starts with the "%PDF-" marker.
    EXPECT_TRUE(p.read(5) == "%PDF-");
}

// A period longer than the chart's buckets: folded into lowest and highest
// values, read again in detail over a dragged range, and back.
TEST_P(frmConsultaGraficoTest, LongPeriodsAreFoldedAndDetailedByDragging) {
    db = addEquip("QV7450R", "1", false);
    ASSERT_TRUE(db->execute(QStringLiteral("DELETE FROM Medidas")));
    // 1,000 minutes; Vr is the minute itself, so every bucket's lowest and
    // highest values are its first and last minutes.
    ASSERT_TRUE(db->beginTrans());
    // Vr equals the minute, so each bucket's lowest and highest values are its first and last
    // minutes.
    for (int m = 0; m < 1000; ++m) {
        ASSERT_TRUE(db->execute(
            QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr) VALUES (?,?,?,?)"),
            {QStringLiteral("A00"), kT0.addSecs(60LL * m), QStringLiteral("01"), double(m)}));
    }
    ASSERT_TRUE(db->commitTrans());
    db.reset();
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    setPeriod(w, kT0, kT0.addSecs(60 * 1000));
    child<QPushButton>(w, "botExecutar")->click();
    GraficoConsulta* g = w->grafico();
    // Limits the chart to 16 buckets.
    g->setLimite(16);
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(g->escolhe(QStringLiteral("Vr")));

    // 1,000 records in at most 16 buckets: 64 records each, 16 buckets (the
    // last holding 40), two points per bucket.
    const ChartPoints& p = g->pontos();
    EXPECT_EQ(p.records, 1000);
    // 15 buckets of 64 cover minutes 0 to 959; the 16th holds the last 40, 960 to 999.
    EXPECT_EQ(p.step, 64);
    SysGraf& chart = g->view().chart();
    ASSERT_EQ(chart.qPontos(), 32);
    QList<double> esperado;
    for (int b = 0; b < 16; ++b) {
        // Bucket b spans minutes 64b to 64b+63, capped at 999 for the last one.
        esperado << 64.0 * b << std::min(64.0 * b + 63, 999.0);
    }
    expectSerie(chart, 1, esperado);
    EXPECT_EQ(g->datas().front(), kT0);
    EXPECT_EQ(g->datas().back(), kT0.addSecs(60 * 999));

    // Dragging over points 3..6 (buckets 1 and 2) reads minutes 64..191
    // again: 128 records, folded by 8.
    ASSERT_TRUE(g->detalha(3, 6));
    EXPECT_EQ(g->pontos().records, 128);
    EXPECT_EQ(g->pontos().step, 8);
    esperado.clear();
    for (int b = 0; b < 16; ++b) {
        // 128 records in 16 buckets of 8: bucket b spans minutes 64+8b to 64+8b+7.
        esperado << 64.0 + 8 * b << 64.0 + 8 * b + 7;
    }
    expectSerie(chart, 1, esperado);
    // Points 1..2 are eight minutes: now one point each.
    ASSERT_TRUE(g->detalha(1, 2));
    EXPECT_EQ(g->pontos().step, 1);
    expectSerie(chart, 1, {64, 65, 66, 67, 68, 69, 70, 71});
    EXPECT_EQ(g->datas().front(), kT0.addSecs(60 * 64));

    // A double click goes back one chart at a time.
    QTest::mouseDClick(&g->view(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(g->pontos().step, 8);
    QTest::mouseDClick(&g->view(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(g->pontos().step, 64);
    EXPECT_EQ(chart.qPontos(), 32);
    // Back at the first chart, volta has no earlier one to return to.
    EXPECT_FALSE(g->volta());

    // With the mouse: a drag over the middle of the plot reads that stretch
    // in detail at the values dragged over; a double click shows its whole
    // scale, the next one goes back.
    ChartView& v = g->view();
    // From 40 % across and 30 % down to 60 % across and 70 % down, inside the plot.
    const QPoint from(v.width() * 4 / 10, v.height() * 3 / 10);
    const QPoint to(v.width() * 6 / 10, v.height() * 7 / 10);
    int y1 = 0;
    int y2 = 0;
    // Records the vertical ends of the selection the view reports, to compare with the axis limits
    // after the drag.
    QObject::connect(&v, &ChartView::selectionMade, [&](int, int, int Y1, int Y2) {
        y1 = Y1;
        y2 = Y2;
    });
    QTest::mousePress(&v, Qt::LeftButton, {}, from);
    // A move event with the left button held, sent between press and release so the view sees a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), v.mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &move);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, to);
    EXPECT_LT(g->pontos().step, 64);
    EXPECT_GT(g->pontos().records, 0);
    EXPECT_LT(g->pontos().records, 1000);
    EXPECT_TRUE(v.zoomed());
    ASSERT_NE(y1, y2);
    // The reported values are the axis values times 1000.
    EXPECT_DOUBLE_EQ(chart.YMin(), std::min(y1, y2) / 1000.0);
    EXPECT_DOUBLE_EQ(chart.YMax(), std::max(y1, y2) / 1000.0);
    // The first double click only restores the full vertical scale; the detailed read stays.
    QTest::mouseDClick(&v, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(v.zoomed());
    EXPECT_LT(g->pontos().step, 64);
    QTest::mouseDClick(&v, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(g->pontos().step, 64);
}

// A read long enough for the progress window is cancelled from it: nothing
// is drawn and the page reads again when shown next.
TEST_P(frmConsultaGraficoTest, AReadIsCancelledFromItsProgressWindow) {
    db = addEquip("QV7450R", "1", false);
    ASSERT_TRUE(db->execute(QStringLiteral("DELETE FROM Medidas")));
    // 200,000 minutes from 2026-05-04 10:00, a thousand rows a statement.
    ASSERT_TRUE(db->beginTrans());
    // 200 statements of 1000 rows each; every row binds its own date as text made by
    // sql::dateText.
    for (int at = 0; at < 200000; at += 1000) {
        QStringList rows;
        QVariantList dates;
        for (int m = at; m < at + 1000; ++m) {
            rows << QStringLiteral("('A00',?,'01',220)");
            dates << qv::db::sql::dateText(kT0.addSecs(60LL * m));
        }
        ASSERT_TRUE(
            db->execute(QStringLiteral("INSERT INTO Medidas (Cliente, Data, Codigo, Vr) VALUES ") +
                            rows.join(u','),
                        dates));
    }
    ASSERT_TRUE(db->commitTrans());
    db.reset();
    frmConsulta* w = open(Tabela::Medidas);
    ASSERT_TRUE(w);
    // 60 · 200000 = 12,000,000 seconds, so the period covers every inserted minute.
    setPeriod(w, kT0, kT0.addSecs(60LL * 200000));
    child<QPushButton>(w, "botExecutar")->click();
    GraficoConsulta* g = w->grafico();
    // Sets the wait before the progress window to zero for this read.
    g->setEsperaProgresso(0);
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();

    // The cancel button is pressed as soon as the progress window shows.
    bool clicked = false;
    QTimer poll;
    // The timer fires whenever the event loop runs during the read, and clicks cancel once on the
    // first visible progress window.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* gauge = qobject_cast<frmGauge*>(top);
            if (gauge != nullptr && gauge->isVisible() && !clicked) {
                EXPECT_TRUE(gauge->BotCancela()->isEnabled());
                QTest::mouseClick(gauge->BotCancela(), Qt::LeftButton);
                clicked = true;
            }
        }
    });
    poll.start(0);
    // escolhe returns only after the read ends, cancelled here by the timer.
    ASSERT_TRUE(g->escolhe(QStringLiteral("Vr")));
    poll.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(g->pontos().cancelled);
    // The chosen series stays set up but has no dates, since nothing was read.
    EXPECT_EQ(g->view().chart().QSeries(), 1);
    EXPECT_EQ(g->datas().size(), 0U);
    // The window is enabled again after the cancelled read.
    EXPECT_TRUE(w->window()->isEnabled());

    // Shown again, the page reads the whole period.
    w->abas()->setCurrentIndex(0);
    QApplication::processEvents();
    // Showing the chart again reruns the cancelled read over the whole period.
    w->abas()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(g->pontos().cancelled);
    EXPECT_EQ(g->pontos().records, 200000);
}
