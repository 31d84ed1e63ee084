// qvsim's ModBus side checked against libmodbus, a master that is not ours.
#include "sim/RawLine.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <memory>

namespace {

using qvtest::SimProcess;

// Closes and then frees a libmodbus context; unique_ptr calls it only for a non-null pointer.
struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusPtr = std::unique_ptr<modbus_t, ModbusDeleter>;

// The serial line's CRC-16 over all but the last two bytes, which carry it
// low byte first.
bool crcMatches(const QByteArray& frame) {
    // Two CRC bytes need at least one byte before them.
    if (frame.size() < 3) {
        return false;
    }
    // Reflected CRC-16 with initial value 0xFFFF and polynomial 0xA001, processed one bit at a
    // time from the low end.
    quint16 crc = 0xFFFF;
    for (const char c : frame.left(frame.size() - 2)) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                                 : static_cast<quint16>(crc >> 1);
        }
    }
    return static_cast<quint8>(frame.at(frame.size() - 2)) == (crc & 0xFF) &&
           static_cast<quint8>(frame.back()) == (crc >> 8);
}

// Two instruments share one pseudo-terminal line at addresses 5 and 6; m5 presets holding
// registers 42 and 43, input register 100 and coil 2, which the tests read back.
const char* kTwoMeters = R"(
[link mb]
type = pty
protocol = modbus
speed = 9

[m5]
link = mb
ref = QV3500C
firmware = 3.10
serial = 000205
address = 5
hr.42 = 3
hr.43 = 1500
ir.100 = 4321
coil.2 = 1

[m6]
link = mb
ref = QV7600R
firmware = 4.00
serial = 000206
address = 6
)";

ModbusPtr rtuMaster(const QString& path, int slave, int baud = 115200) {
    // No parity, 8 data bits, 1 stop bit.
    ModbusPtr ctx(modbus_new_rtu(path.toLocal8Bit().constData(), baud, 'N', 8, 1));
    if (!ctx) {
        return nullptr;
    }
    modbus_set_slave(ctx.get(), slave);
    // Short limits: a silent slave costs a fraction of a second, not seconds.
    modbus_set_response_timeout(ctx.get(), 0, 250000);
    modbus_set_byte_timeout(ctx.get(), 0, 100000);
    // A null result means the context could not be created or the device could not be opened;
    // callers assert on it.
    if (modbus_connect(ctx.get()) != 0) {
        return nullptr;
    }
    return ctx;
}

QDateTime clockOf(const uint16_t* r) {
    // The registers run day, month, year since 2000, hour, minute, second, so r[2] is added to
    // 2000.
    return QDateTime(QDate(2000 + r[2], r[1], r[0]), QTime(r[3], r[4], r[5]));
}

class SimModbusRtu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(dir.path(), QString::fromLatin1(kTwoMeters)))
            << qPrintable(sim.errors());
        // Device path of the mb link; each test opens its own masters on it.
        path = sim.location(QStringLiteral("mb"));
    }
    qvtest::TempDir dir;
    SimProcess sim;
    QString path;
};

TEST_F(SimModbusRtu, ReadsPresetRegistersCoilsAndIdentification) {
    ModbusPtr ctx = rtuMaster(path, 5);
    ASSERT_TRUE(ctx);
    uint16_t regs[2] = {};
    ASSERT_EQ(modbus_read_registers(ctx.get(), 42, 2, regs), 2) << modbus_strerror(errno);
    EXPECT_EQ(regs[0], 3);
    EXPECT_EQ(regs[1], 1500);
    uint16_t input = 0;
    ASSERT_EQ(modbus_read_input_registers(ctx.get(), 100, 1, &input), 1);
    EXPECT_EQ(input, 4321);
    uint8_t coils[4] = {};
    ASSERT_EQ(modbus_read_bits(ctx.get(), 0, 4, coils), 4);
    // Coil 0 was never preset and reads 0; coil 2 reads its preset 1.
    EXPECT_EQ(coils[0], 0);
    EXPECT_EQ(coils[2], 1);
    uint8_t id[64] = {};
    const int n = modbus_report_slave_id(ctx.get(), sizeof id, id);
    // 20 bytes: the 7-character reference, two spaces, the firmware, a space and the 6-digit
    // serial.
    ASSERT_EQ(n, 20);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(id), n), QByteArray("QV3500C  3.10 000205"));
}

