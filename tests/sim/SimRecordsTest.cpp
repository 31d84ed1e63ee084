// Stored records of the simulated instruments, read back through the
// collection's own decoders: what the simulator serves must decode to the
// values the seed functions give, for every model group, across adds, erases,
// memory wrap and cut transfers.
#include "collection/ModbusRecords.h"
#include "collection/NativeRecords.h"
#include "collection/NativeTextDump.h"
#include "sim/FaultSet.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

namespace {

using namespace qvsim;
namespace qc = qv::collection;
using Area = RecordMemory::Area;

InstrumentIdentity identity(const char* ref, const char* firmware) {
    return {QStringLiteral("i"), QLatin1String(ref), QLatin1String(firmware),
            QStringLiteral("000042"), 7};
}

// Request PDU for unit 7.
QByteArray request(int function, int start, int value) {
    QByteArray pdu;
    pdu.append(char(7)).append(char(function));
    pdu.append(char(start >> 8)).append(char(start & 0xFF));
    pdu.append(char(value >> 8)).append(char(value & 0xFF));
    return pdu;
}

// Data bytes of a read answer; empty when there was none.
QByteArray readData(ModbusInstrument& m, int function, int start, int quantity) {
    const SimReply r = m.answer(request(function, start, quantity));
    if (r.silent || r.payload.size() < 3 || (static_cast<quint8>(r.payload.at(1)) & 0x80)) {
        return {};
    }
    return r.payload.mid(3);
}

int holding(ModbusInstrument& m, int reg) {
    const QByteArray d = readData(m, 3, reg, 1);
    return d.size() == 2 ? (static_cast<quint8>(d[0]) << 8) | static_cast<quint8>(d[1]) : -1;
}

qc::ModbusRecordContext context(const char* ref, const char* firmware) {
    qc::ModbusRecordContext c;
    c.ref = QLatin1String(ref);
    c.firmware = QLatin1String(firmware);
    c.voltageRatio = 1;
    c.nominalCode = 220;
    c.probeTable = {1, 5, 20, 100};
    return c;
}

void expectSameRecord(const qc::CollectedRecord& got, const qc::CollectedRecord& want,
                      const QString& what) {
    EXPECT_EQ(got.kind, want.kind) << qPrintable(what);
    EXPECT_EQ(got.data, want.data) << qPrintable(what);
    EXPECT_EQ(got.codigo, want.codigo) << qPrintable(what);
    EXPECT_EQ(got.values, want.values) << qPrintable(what);
    EXPECT_EQ(got.harmonics, want.harmonics) << qPrintable(what);
}

struct ModbusFixture : ::testing::Test {
    RecordSettings settings() {
        RecordSettings s;
        s.plan.seed = 77;
        s.records = 30;
        s.occurrences = 5;
        s.harmonics = 12;
        s.consumptionEvery = 10;
        return s;
    }
};

TEST_F(ModbusFixture, AreasServeTheSeededRecordsAtTheirNumbers) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    const RecordSettings s = settings();
    ModbusRecordMemory memory(m, s);
    EXPECT_EQ(holding(m, 13), 30);
    EXPECT_EQ(holding(m, 14), 5);
    EXPECT_EQ(holding(m, 15), 12);
    EXPECT_EQ(holding(m, 42), 1);
    const auto ctx = context("QV7600R", "4.00");

    // The quantity area, seven records per request as the collection asks.
    for (int first = 1; first <= 30; first += 7) {
        const int n = std::min(7, 31 - first);
        const QByteArray data = readData(m, 4, first, n * 16);
        ASSERT_EQ(data.size(), n * 32) << first;
        for (int i = 0; i < n; ++i) {
            const qint64 index = first + i - 1;
            const qc::CollectedRecord got =
                qc::decodeModbusRecord(data.mid(i * 32, 32), qc::ModbusArea::Grand, ctx);
            const bool consumption = index % 10 == 9;
            const QByteArray want =
                consumption ? qc::encodeConsumption(seededConsumption(s.plan, index))
                            : qc::encodeModbusRecord(seededModbusRecord(s.plan, index, 1));
            expectSameRecord(got, qc::decodeModbusRecord(want, qc::ModbusArea::Grand, ctx),
                             QStringLiteral("record %1").arg(index));
            EXPECT_EQ(got.data, seededTime(s.plan, index));
            EXPECT_EQ(got.kind, consumption ? qc::CollectedRecord::Kind::Consumption
                                            : qc::CollectedRecord::Kind::Measurement);
        }
    }
    // A field recomputed by hand: the voltage of phase R of record 3.
    const qc::CollectedRecord third =
        qc::decodeModbusRecord(readData(m, 4, 4, 16), qc::ModbusArea::Grand, ctx);
    EXPECT_FLOAT_EQ(qc::fieldValue(third.values, QStringLiteral("Vr")).toFloat(),
                    static_cast<float>(
                        std::trunc(seededModbusRecord(s.plan, 3, 1).volt[0] / 64.0 * 100) / 100));
    // Past the newest record the area is empty.
    EXPECT_TRUE(
        qc::decodeModbusRecord(readData(m, 4, 31, 16), qc::ModbusArea::Grand, ctx).isBlank());

