/*
 * Drives the frmDetecta port-detection dialog from start to end: each test maps numbered serial
 * ports to device paths in settings, shows the dialog, waits for its scan and then reads the list
 * entries, the proposed port dPorta and device dDevice. The fixture points settings at a file in a
 * temporary directory, keeps copies of the global timing and program state, shortens their
 * time-outs and puts them back in TearDown. Devices are paths that do not exist, pseudo-terminals
 * from openpty that nobody answers on, or links made by a qvsim simulator whose instruments answer
 * in native or ModBus protocol. List entries are found by the device path stored under
 * Qt::UserRole, so their row order does not matter.
 */
#include "comm/ui/frmDetecta.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

namespace {

// Settings section the tests write SerialDevice<n> and DetectaExtras into.
const QString kSection = QStringLiteral("Comunicação");

// Ports 1 to 9 point at devices that do not exist, except those given a
// device of their own; answer time-outs are shrunk so a silent device costs
// little.
class frmDetectaTest : public ::testing::Test {
protected:
    // The settings file is switched before any mapPort call, so every mapping lands in the
    // temporary file; state and timing are copied before they are changed so TearDown can restore
    // them.
    void SetUp() override {
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        for (int port = 1; port <= 9; ++port) {
            mapPort(port, missing(port));
        }
        m_timing = qv::commTiming();
        // Every entry of the answer time-out table becomes 150 ms.
        qv::commTiming().answerTimeoutMs.fill(150);
        qv::commTiming().nativeExtraWaitMs = 20;
        qv::commTiming().detectInvalidPauseMs = 1;
        qv::commTiming().detectValidPauseMs = 1;
        m_state = qv::state();
        qv::state().VelocSel = 3;
        qv::state().Delay485 = 1;
        qv::state().dataPath = m_dir.path() + u'/';
    }
    void TearDown() override {
        // The serial link is dropped before the descriptors are closed, so no port is still open
        // on a pseudo-terminal while its ends go away.
        qv::commState().serial.reset();
        for (int fd : m_fds) {
            ::close(fd);
        }
        qv::commTiming() = m_timing;
        qv::state() = m_state;
        qv::setSettingsFile(QString());
    }
    // A path inside the temporary directory that is never created, so opening it fails and its
    // port is listed as "inválida".
    QString missing(int port) const { return m_dir.file(QStringLiteral("nenhum%1").arg(port)); }
    static void mapPort(int port, const QString& device) {
        qv::writeSetting(kSection, QStringLiteral("SerialDevice%1").arg(port), device);
    }
    // A pseudo-terminal nobody answers on.
    QString silentPty() {
        // Both ends stay open in m_fds until TearDown; the dialog opens the slave by its name, and
        // since nobody reads the master no answer ever comes.
        int master = -1;
        int slave = -1;
        char name[256] = {};
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        m_fds << master << slave;
        return QString::fromLocal8Bit(name);
    }
    // The scan is taken as over when botOK becomes visible; up to 20 s are allowed.
    static void scan(qv::frmDetecta& w) {
        w.show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&w] { return w.findChild<QPushButton*>(QStringLiteral("botOK"))->isVisible(); },
            20000));
    }
    // The entry of a device, whatever else the system lists around it.
    static QListWidgetItem* entry(qv::frmDetecta& w, const QString& device) {
        for (int row = 0; row < w.list()->count(); ++row) {
            if (w.list()->item(row)->data(Qt::UserRole).toString() == device) {
                return w.list()->item(row);
            }
        }
        return nullptr;
    }
    static QString text(qv::frmDetecta& w, const QString& device) {
        QListWidgetItem* item = entry(w, device);
        return item ? item->text() : QStringLiteral("(not listed)");
    }
    // The click lands on the centre of the item in the viewport, as a user's would; the ASSERT
    // only returns from this helper, so a missing entry still lets the test go on.
    static void click(qv::frmDetecta& w, const QString& device) {
        QListWidgetItem* item = entry(w, device);
        ASSERT_NE(item, nullptr) << qPrintable(device);
        QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {},
                          w.list()->visualItemRect(item).center());
    }

    qvtest::TempDir m_dir;
    QList<int> m_fds;
    qv::CommTiming m_timing;
    qv::ProgramState m_state;
};