TEST_F(SimModbusRtu, ClockRegistersFollowTheHostAndWritesMoveThem) {
    ModbusPtr ctx = rtuMaster(path, 6);
    ASSERT_TRUE(ctx);
    uint16_t r[6] = {};
    ASSERT_EQ(modbus_read_registers(ctx.get(), 22, 6, r), 6);
    // Two seconds of slack cover the time between the simulator reading the host clock and this
    // comparison.
    EXPECT_LE(std::abs(clockOf(r).secsTo(QDateTime::currentDateTime())), 2);

    // One register at a time, day before month: 31 is written while the
    // clock may still be in a short month.
    const int target[6] = {31, 12, 29, 23, 59, 50};
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(modbus_write_register(ctx.get(), 22 + i, target[i]), 1) << i;
    }
    ASSERT_EQ(modbus_read_registers(ctx.get(), 22, 6, r), 6);
    EXPECT_LE(std::abs(clockOf(r).secsTo(QDateTime(QDate(2029, 12, 31), QTime(23, 59, 50)))), 2);
    // An hour of 24 is refused and changes nothing.
    EXPECT_EQ(modbus_write_register(ctx.get(), 25, 24), -1);
    // libmodbus reports the illegal-data-value exception as EMBXILVAL.
    EXPECT_EQ(errno, EMBXILVAL);
}

TEST_F(SimModbusRtu, WritesRegistersAndCoils) {
    ModbusPtr ctx = rtuMaster(path, 5);
    ASSERT_TRUE(ctx);
    // Register 300 was never preset, so reading 0xBEEF back shows the write was stored.
    ASSERT_EQ(modbus_write_register(ctx.get(), 300, 0xBEEF), 1);
    ASSERT_EQ(modbus_write_bit(ctx.get(), 7, 1), 1);
    uint16_t v = 0;
    ASSERT_EQ(modbus_read_registers(ctx.get(), 300, 1, &v), 1);
    EXPECT_EQ(v, 0xBEEF);
    uint8_t bit = 0;
    ASSERT_EQ(modbus_read_bits(ctx.get(), 7, 1, &bit), 1);
    EXPECT_EQ(bit, 1);
    // Clearing the coil again shows writes work in both directions, not only set.
    ASSERT_EQ(modbus_write_bit(ctx.get(), 7, 0), 1);
    ASSERT_EQ(modbus_read_bits(ctx.get(), 7, 1, &bit), 1);
    EXPECT_EQ(bit, 0);
}

TEST_F(SimModbusRtu, RefusesOutOfRangeRequestsWithExceptions) {
    ModbusPtr ctx = rtuMaster(path, 5);
    ASSERT_TRUE(ctx);
    uint16_t regs[130] = {};
    // libmodbus refuses more than 125 itself, so ask with a raw request.
    const uint8_t tooMany[] = {5, 3, 0, 0, 0, 126};
    ASSERT_GT(modbus_send_raw_request(ctx.get(), tooMany, sizeof tooMany), 0);
    uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    // The exception answer is 5 bytes: unit, 0x83 (function 3 with the high bit set), code 3 and
    // the CRC.
    EXPECT_EQ(modbus_receive_confirmation(ctx.get(), answer), 5);
    EXPECT_EQ(answer[1], 0x83);
    EXPECT_EQ(answer[2], 3);
    // Function 0x2B with MEI type 0x0E (device identification) is not served, so the answer is
    // illegal function, code 1.
    const uint8_t unknown[] = {5, 0x2B, 0x0E, 0x01, 0x00};
    ASSERT_GT(modbus_send_raw_request(ctx.get(), unknown, sizeof unknown), 0);
    EXPECT_EQ(modbus_receive_confirmation(ctx.get(), answer), 5);
    EXPECT_EQ(answer[1], 0xAB);
    EXPECT_EQ(answer[2], 1);
    // Exactly 125 registers still succeeds, so the refusal begins at 126.
    EXPECT_EQ(modbus_read_registers(ctx.get(), 0, 125, regs), 125);
}

