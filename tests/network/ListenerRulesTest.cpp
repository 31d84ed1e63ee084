// The listener's ports by base port and the allowed-address filter, checked
// against the port table and hand-written addresses.
#include "network/AddressFilter.h"
#include "network/CallListener.h"
#include "network/ListenerPorts.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace qv::network;

// Indexes 0 to 9 map to 4000 to 4009 and indexes 10 to 19 to 3500 to 3509. The listening port
// moves by base minus 3500. For example, index 5 at base 13500 gives 4005 + 10000 = 14005, and
// index 0 at base 1 gives 4000 - 3499 = 501.
TEST(ListenerPortsTest, SocketsListenWhereTheBaseMovesThem) {
    struct Case {
        int index;
        int registry; // the port table's number
        int base;
        int listening;
    };
    const Case cases[] = {
        {0, 4000, 3500, 4000},  {9, 4009, 3500, 4009},   {10, 3500, 3500, 3500},
        {19, 3509, 3500, 3509}, {5, 4005, 13500, 14005}, {15, 3505, 13500, 13505},
        {0, 4000, 1, 501},      {19, 3509, 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registryPort(c.index), c.registry) << c.index;
        EXPECT_EQ(socketIndex(c.registry), c.index) << c.registry;
        EXPECT_EQ(listeningPort(c.index, c.base), c.listening) << c.index << " " << c.base;
    }
    // Ports just outside either range, and unrelated ports, have no socket index.
    for (const int port : {3499, 3510, 3999, 4010, 502, 0}) {
        EXPECT_FALSE(socketIndex(port).has_value()) << port;
    }
    // At base 65026 the highest port, 4009, listens on 4009 + 65026 - 3500 = 65535.
    EXPECT_TRUE(basePortValid(65026));  // gateways end on 65535
    EXPECT_FALSE(basePortValid(65027)); // 65536 does not exist
    EXPECT_FALSE(basePortValid(0));
    // Index 10, the first of the 3500 range, is a modem socket; index 9 is not.
    EXPECT_TRUE(isModemSocket(10));
    EXPECT_FALSE(isModemSocket(9));
}

TEST(AddressFilterTest, AllowsOnlyTheListedAddressesAndNetworks) {
    struct Case {
        const char* setting;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"", "203.0.113.9", true},
        {"", "::1", true},
        {"192.168.10.0/24", "192.168.10.77", true},
        {"192.168.10.0/24", "192.168.11.77", false},
        {"192.168.10.0/24", "::ffff:192.168.10.5", true}, // IPv4 through an IPv6 socket
        {"10.0.0.7", "10.0.0.7", true},
        {"10.0.0.7", "10.0.0.8", false},
        {"10.0.0.7, 172.16.0.0/12", "172.31.255.1", true},
        {"10.0.0.7;172.16.0.0/12", "172.32.0.1", false},
        {"10.0.0.7 fd00::/8", "fd12::1", true},
        {"10.0.0.7 fd00::/8", "fe80::1", false},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
    };
    for (const Case& c : cases) {
        const auto filter = AddressFilter::parse(QString::fromLatin1(c.setting));
        ASSERT_TRUE(filter) << c.setting;
        EXPECT_EQ(filter->allows(QHostAddress(QString::fromLatin1(c.peer))), c.allowed)
            << c.setting << " / " << c.peer;
    }
}

TEST(AddressFilterTest, SaysWhatItAcceptsAndRefusesWhatIsNoAddress) {
    EXPECT_EQ(AddressFilter::parse(QString())->describe(), QStringLiteral("any address"));
    EXPECT_TRUE(AddressFilter::parse(QStringLiteral("  "))->allowsAny());
    // The description lists the entries joined by ", ", whatever separator was typed.
    EXPECT_EQ(AddressFilter::parse(QStringLiteral("10.0.0.7,192.168.1.0/24"))->describe(),
              QStringLiteral("10.0.0.7, 192.168.1.0/24"));
    // Out-of-range parts, too-wide prefixes, names, a missing prefix length and words are all
    // refused, and the error names the rejected text.
    for (const char* bad : {"10.0.0.256", "10.0.0.0/33", "example.org", "10.0.0.1/", "any"}) {
        QString error;
        EXPECT_FALSE(AddressFilter::parse(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_TRUE(error.contains(QString::fromLatin1(bad))) << qPrintable(error);
    }
}

// Real sockets on loopback: a refused peer is disconnected and never handed
// over; an allowed one arrives with its index.
TEST(CallListenerTest, HandsOverAllowedCallsAndDropsOthers) {
    for (const bool allowed : {true, false}) {
        CallListener listener;
        ListenerSettings settings;
        settings.address = QHostAddress::LocalHost;
        settings.basePort = 0; // ignored below: find free ports
        // A base whose twenty ports are free.
        bool listening = false;
        // Bases are tried in steps of 1000 from 41000, closing before each try, until all twenty
        // ports listen.
        for (int base = 41000; base < 60000 && !listening; base += 1000) {
            settings.basePort = base;
            listener.close();
            listening = listener.listen(settings);
        }
        ASSERT_TRUE(listening);
        if (!allowed) {
            // The refusing pass listens again with a filter that admits only an address other than
            // loopback, so the loopback caller is refused.
            settings.allowed = *AddressFilter::parse(QStringLiteral("10.9.9.9"));
            listener.close();
            ASSERT_TRUE(listener.listen(settings));
        }
        int arrived = -1;
        int refused = -1;
        QEventLoop loop;
        QObject::connect(&listener, &CallListener::callArrived,
                         [&](int index, qintptr fd, const QHostAddress&, quint16) {
                             arrived = index;
                             ::close(static_cast<int>(fd));
                             loop.quit();
                         });
        QObject::connect(&listener, &CallListener::callRefused,
                         [&](int index, const QHostAddress&, quint16) {
                             refused = index;
                             loop.quit();
                         });
        QTcpSocket caller;
        // Socket 15 is in the 3500 range, so it listens on base + 5.
        caller.connectToHost(QHostAddress::LocalHost, listener.serverPort(15));
        // The timer ends the loop after five seconds if neither signal comes.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(arrived, allowed ? 15 : -1);
        EXPECT_EQ(refused, allowed ? -1 : 15);
        EXPECT_EQ(listener.serverPort(15), settings.basePort + 5);
        if (!allowed) {
            // The refused caller sees the connection closed.
            EXPECT_TRUE(caller.state() == QAbstractSocket::UnconnectedState ||
                        caller.waitForDisconnected(5000));
        }
    }
}

} // namespace
