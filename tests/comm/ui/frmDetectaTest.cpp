#include "comm/CommState.h"
#include "comm/ui/frmDetecta.h"
#include "core/Settings.h"
#include "support/TempDir.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <vector>

namespace {

// Ports 1 to 9 point at devices that do not exist, except those given a
// pseudo-terminal of their own.
class frmDetectaTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        for (int port = 1; port <= 9; ++port) {
            qv::writeSetting(QStringLiteral("Comunicação"),
                             QStringLiteral("SerialDevice%1").arg(port),
                             m_dir.file(QStringLiteral("nenhum%1").arg(port)));
        }
    }
    void TearDown() override {
        qv::commState().serial.reset();
        for (int fd : m_fds) {
            ::close(fd);
        }
        qv::setSettingsFile(QString());
    }
    void realPort(int port) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        m_fds << master << slave;
        qv::writeSetting(QStringLiteral("Comunicação"), QStringLiteral("SerialDevice%1").arg(port),
                         QString::fromLocal8Bit(name));
    }
    static int scan(qv::frmDetecta& w) {
        w.setPauses(1, 1);
        w.show();
        const bool finished = QTest::qWaitFor(
            [&w] { return w.findChild<QPushButton*>(QStringLiteral("botOK"))->isVisible(); },
            10000);
        EXPECT_TRUE(finished);
        return w.dPorta;
    }

    qvtest::TempDir m_dir;
    QList<int> m_fds;
};

TEST_F(frmDetectaTest, TheHighestPortThatOpensIsProposedAndAClickOverridesIt) {
    realPort(2);
    realPort(5);
    qv::frmDetecta w;
    w.dPorta = 1;
    EXPECT_EQ(scan(w), 5);
    QListWidget* list = w.list();
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("COM 2 VÁLIDA!"));
    EXPECT_EQ(list->item(4)->text(), QStringLiteral("COM 5 VÁLIDA!"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("COM 3 inválida."));
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("botCancelar"))->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(w.dPorta, 2);
}

TEST_F(frmDetectaTest, WithNoPortTheCallersPortStays) {
    qv::frmDetecta w;
    w.dPorta = 3;
    EXPECT_EQ(scan(w), 3);
    EXPECT_EQ(w.list()->item(8)->text(), QStringLiteral("COM 9 inválida."));
}

TEST_F(frmDetectaTest, CancelStopsTheScanWithThePortsFoundSoFar) {
    realPort(1);
    realPort(9);
    qv::frmDetecta w;
    w.dPorta = 4;
    w.setPauses(1, 1);
    // Cancel while port 3 is being tried, after port 1 was found.
    auto* cancel = w.findChild<QPushButton*>(QStringLiteral("botCancelar"));
    QObject::connect(w.list(), &QListWidget::currentRowChanged, cancel, [cancel](int row) {
        if (row == 2) {
            cancel->click();
        }
    });
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000));
    EXPECT_EQ(w.dPorta, 1);
    EXPECT_EQ(w.list()->item(8)->text(), QStringLiteral("COM 9 ?"));
}

} // namespace