// qvsim with a native instrument alone on its line (no bus selection), a ModBus instrument at
// address 1 and a link with nothing on it, each reached through a symbolic link the user names.
TEST_F(frmDetectaTest, SimulatorPtysAreListedAndTheAnsweringOnesReported) {
    // qvsim gets three links and two instruments, and its errors are printed if it fails to start.
    qvtest::SimProcess sim;
    const QString links = m_dir.file(QStringLiteral("links"));
    ASSERT_TRUE(
        sim.start(m_dir.path(),
                  QStringLiteral("[link nat]\ntype=pty\nprotocol=native\nspeed=3\nselection=none\n"
                                 "[link mb]\ntype=pty\nprotocol=modbus\nspeed=3\n"
                                 "[link mudo]\ntype=pty\nprotocol=native\nspeed=3\n"
                                 "[n]\nlink=nat\nref=QV7200R\nfirmware=2.20\n"
                                 "serial=001201\n"
                                 "[m]\nlink=mb\naddress=1\nref=QV7450R\n"
                                 "firmware=1.00\nserial=000123\n"),
                  {QStringLiteral("--link-dir"), links}))
        << qPrintable(sim.errors());
    const QString nat = links + QStringLiteral("/nat");
    const QString mb = links + QStringLiteral("/mb");
    const QString mudo = links + QStringLiteral("/mudo");
    // Port 6 stands for the ModBus line by its pty name: the link naming the
    // same device is not listed twice.
    mapPort(6, sim.location(QStringLiteral("mb")));
    // Extra devices are kept as one string separated by ';'.
    qv::writeSetting(kSection, QStringLiteral("DetectaExtras"),
                     QStringList{nat, mb, mudo}.join(u';'));

    qv::frmDetecta w;
    w.dPorta = 2;
    scan(w);
    struct Case {
        QString device;
        QString text;
    };
    const Case cases[] = {
        {missing(1), QStringLiteral("COM 1 (%1) inválida.").arg(missing(1))},
        {sim.location(QStringLiteral("mb")),
         QStringLiteral("COM 6 (%1) VÁLIDA! Responde: QV7450R 000123 (ModBus)")
             .arg(sim.location(QStringLiteral("mb")))},
        {nat, nat + QStringLiteral(" VÁLIDA! Responde: QV7200R 001201 (nativo)")},
        {mudo, mudo + QStringLiteral(" VÁLIDA! Sem resposta.")},
        {mb, QStringLiteral("(not listed)")},
    };
    for (const Case& c : cases) {
        // Texts are compared as std::string so a failure prints both in full.
        EXPECT_EQ(text(w, c.device).toStdString(), c.text.toStdString());
    }
    // The first answering device is proposed: the port it is mapped to.
    EXPECT_EQ(w.dPorta, 6);
    EXPECT_EQ(w.dDevice, sim.location(QStringLiteral("mb")));
    // A device no port stands for keeps the caller's port.
    click(w, nat);
    EXPECT_EQ(w.dPorta, 2);
    EXPECT_EQ(w.dDevice, nat);
    click(w, missing(4));
    EXPECT_EQ(w.dPorta, 4);
}

// With nothing answering, the caller's port 3 stays and dDevice is empty; a silent pty still opens
// and counts as "VÁLIDA!", and botCancelar is hidden once the scan ends.
TEST_F(frmDetectaTest, WithNoAnswerTheCallersPortStaysAndASilentPtyOpens) {
    const QString pty = silentPty();
    mapPort(5, pty);
    qv::frmDetecta w;
    w.dPorta = 3;
    scan(w);
    EXPECT_EQ(w.dPorta, 3);
    EXPECT_TRUE(w.dDevice.isEmpty());
    EXPECT_EQ(text(w, pty), QStringLiteral("COM 5 (%1) VÁLIDA! Sem resposta.").arg(pty));
    EXPECT_EQ(text(w, missing(9)), QStringLiteral("COM 9 (%1) inválida.").arg(missing(9)));
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("botCancelar"))->isVisible());
}

// A link to a silent pty is not listed until typed into txtExtras; empty entries from ";;" are
// dropped, as the saved setting is the link alone, and a new dialog fills the field and lists the
// link without a scan.
TEST_F(frmDetectaTest, NamedDevicesAreKeptAndSearchedAgain) {
    const QString pty = silentPty();
    const QString link = m_dir.file(QStringLiteral("minha-serial"));
    ASSERT_TRUE(QFile::link(pty, link));
    qv::frmDetecta w;
    scan(w);
    EXPECT_EQ(entry(w, link), nullptr);
    w.findChild<QLineEdit*>(QStringLiteral("txtExtras"))->setText(link + QStringLiteral(";;"));
    w.findChild<QPushButton*>(QStringLiteral("botProcurar"))->click();
    EXPECT_EQ(text(w, link), link + QStringLiteral(" VÁLIDA! Sem resposta."));
    EXPECT_EQ(qv::readSetting(kSection, QStringLiteral("DetectaExtras")), link);
    qv::frmDetecta again;
    EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("txtExtras"))->text(), link);
    EXPECT_NE(entry(again, link), nullptr);
}

// Cancel is clicked when the list's current row reaches 2; the dialog closes, dPorta keeps 4, port
// 1 keeps its result and port 9, never tried, still shows "?".
TEST_F(frmDetectaTest, CancelStopsTheScanWithTheDevicesTriedSoFar) {
    qv::frmDetecta w;
    w.dPorta = 4;
    // Cancel while port 3 is being tried.
    auto* cancel = w.findChild<QPushButton*>(QStringLiteral("botCancelar"));
    QObject::connect(w.list(), &QListWidget::currentRowChanged, cancel, [cancel](int row) {
        if (row == 2) {
            cancel->click();
        }
    });
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000));
    EXPECT_EQ(w.dPorta, 4);
    EXPECT_EQ(text(w, missing(1)), QStringLiteral("COM 1 (%1) inválida.").arg(missing(1)));
    EXPECT_EQ(text(w, missing(9)), QStringLiteral("COM 9 (%1) ?").arg(missing(9)));
}

} // namespace
