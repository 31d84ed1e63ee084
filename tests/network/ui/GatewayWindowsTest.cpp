// The gateway windows on the offscreen platform against the simulator's
// gateway: the configuration window found, read, refused and written; the
// qualification window testing, rebuilding, writing the list file (opened
// through the injected opener) and registering what it found.
#include "network/GatewayFixture.h"
#include "network/ui/frmGateway.h"
#include "network/ui/frmQlGateway.h"

#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "support/ScriptedMessages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

using namespace qv::network;

// Serves events until `done` holds (at most two seconds).
bool until(const std::function<bool()>& done) {
    // done() is checked once more after the loop, so a condition met on the last pass still
    // counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

class GatewayWindowsTest : public qvtest::GatewayFixture {
protected:
    // The fixture's gateway on loopback; a later test step calls this again because a successful
    // write moves the IP setting to the address just written.
    void pointSettingsAtGateway() {
        qv::writeSetting(qv::setting::GATEWAY, qv::setting::IP, QStringLiteral("127.0.0.1"));
        qv::writeSetting(qv::setting::GATEWAY, qv::setting::gatewayPortKey(),
                         QString::number(port));
    }

    // Indices follow the window's inputs as the tests use them: 0–3 address, 4–7 router, 8–11
    // mask, 12 port, 21–24 external address, 25 external port.
    static void type(frmGateway& w, const QList<std::pair<int, QString>>& values) {
        for (const auto& [index, text] : values) {
            w.input(index)->setText(text);
        }
    }

    // Looks up a button by object name, such as "botEnviar" or "botFechar".
    static QPushButton* button(QWidget& w, const char* name) {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(GatewayWindowsTest, ConfigurationFoundReadRefusedAndWritten) {
    startGateway({});
    pointSettingsAtGateway();
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("conecte o Gateway diretamente"));
    frmGateway w(*mainDb, nullptr, 0, GatewayTiming{1, 1, 3});
    // Nobody answers at the factory address: found at the settings' address.
    w.setFactoryEndpoint({QStringLiteral("127.0.0.1"), nobodyPort});
    w.show();
    // A non-empty protocol panel shows the window is up. Until the search finishes, the inputs and
    // the send button stay disabled.
    ASSERT_TRUE(until([&] { return !w.statusBar()->panel(qv::kPanelProtocol).isEmpty(); }));
    EXPECT_FALSE(w.input(0)->isEnabled());
    EXPECT_FALSE(button(w, "botEnviar")->isEnabled());

    // One tick completes the search, so found() is true right after it.
    w.tick();
    ASSERT_TRUE(w.found());
    EXPECT_EQ(w.identificationText(), QString::fromUtf8("REF: QV4500T - SÉRIE: 004501"));
    EXPECT_EQ(w.connectionText(), QStringLiteral("MAC: 00-1A-AB-01-02-FF"));
    // The simulator's registers: its address, the default router and mask, port 502.
    const QStringList read{"127", "0",   "0",   "1",   "10", "0",  "0",
                           "1",   "255", "255", "255", "0",  "502"};
    // All 13 read fields, 0 to 12, hold the gateway's values and are enabled, while external field
    // 21 stays disabled until the external box is checked.
    for (int i = 0; i <= 12; ++i) {
        EXPECT_EQ(w.input(i)->text(), read.at(i)) << i;
        EXPECT_TRUE(w.input(i)->isEnabled()) << i;
    }
    EXPECT_FALSE(w.input(21)->isEnabled());
    EXPECT_EQ(w.statusBar()->panel(qv::kPanelStatus),
              QString::fromUtf8("Leitura de Parâmetros concluída."));

    // A first octet of 9 is refused before anything is sent.
    type(w, {{0, QStringLiteral("9")}});
    msgs.expect(QString::fromUtf8("Endereço IP DO EQUIPAMENTO inválido."));
    button(w, "botEnviar")->click();
    w.tick();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(gateway->unit().applied().ip, (std::array<int, 4>{127, 0, 0, 1}));
    EXPECT_EQ(registeredGateways(*mainDb).size(), 0);

    // Written with an external address: the gateway applies it, the row records it.
    type(w, {{0, QStringLiteral("192")},
             {1, QStringLiteral("168")},
             {2, QStringLiteral("1")},
             {3, QStringLiteral("10")},
             {4, QStringLiteral("192")},
             {5, QStringLiteral("168")},
             {6, QStringLiteral("1")},
             {7, QStringLiteral("1")},
             {12, QStringLiteral("510")}});
    // Checking the external-access box is what enables fields 21 to 25.
    w.findChild<QCheckBox*>(QStringLiteral("ckAcessoExterno"))->setChecked(true);
    EXPECT_TRUE(w.input(21)->isEnabled());
    type(w, {{21, QStringLiteral("200")},
             {22, QStringLiteral("1")},
             {23, QStringLiteral("2")},
             {24, QStringLiteral("3")},
             {25, QStringLiteral("4010")}});
    button(w, "botEnviar")->click();
    w.tick();
    EXPECT_EQ(gateway->unit().applied().ip, (std::array<int, 4>{192, 168, 1, 10}));
    EXPECT_EQ(gateway->unit().applied().port, 510);
    QList<GatewayTarget> rows = registeredGateways(*mainDb);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].ip, QStringLiteral("192.168.1.10"));
    EXPECT_EQ(rows[0].port, 510);
    EXPECT_EQ(rows[0].exIp, QStringLiteral("200.1.2.3"));
    EXPECT_EQ(rows[0].exPort, 4010);
    // A successful write also moves the IP setting to the new address, which is why the next step
    // points the settings back at loopback.
    EXPECT_EQ(qv::readSetting(qv::setting::GATEWAY, qv::setting::IP, QString()),
              QStringLiteral("192.168.1.10"));

    // On loopback the gateway stays where it was: searched there again, a
    // write it refuses is not recorded.
    pointSettingsAtGateway();
    w.tick();
    ASSERT_TRUE(w.found());
    type(w, {{12, QStringLiteral("520")}});
    // Injected just before the click, so the gateway refuses this write.
    faults("exception:4*1");
    button(w, "botEnviar")->click();
    w.tick();
    // The refused write changes neither the gateway, the registered row (still 510), nor the port
    // setting.
    EXPECT_EQ(gateway->unit().applied().port, 510);
    EXPECT_EQ(registeredGateways(*mainDb).value(0).port, 510);
    EXPECT_EQ(qv::readSetting(qv::setting::GATEWAY, qv::setting::gatewayPortKey(), QString()),
              QString::number(port));

    button(w, "botFechar")->click();
    EXPECT_TRUE(until([&] { return !w.isVisible(); }));
    EXPECT_TRUE(msgs.allShown());
}

