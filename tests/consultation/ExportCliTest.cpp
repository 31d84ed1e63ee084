// qvprog-cli export and totals as a process over an instrument registered with
// qvprog-cli equip, holding rows written here: every printed value is one of
// the values written, every total worked out from them; with the databases in
// a data folder, or on the test server in a database of the test's own.
#include "consultation/GridTestSupport.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/SqlValues.h"
#include "shell/Startup.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

class ExportCliCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        if (onServer()) {
            // On the server the test needs a database name of its own before any CLI call runs; an
            // empty name stops the test here.
            ASSERT_FALSE(server.useOwnDatabase().isEmpty());
        }
        // Every CLI call gets this folder through --data, so the instrument registered by equip
        // and the rows inserted below are what export and totals later read.
        m_data = m_dir.file(QStringLiteral("data"));
        bool ok = false;
        // The instrument's database file only exists after this registration succeeds, which is
        // why it comes before the open below.
        cli({"equip", "add", "--ref", "QV7450R", "--serie", "07.45/1", "--protocol", "M",
             "--medium", "S", "--address", "7", "--speed", "9"},
            &ok);
        ASSERT_TRUE(ok);
        // The file name is derived from the same reference and serial number given to equip; a
        // different pair would open a different file.
        auto db = qv::db::Engine::open(
            m_data + u'/' +
                qv::instrumentDbFileName(QStringLiteral("QV7450R"), QStringLiteral("07.45/1")),
            false);
        ASSERT_TRUE(db);
        // Ten minutes apart from 2026-05-01 00:00; Vr = 220 + i/4, Cr = i,
        // FPr = 0.5 (exact in single precision), Modo 1, Freq null on row 3.
        for (int i = 0; i < 12; ++i) {
            // Row i sits at minute 10·i. For example, row 5 sits at minute 50 with Vr 220 + 5/4 =
            // 221.25 and Cr 5, and row 3 is the only row with Freq null.
            ASSERT_TRUE(db->execute(
                QStringLiteral("INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,Cr,FPr,Modo) "
                               "VALUES('',?,'01',?,?,?,0.5,1)"),
                {qv::db::sql::dateText(kStart.addSecs(i * 600)),
                 i == 3 ? QVariant() : QVariant(60.0), 220.0 + i / 4.0, double(i)}));
        }
    }

    // Runs the CLI as a separate process with the backend's own arguments and the data folder
    // first. It returns what the process printed, and *ok reports whether the run succeeded.
    QByteArray cli(const QStringList& args, bool* ok) {
        return gridtest::run(
            QStringLiteral(QVPROG_CLI),
            server.programArguments() + QStringList{QStringLiteral("--data"), m_data} + args, ok);
    }

    // Row times in SetUp are counted from this instant.
    static inline const QDateTime kStart{QDate(2026, 5, 1), QTime(0, 0)};
    qvtest::TempDir m_dir;
    QString m_data;
};

