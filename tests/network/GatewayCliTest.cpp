// `qvprog-cli gateway` as a process against the real qvsim's gateway on
// loopback: found, read and written; its list rebuilt; the list file written
// and its instruments registered (rows read back with the sqlite3 tool);
// a gateway that does not answer or answers busy, a write it refuses after
// the search, and inputs it must not get.
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using qvtest::SimProcess;

// Exit code and both output streams of one CLI run.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// Behind the gateway: two instruments; its kept list names only the first.
const char* const kConfig = "[link gw]\ntype = gateway\nref = QV4500T\nfirmware = 1.30\n"
                            "serial = 004501\nip = 192.168.0.20\nrouter = 192.168.0.1\n"
                            "mask = 255.255.255.0\nport = 502\nmac = 00-1A-AB-01-02-FF\n"
                            "rebuild = 100\ntargettimeout = 20\nspeed = 9\nlisted = 4\n"
                            "[m4]\nlink = gw\nref = QV7450R\nfirmware = 1.00\nserial = 074504\n"
                            "address = 4\n"
                            "[m6]\nlink = gw\nref = QV7450R\nfirmware = 1.00\nserial = 074506\n"
                            "address = 6\n";

class GatewayCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The CLI's data directory lives under the test's temp dir, so its database starts without
        // gateway or instrument rows.
        m_data = m_dir.file(QStringLiteral("data"));
        // The simulator takes the config text and listens for link gw on loopback. m_at is that
        // port in host:port form, the form --at takes.
        ASSERT_TRUE(m_sim.start(m_dir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
        m_at = QStringLiteral("127.0.0.1:%1").arg(m_sim.port(QStringLiteral("gw")));
    }

    // Builds the arguments as --data dir, then --yes when asked, then the gateway subcommand with
    // its args, then --shrink 20 at the end. Without --yes, the tests show questions being
    // answered No.
    CliRun cli(const QStringList& args, bool yes = false) {
        QStringList all{QStringLiteral("--data"), m_data};
        if (yes) {
            all << QStringLiteral("--yes");
        }
        all << QStringLiteral("gateway") << args << QStringLiteral("--shrink")
            << QStringLiteral("20");
        QProcess p;
        p.start(SimProcess::cliPath(), all);
        // A run that takes over a minute fails the expectation, but its code and output are still
        // read.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Queries the CLI's database through the sqlite3 tool. In its default output mode, | separates
    // columns and a newline separates rows. Trimming drops the final newline.
    QString sql(const QString& query) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {m_data + QStringLiteral("/TENORIX.MDB"), query});
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    qvtest::TempDir m_dir;
    QString m_data;
    SimProcess m_sim;
    QString m_at;
};

