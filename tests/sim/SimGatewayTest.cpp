// The simulated ModBus-TCP gateway checked against libmodbus: its own
// registers at unit 250 and the instruments it forwards to.
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <memory>

namespace {

// Closes and then frees a libmodbus context; unique_ptr calls it only for a non-null pointer, so
// each ModbusPtr releases its context once.
struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusPtr = std::unique_ptr<modbus_t, ModbusDeleter>;

// One gateway link listening on a local port picked at start (port 0), with its network settings,
// and two instruments behind it at units 12 and 3; a12 presets holding register 1 to 77.
const char* kGateway = R"(
[link gw]
type = gateway
listen = 127.0.0.1:0
serial = 004501
firmware = 1.30
ip = 192.168.1.10
router = 192.168.1.1
mask = 255.255.255.0
port = 510
mac = 00-1A-AB-01-02-FF
rebuild = 300
targettimeout = 50
speed = 9

[a12]
link = gw
ref = QV7600R
serial = 000312
address = 12
hr.1 = 77

[a3]
link = gw
ref = QV3500C
serial = 000303
address = 3
)";

class SimGateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(dir.path(), QString::fromLatin1(kGateway)))
            << qPrintable(sim.errors());
        // ctx is opened for unit 1, but raw requests carry their own unit in the first PDU byte,
        // so this default does not decide who answers.
        ctx = master(1);
    }
    ModbusPtr master(int unit) {
        // The port is asked of the simulator because the configuration lets it pick one.
        ModbusPtr c(modbus_new_tcp("127.0.0.1", sim.port(QStringLiteral("gw"))));
        modbus_set_slave(c.get(), unit);
        modbus_set_response_timeout(c.get(), 0, 500000);
        EXPECT_EQ(modbus_connect(c.get()), 0);
        return c;
    }
    // libmodbus will not address unit 250 over TCP with modbus_set_slave, so
    // the gateway's own unit is asked with raw requests; libmodbus still builds
    // and delimits the MBAP frames. Returns the answer PDU (unit first), or
    // an empty array when nothing came.
    QByteArray ask(const QByteArray& pdu) {
        if (modbus_send_raw_request(ctx.get(), reinterpret_cast<const uint8_t*>(pdu.constData()),
                                    static_cast<int>(pdu.size())) < 0) {
            return {};
        }
        uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH] = {};
        const int n = modbus_receive_confirmation(ctx.get(), rsp);
        // The confirmation begins with six MBAP bytes before the unit; a failed receive (-1) or
        // anything of six bytes or fewer gives an empty array.
        return n > 6 ? QByteArray(reinterpret_cast<const char*>(rsp) + 6, n - 6) : QByteArray();
    }
    QList<int> registers(int unit, int start, int count) {
        QByteArray req;
        // Function 3 request: unit, function, start as a big-endian word, then the count word with
        // its high byte fixed at 0, so count must stay below 256.
        req.append(char(unit)).append(char(3)).append(char(start >> 8)).append(char(start));
        req.append(char(0)).append(char(count));
        const QByteArray a = ask(req);
        QList<int> out;
        // A sound answer is unit, function 3, byte count and two bytes per register; an exception
        // (function with high bit set) or a short answer gives an empty list.
        if (a.size() != 3 + 2 * count || a.at(1) != 3) {
            return out;
        }
        for (int i = 0; i < count; ++i) {
            // High byte first, so bytes 0x01 0xFE read as 510.
            out << (static_cast<quint8>(a.at(3 + 2 * i)) << 8 |
                    static_cast<quint8>(a.at(4 + 2 * i)));
        }
        return out;
    }
    QByteArray write(int function, int address, int value) {
        QByteArray req;
        // Sends function 5 or 6 to the gateway's own unit 250, with address and value each as a
        // big-endian word.
        req.append(char(250))
            .append(char(function))
            .append(char(address >> 8))
            .append(char(address));
        req.append(char(value >> 8)).append(char(value));
        return ask(req);
    }
    qvtest::TempDir dir;
    qvtest::SimProcess sim;
    ModbusPtr ctx;
};