TEST_F(SimModbusRtu, OnlyTheAddressedInstrumentAnswers) {
    for (const int slave : {5, 6}) {
        ModbusPtr ctx = rtuMaster(path, slave);
        ASSERT_TRUE(ctx);
        uint8_t id[64] = {};
        ASSERT_EQ(modbus_report_slave_id(ctx.get(), sizeof id, id), 20) << slave;
        // The serial starts at offset 14 of the identification; 000205 and 000206 end in the slave
        // number.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(id) + 14, 6),
                  QByteArray("00020") + QByteArray::number(slave));
    }
    ModbusPtr nobody = rtuMaster(path, 9);
    ASSERT_TRUE(nobody);
    uint16_t v = 0;
    EXPECT_EQ(modbus_read_registers(nobody.get(), 0, 1, &v), -1);
    // Nothing is configured at address 9, so libmodbus times out after 250 ms.
    EXPECT_EQ(errno, ETIMEDOUT);

    // Exactly one answer frame comes back on the shared line: 5 + 2 * 2 bytes.
    qvtest::RawLine raw;
    ASSERT_TRUE(raw.open(path, 115200));
    raw.write(QByteArray::fromHex("0503002A0002E447")); // CRC low byte first
    // Reads up to 64 bytes for 300 ms, so a second answer from m6 would push the size past 9.
    EXPECT_EQ(raw.read(64, 300).size(), 9);
}

TEST_F(SimModbusRtu, StaysSilentToAMasterAtAnotherSpeed) {
    // m5 answers this read at 115200 elsewhere; at 19200 the read times out.
    ModbusPtr ctx = rtuMaster(path, 5, 19200);
    ASSERT_TRUE(ctx);
    uint16_t v = 0;
    EXPECT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

struct FaultCase {
    const char* fault;
    int expectedErrno;
};

class SimModbusRtuFault : public SimModbusRtu, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimModbusRtuFault, FaultShowsOnceAndTheNextAnswerIsSound) {
    const FaultCase& c = GetParam();
    // The *1 suffix confines the fault to one answer, and the second read below relies on that.
    ASSERT_TRUE(sim.control(QStringLiteral("fault m5 %1*1").arg(QLatin1String(c.fault)))
                    .startsWith(QLatin1String("ok")));
    ModbusPtr ctx = rtuMaster(path, 5);
    ASSERT_TRUE(ctx);
    uint16_t v = 0;
    EXPECT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), -1);
    // Each fault shows as its own libmodbus error; for example badcrc gives EMBBADCRC and a short
    // frame gives a timeout.
    EXPECT_EQ(errno, c.expectedErrno) << modbus_strerror(errno);
    // Drops bytes left on the line by the faulty answer so they are not read as the next one.
    modbus_flush(ctx.get());
    ASSERT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), 1) << modbus_strerror(errno);
    // The preset hr.42.
    EXPECT_EQ(v, 3);
}

// other:6 is reported as EMBBADSLAVE, an answer from a slave other than the one asked.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimModbusRtuFault,
    ::testing::Values(FaultCase{"silence", ETIMEDOUT}, FaultCase{"short", ETIMEDOUT},
                      FaultCase{"badcrc", EMBBADCRC}, FaultCase{"exception", EMBXSFAIL},
                      FaultCase{"exception:2", EMBXILADD}, FaultCase{"busy", EMBBADDATA},
                      FaultCase{"other:6", EMBBADSLAVE}));