TEST_F(GatewayCliTest, FoundWrittenRebuiltListedAndRegistered) {
    // find prints the address it reached, the identification and the MAC.
    const CliRun found = cli({QStringLiteral("find"), QStringLiteral("--at"), m_at});
    ASSERT_EQ(found.status, 0) << qPrintable(found.err);
    EXPECT_TRUE(found.out.contains(QStringLiteral("found: ") + m_at)) << qPrintable(found.out);
    EXPECT_TRUE(
        found.out.contains(QString::fromUtf8("identification: REF: QV4500T - SÉRIE: 004501")))
        << qPrintable(found.out);
    EXPECT_TRUE(found.out.contains(QStringLiteral("mac: 00-1A-AB-01-02-FF")));

    const CliRun config = cli({QStringLiteral("read"), QStringLiteral("--at"), m_at});
    ASSERT_EQ(config.status, 0) << qPrintable(config.err);
    EXPECT_TRUE(config.out.contains(
        QStringLiteral("ip: 192.168.0.20\nrouter: 192.168.0.1\nmask: 255.255.255.0\nport: 502\n")))
        << qPrintable(config.out);

    // --external sets a second address and port. The row splits each address into four number
    // columns next to its port, internal first.
    const CliRun write =
        cli({QStringLiteral("write"), QStringLiteral("--at"), m_at, QStringLiteral("--ip"),
             QStringLiteral("10.0.0.50"), QStringLiteral("--router"), QStringLiteral("10.0.0.1"),
             QStringLiteral("--mask"), QStringLiteral("255.255.0.0"), QStringLiteral("--port"),
             QStringLiteral("510"), QStringLiteral("--external"), QStringLiteral("200.1.2.3:520")});
    ASSERT_EQ(write.status, 0) << qPrintable(write.err);
    EXPECT_EQ(sql(QStringLiteral("SELECT Ref, Serie, IP1, IP2, IP3, IP4, Porta, IPEX1, IPEX2, "
                                 "IPEX3, IPEX4, PortaEX FROM TbGateway")),
              QStringLiteral("QV4500T|004501|10|0|0|50|510|200|1|2|3|520"));
    const CliRun again = cli({QStringLiteral("read"), QStringLiteral("--at"), m_at});
    EXPECT_TRUE(again.out.contains(
        QStringLiteral("ip: 10.0.0.50\nrouter: 10.0.0.1\nmask: 255.255.0.0\nport: 510\n")))
        << qPrintable(again.out);

    // On the site the gateway now answers at its new address; here it stays
    // on loopback, so the row's internal address follows it there.
    sql(QStringLiteral("UPDATE TbGateway SET IP1 = 127, IP2 = 0, IP3 = 0, IP4 = 1, Porta = %1")
            .arg(m_sim.port(QStringLiteral("gw"))));
    // test reaches the stored gateway at the row's internal address, now on loopback. It prints
    // serial, ref and address in fixed-width columns followed by OK.
    const CliRun test = cli({QStringLiteral("test")});
    ASSERT_EQ(test.status, 0) << qPrintable(test.err);
    EXPECT_TRUE(test.out.contains(QStringLiteral("004501    - QV4500T   - %1 - OK").arg(m_at)))
        << qPrintable(test.out);

    // Before the rebuild the gateway lists what it kept: one instrument.
    const QString list = m_dir.file(QStringLiteral("rede"));
    // qualify writes the list under the --output name with .TXT added, as the later check shows.
    CliRun qualify = cli({QStringLiteral("qualify"), QStringLiteral("--output"), list});
    ASSERT_EQ(qualify.status, 0) << qPrintable(qualify.err);
    EXPECT_TRUE(qualify.out.contains(QStringLiteral("detected: 1"))) << qPrintable(qualify.out);
    // Without --yes the registration question is answered No.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM Equip")), QStringLiteral("0"));

    // rebuild without --yes fails. The gateway therefore still lists only what it kept until the
    // run with --yes.
    EXPECT_NE(cli({QStringLiteral("rebuild")}).status, 0);
    const CliRun rebuild = cli({QStringLiteral("rebuild")}, true);
    ASSERT_EQ(rebuild.status, 0) << qPrintable(rebuild.err);
    EXPECT_TRUE(rebuild.out.contains(QString::fromUtf8("Reconstrução Terminada.")));

    // After the rebuild both instruments are detected, and --yes lets the registration go ahead.
    qualify = cli({QStringLiteral("qualify"), QStringLiteral("--output"), list}, true);
    ASSERT_EQ(qualify.status, 0) << qPrintable(qualify.err);
    EXPECT_TRUE(qualify.out.contains(QStringLiteral("list: ") + list + QStringLiteral(".TXT")));
    EXPECT_TRUE(qualify.out.contains(QStringLiteral("detected: 2\nregistered: 2\n")))
        << qPrintable(qualify.out);
    // The file is read as raw bytes, and the expected lines, with their \x escapes and CRLF
    // endings, are matched byte for byte.
    QFile f(list + QStringLiteral(".TXT"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const char* line : {"IP PARA ACESSO EXTERNO..: 200.1.2.3        PORTA: 520\r\n",
                             "EQUIPAMENTOS CONECTADOS.: 2\r\n",
                             "- REF: QV7450R - S\xC9RIE: 074504 - ENDERE\xC7O: 4\r\n",
                             "- REF: QV7450R - S\xC9RIE: 074506 - ENDERE\xC7O: 6\r\n"}) {
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
    }
    // Each registered instrument takes the gateway's external address and port, not its internal
    // ones.
    EXPECT_EQ(sql(QStringLiteral("SELECT Ref, Serie, Protocolo, ender, Meio, IP, Porta FROM Equip "
                                 "ORDER BY Serie")),
              QStringLiteral("QV7450R|074504|M|4|T|200.1.2.3|520\n"
                             "QV7450R|074506|M|6|T|200.1.2.3|520"));
    // Registration also creates one database file per instrument, named by ref then serial.
    for (const char* db : {"/QV7450R074504.MDB", "/QV7450R074506.MDB"}) {
        EXPECT_TRUE(QFile::exists(m_data + QLatin1String(db))) << db;
    }

    // remove takes ref and serial and deletes the gateway's row.
    EXPECT_EQ(
        cli({QStringLiteral("remove"), QStringLiteral("QV4500T"), QStringLiteral("004501")}).status,
        0);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM TbGateway")), QStringLiteral("0"));
}

TEST_F(GatewayCliTest, AWriteRefusedAfterTheSearchChangesNothing) {
    // No --external is given here, so the stored external address and port repeat the internal
    // ones, as the first row check shows.
    auto write = [&](const char* ip, const char* port) {
        return cli({QStringLiteral("write"), QStringLiteral("--at"), m_at, QStringLiteral("--ip"),
                    QLatin1String(ip), QStringLiteral("--router"), QStringLiteral("10.0.0.1"),
                    QStringLiteral("--mask"), QStringLiteral("255.255.0.0"),
                    QStringLiteral("--port"), QLatin1String(port)});
    };
    const QString row = QStringLiteral("SELECT Ref, Serie, IP1, IP2, IP3, IP4, Porta, IPEX1, "
                                       "IPEX2, IPEX3, IPEX4, PortaEX FROM TbGateway");
    const CliRun first = write("10.0.0.50", "510");
    ASSERT_EQ(first.status, 0) << qPrintable(first.err);
    ASSERT_EQ(sql(row), QStringLiteral("QV4500T|004501|10|0|0|50|510|10|0|0|50|510"));

    // The search asks three things (register 2, the identification, the MAC);
    // the gateway then refuses the first register of the configuration.
    ASSERT_TRUE(
        m_sim.control(QStringLiteral("fault gw exception:4*1@3")).startsWith(QStringLiteral("ok")));
    // The refused write still reports the gateway as found, ends with status 1 and prints no
    // recorded line. Both the database row and the gateway's own configuration keep the first
    // write.
    const CliRun refused = write("10.0.0.60", "520");
    EXPECT_EQ(refused.status, 1) << qPrintable(refused.err);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("found: ") + m_at)) << qPrintable(refused.out);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("not written: "))) << qPrintable(refused.err);
    EXPECT_FALSE(refused.out.contains(QStringLiteral("recorded:"))) << qPrintable(refused.out);
    EXPECT_EQ(sql(row), QStringLiteral("QV4500T|004501|10|0|0|50|510|10|0|0|50|510"));
    const CliRun now = cli({QStringLiteral("read"), QStringLiteral("--at"), m_at});
    EXPECT_TRUE(now.out.contains(
        QStringLiteral("ip: 10.0.0.50\nrouter: 10.0.0.1\nmask: 255.255.0.0\nport: 510\n")))
        << qPrintable(now.out);
}

