// `qvprog-cli params` as a process against the real qvsim: a file saved,
// a change made on the instrument, the file written back; refusals of bad
// files with nothing sent; a refused write reported as such. The simulator's
// log of received writes is the judge of what went out.
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using qvtest::SimProcess;

// Simulator setup with two pty links, one native and one modbus, each carrying one instrument. c72
// starts with P10 at 110, and m74 sits at address 7 with holding register 7 at 90. The round-trip
// cases expect these start values as the file side of their diff lines.
const char kConfig[] = R"(
[link bus]
type = pty
protocol = native
speed = 9
anyspeed = 1

[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
param.P10 = 110

[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
hr.7 = 90
nominal = 220
setpoint = 0.92
)";

// A code of -1 survives when the CLI timed out or did not exit normally, so such a run never
// passes as exit code 0 or 1.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

class CliParamsTest : public ::testing::Test {
protected:
    // Starts the simulator in the temp dir and registers both instruments with `equip add` in the
    // data store, so later `params` calls can name them by ref and serie. The modbus address 7
    // matches `address = 7` in kConfig. Any failure aborts the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(m_sim.start(m_dir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
        m_data = m_dir.file(QStringLiteral("data"));
        const QList<QStringList> instruments = {{"QV7200R", "007201", "S", "1"},
                                                {"QV7450R", "074501", "M", "7"}};
        for (const QStringList& i : instruments) {
            const Result r =
                cli({QStringLiteral("equip"), QStringLiteral("add"), QStringLiteral("--ref"), i[0],
                     QStringLiteral("--serie"), i[1], QStringLiteral("--protocol"), i[2],
                     QStringLiteral("--medium"), QStringLiteral("S"), QStringLiteral("--address"),
                     i[3], QStringLiteral("--speed"), QStringLiteral("9")});
            ASSERT_EQ(r.code, 0) << qPrintable(r.err);
        }
    }

    // Every call gets `--data` and `--yes` prepended. After 60 s the process is killed and the
    // default Result comes back, with code -1 and empty output. A crashed process also yields -1,
    // but its output is still read.
    Result cli(const QStringList& args) {
        QProcess p;
        p.start(SimProcess::cliPath(),
                QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--yes")} + args);
        Result r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Assembles `params <verb> <ref> <serie> [more] --port <pty of link> --shrink 10`. Extra
    // arguments such as a file or `--dry-run` go before the port options.
    Result params(const QString& verb, const char* ref, const char* serie, const QString& link,
                  const QStringList& more = {}) {
        return cli(
            QStringList{QStringLiteral("params"), verb, QLatin1String(ref), QLatin1String(serie)} +
            more +
            QStringList{QStringLiteral("--port"), m_sim.location(link), QStringLiteral("--shrink"),
                        QStringLiteral("10")});
    }

    // Takes the simulator's reply text after "writes=" and splits it on '|'. For example,
    // "writes=P10110 refused|P0810 ok" gives two entries. If nothing follows the marker, or the
    // marker is absent, the result is an empty list rather than one empty string.
    QStringList writes(const char* name) {
        const QString line =
            m_sim.control(QStringLiteral("params %1 writes").arg(QLatin1String(name)));
        const QString list = line.section(QStringLiteral("writes="), 1);
        return list.isEmpty() ? QStringList{} : list.split(u'|');
    }

    // Files live in the temp dir, so each test starts without earlier PRS files.
    QString prs(const char* name) const { return m_dir.file(QLatin1String(name)); }

    // m_dir is declared before m_sim, so it is destroyed after it, and the directory the simulator
    // was started in outlives the simulator.
    qvtest::TempDir m_dir;
    SimProcess m_sim;
    QString m_data;
};

// One protocol's round trip. `sim` is the simulator's instrument name in control commands, and
// `link` is the kConfig link whose pty the CLI is pointed at.
struct RoundTrip {
    const char* name;
    const char* ref;
    const char* serie;
    const char* link;
    const char* sim;
    const char* change; // made on the instrument
    const char* line;   // the diff line
    const char* write;  // the one write that restores it
};

class CliParamsRoundTripTest : public CliParamsTest,
                               public ::testing::WithParamInterface<RoundTrip> {};

// Save, drift, restore. A diff after the change exits 1 with one line. A dry run prints the same
// line and sends nothing. The real write sends exactly one acknowledged write. After that, diff
// exits 0 and a second write reports no changes, leaving the log at one entry.
TEST_P(CliParamsRoundTripTest, SavedFileGivesTheValuesBack) {
    const RoundTrip& c = GetParam();
    const QString file = prs("saved.PRS");
    Result r = params(QStringLiteral("read"), c.ref, c.serie, QLatin1String(c.link),
                      {QStringLiteral("--output"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    ASSERT_TRUE(QFile::exists(file));

    m_sim.control(
        QStringLiteral("params %1 set %2").arg(QLatin1String(c.sim), QLatin1String(c.change)));
    r = params(QStringLiteral("diff"), c.ref, c.serie, QLatin1String(c.link), {file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.trimmed(), QLatin1String(c.line));

    r = params(QStringLiteral("write"), c.ref, c.serie, QLatin1String(c.link),
               {file, QStringLiteral("--dry-run")});
    EXPECT_EQ(r.out.trimmed(), QLatin1String(c.line));
    EXPECT_TRUE(writes(c.sim).isEmpty()) << "a dry run sends nothing";

    r = params(QStringLiteral("write"), c.ref, c.serie, QLatin1String(c.link), {file});
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_EQ(writes(c.sim), QStringList{QLatin1String(c.write) + QStringLiteral(" ok")});

    r = params(QStringLiteral("diff"), c.ref, c.serie, QLatin1String(c.link), {file});
    EXPECT_EQ(r.code, 0) << qPrintable(r.out);
    r = params(QStringLiteral("write"), c.ref, c.serie, QLatin1String(c.link), {file});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Sem alterações."))) << qPrintable(r.err);
    EXPECT_EQ(writes(c.sim).size(), 1);
}

// The native case moves P10 from 110 to 140 and expects the restoring command "P10110". The modbus
// case moves register 7 from 90 to 85 and expects "7=90". The `name` field becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Protocols, CliParamsRoundTripTest,
    ::testing::Values(RoundTrip{"native", "QV7200R", "007201", "bus", "c72", "P10=140",
                                "alarm_overcurrent: 140 -> 110", "P10110"},
                      RoundTrip{"modbus", "QV7450R", "074501", "mb", "m74", "7=85",
                                "alarm_pf_inductive: 85 -> 90", "7=90"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case replaces the text `from` in a saved file with `to`, and expects `reason` to appear in
// stderr.
struct BadEdit {
    const char* name;
    const char* from;
    const char* to;
    const char* reason;
};

class CliParamsBadFileTest : public CliParamsTest, public ::testing::WithParamInterface<BadEdit> {};

// Before the bad edit, UPD1-6 and EDBOX-6 are raised from 90 to 95, so the file also holds a valid
// change. An empty write log therefore shows that the whole file is refused, not just the bad
// entry.
TEST_P(CliParamsBadFileTest, IsRefusedWithNothingSent) {
    const QString file = prs("edit.PRS");
    Result r = params(QStringLiteral("read"), "QV7450R", "074501", QStringLiteral("mb"),
                      {QStringLiteral("--output"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // A change that would be written, next to the bad one.
    ASSERT_TRUE(bytes.contains("UPD1-6=90"));
    bytes.replace("UPD1-6=90", "UPD1-6=95");
    bytes.replace("EDBOX-6=90", "EDBOX-6=95");
    // Guards against a saved-file format where `from` no longer occurs, since replace would then
    // silently do nothing.
    ASSERT_TRUE(bytes.contains(GetParam().from)) << GetParam().from;
    bytes.replace(GetParam().from, GetParam().to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    r = params(QStringLiteral("write"), "QV7450R", "074501", QStringLiteral("mb"), {file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String(GetParam().reason))) << qPrintable(r.err);
    EXPECT_TRUE(writes("m74").isEmpty());
}

// An address out of range, a key added under the [ROLL_VAL] header with the file's CRLF line
// ending, and a REF naming the other instrument model. Each reason is matched as a substring of
// stderr.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliParamsBadFileTest,
    ::testing::Values(BadEdit{"OutOfRange", "UPD1-2=7", "UPD1-2=300", "modbus_address"},
                      BadEdit{"UnknownKey", "[ROLL_VAL]", "[ROLL_VAL]\r\nUPD1-90=3", "UPD1-90"},
                      BadEdit{"ModelMismatch", "REF=QV7450R", "REF=QV7200R", "outro modelo"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two parameters differ and the simulator refuses P10. The write still exits 1 and names the
// refused parameter, even though the other write succeeded.
TEST_F(CliParamsTest, RefusedWriteIsNoCompletion) {
    const QString file = prs("ok.PRS");
    Result r = params(QStringLiteral("read"), "QV7200R", "007201", QStringLiteral("bus"),
                      {QStringLiteral("--output"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    m_sim.control(QStringLiteral("params c72 set P10=140 P08=5"));
    m_sim.control(QStringLiteral("params c72 refuse P10"));
    r = params(QStringLiteral("write"), "QV7200R", "007201", QStringLiteral("bus"), {file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Não gravados: alarm_overcurrent")))
        << qPrintable(r.err);
    // Both writes were attempted, P10 first, so a refusal does not stop the parameters after it.
    EXPECT_EQ(writes("c72"), (QStringList{"P10110 refused", "P0810 ok"}));
    // What is left to write is the refused parameter alone.
    m_sim.control(QStringLiteral("params c72 clear"));
    // Only P10 still differs after the partial write, because P08 was written successfully.
    r = params(QStringLiteral("diff"), "QV7200R", "007201", QStringLiteral("bus"), {file});
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("alarm_overcurrent: 140 -> 110"));
}

} // namespace
