// The real qvsim program serving stored records over its pseudo-terminals, read
// by masters that are not ours (libmodbus, a bare line), with records added and
// erased through its standard input between two readings.
#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"
#include "sim/RawLine.h"
#include "sim/RecordSeed.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <memory>

namespace {

namespace qc = qv::collection;
using qvtest::SimProcess;

struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusPtr = std::unique_ptr<modbus_t, ModbusDeleter>;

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
        plan.seed = 3;
        plan.start = QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0));
        plan.intervalSeconds = 60;
    }
    ModbusPtr master() {
        ModbusPtr ctx(modbus_new_rtu(sim.location(QStringLiteral("mb")).toLocal8Bit().constData(),
                                     115200, 'N', 8, 1));
        if (!ctx) {
            return nullptr;
        }
        modbus_set_slave(ctx.get(), 6);
        modbus_set_response_timeout(ctx.get(), 0, 250000);
        modbus_set_byte_timeout(ctx.get(), 0, 100000);
        if (modbus_connect(ctx.get()) != 0) {
            return nullptr;
        }
        return ctx;
    }
    // Dates of `n` quantity records from number `first`; empty when the read failed.
    QList<QDateTime> dates(modbus_t* ctx, int first, int n) {
        std::array<uint16_t, 112> regs{};
        if (modbus_read_input_registers(ctx, first, n * 16, regs.data()) != n * 16) {
            return {};
        }
        QByteArray bytes;
        for (int i = 0; i < n * 16; ++i) {
            bytes.append(char(regs[i] >> 8)).append(char(regs[i] & 0xFF));
        }
        QList<QDateTime> out;
        for (int i = 0; i < n; ++i) {
            out << qc::decodeModbusRecord(bytes.mid(32 * i, 32), qc::ModbusArea::Grand, {}).data;
        }
        return out;
    }
    int newest(modbus_t* ctx) {
        uint16_t v = 0;
        return modbus_read_registers(ctx, 13, 1, &v) == 1 ? v : -1;
    }

    qvtest::TempDir dir;
    SimProcess sim;
    qvsim::RecordPlan plan;
};

TEST_F(SimRecordsProgram, ModbusRecordsAddedAndErasedBetweenReadings) {
    ModbusPtr ctx = master();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(newest(ctx.get()), 20);
    EXPECT_EQ(dates(ctx.get(), 1, 7),
              (QList<QDateTime>{qvsim::seededTime(plan, 0), qvsim::seededTime(plan, 1),
                                qvsim::seededTime(plan, 2), qvsim::seededTime(plan, 3),
                                qvsim::seededTime(plan, 4), qvsim::seededTime(plan, 5),
                                qvsim::seededTime(plan, 6)}));

    EXPECT_TRUE(sim.control(QStringLiteral("add m6 5")).startsWith(u"ok"));
    EXPECT_EQ(newest(ctx.get()), 25);
    EXPECT_EQ(dates(ctx.get(), 25, 1), QList<QDateTime>{qvsim::seededTime(plan, 24)});

    // A cut after one record read, then the line comes back when cleared.
    EXPECT_TRUE(sim.control(QStringLiteral("fault m6 cut:1")).startsWith(u"ok"));
    EXPECT_EQ(dates(ctx.get(), 1, 1).size(), 1);
    EXPECT_TRUE(dates(ctx.get(), 2, 1).isEmpty());
    modbus_flush(ctx.get());
    EXPECT_TRUE(sim.control(QStringLiteral("clear m6")).startsWith(u"ok"));
    EXPECT_EQ(dates(ctx.get(), 2, 1), QList<QDateTime>{qvsim::seededTime(plan, 1)});

    const QString erased = sim.control(QStringLiteral("erase m6"));
    EXPECT_TRUE(erased.contains(u"records=0")) << qPrintable(erased);
    EXPECT_EQ(newest(ctx.get()), 0);
    EXPECT_EQ(dates(ctx.get(), 1, 1), QList<QDateTime>{QDateTime()});
}

TEST_F(SimRecordsProgram, NativeBinaryTransferOverTheLine) {
    qvtest::RawLine line;
    ASSERT_TRUE(line.open(sim.location(QStringLiteral("nat")), 115200));
    qvsim::RecordPlan p;
    p.seed = 8;
    const auto layout = qc::NativeBinaryLayout::Long;
    QByteArray r = line.exchange("EXC", 55);
    ASSERT_EQ(qc::checkNativeBinary(r, layout), qc::NativeFrameCheck::Ok);
    EXPECT_EQ(qc::decodeNativeBinary(r, layout).data, qvsim::seededTime(p, 1));
    r = line.exchange("OK", 55);
    EXPECT_EQ(qc::decodeNativeBinary(r, layout).data, qvsim::seededTime(p, 0));
    EXPECT_TRUE(line.exchange("OK", 5).startsWith("FIM"));

    EXPECT_TRUE(sim.control(QStringLiteral("add c7300 1")).startsWith(u"ok"));
    r = line.exchange("EXC", 55);
    EXPECT_EQ(qc::decodeNativeBinary(r, layout).data, qvsim::seededTime(p, 2));
    line.exchange("SS", 3);
    EXPECT_EQ(line.exchange("AF", 3), QByteArray("OK\r"));
    EXPECT_TRUE(line.exchange("EXC", 5).startsWith("FIM"));
}

} // namespace