using ExportCliTest = qvtest::OnBothBackends<ExportCliCase>;
INSTANTIATE_TEST_SUITE_P(Backends, ExportCliTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(ExportCliTest, CsvToStandardOutputHoldsTheRowsOfThePeriod) {
    bool ok = false;
    // The period runs from minute 20 to minute 50, and both ends are kept, so rows 2, 3, 4 and 5
    // come out.
    const QByteArray out = cli({"export", "QV7450R", "07.45/1", "--from", "2026-05-01 00:20:00",
                                "--to", "2026-05-01 00:50:00"},
                               &ok);
    ASSERT_TRUE(ok) << out.constData();
    const QList<QByteArray> lines = out.split('\n');
    // Each printed line ends in CR LF; splitting on LF leaves a CR on every line and an empty
    // element after the last newline.
    ASSERT_EQ(lines.size(), 6) << out.constData(); // header, 4 rows, the empty tail
    EXPECT_EQ(lines.at(0),
              "Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,Modo,TN,TP,Ligacao\r");
    // Row 2 has Vr 220 + 2/4 = 220.5 and Cr 2. Columns never written print as 0 when numeric and
    // as nothing when text.
    EXPECT_EQ(lines.at(1), ",2026-05-01 00:20:00,01,60,220.5,0,0,2,0,0,0.5,0,0,1,0,0,\r");
    // Row 3 has a null Freq, which prints as an empty field rather than 0.
    EXPECT_EQ(lines.at(2), ",2026-05-01 00:30:00,01,,220.75,0,0,3,0,0,0.5,0,0,1,0,0,\r");
    EXPECT_EQ(lines.at(4), ",2026-05-01 00:50:00,01,60,221.25,0,0,5,0,0,0.5,0,0,1,0,0,\r");
}

TEST_P(ExportCliTest, EachFormatGoesToTheNamedFile) {
    struct Case {
        const char* format;
        const char* file;
        QByteArray starts;
    };
    // With no period given all 12 rows are exported; an xlsx file is a zip archive, so it begins
    // with the zip signature.
    for (const Case& c : {Case{"txt", "out.txt", QByteArray("   01/05/202600:00:0001        60")},
                          Case{"csv", "out.csv", QByteArray("Cliente,Data,")},
                          Case{"xlsx", "out.xlsx", QByteArray("PK")}}) {
        SCOPED_TRACE(c.format);
        const QString file = m_dir.file(QLatin1String(c.file));
        bool ok = false;
        const QByteArray out =
            cli({"export", "QV7450R", "07.45/1", "--format", c.format, "--output", file}, &ok);
        ASSERT_TRUE(ok) << out.constData();
        // When output goes to a file, standard output carries only the row count.
        EXPECT_EQ(out, "rows: 12\n");
        EXPECT_TRUE(gridtest::readAll(file).startsWith(c.starts));
    }
}

TEST_P(ExportCliTest, TotalsPrintCountSumExtremesAndMeanOfEachNumericColumn) {
    bool ok = false;
    // Only --to is given, so rows 0 to 9 (minutes 0 to 90) are totalled.
    const QByteArray out =
        cli({"totals", "QV7450R", "07.45/1", "--to", "2026-05-01 01:30:00"}, &ok);
    ASSERT_TRUE(ok) << out.constData();
    QMap<QString, QString> v;
    // Keeps only lines of the form name: value, and colon > 0 skips any line that starts with the
    // separator or has none.
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0) {
            v.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 2)));
        }
    }
    // Rows 0..9: Vr 220 + i/4 sums to 2211.25, Cr to 45, Freq has 9 values.
    const QMap<QString, QString> expected = {
        {"Vr.count", "10"},     {"Vr.sum", "2211.25"}, {"Vr.min", "220"},    {"Vr.max", "222.25"},
        {"Vr.mean", "221.125"}, {"Cr.sum", "45"},      {"Cr.mean", "4.5"},   {"Freq.count", "9"},
        {"Freq.sum", "540"},    {"FPr.sum", "5"},      {"Modo.count", "10"}, {"Modo.max", "1"},
    };
    // Worked from the rows: mean 2211.25 / 10 = 221.125, max is row 9 with 220 + 9/4 = 222.25,
    // Freq 9 × 60 = 540, FPr 10 × 0.5 = 5.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(v.value(it.key()), it.value()) << qPrintable(it.key());
    }
    EXPECT_FALSE(v.contains(QStringLiteral("Data.count"))) << "dates are not totalled";
}

// ok starts true, so each false below comes from that call. The calls are in turn a missing serial
// number, an unknown format, a date not in the accepted form and an instrument never registered.
TEST_P(ExportCliTest, WrongArgumentsAndUnknownInstrumentsFail) {
    bool ok = true;
    cli({"export", "QV7450R"}, &ok);
    EXPECT_FALSE(ok);
    cli({"export", "QV7450R", "07.45/1", "--format", "ods"}, &ok);
    EXPECT_FALSE(ok);
    cli({"totals", "QV7450R", "07.45/1", "--from", "01/05/2026"}, &ok);
    EXPECT_FALSE(ok);
    cli({"totals", "QV9999R", "1"}, &ok);
    EXPECT_FALSE(ok);
}

} // namespace