    // Occurrences with their event codes.
    for (int i = 0; i < 5; ++i) {
        const qc::CollectedRecord got =
            qc::decodeModbusRecord(readData(m, 4, 2001 + i, 16), qc::ModbusArea::Ocorre, ctx);
        EXPECT_EQ(got.codigo, qc::recordCode(RecordMemory::occurrenceCode(i)));
        EXPECT_EQ(got.data, seededTime(RecordMemory::occurrencePlan(s.plan), i));
    }
    // Waveforms: six phases per time stamp.
    ASSERT_EQ(memory.harmonicRegisters(), 68);
    for (int i = 0; i < 12; ++i) {
        const QByteArray data = readData(m, 4, 3001 + i, 68);
        ASSERT_EQ(data.size(), 136);
        const qc::CollectedRecord got = qc::decodeHarmonicRecord(data, 64);
        const auto raw = seededHarmonic(RecordMemory::harmonicPlan(s.plan), i, 64);
        expectSameRecord(got, qc::decodeHarmonicRecord(qc::encodeHarmonic(raw), 64),
                         QStringLiteral("waveform %1").arg(i));
        EXPECT_EQ(got.data, seededTime(RecordMemory::harmonicPlan(s.plan), i / 6));
        EXPECT_FALSE(got.harmonics.isEmpty());
    }
}

TEST_F(ModbusFixture, Qv3500RecordsUseTheirOwnLayout) {
    ModbusInstrument m(identity("QV3500C", "3.10"));
    RecordSettings s = settings();
    s.consumptionEvery = 0;
    ModbusRecordMemory memory(m, s);
    const auto ctx = context("QV3500C", "3.10");
    const qc::CollectedRecord got =
        qc::decodeModbusRecord(readData(m, 4, 5, 16), qc::ModbusArea::Grand, ctx);
    expectSameRecord(got,
                     qc::decodeModbusRecord(qc::encodeQv3500Record(seededQv3500(s.plan, 4)),
                                            qc::ModbusArea::Grand, ctx),
                     QStringLiteral("QV3500C"));
    EXPECT_EQ(qc::fieldValue(got.values, QStringLiteral("CS")).toLongLong(),
              seededQv3500(s.plan, 4).cs);
}

TEST_F(ModbusFixture, AddEraseAndNewRecordsFromTheFirstNumber) {
    ModbusInstrument m(identity("QV7450R", "2.20"));
    ModbusRecordMemory memory(m, settings());
    ASSERT_TRUE(memory.add(Area::Records, 4));
    EXPECT_EQ(holding(m, 13), 34);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 34), 33);

    // Coil 10 erases the quantity area only.
    ASSERT_FALSE(m.answer(request(5, 10, 0xFF00)).silent);
    EXPECT_EQ(holding(m, 13), 0);
    EXPECT_EQ(holding(m, 14), 5);
    const QByteArray erased = readData(m, 4, 1, 16);
    EXPECT_EQ(erased, qc::erasedModbusRecord());
    EXPECT_EQ(qc::decodeModbusRecord(erased, qc::ModbusArea::Grand, {}).kind,
              qc::CollectedRecord::Kind::Erased);

    // Records written after the erase start again at the first number and
    // carry on the dates.
    memory.add(Area::Records, 2);
    EXPECT_EQ(holding(m, 13), 2);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 1), 34);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 3), -1);

    memory.erase();
    EXPECT_EQ(holding(m, 14), 0);
    EXPECT_EQ(holding(m, 15), 0);
    EXPECT_EQ(memory.count(Area::Records).held, 0);
}

