// qvprog-cli export and totals over records that qvprog-cli collect read
// from the real qvsim: every exported value is the value the simulator
// generated (by the storing rules of the record tables), and the totals are
// worked out from those values.
#include "consultation/GridTestSupport.h"
#include "sim/ExpectedRows.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QMap>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using qvsim::RecordMemory;

qvsim::RecordSettings meterSettings() {
    qvsim::RecordSettings s;
    s.plan.seed = 9021;
    s.plan.start = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
    s.plan.intervalSeconds = 900;
    s.records = 60;
    s.occurrences = 4;
    return s;
}

QString configText() {
    const qvsim::RecordSettings m = meterSettings();
    return QStringLiteral(R"(
[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[meter]
link = mb
ref = QV7450R
firmware = 1.00
serial = 074501
address = 7
records = %1
occurrences = %2
seed = %3
start = %4
interval = %5
)")
        .arg(m.records)
        .arg(m.occurrences)
        .arg(m.plan.seed)
        .arg(m.plan.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(m.plan.intervalSeconds);
}

// The meter's rows from the values the simulator generated. Its probe word
// is 0: the first QV7450R row of the installed probe table, 20 A.
QList<qvtest::ExpectedRow> meterRows() {
    // The identity must equal the [meter] section of configText (ref, firmware, serial, address
    // 7), or the expected rows would not describe the simulated meter.
    qvsim::ModbusInstrument meter(
        qvsim::InstrumentIdentity{QStringLiteral("meter"), QStringLiteral("QV7450R"),
                                  QStringLiteral("1.00"), QStringLiteral("074501"), 7});
    qvsim::ModbusRecordMemory memory(meter, meterSettings());
    qvtest::ModbusScaling scaling;
    scaling.probeRange = 20;
    return qvtest::modbusRows(memory, scaling).medidas;
}

class SimExportCliTest : public ::testing::Test {
protected:
    // The order matters: the simulator must run before collect reads from its mb link, and the
    // equipment must be added before collect names it. A failed ASSERT here stops the test before
    // its body runs.
    void SetUp() override {
        ASSERT_TRUE(m_sim.start(m_dir.path(), configText())) << qPrintable(m_sim.errors());
        m_data = m_dir.file(QStringLiteral("data"));
        bool ok = false;
        QByteArray out = cli({"equip", "add", "--ref", "QV7450R", "--serie", "074501", "--protocol",
                              "M", "--medium", "S", "--address", "7", "--speed", "9"},
                             &ok);
        ASSERT_TRUE(ok) << out.constData();
        out = cli({"--yes", "collect", "QV7450R", "074501", "--modbus-port",
                   m_sim.location(QStringLiteral("mb")), "--shrink", "10"},
                  &ok);
        ASSERT_TRUE(ok) << out.constData();
    }

    // Puts --data and, when the arguments start with it, --yes ahead of the subcommand. For
    // example, {"--yes", "collect", ...} becomes --data <dir> --yes collect ....
    QByteArray cli(const QStringList& args, bool* ok) {
        QStringList all{QStringLiteral("--data"), m_data};
        QStringList rest = args;
        if (!rest.isEmpty() && rest.first() == u"--yes") {
            all << rest.takeFirst();
        }
        return gridtest::run(qvtest::SimProcess::cliPath(), all + rest, ok);
    }

    qvtest::TempDir m_dir;
    qvtest::SimProcess m_sim;
    QString m_data;
};

TEST_F(SimExportCliTest, ExportAndTotalsPrintTheValuesTheSimulatorGenerated) {
    const QList<qvtest::ExpectedRow> expected = meterRows();
    ASSERT_EQ(expected.size(), 64);

    bool ok = false;
    const QByteArray csv = cli({"export", "QV7450R", "074501"}, &ok);
    ASSERT_TRUE(ok) << csv.constData();
    QList<QByteArray> lines = csv.trimmed().split('\n');
    const QList<QByteArray> header = lines.takeFirst().trimmed().split(',');
    ASSERT_EQ(lines.size(), expected.size());
    QMap<QString, QMap<QString, QString>> rows; // "Data Codigo" -> field -> text
    for (const QByteArray& line : lines) {
        const QList<QByteArray> cells = line.trimmed().split(',');
        ASSERT_EQ(cells.size(), header.size());
        QMap<QString, QString> r;
        for (int i = 0; i < cells.size(); ++i) {
            // Header names are lowercased so they can be looked up by f.name.toLower().
            r.insert(QString::fromUtf8(header.at(i)).toLower(), QString::fromUtf8(cells.at(i)));
        }
        rows.insert(r.value(QStringLiteral("data")) + u' ' + r.value(QStringLiteral("codigo")), r);
    }
    int wrong = 0;
    QMap<QString, double> sums;
    QMap<QString, double> slack; // the sum of the fields' storing tolerances
    for (const qvtest::ExpectedRow& e : expected) {
        const QString key =
            e.data.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + e.codigo;
        ASSERT_TRUE(rows.contains(key)) << qPrintable(key);
        const QMap<QString, QString>& r = rows[key];
        for (const qvtest::ExpectedField& f : e.fields) {
            const QString text = r.value(f.name.toLower());
            if (!qvtest::matches(f, QVariant(text)) && wrong++ < 5) {
                ADD_FAILURE() << qPrintable(key) << " " << qPrintable(f.name) << ": "
                              << qPrintable(text) << " != " << qPrintable(f.value.toString());
            }
            sums[f.name.toLower()] += f.value.toDouble();
            // Each value widens the allowed sum error by its storing tolerance, 1e-4, and a
            // millionth of itself. For example, 230 with tolerance 0.01 adds 0.01 + 0.0001 +
            // 0.00023.
            slack[f.name.toLower()] += f.tolerance + 1e-4 + std::fabs(f.value.toDouble()) * 1e-6;
        }
    }
    EXPECT_EQ(wrong, 0);

    const QByteArray totals = cli({"totals", "QV7450R", "074501"}, &ok);
    ASSERT_TRUE(ok) << totals.constData();
    QMap<QString, QString> t;
    // Reads lines of the form name: value, such as vr.count: 64. colon > 0 skips lines without ":
    // " and lines that begin with it.
    for (const QByteArray& line : totals.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0) {
            t.insert(QString::fromUtf8(line.left(colon)).toLower(),
                     QString::fromUtf8(line.mid(colon + 2)));
        }
    }
    for (const char* field : {"vr", "cr", "fpr", "freq"}) {
        SCOPED_TRACE(field);
        const QString f = QLatin1String(field);
        EXPECT_EQ(t.value(f + QStringLiteral(".count")).toInt(), expected.size());
        // Each stored single is within its storing tolerance of the value.
        EXPECT_NEAR(t.value(f + QStringLiteral(".sum")).toDouble(), sums.value(f), slack.value(f));
    }
}

} // namespace