TEST_F(GatewayCliTest, SilenceBusyAndBadInputsAreFailures) {
    // Listening on port 0 takes a free port. Closing it leaves a local port where nothing answers.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // The list ends at --port so that a case can append its own port value.
    const QStringList write{
        QStringLiteral("write"),    QStringLiteral("--at"),      m_at,
        QStringLiteral("--ip"),     QStringLiteral("10.0.0.50"), QStringLiteral("--router"),
        QStringLiteral("10.0.0.1"), QStringLiteral("--mask"),    QStringLiteral("255.255.255.0"),
        QStringLiteral("--port")};
    struct Case {
        const char* name;
        const char* fault; // of the gateway before the run
        QStringList args;
        const char* message;
    };
    // An empty fault means none is set. Each case expects status 1 and its message in stdout and
    // stderr taken together, so the stream the CLI uses does not matter.
    const Case cases[] = {
        {"nobody at the address",
         "",
         {QStringLiteral("test"), QStringLiteral("--external"), nobody},
         "Falha"},
        {"busy gateway",
         "busy*1",
         {QStringLiteral("find"), QStringLiteral("--at"), m_at},
         "no gateway"},
        {"port outside 500-600", "", write + QStringList{QStringLiteral("601")},
         "PORTA DE COMUNICAÇÃO inválida."},
    };
    for (const Case& c : cases) {
        if (*c.fault != '\0') {
            EXPECT_TRUE(m_sim.control(QStringLiteral("fault gw %1").arg(QLatin1String(c.fault)))
                            .startsWith(QStringLiteral("ok")));
        }
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << qPrintable(r.err);
        EXPECT_TRUE((r.out + r.err).contains(QString::fromUtf8(c.message)))
            << c.name << "\n"
            << qPrintable(r.out + r.err);
        // Clearing the gateway's faults after each case keeps a busy fault from carrying into the
        // next run.
        m_sim.control(QStringLiteral("clear gw"));
    }
    // Nothing refused was recorded.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {m_data + QStringLiteral("/TENORIX.MDB"),
                                        QStringLiteral("SELECT COUNT(*) FROM TbGateway")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "0");
}

} // namespace