TEST_F(ModbusFixture, BanksWrapRoundTheWholeArea) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    RecordSettings s = settings();
    s.banks = 3;
    s.grandQR = 10;
    s.records = 25;
    s.consumptionEvery = 0;
    ModbusRecordMemory memory(m, s);
    EXPECT_EQ(holding(m, 42), 3);
    EXPECT_EQ(holding(m, 43), 10);
    EXPECT_EQ(holding(m, 20), 2); // record 24 is in bank 2
    EXPECT_EQ(holding(m, 13), 5);

    memory.add(Area::Records, 10); // 35 records in 30 places
    EXPECT_EQ(holding(m, 20), 0);
    EXPECT_EQ(holding(m, 13), 5);
    const auto ctx = context("QV7600R", "4.00");
    const auto dateAt = [&](int bank, int number) {
        EXPECT_FALSE(m.answer(request(6, 21, bank)).silent);
        return qc::decodeModbusRecord(readData(m, 4, number, 16), qc::ModbusArea::Grand, ctx).data;
    };
    EXPECT_EQ(dateAt(0, 1), seededTime(s.plan, 30)); // overwritten
    EXPECT_EQ(dateAt(0, 6), seededTime(s.plan, 5));  // not yet
    EXPECT_EQ(dateAt(1, 1), seededTime(s.plan, 10));
    EXPECT_EQ(dateAt(2, 10), seededTime(s.plan, 29));
    // A bank that does not exist is refused.
    const SimReply refused = m.answer(request(6, 21, 3));
    EXPECT_EQ(static_cast<quint8>(refused.payload.at(1)), 0x86);
}

TEST_F(ModbusFixture, CutSilencesTheLineAfterNRecordReads) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    ModbusRecordMemory memory(m, settings());
    m.setFaults(*FaultSet::parse(QStringLiteral("cut:2")));
    EXPECT_FALSE(readData(m, 4, 1, 112).isEmpty());
    EXPECT_EQ(holding(m, 13), 30); // plain registers do not count
    EXPECT_FALSE(readData(m, 4, 8, 112).isEmpty());
    EXPECT_TRUE(m.answer(request(4, 15, 112)).silent);
    EXPECT_TRUE(m.answer(request(4, 15, 112)).silent);
    m.setFaults({});
    EXPECT_FALSE(readData(m, 4, 15, 112).isEmpty());
}

// Native binary models.

struct BinaryCase {
    const char* ref;
    const char* firmware;
    qc::NativeBinaryLayout layout;
};

class NativeBinary : public ::testing::TestWithParam<BinaryCase> {};

// The number of records the collection expects from "EI".
int expectedFromEi(const QByteArray& ei, bool occurrences, int length) {
    const int h = static_cast<quint8>(ei.at(occurrences ? 28 : 2)) - 48;
    const int l = ei.mid(occurrences ? 30 : 22, 5).trimmed().toInt();
    return (h * 65536 + l) / length;
}

