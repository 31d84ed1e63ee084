// `qvprog-cli collect` takes a QV7300R's firmware version where the collection
// window takes it: the version picks the record layout and whether the
// occurrences are read, so a misread shows in what is stored.
#include "collection/CollectionSession.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "sim/SimProcess.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Each simulated instrument holds this many records and occurrences, so a collection stores either
// 20 rows in `Medidas` or 20 + 5 = 25 rows when the occurrences are read.
constexpr int kRecords = 20;
constexpr int kOccurrences = 5;

// One simulated QV7300R per case: the serial names its simulator section and its registry row, and
// the two flags give what the collected database must show for that firmware.
struct FirmwareCase {
    const char* firmware;
    const char* serie;
    bool longRecords; // 53-byte records, decoded completely
    bool occurrences; // not read from "3.02" up to but not including "3.10"
};

// The firmwares sit on either side of both boundaries: "3.01" has short records with occurrences,
// "3.05" has long records without occurrences, and "3.10" has long records with occurrences again.
const FirmwareCase kCases[] = {
    {"3.01", "003011", false, true},
    {"3.05", "003051", true, false},
    {"3.10", "003101", true, true},
};

// Builds the simulator configuration: one pseudo-terminal link named "bus", then one instrument
// section per case on that link, all with the same seed, start time and ten-minute interval.
QString configText() {
    QString text = QStringLiteral("[link bus]\ntype = pty\nprotocol = native\nspeed = 9\n"
                                  "anyspeed = 1\n");
    for (const FirmwareCase& c : kCases) {
        // The two-argument `arg` fills %1 with the serial (used twice, as section name and serial)
        // and %2 with the firmware; the next calls fill the lowest placeholders left, %3 and then
        // %4. For "3.05" this gives a section "[c003051]" with "serial = 003051".
        text += QStringLiteral("[c%1]\nlink = bus\nref = QV7300R\nfirmware = %2\nserial = %1\n"
                               "records = %3\noccurrences = %4\nseed = 31\n"
                               "start = 2026-01-01 00:00:00\ninterval = 600\n")
                    .arg(QLatin1String(c.serie), QLatin1String(c.firmware))
                    .arg(kRecords)
                    .arg(kOccurrences);
    }
    return text;
}

// The databases in a data folder, or on the test server in a database of the
// test's own.
class CliFirmwareCase : public qvtest::BackendTest {
protected:
    // On the server backend the test first needs a database of its own; the simulator is then
    // started in the temporary folder, and each case is registered through the CLI's `equip add`
    // at address 1 and speed 9.
    void SetUp() override {
        QV_SELECT_BACKEND();
        if (onServer()) {
            ASSERT_FALSE(server.useOwnDatabase().isEmpty());
        }
        ASSERT_TRUE(m_sim.start(m_dir.path(), configText())) << qPrintable(m_sim.errors());
        // Every CLI run gets this folder through `--data`, so the registry row and each
        // instrument's database are created in the same place the test later opens.
        m_data = m_dir.file(QStringLiteral("data"));
        for (const FirmwareCase& c : kCases) {
            const auto [code, output] =
                cli({QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"),
                     QStringLiteral("QV7300R"), QStringLiteral("--serie"), QLatin1String(c.serie),
                     QStringLiteral("--protocol"), QStringLiteral("S"), QStringLiteral("--medium"),
                     QStringLiteral("S"), QStringLiteral("--address"), QStringLiteral("1"),
                     QStringLiteral("--speed"), QStringLiteral("9")});
            ASSERT_EQ(code, 0) << qPrintable(output);
        }
    }

    // Runs the CLI with the server's arguments, the data folder and `--yes` before the given
    // arguments. A run past 60 s is killed and reported as -1 with "did not finish", and a crash
    // also gives -1; otherwise the exit code is returned with stdout followed by stderr.
    std::pair<int, QString> cli(const QStringList& args) {
        QProcess p;
        p.start(qvtest::SimProcess::cliPath(),
                server.programArguments() +
                    QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--yes")} + args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, QStringLiteral("did not finish")};
        }
        const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return {code, QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

    qvtest::TempDir m_dir;
    qvtest::SimProcess m_sim;
    QString m_data;
};

using CliFirmwareTest = qvtest::OnBothBackends<CliFirmwareCase>;
INSTANTIATE_TEST_SUITE_P(Backends, CliFirmwareTest, qvtest::bothBackends(), qvtest::backendName);

// Collects each serial through the simulator's "bus" port, then reads back what was stored in that
// instrument's own database.
TEST_P(CliFirmwareTest, TheVersionPicksTheLayoutAndTheOccurrences) {
    for (const FirmwareCase& c : kCases) {
        const auto [code, output] =
            cli({QStringLiteral("collect"), QStringLiteral("QV7300R"), QLatin1String(c.serie),
                 QStringLiteral("--port"), m_sim.location(QStringLiteral("bus")),
                 QStringLiteral("--shrink"), QStringLiteral("10")});
        // `EXPECT` rather than `ASSERT` lets a failed collection still reach the database checks;
        // only the last 1500 characters of the output are printed.
        EXPECT_EQ(code, 0) << c.firmware << qPrintable(output.right(1500));
        auto db =
            qv::db::Engine::open(qv::collection::instrumentDbPath(m_data, QStringLiteral("QV7300R"),
                                                                  QLatin1String(c.serie)),
                                 false);
        ASSERT_TRUE(db) << c.firmware;
        // "3.01" and "3.10" must give 25 rows and "3.05" 20, because only firmwares that read
        // occurrences add the 5 occurrence rows.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")).toInt(),
                  kRecords + (c.occurrences ? kOccurrences : 0))
            << c.firmware;
        // Records of 41 bytes give only the row keys in `Medidas`.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Vr<>0")).toInt() >
                      0,
                  c.longRecords)
            << c.firmware;
    }
}

} // namespace