TEST_F(SimModbusRtu, BusyAndExceptionAnswersHaveTheDocumentedFunctionCodes) {
    qvtest::RawLine raw;
    ASSERT_TRUE(raw.open(path, 115200));
    // Read of register 42 at unit 5 with its CRC, sent once for each fault.
    const QByteArray read42 = QByteArray::fromHex("0503002A0001A446");
    ASSERT_TRUE(sim.control(QStringLiteral("fault m5 busy*1")).startsWith(QLatin1String("ok")));
    raw.write(read42);
    // Laid out as an exception answer (code 0), so any master can delimit it.
    const QByteArray busy = raw.read(5, 300);
    ASSERT_EQ(busy.size(), 5);
    // 0x43 is function 3 with bit 0x40 set, which keeps it apart from the 0x83 exception below.
    EXPECT_EQ(static_cast<quint8>(busy.at(1)), 0x43);
    ASSERT_TRUE(
        sim.control(QStringLiteral("fault m5 exception:2*1")).startsWith(QLatin1String("ok")));
    raw.write(read42);
    const QByteArray ex = raw.read(5, 300);
    ASSERT_EQ(ex.size(), 5);
    // Exception 2, illegal data address, in the same 5-byte layout.
    EXPECT_EQ(static_cast<quint8>(ex.at(1)), 0x83);
    EXPECT_EQ(ex.at(2), 2);
}

TEST_F(SimModbusRtu, RunTimeFaultsCanBeCleared) {
    // With no *count the fault stays until cleared, so both reads below fail.
    ASSERT_TRUE(sim.control(QStringLiteral("fault m5 silence")).startsWith(QLatin1String("ok")));
    ModbusPtr ctx = rtuMaster(path, 5);
    ASSERT_TRUE(ctx);
    uint16_t v = 0;
    EXPECT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), -1);
    EXPECT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), -1);
    // The clear command's reply lists the faults that remain.
    EXPECT_TRUE(sim.control(QStringLiteral("clear m5")).contains(QLatin1String("faults=none")));
    EXPECT_EQ(modbus_read_registers(ctx.get(), 42, 1, &v), 1);
    // An unknown fault name or an unknown instrument gets a reply starting with error.
    EXPECT_TRUE(
        sim.control(QStringLiteral("fault m5 nonsense")).startsWith(QLatin1String("error")));
    EXPECT_TRUE(
        sim.control(QStringLiteral("fault nobody silence")).startsWith(QLatin1String("error")));
}

} // namespace

namespace {

// A gateway in client mode or a GPRS modem calls the program's listening port
// and carries RTU frames over the connection; it calls again when dropped.
TEST(SimDialOut, CallsTheListenerServesRtuFramesAndCallsAgain) {
    QTcpServer listener;
    // Port 0 lets the system choose; the simulator is given the chosen port in its connect
    // setting.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    qvtest::TempDir dir;
    SimProcess sim;
    ASSERT_TRUE(
        sim.start(dir.path(), QStringLiteral("[link modem]\ntype=dial\nprotocol=modbus\nspeed=9\n"
                                             "connect=127.0.0.1:%1\nredial=50\n"
                                             "[m]\nlink=modem\naddress=4\nref=QV7450R\n")
                                  .arg(listener.serverPort())))
        << qPrintable(sim.errors());
    // The second call arrives only if the simulator dials again after the disconnect that ends the
    // first.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(listener.waitForNewConnection(3000)) << call;
        std::unique_ptr<QTcpSocket> socket(listener.nextPendingConnection());
        // Report-slave-id request to unit 4, with its CRC.
        socket->write(QByteArray::fromHex("0411C37C"));
        QByteArray got;
        const QDeadlineTimer deadline(2000);
        // 25 bytes: address, function, byte count, 20 identification bytes and the two CRC bytes.
        while (got.size() < 25 && !deadline.hasExpired()) {
            socket->waitForReadyRead(50);
            got += socket->readAll();
        }
        ASSERT_EQ(got.size(), 25) << call;
        EXPECT_TRUE(crcMatches(got));
        // The reference follows the address, function and byte count.
        EXPECT_EQ(got.mid(3, 7), QByteArray("QV7450R"));
        socket->disconnectFromHost();
    }
}

} // namespace
