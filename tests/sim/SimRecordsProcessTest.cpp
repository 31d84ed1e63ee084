// The real qvsim program serving stored records over its pseudo-terminals, read
// by masters that are not ours (libmodbus, a bare line), with records added and
// erased through its standard input between two readings.
#include "sim/RawLine.h"
#include "sim/RecordEncoding.h"
#include "sim/RecordSeed.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <memory>

namespace {

using qvtest::SimProcess;

// The date of a record: bytes 2 to 7, day first.
QDateTime recordDate(const QByteArray& r) {
    // The lambda takes one-based byte positions, so b(2) reads index 1 as the day, b(3) the month,
    // b(4) the two-digit year added to 2000, then hour, minute and second; the hand-worked bytes
    // 0f 03 1a 0e 1e 05 give 15/03/2026 14:30:05.
    const auto b = [&r](int position) { return static_cast<quint8>(r.at(position - 1)); };
    return QDateTime(QDate(2000 + b(4), b(3), b(2)), QTime(b(5), b(6), b(7)));
}

// Closes the link before freeing the context, since the context must still exist for the close.
struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusPtr = std::unique_ptr<modbus_t, ModbusDeleter>;

// Two instruments on two links: m6 on the ModBus link at address 6 with 20 seeded records, and
// c7300 on the native link with 2 records; the tests read the pseudo-terminal each link name maps
// to.
const char* kConfig = R"(
[link mb]
protocol = modbus
speed = 9

[m6]
link = mb
ref = QV7600R
firmware = 4.00
serial = 000206
address = 6
records = 20
seed = 3
start = 2026-01-01 00:00:00
interval = 60

[link nat]
protocol = native
selection = none
speed = 9

[c7300]
link = nat
ref = QV7300R
firmware = 3.10
serial = 001301
records = 2
seed = 8
)";

class SimRecordsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(dir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(sim.errors());
        // The plan copies the seed, start and interval of [m6]; the expected dates and bytes hold
        // only while both agree.
        plan.seed = 3;
        plan.start = QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0));
        plan.intervalSeconds = 60;
    }
    ModbusPtr master() {
        // Opens the master on the pseudo-terminal of link "mb"; null when libmodbus cannot build
        // or connect the context.
        ModbusPtr ctx(modbus_new_rtu(sim.location(QStringLiteral("mb")).toLocal8Bit().constData(),
                                     115200, 'N', 8, 1));
        if (!ctx) {
            return nullptr;
        }
        // Unit 6 is the address given to m6 in the configuration.
        modbus_set_slave(ctx.get(), 6);
        // Short timeouts, 250 ms for an answer and 100 ms between bytes, so a read the simulator
        // leaves unanswered fails quickly.
        modbus_set_response_timeout(ctx.get(), 0, 250000);
        modbus_set_byte_timeout(ctx.get(), 0, 100000);
        if (modbus_connect(ctx.get()) != 0) {
            return nullptr;
        }
        return ctx;
    }
    // `n` quantity records from number `first`; empty when the read failed.
    QByteArrayList records(modbus_t* ctx, int first, int n) {
        // 112 registers hold seven records of 16 registers, so n must not exceed 7.
        std::array<uint16_t, 112> regs{};
        // Anything short of all n x 16 registers, including a timeout, counts as a failed read.
        if (modbus_read_input_registers(ctx, first, n * 16, regs.data()) != n * 16) {
            return {};
        }
        QByteArray bytes;
        for (int i = 0; i < n * 16; ++i) {
            // Each register gives its high byte first, restoring the record's 32 bytes in order.
            bytes.append(char(regs[i] >> 8)).append(char(regs[i] & 0xFF));
        }
        QByteArrayList out;
        for (int i = 0; i < n; ++i) {
            out << bytes.mid(32 * i, 32);
        }
        return out;
    }
    // A failed read yields an empty list, which the cut checks rely on.
    QList<QDateTime> dates(modbus_t* ctx, int first, int n) {
        QList<QDateTime> out;
        for (const QByteArray& r : records(ctx, first, n)) {
            out << recordDate(r);
        }
        return out;
    }
    // Holding register 13 holds the number of the newest record: 20 at start, 25 after five adds,
    // 0 after an erase; -1 when the read fails.
    int newest(modbus_t* ctx) {
        uint16_t v = 0;
        return modbus_read_registers(ctx, 13, 1, &v) == 1 ? v : -1;
    }

    // Members are destroyed in reverse order, so sim goes before the directory it was started in.
    qvtest::TempDir dir;
    SimProcess sim;
    qvsim::RecordPlan plan;
};

