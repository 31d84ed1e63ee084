// qvsim as a program: configuration errors, links to its devices, shutdown.
#include "sim/SimProcess.h"
#include "SourceDataDir.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// With --link-dir, qvsim makes one symbolic link per line, named after it and pointing to the
// device location it reported. A clean SIGTERM exit gives code 0 and removes the links.
TEST(SimProgram, LinksItsDevicesAndRemovesThemOnSigterm) {
    qvtest::TempDir dir;
    qvtest::SimProcess sim;
    const QString links = dir.file(QStringLiteral("links"));
    ASSERT_TRUE(
        sim.start(dir.path(),
                  QStringLiteral("[link com1]\ntype=pty\n[link com2]\ntype=pty\nprotocol=modbus\n"
                                 "[m]\nlink=com2\naddress=3\n"),
                  {QStringLiteral("--link-dir"), links}))
        << qPrintable(sim.errors());
    for (const QString& name : {QStringLiteral("com1"), QStringLiteral("com2")}) {
        const QFileInfo info(links + QLatin1Char('/') + name);
        EXPECT_TRUE(info.isSymLink()) << qPrintable(name);
        EXPECT_EQ(info.symLinkTarget(), sim.location(name));
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(QFileInfo::exists(links + QStringLiteral("/com1")));
    EXPECT_FALSE(QFileInfo(links + QStringLiteral("/com2")).isSymLink());
}

struct BadConfig {
    const char* text;
    const char* message;
};

class SimProgramBadConfig : public ::testing::TestWithParam<BadConfig> {};

// qvsim is started directly rather than through SimProcess, because a refused configuration exits
// before "ready". The test expects a non-zero exit code and the reason on stderr.
TEST_P(SimProgramBadConfig, RefusesWithAReason) {
    qvtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("bad.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().text);
    f.close();
    QProcess p;
    p.start(qvtest::SimProcess::programPath(), {QStringLiteral("--config"), path});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimProgramBadConfig,
    ::testing::Values(
        BadConfig{"[m]\nlink=none\n", "no line configured"},
        BadConfig{"[link a]\ntype=serial\n", "type is pty, tcp, dial, gateway or modem"},
        BadConfig{"[link a]\ntype=modem\nserialfunction=maybe\n", "serialfunction is on or off"},
        BadConfig{"[link a]\ntype=modem\nfaults=badcrc\n",
                  "a modem's faults are silence and cut:N"},
        BadConfig{"[link a]\nprotocol=hart\n", "protocol is native or modbus"},
        BadConfig{"[link a]\n[m]\nlink=b\n", "unknown link"},
        BadConfig{"[link a]\nprotocol=modbus\n[m]\nlink=a\naddress=250\n",
                  "address must be 1 to 247"},
        BadConfig{"[link a]\n[m]\nlink=a\nfaults=gremlins\n", "unknown fault"},
        BadConfig{"[link a]\n[m]\nlink=a\nclock=yesterday\n", "clock is"},
        BadConfig{"key=value\n", "inside a section"}));

} // namespace

namespace {

// The demonstration configuration must keep loading as the simulator grows.
TEST(SimProgram, DemoConfigurationStartsAndAnswers) {
    // QV_SOURCE_DATA_DIR is a compile-time macro, so the demo file is read from the source tree
    // and not from the build tree.
    QFile demo(QStringLiteral(QV_SOURCE_DATA_DIR "/demo/qvsim-demo.ini"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    qvtest::TempDir dir;
    qvtest::SimProcess sim;
    // The demo's fixed gateway port may be taken on a busy machine.
    ASSERT_TRUE(
        sim.start(dir.path(), QString::fromUtf8(demo.readAll()),
                  {QStringLiteral("--set"), QStringLiteral("link:gateway.listen=127.0.0.1:0")}))
        << qPrintable(sim.errors());
    const QString status = sim.control(QStringLiteral("status"));
    // The first status line describes the ttyQV485 link as a pty with a device path.
    EXPECT_TRUE(status.startsWith(QLatin1String("link ttyQV485 pty /dev/"))) << qPrintable(status);
    EXPECT_FALSE(sim.location(QStringLiteral("ttyQVMB")).isEmpty());
    EXPECT_NE(sim.port(QStringLiteral("gateway")), 0);
}

} // namespace