TEST_F(GatewayWindowsTest, QualificationTestsRebuildsListsAndRegisters) {
    startGateway({{3, QStringLiteral("QV7200R"), QStringLiteral("000123")},
                  {7, QStringLiteral("QV2050T"), QStringLiteral("000777")}},
                 60, true);
    // The fixture's gateway starts with this kept list, set before the window opens.
    gateway->unit().setKeptList({3});
    recordGateway(port);
    qv::writeSetting(qv::setting::GATEWAY, qv::setting::IP, QStringLiteral("10.0.0.7"));

    frmQlGateway w(*mainDb, *bancos, nullptr, 0, timing);
    QStringList opened;
    w.setFileChooser([this] { return data.file(QStringLiteral("rede")); });
    w.setFileOpener([&opened](const QString& path) {
        opened << path;
        return true;
    });
    // A fixed clock, so the window always reads the same time text.
    w.setClock([] { return QStringLiteral("13/12/2026 10:00:00"); });
    w.show();
    // The only gateway of the table is listed selected.
    ASSERT_TRUE(until([&] { return w.list()->count() == 1; }));
    EXPECT_EQ(w.list()->item(0)->text(),
              QStringLiteral("004501    -   QV4500T - 127.0.0.1:%1").arg(port));
    EXPECT_EQ(w.list()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w.input(24)->text(), QStringLiteral("7"));
    EXPECT_FALSE(w.input(21)->isEnabled());

    qvtest::ScriptedMessages msgs;
    // A second command while one is pending is refused.
    w.pressCommand(frmQlGateway::Test);
    msgs.expect(QStringLiteral("Existe um comando em execução"));
    w.pressCommand(frmQlGateway::Rebuild);
    w.tick();
    // After the test the row reads with different column padding and ends in " - OK".
    EXPECT_EQ(w.list()->item(0)->text(),
              QStringLiteral("004501    - QV4500T   - 127.0.0.1:%1 - OK").arg(port));
    EXPECT_EQ(w.pendingCommand(), frmQlGateway::None);

    // A rebuild runs only after this confirmation, answered Yes.
    msgs.expect(QStringLiteral("pode ser demorada"), qv::MsgAnswer::Yes);
    w.pressCommand(frmQlGateway::Rebuild);
    w.tick();
    EXPECT_EQ(w.statusBar()->panel(qv::kPanelStatus), QString::fromUtf8("Reconstrução Terminada."));

    msgs.expect(QStringLiteral("Deseja cadastrar"), qv::MsgAnswer::Yes)
        .expect(QStringLiteral("QV7200R - 000123"))
        .expect(QStringLiteral("QV2050T - 000777"));
    w.pressCommand(frmQlGateway::ListFile);
    w.tick();
    // The chooser returned "rede", and the list is written as "rede.TXT" and passed to the opener
    // exactly once.
    const QString path = data.file(QStringLiteral("rede.TXT"));
    EXPECT_EQ(opened, QStringList{path});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The list file uses CRLF line ends, and here it counts both simulated instruments.
    EXPECT_TRUE(f.readAll().contains("EQUIPAMENTOS CONECTADOS.: 2\r\n"));
    EXPECT_EQ(w.lastList().detected.size(), 2);
    const QList<qv::registry::EquipDados> equip = qv::registry::EquipStore(*mainDb).lista();
    ASSERT_EQ(equip.size(), 2);
    for (const qv::registry::EquipDados& d : equip) {
        EXPECT_EQ(d.Meio, QStringLiteral("T")) << qPrintable(d.Serie);
        EXPECT_EQ(d.IP, QStringLiteral("10.0.0.50")) << qPrintable(d.Serie);
        EXPECT_EQ(d.Porta, 510) << qPrintable(d.Serie);
    }

    // Nothing selected and no external address: every command asks for one.
    w.list()->item(0)->setCheckState(Qt::Unchecked);
    msgs.expect(QStringLiteral("Nenhum Gateway selecionado."));
    w.pressCommand(frmQlGateway::ListFile);
    w.tick();
    EXPECT_TRUE(msgs.allShown());

    // The external address works on the typed gateway, the list aside.
    w.externalBox()->setChecked(true);
    EXPECT_FALSE(w.list()->isEnabled());
    EXPECT_TRUE(w.input(21)->isEnabled());
    w.input(21)->setText(QStringLiteral("127"));
    w.input(22)->setText(QStringLiteral("0"));
    w.input(23)->setText(QStringLiteral("0"));
    w.input(24)->setText(QStringLiteral("1"));
    // The typed address is the fixture's gateway on loopback, so the test succeeds.
    w.input(25)->setText(QString::number(port));
    w.pressCommand(frmQlGateway::Test);
    w.tick();
    EXPECT_EQ(w.statusBar()->panel(qv::kPanelStatus), QString::fromUtf8("Teste Concluído."));
    w.externalBox()->setChecked(false);

    // Deleted from the table once confirmed.
    w.list()->item(0)->setCheckState(Qt::Checked);
    msgs.expect(QStringLiteral("Deseja excluir os Gateways selecionados?"), qv::MsgAnswer::Yes);
    w.findChild<QPushButton*>(QStringLiteral("botRemover"))->click();
    // Removal happens within the click: no tick is needed before the list and table are empty.
    EXPECT_EQ(w.list()->count(), 0);
    EXPECT_TRUE(registeredGateways(*mainDb).isEmpty());

    // Closing keeps the typed external address for the next time.
    w.findChild<QPushButton*>(QStringLiteral("botFechar"))->click();
    EXPECT_TRUE(until([&] { return !w.isVisible(); }));
    EXPECT_EQ(qv::readSetting(qv::setting::GATEWAY, qv::setting::IP, QString()),
              QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(msgs.allShown());
}

} // namespace
