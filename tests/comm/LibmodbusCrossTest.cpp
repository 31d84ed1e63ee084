// Our ModBus master against libmodbus, an implementation we did not write:
// a libmodbus server in a thread, reached over a socat pseudo-terminal pair
// (RTU) and over loopback TCP.
#include "comm/CommFixture.h"

#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/modComm.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

using namespace qv::modbus;

// Size of both register tables; the test reads at kRegisters + 10 to land outside them.
constexpr int kRegisters = 300;

// A libmodbus slave at unit 1 serving holding and input registers r = r * 3
// and 16 coils, until stopped.
class LibmodbusServer {
public:
    // Holding register i holds i*3 and input register i holds i*3+1. The 50 ms indication timeout
    // makes modbus_receive return often enough for the loop to see m_stop. The thread starts last,
    // once the map is filled.
    explicit LibmodbusServer(modbus_t* ctx, int listenSocket = -1)
        : m_ctx(ctx), m_listen(listenSocket) {
        m_map = modbus_mapping_new(16, 0, kRegisters, kRegisters);
        for (int i = 0; i < kRegisters; ++i) {
            m_map->tab_registers[i] = static_cast<uint16_t>(i * 3);
            m_map->tab_input_registers[i] = static_cast<uint16_t>(i * 3 + 1);
        }
        modbus_set_slave(m_ctx, 1);
        modbus_set_indication_timeout(m_ctx, 0, 50000);
        m_thread = std::thread([this] { run(); });
    }
    // Shutting down the listening socket wakes a thread still blocked in accept. The join must
    // come before the context and map are freed, since the thread uses both.
    ~LibmodbusServer() {
        m_stop = true;
        if (m_listen >= 0) {
            ::shutdown(m_listen, SHUT_RDWR);
        }
        m_thread.join();
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        modbus_mapping_free(m_map);
    }
    modbus_mapping_t* map() { return m_map; }

private:
    // Over TCP, first accepts one client and ends if that fails. It then replies to each request:
    // a timeout just loops, and other errors end the thread only once libmodbus has no socket
    // left.
    void run() {
        if (m_listen >= 0) {
            int s = m_listen;
            if (modbus_tcp_accept(m_ctx, &s) < 0) {
                return;
            }
        }
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!m_stop) {
            const int n = modbus_receive(m_ctx, query);
            if (n > 0) {
                modbus_reply(m_ctx, query, n, m_map);
            } else if (n < 0 && errno != ETIMEDOUT && modbus_get_socket(m_ctx) < 0) {
                return;
            }
        }
    }
    modbus_t* m_ctx;
    int m_listen;
    modbus_mapping_t* m_map;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Expected big-endian register bytes; registers(22, 6, 3, 0) gives the values 66, 69, 72, 75, 78
// and 81.
QByteArray registers(int first, int count, int factor, int offset) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int v = (first + i) * factor + offset;
        out.append(static_cast<char>(v >> 8));
        out.append(static_cast<char>(v & 0xFF));
    }
    return out;
}

class LibmodbusCrossTest : public qvtest::CommFixture {
protected:
    // Runs the same checks on either transport, and confirms the writes in the server's own map.
    void exercise(LibmodbusServer& server) {
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6),
                  registers(22, 6, 3, 0));
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadInputRegisters, 100, 125),
                  registers(100, 125, 3, 1));
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleRegister, 24, 0, {4321}),
                  QByteArray("OK"));
        EXPECT_EQ(server.map()->tab_registers[24], 4321);
        // 65280 is 0xFF00, the ModBus value for switching a coil on.
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleCoil, 3, 0, {65280}), QByteArray("OK"));
        EXPECT_EQ(server.map()->tab_bits[3], 1);
        // Coils come back packed low bit first, so coil 3 on gives 0x08 in the first of the two
        // bytes.
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadCoils, 0, 16), QByteArray("\x08\x00", 2));
        // Beyond the map: libmodbus answers "illegal data address" (2).
        EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, kRegisters + 10, 2),
                  QByteArray("-1"));
        EXPECT_EQ(qv::commState().ErroComm, 2);
        // Report slave id: byte count, then libmodbus's own id bytes.
        const QByteArray id = qv::ComandoModBus(nullptr, 1, ReportSlaveId, -1, 0);
        EXPECT_NE(id, QByteArray("-1"));
        EXPECT_TRUE(id.contains("LMB")) << id.toHex().constData();
    }
};

TEST_F(LibmodbusCrossTest, RtuOverAPseudoTerminalPair) {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        GTEST_SKIP() << "socat not installed";
    }
    const QString a = m_dir.filePath(QStringLiteral("ttyA"));
    const QString b = m_dir.filePath(QStringLiteral("ttyB"));
    QProcess link;
    link.start(socat, {QStringLiteral("-d"), QStringLiteral("-d"),
                       QStringLiteral("pty,raw,echo=0,link=") + a,
                       QStringLiteral("pty,raw,echo=0,link=") + b});
    // socat creates the two links asynchronously, so this waits up to 5 s for both to exist.
    ASSERT_TRUE(qv::waitUntil([&] { return QFileInfo::exists(a) && QFileInfo::exists(b); }, 5000));
    {
        modbus_t* ctx = modbus_new_rtu(b.toLocal8Bit().constData(), 19200, 'N', 8, 1);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(modbus_connect(ctx), 0);
        // libmodbus serves at ttyB and our master opens ttyA. The block ends the server before
        // socat is stopped.
        LibmodbusServer server(ctx);
        qv::commState().serialDevice = a;
        ASSERT_TRUE(qv::AbreSerial());
        qv::state().VelocSel = 4;
        exercise(server);
        qv::FechaSerial();
    }
    link.terminate();
    link.waitForFinished(2000);
}

TEST_F(LibmodbusCrossTest, TcpTowardsAGateway) {
    QTcpServer probe;
    // Listening on port 0 and then closing picks a free port for libmodbus to take.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    ASSERT_NE(ctx, nullptr);
    const int listenSocket = modbus_tcp_listen(ctx, 1);
    ASSERT_GE(listenSocket, 0);
    LibmodbusServer server(ctx, listenSocket);
    // MeioSel "T" with the IP and port sends ComandoModBus to the TCP server, not the serial
    // channel the fixture set up.
    qv::state().MeioSel = QStringLiteral("T");
    qv::state().IPSel = QStringLiteral("127.0.0.1");
    qv::state().PortaSel = port;
    exercise(server);
    qv::closeChannels();
    ::close(listenSocket);
}

} // namespace