TEST_P(NativeBinary, TransfersNewestFirstUntilFim) {
    NativeInstrument n(identity(GetParam().ref, GetParam().firmware));
    RecordSettings s;
    s.plan.seed = 5;
    s.records = 1700; // more than 65536 bytes: the high character counts
    s.occurrences = 3;
    NativeRecordMemory memory(n, s);
    ASSERT_TRUE(memory.binary());
    ASSERT_EQ(memory.layout(), GetParam().layout);
    const int length = qc::nativeRecordLength(GetParam().layout);
    const int answer = qc::nativeAnswerLength(GetParam().layout);

    const SimReply ei = n.answer("EI");
    ASSERT_EQ(ei.payload.size(), 48);
    EXPECT_EQ(expectedFromEi(ei.payload, false, length), 1700);
    EXPECT_EQ(expectedFromEi(ei.payload, true, length), 3);

    SimReply r = n.answer("EXC");
    for (int index = 1699; index >= 1690; --index) {
        ASSERT_EQ(r.payload.size(), answer);
        ASSERT_EQ(qc::checkNativeBinary(r.payload, GetParam().layout), qc::NativeFrameCheck::Ok);
        const qc::NativeBinaryRaw raw = qc::parseNativeBinary(r.payload, GetParam().layout);
        const qc::NativeBinaryRaw want = seededNativeBinary(s.plan, index, 1);
        EXPECT_EQ(raw.date, want.date);
        EXPECT_EQ(raw.volt, want.volt);
        EXPECT_EQ(raw.curr, want.curr);
        EXPECT_EQ(raw.pf, want.pf);
        EXPECT_EQ(raw.harmC, want.harmC);
        EXPECT_EQ(qc::decodeNativeBinary(r.payload, GetParam().layout).data,
                  seededTime(s.plan, index));
        // A resend gives the same record again.
        EXPECT_EQ(n.answer("EE").payload, r.payload);
        r = n.answer("OK");
    }
    n.answer("SS");
    EXPECT_TRUE(n.answer("OK").silent); // the transfer was stopped

    r = n.answer("ECC");
    for (int index = 2; index >= 0; --index) {
        const qc::CollectedRecord rec = qc::decodeNativeBinary(r.payload, GetParam().layout);
        EXPECT_EQ(rec.data, seededTime(RecordMemory::occurrencePlan(s.plan), index));
        EXPECT_EQ(rec.codigo, qc::recordCode(RecordMemory::occurrenceCode(index)));
        r = n.answer("OK");
    }
    EXPECT_TRUE(r.payload.startsWith("FIM"));

    // "AF" empties both lists; new records carry on the dates.
    EXPECT_EQ(n.answer("AF").payload, QByteArray("OK\r"));
    EXPECT_EQ(expectedFromEi(n.answer("EI").payload, false, length), 0);
    EXPECT_TRUE(n.answer("EXC").payload.startsWith("FIM"));
    memory.add(Area::Records, 2);
    EXPECT_EQ(qc::decodeNativeBinary(n.answer("EXC").payload, GetParam().layout).data,
              seededTime(s.plan, 1701));
    EXPECT_EQ(qc::decodeNativeBinary(n.answer("OK").payload, GetParam().layout).data,
              seededTime(s.plan, 1700));
    EXPECT_TRUE(n.answer("OK").payload.startsWith("FIM"));
}

INSTANTIATE_TEST_SUITE_P(
    Models, NativeBinary,
    ::testing::Values(BinaryCase{"QV7200R30", "2.20", qc::NativeBinaryLayout::Short},
                      BinaryCase{"KPX720 30", "1.00", qc::NativeBinaryLayout::Short},
                      BinaryCase{"QV7300R", "3.00", qc::NativeBinaryLayout::ShortPadded},
                      BinaryCase{"QV7300R", "3.10", qc::NativeBinaryLayout::Long}));

TEST(NativeRecordMemory, FullListDropsTheOldestAndCutEndsTheTransfer) {
    NativeInstrument n(identity("QV7200R30", "2.20"));
    RecordSettings s;
    s.records = 6;
    s.capacity = 4;
    NativeRecordMemory memory(n, s);
    EXPECT_EQ(memory.count(Area::Records).held, 4);
    QList<QDateTime> dates;
    for (SimReply r = n.answer("EXC"); !r.payload.startsWith("FIM"); r = n.answer("OK")) {
        ASSERT_FALSE(r.silent);
        dates << qc::decodeNativeBinary(r.payload, qc::NativeBinaryLayout::Short).data;
    }
    EXPECT_EQ(dates, (QList<QDateTime>{seededTime(s.plan, 5), seededTime(s.plan, 4),
                                       seededTime(s.plan, 3), seededTime(s.plan, 2)}));

    n.setFaults(*FaultSet::parse(QStringLiteral("cut:2")));
    EXPECT_FALSE(n.answer("EXC").silent);
    EXPECT_FALSE(n.answer("OK").silent);
    EXPECT_TRUE(n.answer("OK").silent);
    EXPECT_TRUE(n.answer("EE").silent);
}

// Text models: the dump read by the collection's own line walker.
struct TextCase {
    const char* ref;
    int group;
};

class NativeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NativeText, DumpDecodesToTheSeededLines) {
    NativeInstrument n(identity(GetParam().ref, "4.00"));
    RecordSettings s;
    s.plan.seed = 9;
    s.plan.intervalSeconds = 600;
    s.records = 20;
    NativeRecordMemory memory(n, s);
    ASSERT_FALSE(memory.binary());
    const QByteArray dump = n.answer("PRE").payload;
    ASSERT_TRUE(dump.endsWith("FIM\r\n"));

    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0));
    qc::NativeTextDump walker(GetParam().group, now);
    QList<qc::CollectedRecord> records;
    for (const QByteArray& line : dump.split('\n')) {
        const auto step = walker.feed(line.chopped(line.endsWith('\r') ? 1 : 0));
        if (step.outcome == qc::NativeTextDump::Outcome::End) {
            break;
        }
        ASSERT_NE(step.outcome, qc::NativeTextDump::Outcome::Malformed) << line.constData();
        if (step.record) {
            records << *step.record;
        }
    }
    ASSERT_EQ(records.size(), 20);
    for (int i = 0; i < 20; ++i) {
        const qint64 index = 19 - i; // newest first
        const auto want = qc::decodeNativeTextLine(GetParam().group, memory.textLine(index));
        ASSERT_TRUE(want);
        EXPECT_EQ(records[i].values, want->values) << i;
        EXPECT_EQ(records[i].harmonics, want->harmonics) << i;
        EXPECT_FLOAT_EQ(qc::fieldValue(records[i].values, QStringLiteral("FPr")).toFloat(),
                        static_cast<float>(seededTextPhase(s.plan, index, 0).pf));
    }
    if (GetParam().group == 2) {
        // Dated back from the stop line: the instrument's own times.
        EXPECT_EQ(records[0].data, seededTime(s.plan, 19));
        EXPECT_EQ(records[0].codigo, QStringLiteral("27"));
        EXPECT_EQ(records[19].data, seededTime(s.plan, 0));
    }

    EXPECT_EQ(n.answer("PLR").payload, QByteArray("OK\r"));
    EXPECT_EQ(n.answer("PRE").payload, QByteArray("FIM\r\n"));

    n.setFaults(*FaultSet::parse(QStringLiteral("cut:3")));
    memory.add(Area::Records, 10);
    const QByteArray cut = n.answer("PRE").payload;
    EXPECT_FALSE(cut.contains("FIM"));
    EXPECT_EQ(cut.count("\r\n"), 3); // the stop line of group 2 counts as one
    EXPECT_TRUE(n.answer("PRE").silent);
}

INSTANTIATE_TEST_SUITE_P(Groups, NativeText,
                         ::testing::Values(TextCase{"QV3100C", 1}, TextCase{"QV7100R", 2},
                                           TextCase{"QV3300C", 3}, TextCase{"QV7200R", 3}));

TEST(SimulatorRecords, ConfigurationAndControlCommands) {
    QString error;
    auto config = SimConfig::parse(
        QStringLiteral("[link mb]\nprotocol = modbus\n"
                       "[meter]\nlink = mb\nref = QV7600R\naddress = 3\nrecords = 12\n"
                       "seed = 4\nbanks = 2\ngrand = 1,8\nstart = 2025-06-01 00:00:00\n"
                       "interval = 60\n"
                       "[link nat]\n[ctl]\nlink = nat\nref = QV7300R\nfirmware = 3.10\n"
                       "records = 3\noccurrences = 1\n"),
        &error);
    ASSERT_TRUE(config) << qPrintable(error);
    Simulator sim;
    ASSERT_TRUE(sim.start(*config, &error)) << qPrintable(error);
    auto* m = dynamic_cast<ModbusRecordMemory*>(sim.records(QStringLiteral("meter")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count(Area::Records).held, 12);
    EXPECT_EQ(m->indexAt(Area::Records, 1, 4), 11);

    EXPECT_TRUE(sim.control(QStringLiteral("add meter 5")).first().startsWith(u"ok"));
    EXPECT_EQ(m->count(Area::Records).written, 17);
    EXPECT_EQ(m->count(Area::Records).held, 16); // two banks of 8
    EXPECT_TRUE(sim.control(QStringLiteral("add meter 2 harmonics")).first().startsWith(u"ok"));
    EXPECT_EQ(m->count(Area::Harmonics).held, 2);
    EXPECT_TRUE(sim.control(QStringLiteral("add ctl 2 harmonics")).first().startsWith(u"error"));
    EXPECT_TRUE(sim.control(QStringLiteral("add meter x")).first().startsWith(u"error"));
    const QString status = sim.control(QStringLiteral("erase ctl")).first();
    EXPECT_TRUE(status.contains(u"records=0 occurrences=0")) << qPrintable(status);
    EXPECT_EQ(sim.records(QStringLiteral("ctl"))->count(Area::Records).written, 3);

    for (const char* bad : {"records = -1", "grand = 1", "start = yesterday", "interval = 0"}) {
        auto broken =
            SimConfig::parse(QStringLiteral("[link mb]\nprotocol = modbus\n[meter]\nlink = mb\n") +
                                 QLatin1String(bad) + u'\n',
                             &error);
        ASSERT_TRUE(broken);
        Simulator other;
        EXPECT_FALSE(other.start(*broken, &error)) << bad;
    }
}

} // namespace