TEST_F(SimGateway, OwnRegistersHoldTheNetworkConfigurationAndTheList) {
    // Registers 3 to 21 mirror the configuration: IP, router and mask one octet per register, then
    // the port, then the six MAC octets.
    const QList<int> expected{192, 168, 1,   10,   192,  168,  1,    1,    255, 255,
                              255, 0,   510, 0x00, 0x1A, 0xAB, 0x01, 0x02, 0xFF};
    EXPECT_EQ(registers(250, 3, 19), expected);
    EXPECT_EQ(registers(250, 2, 1).size(), 1);
    // Register 100 holds the instrument count, 2, then their addresses in ascending order,
    // although a12 is listed first.
    EXPECT_EQ(registers(250, 100, 3), (QList<int>{2, 3, 12}));
    const QByteArray id = ask(QByteArray::fromHex("FA11"));
    // Unit, function, byte count and 20 identification bytes; the reference sits at offset 3 and
    // the configured serial 14 bytes after it.
    ASSERT_EQ(id.size(), 23);
    EXPECT_EQ(id.mid(3, 7), QByteArray("QV4500T"));
    EXPECT_EQ(id.mid(3 + 14, 6), QByteArray("004501"));
}

TEST_F(SimGateway, WrittenConfigurationReadsBackAndOctetsAbove255AreRefused) {
    // Values for registers 3 to 15: IP, router, mask and port; the MAC that follows is not
    // written.
    const QList<int> config{10, 0, 0, 50, 10, 0, 0, 1, 255, 255, 0, 0, 502};
    for (int i = 0; i < 13; ++i) {
        // Function byte 6 in the answer means the write was echoed, not refused with 0x86.
        ASSERT_EQ(static_cast<quint8>(write(6, 3 + i, config[i]).at(1)), 6) << i;
    }
    ASSERT_EQ(write(5, 0, 0xFF00), QByteArray::fromHex("FA050000FF00"));
    EXPECT_EQ(registers(250, 3, 13), config);
    // 256 does not fit an octet, so it is refused with exception 3 although register 3 is
    // writable.
    EXPECT_EQ(write(6, 3, 256), QByteArray::fromHex("FA8603"));
    EXPECT_EQ(write(6, 16, 1), QByteArray::fromHex("FA8603")); // the MAC is fixed
}

TEST_F(SimGateway, RebuildingTheListShows255UntilItIsDone) {
    // Coil 3 starts a rebuild of the instrument list, and register 100 reads 255 while it runs.
    ASSERT_EQ(write(5, 3, 0xFF00), QByteArray::fromHex("FA050003FF00"));
    QList<int> count = registers(250, 100, 1);
    EXPECT_EQ(count, QList<int>{255});
    // Polls every 20 ms for up to 3 s; a rebuild that never ends leaves 255 and fails the final
    // check.
    const QDeadlineTimer deadline(3000);
    while (count == QList<int>{255} && !deadline.hasExpired()) {
        QThread::msleep(20);
        count = registers(250, 100, 1);
    }
    EXPECT_EQ(count, QList<int>{2});
}

TEST_F(SimGateway, ForwardsOtherUnitsToTheInstrumentsBehindIt) {
    ModbusPtr unit12 = master(12);
    uint16_t v = 0;
    ASSERT_EQ(modbus_read_registers(unit12.get(), 1, 1, &v), 1);
    EXPECT_EQ(v, 77);
    uint8_t id[64] = {};
    ASSERT_EQ(modbus_report_slave_id(unit12.get(), sizeof id, id), 20);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(id), 7), QByteArray("QV7600R"));

    ModbusPtr absent = master(99);
    // No instrument answers at unit 99, so the gateway replies with the target-failed-to-respond
    // exception, which libmodbus reports as EMBXGTAR.
    EXPECT_EQ(modbus_read_registers(absent.get(), 1, 1, &v), -1);
    EXPECT_EQ(errno, EMBXGTAR);
    // The *1 suffix confines the injected exception 3 to a12's next answer.
    ASSERT_TRUE(
        sim.control(QStringLiteral("fault a12 exception:3*1")).startsWith(QLatin1String("ok")));
    EXPECT_EQ(modbus_read_registers(unit12.get(), 1, 1, &v), -1);
    EXPECT_EQ(errno, EMBXILVAL);
}