TEST_F(SimRecordsProgram, ModbusRecordsAddedAndErasedBetweenReadings) {
    ModbusPtr ctx = master();
    ASSERT_TRUE(ctx);
    // Record number k holds generated index k - 1, so numbers 1 to 7 carry seeded times 0 to 6.
    EXPECT_EQ(newest(ctx.get()), 20);
    EXPECT_EQ(dates(ctx.get(), 1, 7),
              (QList<QDateTime>{qvsim::seededTime(plan, 0), qvsim::seededTime(plan, 1),
                                qvsim::seededTime(plan, 2), qvsim::seededTime(plan, 3),
                                qvsim::seededTime(plan, 4), qvsim::seededTime(plan, 5),
                                qvsim::seededTime(plan, 6)}));

    // Five added records make number 25 the newest, holding index 24.
    EXPECT_TRUE(sim.control(QStringLiteral("add m6 5")).startsWith(u"ok"));
    EXPECT_EQ(newest(ctx.get()), 25);
    EXPECT_EQ(records(ctx.get(), 25, 1),
              QByteArrayList{qvsim::modbusQuantityBytes(qvsim::seededQuantity(plan, 24, 1))});

    // A cut after one record read, then the line comes back when cleared.
    EXPECT_TRUE(sim.control(QStringLiteral("fault m6 cut:1")).startsWith(u"ok"));
    // With cut:1 the first record read is answered and the second gets no reply.
    EXPECT_EQ(dates(ctx.get(), 1, 1).size(), 1);
    EXPECT_TRUE(dates(ctx.get(), 2, 1).isEmpty());
    // Drops any bytes left on the line by the unanswered read before the next request.
    modbus_flush(ctx.get());
    EXPECT_TRUE(sim.control(QStringLiteral("clear m6")).startsWith(u"ok"));
    EXPECT_EQ(dates(ctx.get(), 2, 1), QList<QDateTime>{qvsim::seededTime(plan, 1)});

    // The control reply reports the record count after the erase.
    const QString erased = sim.control(QStringLiteral("erase m6"));
    EXPECT_TRUE(erased.contains(u"records=0")) << qPrintable(erased);
    EXPECT_EQ(newest(ctx.get()), 0);
    // Erased: the date reads 255/255/255.
    EXPECT_EQ(records(ctx.get(), 1, 1).value(0).mid(1, 3), QByteArray("\xFF\xFF\xFF"));
}

TEST_F(SimRecordsProgram, NativeBinaryTransferOverTheLine) {
    qvtest::RawLine line;
    ASSERT_TRUE(line.open(sim.location(QStringLiteral("nat")), 115200));
    // Seed 8 matches [c7300]; start and interval are left at their defaults on both sides.
    qvsim::RecordPlan p;
    p.seed = 8;
    // Builds the expected 55-byte answer in the long native layout for a record index.
    const auto record = [&p](qint64 index) {
        return qvsim::nativeBinaryBytes(qvsim::seededNativeBinary(p, index, 1),
                                        qvsim::NativeLayout::Long);
    };
    // "EXC" starts the transfer with the newest record, index 1 of the two.
    QByteArray r = line.exchange("EXC", 55);
    EXPECT_EQ(r, record(1));
    EXPECT_EQ(recordDate(r), qvsim::seededTime(p, 1));
    // "OK" acknowledges and brings the next older record; after index 0 it brings the 5-byte
    // "FIM".
    r = line.exchange("OK", 55);
    EXPECT_EQ(r, record(0));
    EXPECT_TRUE(line.exchange("OK", 5).startsWith("FIM"));

    // The added record takes index 2, so a new transfer starts from it.
    EXPECT_TRUE(sim.control(QStringLiteral("add c7300 1")).startsWith(u"ok"));
    r = line.exchange("EXC", 55);
    EXPECT_EQ(recordDate(r), qvsim::seededTime(p, 2));
    // "SS" stops the open transfer, its 3-byte answer unchecked; "AF" then empties the list, so
    // "EXC" finds only "FIM".
    line.exchange("SS", 3);
    EXPECT_EQ(line.exchange("AF", 3), QByteArray("OK\r"));
    EXPECT_TRUE(line.exchange("EXC", 5).startsWith("FIM"));
}

} // namespace