struct GatewayFaultCase {
    const char* target;
    const char* fault;
    int unit;
    const char* expected; // answer PDU in hex, "" for none
};

class SimGatewayFault : public SimGateway,
                        public ::testing::WithParamInterface<GatewayFaultCase> {};

TEST_P(SimGatewayFault, FaultShowsOnceThenTheGatewayAnswers) {
    const GatewayFaultCase& c = GetParam();
    ASSERT_TRUE(
        sim.control(
               QStringLiteral("fault %1 %2*1").arg(QLatin1String(c.target), QLatin1String(c.fault)))
            .startsWith(QLatin1String("ok")));
    QByteArray req = QByteArray::fromHex("000300010001");
    // Only the first byte, the unit, changes from case to case.
    req[0] = static_cast<char>(c.unit);
    // An empty expectation means no answer came and ask returned nothing.
    EXPECT_EQ(ask(req).toHex(), QByteArray(c.expected));
    // Discards late or leftover bytes from the faulty answer so they are not taken as the answer
    // to the next request.
    modbus_flush(ctx.get());
    // Once the fault is spent, the same unit answers normally.
    EXPECT_EQ(registers(c.unit, 1, 1).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimGatewayFault,
                         ::testing::Values(GatewayFaultCase{"gw", "busy", 250, "fa4300"},
                                           GatewayFaultCase{"gw", "busy", 12, "0c4300"},
                                           GatewayFaultCase{"gw", "silence", 250, ""},
                                           GatewayFaultCase{"gw", "exception:6", 250, "fa8306"},
                                           GatewayFaultCase{"a12", "silence", 12, "0c830b"},
                                           GatewayFaultCase{"a12", "badcrc", 12, "0c830b"},
                                           GatewayFaultCase{"a12", "exception", 12, "0c8304"},
                                           GatewayFaultCase{"a12", "other:13", 12, "0d0302004d"}));

// The stale-identifier fault sends an answer tagged with the previous
// transaction first and then the right one; a raw socket sees both.
TEST_F(SimGateway, StaleTransactionAnswerComesBeforeTheRightOne) {
    ASSERT_TRUE(sim.control(QStringLiteral("fault gw staletid*1")).startsWith(QLatin1String("ok")));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port(QStringLiteral("gw")));
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray pdu = QByteArray::fromHex("FA0300020001");
    // The MBAP header carries transaction identifier 0x1234, which the right answer must echo.
    socket.write(QByteArray::fromHex("123400000006") + pdu);
    QByteArray got;
    const QDeadlineTimer deadline(2000);
    // Two answers of 11 bytes each: six MBAP bytes, then unit, function, byte count and one
    // register.
    while (got.size() < 22 && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        got += socket.readAll();
    }
    ASSERT_EQ(got.size(), 22);
    // The first answer is tagged 0x1233, one below the request's identifier; the second, at offset
    // 11, carries 0x1234.
    EXPECT_EQ(got.left(2), QByteArray::fromHex("1233"));
    EXPECT_EQ(got.mid(11, 2), QByteArray::fromHex("1234"));
    // Both answers carry the same five bytes after their headers.
    EXPECT_EQ(got.mid(6, 5), got.mid(17, 5));
}

TEST_F(SimGateway, ShortAnswerKeepsAConsistentHeaderButLosesData) {
    ASSERT_TRUE(sim.control(QStringLiteral("fault a12 short*1")).startsWith(QLatin1String("ok")));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port(QStringLiteral("gw")));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray::fromHex("000700000006"
                                     "0C0300000004"));
    QByteArray got;
    const QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired()) {
        socket.waitForReadyRead(50);
        got += socket.readAll();
        // Stops once the MBAP length byte at offset 5 shows the whole frame has arrived; a
        // complete answer would be 6 + 11 bytes.
        if (got.size() >= 6 && got.size() >= 6 + static_cast<quint8>(got.at(5))) {
            break;
        }
    }
    ASSERT_GE(got.size(), 6);
    const int length = static_cast<quint8>(got.at(5));
    // The header's length matches the bytes actually sent, so a master can still delimit the
    // frame.
    EXPECT_EQ(got.size(), 6 + length);
    EXPECT_LT(length, 3 + 8); // a whole answer carries 3 + 2 * 4 bytes
}

} // namespace
