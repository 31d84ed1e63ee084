// Stored records of the simulated instruments: the record encoders against
// bytes worked out by hand from the record layouts, and the memories serving
// the generated records at their numbers, newest first, across adds, erases,
// memory wrap and cut transfers. Nothing of the program is used here: the
// collection's side is checked by the end-to-end tests.
#include "sim/FaultSet.h"
#include "sim/ModbusInstrument.h"
#include "sim/ModbusRecordMemory.h"
#include "sim/NativeInstrument.h"
#include "sim/NativeRecordMemory.h"
#include "sim/RecordEncoding.h"
#include "sim/SimConfig.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qvsim;
using Area = RecordMemory::Area;

// Fixed time shared by the hand-worked cases; its date appears in their bytes as 0f 03 1a 0e 1e
// 05.
const QDateTime kWhen(QDate(2026, 3, 15), QTime(14, 30, 5));

InstrumentIdentity identity(const char* ref, const char* firmware) {
    return {QStringLiteral("i"), QLatin1String(ref), QLatin1String(firmware),
            QStringLiteral("000042"), 7};
}

// Request PDU for unit 7.
QByteArray request(int function, int start, int value) {
    // Unit, function, start and value, the last two big-endian, with no checksum: request(4, 3001,
    // 68) gives 07 04 0b b9 00 44.
    QByteArray pdu;
    pdu.append(char(7)).append(char(function));
    pdu.append(char(start >> 8)).append(char(start & 0xFF));
    pdu.append(char(value >> 8)).append(char(value & 0xFF));
    return pdu;
}

// Data bytes of a read answer; empty when there was none.
QByteArray readData(ModbusInstrument& m, int function, int start, int quantity) {
    const SimReply r = m.answer(request(function, start, quantity));
    // Empty when the instrument stayed silent, answered too short to carry a byte count, or set
    // bit 0x80 of the function byte for an exception.
    if (r.silent || r.payload.size() < 3 || (static_cast<quint8>(r.payload.at(1)) & 0x80)) {
        return {};
    }
    // Skips unit, function and byte count.
    return r.payload.mid(3);
}

int holding(ModbusInstrument& m, int reg) {
    const QByteArray d = readData(m, 3, reg, 1);
    // Joins the two data bytes big-endian; -1 when no single register came back.
    return d.size() == 2 ? (static_cast<quint8>(d[0]) << 8) | static_cast<quint8>(d[1]) : -1;
}

// The date of a record: bytes 2 to 7, day first.
QDateTime recordDate(const QByteArray& r) {
    // Same one-based byte positions as the records' own date: day, month, year from 2000, hour,
    // minute, second.
    const auto b = [&r](int position) { return static_cast<quint8>(r.at(position - 1)); };
    return QDateTime(QDate(2000 + b(4), b(3), b(2)), QTime(b(5), b(6), b(7)));
}

// ---------------------------------------------------------------- encoders

struct EncodingCase {
    // Used as the case's test name after non-alphanumerics become underscores.
    const char* name;
    QByteArray bytes;
    // Lower-case hex bytes split by spaces, the form toHex(' ') produces.
    const char* hex;
};

// Prints only the name, so a failing case is told by name rather than by its bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class Encoders : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoders, GiveTheBytesOfTheRecordLayouts) {
    // Comparing hex text makes a mismatch readable byte by byte.
    EXPECT_EQ(GetParam().bytes.toHex(' '), QByteArray(GetParam().hex)) << GetParam().name;
}

QuantityRecord handQuantity() {
    QuantityRecord r;
    // Each value is exact on its scale: 60.25 x 4 = 241 (f1), 220.5 x 64 = 14112 (37 20), 12.5 x 8
    // = 100 (00 64), 0.5 x 1024 = 512 (02 00).
    r.code = 1;
    r.time = kWhen;
    r.frequency = 60.25;
    // -0.25 x 1024 = -256 is ff 00 as a signed word; 230.015625 x 64 = 14721 (39 81) and 400 x 8 =
    // 3200 (0c 80).
    r.phases = {PhaseValues{220.5, 12.5, 0.5}, PhaseValues{127, 0.125, -0.25},
                PhaseValues{230.015625, 400, 1.0}};
    r.probeCode = 3;
    r.mode = 2;
    r.nominalCode = 220;
    r.connection = 'D';
    r.voltageRatio = 20000;
    return r;
}

ConsumptionRecord handConsumption() {
    ConsumptionRecord r;
    // Code 72 (48h) leads the record; the energies are 32-bit big-endian, 123456 as 00 01 e2 40
    // and 65536 as 00 01 00 00.
    r.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    r.powerFactorWord = 900;
    r.active = 123456;
    r.reactive = 7;
    r.activeP = 999999;
    r.reactiveP = 65536;
    r.currentRatio = 50;
    r.mode = 1;
    r.nominalCode = 127;
    r.connection = 'Y';
    r.voltageRatio = 1;
    return r;
}

Qv3500Record handQv3500() {
    Qv3500Record r;
    r.time = kWhen;
    // 59.5 x 4 = 238, byte ee; the S and T voltage words are written as given, and 70000 needs the
    // four bytes 00 01 11 70 of the current field.
    r.frequency = 59.5;
    r.r = {220.5, 12.5, 0.5};
    r.voltsS = 0x3000;
    r.voltsT = 0x3100;
    r.ampsS = 70000;
    r.ampsT = 5;
    return r;
}

WaveformRecord handWaveform() {
    WaveformRecord r;
    r.time = kWhen;
    // Phase 's' is byte 73h; four samples of a 1000-count sine around 2048 give 2048, 3048, 2048,
    // 1048 (08 00, 0b e8, 08 00, 04 18).
    r.phase = 's';
    r.samples = 4;
    r.fundamental = 1000;
    return r;
}

NativeBinaryRecord handNative() {
    NativeBinaryRecord r;
    r.code = 30;
    r.time = kWhen;
    r.phases = {PhaseValues{220.5, 12.5, 0.5}, PhaseValues{127, 0.125, -0.25},
                PhaseValues{230.015625, 400, 0}};
    // Harmonics go in half percent: 10 gives 14h, 3.5 gives 07, 29.5 gives 3bh, and {1, 1, 1, 1}
    // gives 02 02 02 02.
    r.currentHarmonics = {HarmonicContent{10, 3.5, 0, 29.5}, HarmonicContent{},
                          HarmonicContent{1, 1, 1, 1}};
    r.voltageHarmonics = {HarmonicContent{2.5, 1, 0.5, 0}, HarmonicContent{},
                          HarmonicContent{29.5, 0, 0, 0.5}};
    r.frequency = 60;
    return r;
}

TextPhase handPhase(double pf) {
    TextPhase p;
    p.powerFactor = pf;
    // Volts show as 0220.4 in group 1 lines and as 220.4 in groups 2 and 3.
    p.volts = 220.4;
    p.amps = 12.3;
    p.currentHarmonics = {3.1, 2, 0.5, 59.9};
    p.voltageHarmonics = {1, 2, 3, 4};
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, Encoders,
    ::testing::Values(
        // Code, date 15/03/26 14:30:05, 60.25 Hz x 4, then per phase volts x
        // 64, amps x 8 and the power factor x 1024 as a signed word; probe,
        // mode, nominal 220, "D", ratio 20000.
        EncodingCase{"modbus quantity", modbusQuantityBytes(handQuantity()),
                     "01 0f 03 1a 0e 1e 05 f1 37 20 00 64 02 00 1f c0 00 01 ff 00 39 81 0c 80 04 "
                     "00 03 02 dc 44 4e 20"},
        EncodingCase{"modbus consumption", modbusConsumptionBytes(handConsumption()),
                     "48 02 01 1a 03 04 05 00 03 84 00 01 e2 40 00 00 00 07 00 0f 42 3f 00 01 00 "
                     "00 32 01 7f 59 00 01"},
        EncodingCase{"QV3500C", modbusQv3500Bytes(handQv3500()),
                     "01 0f 03 1a 0e 1e 05 ee 37 20 00 64 02 00 30 00 31 00 00 01 11 70 00 00 00 "
                     "05 00 00 00 00 00 00"},
        // Four samples of a 1000-count sine around 2048.
        EncodingCase{"waveform", modbusWaveformBytes(handWaveform()),
                     "01 0f 03 1a 0e 1e 05 73 08 00 0b e8 08 00 04 18"},
        EncodingCase{"modbus erased", modbusErasedRecord(8), "01 ff ff ff 00 00 00 00"},
        // Code 54, the date, the text from byte 9 ended by "#".
        EncodingCase{"modbus location", modbusLocationBytes(kWhen, "Loja 3"),
                     "36 0f 03 1a 0e 1e 05 00 4c 6f 6a 61 20 33 23 00 00 00 00 00 00 00 00 00 00 "
                     "00 00 00 00 00 00 00"},
        // Little-endian words: power factor +0.5 as 65536 - 512, -0.25 as 256;
        // harmonics in half percent; voltage harmonics from byte 38, 60 Hz x
        // 64 in bytes 50-51, code 30 in byte 54, checksum 0Ch.
        EncodingCase{"native 55 bytes", nativeBinaryBytes(handNative(), NativeLayout::Long),
                     "00 0f 03 1a 0e 1e 05 00 fe 20 37 64 00 14 07 00 3b 00 01 c0 1f 01 00 00 00 "
                     "00 00 00 00 81 39 80 0c 02 02 02 02 05 02 01 00 00 00 00 00 3b 00 00 01 00 "
                     "0f 00 00 1e 0c"},
        EncodingCase{"native 41 bytes", nativeBinaryBytes(handNative(), NativeLayout::Short),
                     "00 0f 03 1a 0e 1e 05 00 fe 20 37 64 00 14 07 00 3b 00 01 c0 1f 01 00 00 00 "
                     "00 00 00 00 81 39 80 0c 02 02 02 02 00 00 1e b9"},
        EncodingCase{"native 43 bytes", nativeBinaryBytes(handNative(), NativeLayout::ShortPadded),
                     "00 0f 03 1a 0e 1e 05 00 fe 20 37 64 00 14 07 00 3b 00 01 c0 1f 01 00 00 00 "
                     "00 00 00 00 81 39 80 0c 02 02 02 02 00 00 1e 00 00 b9"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores: "native 55 bytes" becomes
        // native_55_bytes.
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(TextLines, HaveTheFieldsAndLengthsOfEachGroup) {
    // The sign, three decimals and fixed widths give 45 bytes with CRLF; true puts the voltage
    // harmonics 1 to 4 where false puts the current harmonics.
    EXPECT_EQ(group1Line(handPhase(-0.5), false),
              QByteArray("-0.500,0220.4,012.3,003.1,002.0,000.5,059.9\r\n"));
    EXPECT_EQ(group1Line(handPhase(0.25), true),
              QByteArray("+0.250,0220.4,012.3,001.0,002.0,003.0,004.0\r\n"));
    // A zero power factor still takes six characters, keeping the length at 45.
    EXPECT_EQ(group1Line(handPhase(0), false).size(), 45);
    // Eleven values and an empty twelfth field.
    EXPECT_EQ(
        group2Line(handPhase(-0.5)),
        QByteArray("-0.500,220.4,012.3,003.1,002.0,000.5,059.9,001.0,002.0,003.0,004.0,\r\n"));
    const QByteArray g3 = group3Line({handPhase(0.1), handPhase(-0.2), handPhase(0.3)});
    // Three phases of seven 6-byte fields with two commas between the phases: 3 x 42 + 2 + CRLF =
    // 130.
    EXPECT_EQ(g3.size(), 130);
    // 21 fields means no trailing comma, unlike group 2.
    EXPECT_EQ(g3.split(',').size(), 21);
    EXPECT_TRUE(g3.startsWith("+0.100,220.4,012.3,003.1,002.0,000.5,059.9,-0.200,220.4,"));
    // The interval, then day, month, two-digit year, hour, minute and second, each followed by a
    // comma.
    EXPECT_EQ(paradaLine(600, kWhen), QByteArray("PARADA,600,15,03,26,14,30,05,\r\n"));
}

TEST(SeededValues, LieOnTheInstrumentsStepsAndRanges) {
    RecordPlan plan;
    plan.seed = 31;
    int lowPhases = 0;
    for (qint64 i = 0; i < 200; ++i) {
        const QuantityRecord q = seededQuantity(plan, i, 1);
        // Values lie on the encoders' steps, so scaling by 4, 64 and 8 loses nothing.
        EXPECT_EQ(std::fmod(q.frequency * 4, 1.0), 0.0);
        for (const PhaseValues& p : q.phases) {
            EXPECT_EQ(std::fmod(p.volts * 64, 1.0), 0.0);
            EXPECT_EQ(std::fmod(p.amps * 8, 1.0), 0.0);
            EXPECT_LT(p.volts, 240);
            EXPECT_LT(std::fabs(p.powerFactor), 1);
        }
        // Only the third phase may drop; the first two stay at 200 V or above.
        EXPECT_GE(std::min(q.phases[0].volts, q.phases[1].volts), 200);
        lowPhases += q.phases[2].volts < 50 ? 1 : 0;
        const WaveformRecord w = seededWaveform(plan, i, 64);
        for (const quint16 s : w.sampleValues()) {
            // Inside the range the harmonic analysis leaves as it is.
            EXPECT_GE(s, 255);
            EXPECT_LE(s, 3800);
        }
        const NativeBinaryRecord n = seededNativeBinary(plan, i, 1);
        for (const PhaseValues& p : n.phases) {
            // 1019/1024 bounds the native power factor of each phase.
            EXPECT_LE(std::fabs(p.powerFactor), 1019 / 1024.0);
        }
    }
    // Some records have a disconnected phase, as the collection must expect.
    EXPECT_GT(lowPhases, 10);
    // Between 11 and 49 of 200 records have the third phase below 50 V.
    EXPECT_LT(lowPhases, 50);
}

// ---------------------------------------------------------------- ModBus

struct ModbusFixture : ::testing::Test {
    RecordSettings settings() {
        // Consumption records fall at every tenth index, 9, 19 and 29 of the 30.
        RecordSettings s;
        s.plan.seed = 77;
        s.records = 30;
        s.occurrences = 5;
        s.harmonics = 12;
        s.consumptionEvery = 10;
        return s;
    }
};

TEST_F(ModbusFixture, AreasServeTheGeneratedRecordsAtTheirNumbers) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    const RecordSettings s = settings();
    ModbusRecordMemory memory(m, s);
    // Registers 13, 14 and 15 give the counts of records, occurrences and waveforms; 42 gives the
    // bank count, 1 by default.
    EXPECT_EQ(holding(m, 13), 30);
    EXPECT_EQ(holding(m, 14), 5);
    EXPECT_EQ(holding(m, 15), 12);
    EXPECT_EQ(holding(m, 42), 1);
    EXPECT_EQ(holding(m, 1), 220);
    EXPECT_EQ(holding(m, 17), 1);

    // The quantity area, seven records per request as the collection asks.
    for (int first = 1; first <= 30; first += 7) {
        // The last request covers what is left: first = 29 gives n = 2 for numbers 29 and 30.
        const int n = std::min(7, 31 - first);
        const QByteArray data = readData(m, 4, first, n * 16);
        ASSERT_EQ(data.size(), n * 32) << first;
        for (int i = 0; i < n; ++i) {
            // Number first + i holds index first + i - 1.
            const qint64 index = first + i - 1;
            const QByteArray got = data.mid(i * 32, 32);
            const bool consumption = index % 10 == 9;
            ASSERT_EQ(memory.isConsumption(index), consumption);
            EXPECT_EQ(got, consumption ? modbusConsumptionBytes(memory.consumption(index))
                                       : modbusQuantityBytes(memory.quantity(Area::Records, index)))
                << index;
            // Consumption records start with code 72, quantity records with 1.
            EXPECT_EQ(static_cast<quint8>(got.at(0)), consumption ? 72 : 1);
            EXPECT_EQ(recordDate(got), seededTime(s.plan, index));
        }
    }
    // Past the newest record the area is empty.
    EXPECT_EQ(readData(m, 4, 31, 16), modbusEmptyRecord());

    // Occurrences with their event codes, dated by their own plan.
    for (int i = 0; i < 5; ++i) {
        // Occurrences begin at number 2001.
        const QByteArray got = readData(m, 4, 2001 + i, 16);
        EXPECT_EQ(got, modbusQuantityBytes(memory.quantity(Area::Occurrences, i)));
        EXPECT_EQ(static_cast<quint8>(got.at(0)), RecordMemory::occurrenceCode(i));
        EXPECT_EQ(recordDate(got), seededTime(RecordMemory::occurrencePlan(s.plan), i));
    }
    // Waveforms: six phases per time stamp, 64 samples and 4 more registers.
    ASSERT_EQ(memory.harmonicRegisters(), 68);
    for (int i = 0; i < 12; ++i) {
        const QByteArray data = readData(m, 4, 3001 + i, 68);
        ASSERT_EQ(data.size(), 136);
        const WaveformRecord w = memory.waveform(i);
        EXPECT_EQ(data, modbusWaveformBytes(w));
        // Phases cycle R, S, T, r, s, t by index modulo 6, and each group of six shares one time
        // stamp, index i / 6.
        EXPECT_EQ(data.at(7), "RSTrst"[i % 6]);
        EXPECT_EQ(recordDate(data), seededTime(RecordMemory::harmonicPlan(s.plan), i / 6));
    }
    EXPECT_EQ(memory.heldIndexes(Area::Records).size(), 30);
}

TEST_F(ModbusFixture, ModelsWith120PointWaveformsAndTheQv3500Layout) {
    // QV74??R from firmware 2.20 and QV20??T above 3.00 record 120 points.
    for (const auto& [ref, firmware, samples] :
         {std::tuple{"QV7450R", "2.20", 120}, std::tuple{"QV7450R", "2.10", 64},
          std::tuple{"QV2050T", "3.10", 120}, std::tuple{"QV2050T", "3.00", 64},
          std::tuple{"QV7600R", "4.00", 64}}) {
        ModbusInstrument m(identity(ref, firmware));
        ModbusRecordMemory memory(m, settings());
        // The sample count depends on both model and firmware, and a read takes samples + 4
        // registers, two bytes each.
        EXPECT_EQ(memory.waveformSamples(), samples) << ref << " " << firmware;
        EXPECT_EQ(readData(m, 4, 3001, samples + 4).size(), 2 * (samples + 4));
    }
    ModbusInstrument m(identity("QV3500C", "3.10"));
    RecordSettings s = settings();
    // With no consumption records every number holds a QV3500 record, so number 5 is index 4.
    s.consumptionEvery = 0;
    ModbusRecordMemory memory(m, s);
    ASSERT_TRUE(memory.qv3500());
    EXPECT_EQ(readData(m, 4, 5, 16), modbusQv3500Bytes(memory.qv3500Record(Area::Records, 4)));
    // Its occurrences keep the same layout, with their event codes.
    const QByteArray occurrence = readData(m, 4, 2002, 16);
    EXPECT_EQ(occurrence, modbusQv3500Bytes(memory.qv3500Record(Area::Occurrences, 1)));
    // Number 2002 is occurrence index 1, with event code 27.
    EXPECT_EQ(occurrence.at(0), char(27));
}

TEST_F(ModbusFixture, AddEraseAndNewRecordsFromTheFirstNumber) {
    ModbusInstrument m(identity("QV7450R", "2.20"));
    ModbusRecordMemory memory(m, settings());
    // Four added records make 34; number 34 of bank 0 holds index 33.
    ASSERT_TRUE(memory.add(Area::Records, 4));
    EXPECT_EQ(holding(m, 13), 34);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 34), 33);

    // Coil 10 erases the quantity area only.
    ASSERT_FALSE(m.answer(request(5, 10, 0xFF00)).silent);
    EXPECT_EQ(holding(m, 13), 0);
    EXPECT_EQ(holding(m, 14), 5);
    const QByteArray erased = readData(m, 4, 1, 16);
    // An erased number reads code 01 and the date bytes ff ff ff.
    EXPECT_EQ(erased.left(4), QByteArray::fromHex("01ffffff"));
    EXPECT_TRUE(memory.heldIndexes(Area::Records).isEmpty());

    // Records written after the erase start again at the first number and
    // carry on the dates.
    memory.add(Area::Records, 2);
    EXPECT_EQ(holding(m, 13), 2);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 1), 34);
    EXPECT_EQ(memory.indexAt(Area::Records, 0, 3), -1);
    EXPECT_EQ(memory.heldIndexes(Area::Records), (QList<qint64>{34, 35}));

    // erase() empties every area, so the occurrence and waveform counts fall to 0 as well.
    memory.erase();
    EXPECT_EQ(holding(m, 14), 0);
    EXPECT_EQ(holding(m, 15), 0);
    EXPECT_EQ(memory.count(Area::Records).held, 0);
}

TEST_F(ModbusFixture, BanksWrapRoundTheWholeArea) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    RecordSettings s = settings();
    // Three banks of 10 give 30 places; with 25 records index 24 sits in bank 2 at number 5, read
    // from registers 20 and 13.
    s.banks = 3;
    s.grandQR = 10;
    s.records = 25;
    s.consumptionEvery = 0;
    ModbusRecordMemory memory(m, s);
    EXPECT_EQ(holding(m, 42), 3);
    EXPECT_EQ(holding(m, 43), 10);
    EXPECT_EQ(holding(m, 20), 2); // record 24 is in bank 2
    EXPECT_EQ(holding(m, 13), 5);

    // Index 34 lands in place 34 mod 30 = 4, bank 0 number 5; indexes 30 to 34 replace numbers 1
    // to 5 of bank 0, and index 5 at number 6 is now the oldest held.
    memory.add(Area::Records, 10); // 35 records in 30 places
    EXPECT_EQ(holding(m, 20), 0);
    EXPECT_EQ(holding(m, 13), 5);
    const auto dateAt = [&](int bank, int number) {
        // Function 6 on register 21 selects the bank that later function 4 reads address.
        EXPECT_FALSE(m.answer(request(6, 21, bank)).silent);
        return recordDate(readData(m, 4, number, 16));
    };
    EXPECT_EQ(dateAt(0, 1), seededTime(s.plan, 30)); // overwritten
    EXPECT_EQ(dateAt(0, 6), seededTime(s.plan, 5));  // not yet
    EXPECT_EQ(dateAt(1, 1), seededTime(s.plan, 10));
    EXPECT_EQ(dateAt(2, 10), seededTime(s.plan, 29));
    EXPECT_EQ(memory.heldIndexes(Area::Records).size(), 30);
    EXPECT_EQ(memory.heldIndexes(Area::Records).first(), 5);
    // A bank that does not exist is refused.
    const SimReply refused = m.answer(request(6, 21, 3));
    // An exception answer carries the function with bit 0x80 set, 86h for function 6.
    EXPECT_EQ(static_cast<quint8>(refused.payload.at(1)), 0x86);
}

TEST_F(ModbusFixture, CutSilencesTheLineAfterNRecordReads) {
    ModbusInstrument m(identity("QV7600R", "4.00"));
    ModbusRecordMemory memory(m, settings());
    // cut:2 allows two record reads; holding register reads are not counted.
    m.setFaults(*FaultSet::parse(QStringLiteral("cut:2")));
    EXPECT_FALSE(readData(m, 4, 1, 112).isEmpty());
    EXPECT_EQ(holding(m, 13), 30); // plain registers do not count
    EXPECT_FALSE(readData(m, 4, 8, 112).isEmpty());
    EXPECT_TRUE(m.answer(request(4, 15, 112)).silent);
    EXPECT_TRUE(m.answer(request(4, 15, 112)).silent);
    // Clearing the faults restores answers to record reads.
    m.setFaults({});
    EXPECT_FALSE(readData(m, 4, 15, 112).isEmpty());
}

// ---------------------------------------------------------------- native binary

struct BinaryCase {
    const char* ref;
    const char* firmware;
    NativeLayout layout;
    // Bytes of one answer on the line; the padded layout sends 43 bytes for a 41-byte record.
    int answerBytes;
    // Record length that the sizes in "EI" are divided by.
    int recordBytes;
};

class NativeBinary : public ::testing::TestWithParam<BinaryCase> {};

// The number of records "EI" announces: h from character 3 (or 29) less 48,
// l from characters 23-27 (or 31-35), (h x 65536 + l) / record length.
int announced(const QByteArray& ei, bool occurrences, int length) {
    // For 1700 records of 41 bytes, 69700 bytes, h is 1 and l is 4164: (65536 + 4164) / 41 = 1700.
    const int h = static_cast<quint8>(ei.at(occurrences ? 28 : 2)) - 48;
    const int l = ei.mid(occurrences ? 30 : 22, 5).trimmed().toInt();
    return (h * 65536 + l) / length;
}

bool checksumOk(const QByteArray& r) {
    int sum = 0;
    // The last byte must equal the low eight bits of the sum of all bytes before it; an empty
    // answer fails.
    for (qsizetype i = 0; i + 1 < r.size(); ++i) {
        sum += static_cast<quint8>(r.at(i));
    }
    return !r.isEmpty() && static_cast<quint8>(r.back()) == (sum & 0xFF);
}

TEST_P(NativeBinary, TransfersNewestFirstUntilFim) {
    const BinaryCase c = GetParam();
    NativeInstrument n(identity(c.ref, c.firmware));
    RecordSettings s;
    s.plan.seed = 5;
    s.records = 1700; // more than 65536 bytes: the high character counts
    s.occurrences = 3;
    NativeRecordMemory memory(n, s);
    ASSERT_TRUE(memory.binary());
    ASSERT_EQ(memory.layout(), c.layout);
    ASSERT_EQ(nativeAnswerBytes(c.layout), c.answerBytes);

    const SimReply ei = n.answer("EI");
    ASSERT_EQ(ei.payload.size(), 48);
    EXPECT_EQ(announced(ei.payload, false, c.recordBytes), 1700);
    EXPECT_EQ(announced(ei.payload, true, c.recordBytes), 3);

    SimReply r = n.answer("EXC");
    // "EXC" begins at the newest index, 1699, and each "OK" brings the next older one; ten are
    // checked.
    for (int index = 1699; index >= 1690; --index) {
        ASSERT_EQ(r.payload.size(), c.answerBytes);
        EXPECT_TRUE(checksumOk(r.payload));
        EXPECT_EQ(r.payload,
                  nativeBinaryBytes(memory.binaryValues(Area::Records, index), c.layout));
        EXPECT_EQ(recordDate(r.payload), seededTime(s.plan, index));
        // A resend gives the same record again.
        EXPECT_EQ(n.answer("EE").payload, r.payload);
        r = n.answer("OK");
    }
    n.answer("SS");
    EXPECT_TRUE(n.answer("OK").silent); // the transfer was stopped

    // Event code position: byte 54 in the long layout and byte 40 in both short layouts, where the
    // padding comes after the code.
    const int codeAt = c.layout == NativeLayout::Long ? 53 : 39;
    // "ECC" transfers the occurrences the same way, indexes 2 down to 0, then "FIM".
    r = n.answer("ECC");
    for (int index = 2; index >= 0; --index) {
        EXPECT_EQ(recordDate(r.payload), seededTime(RecordMemory::occurrencePlan(s.plan), index));
        EXPECT_EQ(static_cast<quint8>(r.payload.at(codeAt)), RecordMemory::occurrenceCode(index));
        r = n.answer("OK");
    }
    EXPECT_TRUE(r.payload.startsWith("FIM"));

    // "AF" empties both lists; new records carry on the dates.
    EXPECT_EQ(n.answer("AF").payload, QByteArray("OK\r"));
    EXPECT_EQ(announced(n.answer("EI").payload, false, c.recordBytes), 0);
    EXPECT_TRUE(n.answer("EXC").payload.startsWith("FIM"));
    // Indexes carry on after "AF", so the two new records are 1700 and 1701, newest first.
    memory.add(Area::Records, 2);
    EXPECT_EQ(recordDate(n.answer("EXC").payload), seededTime(s.plan, 1701));
    EXPECT_EQ(recordDate(n.answer("OK").payload), seededTime(s.plan, 1700));
    EXPECT_TRUE(n.answer("OK").payload.startsWith("FIM"));
}

INSTANTIATE_TEST_SUITE_P(
    Models, NativeBinary,
    ::testing::Values(BinaryCase{"QV7200R30", "2.20", NativeLayout::Short, 41, 41},
                      BinaryCase{"KPX720 30", "1.00", NativeLayout::Short, 41, 41},
                      BinaryCase{"QV7300R", "3.00", NativeLayout::ShortPadded, 43, 41},
                      BinaryCase{"QV7300R", "3.10", NativeLayout::Long, 55, 53}));

TEST(NativeRecordMemory, FullListDropsTheOldestAndCutEndsTheTransfer) {
    NativeInstrument n(identity("QV7200R30", "2.20"));
    RecordSettings s;
    s.records = 6;
    // Six records in four places: indexes 0 and 1 are dropped and 5 down to 2 remain.
    s.capacity = 4;
    NativeRecordMemory memory(n, s);
    EXPECT_EQ(memory.count(Area::Records).held, 4);
    QList<QDateTime> dates;
    // Collects dates until the "FIM" answer, failing on any silence.
    for (SimReply r = n.answer("EXC"); !r.payload.startsWith("FIM"); r = n.answer("OK")) {
        ASSERT_FALSE(r.silent);
        dates << recordDate(r.payload);
    }
    EXPECT_EQ(dates, (QList<QDateTime>{seededTime(s.plan, 5), seededTime(s.plan, 4),
                                       seededTime(s.plan, 3), seededTime(s.plan, 2)}));

    // cut:2 answers "EXC" and one "OK"; afterwards even the "EE" resend stays silent.
    n.setFaults(*FaultSet::parse(QStringLiteral("cut:2")));
    EXPECT_FALSE(n.answer("EXC").silent);
    EXPECT_FALSE(n.answer("OK").silent);
    EXPECT_TRUE(n.answer("OK").silent);
    EXPECT_TRUE(n.answer("EE").silent);
}

// ---------------------------------------------------------------- native text

struct TextCase {
    const char* ref;
    int group;
};

class NativeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NativeText, DumpSendsTheGeneratedLinesNewestFirst) {
    NativeInstrument n(identity(GetParam().ref, "4.00"));
    RecordSettings s;
    s.plan.seed = 9;
    // The 600-second interval reappears in the group 2 stop line.
    s.plan.intervalSeconds = 600;
    s.records = 20;
    NativeRecordMemory memory(n, s);
    ASSERT_FALSE(memory.binary());
    ASSERT_EQ(memory.group(), GetParam().group);
    // "PRE" sends the whole dump in one answer, ending with "FIM".
    const QByteArray dump = n.answer("PRE").payload;
    ASSERT_TRUE(dump.endsWith("FIM\r\n"));

    QByteArrayList lines = dump.split('\n');
    // Splitting on line feeds leaves an empty last element, and each line keeps its carriage
    // return, so the line feed is added back before comparing.
    lines.removeLast(); // after the final line feed
    ASSERT_EQ(lines.takeLast(), QByteArray("FIM\r"));
    if (GetParam().group == 2) {
        // The stop line: the interval and the newest record's time.
        EXPECT_EQ(lines.takeFirst() + '\n', paradaLine(600, seededTime(s.plan, 19)));
    }
    ASSERT_EQ(lines.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // Line i holds index 19 - i, newest first.
        const qint64 index = 19 - i;
        EXPECT_EQ(lines[i] + '\n', memory.textLine(index)) << i;
        const std::array<TextPhase, 3> phases = memory.textValues(index);
        const QByteArray expected = GetParam().group == 1   ? group1Line(phases[0], false)
                                    : GetParam().group == 2 ? group2Line(phases[0])
                                                            : group3Line(phases);
        EXPECT_EQ(lines[i] + '\n', expected) << i;
    }

    // "PLR" clears the list, so the next dump is "FIM" alone.
    EXPECT_EQ(n.answer("PLR").payload, QByteArray("OK\r"));
    EXPECT_EQ(n.answer("PRE").payload, QByteArray("FIM\r\n"));

    // After cut:3 the dump of ten new records stops after three lines without "FIM", and the next
    // "PRE" gets no answer.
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
    // Bank 1 number 4 holds index 8 + 4 - 1 = 11, dated 11 minutes after the start at 60-second
    // steps.
    EXPECT_EQ(m->indexAt(Area::Records, 1, 4), 11);
    EXPECT_EQ(m->quantity(Area::Records, 11).time, QDateTime(QDate(2025, 6, 1), QTime(0, 11, 0)));

    EXPECT_TRUE(sim.control(QStringLiteral("add meter 5")).first().startsWith(u"ok"));
    // written keeps counting all 17 records while held stops at the 16 places.
    EXPECT_EQ(m->count(Area::Records).written, 17);
    EXPECT_EQ(m->count(Area::Records).held, 16); // two banks of 8
    EXPECT_TRUE(sim.control(QStringLiteral("add meter 2 harmonics")).first().startsWith(u"ok"));
    EXPECT_EQ(m->count(Area::Harmonics).held, 2);
    // ctl, on the native link, refuses the harmonics area, and "x" is refused as a count.
    EXPECT_TRUE(sim.control(QStringLiteral("add ctl 2 harmonics")).first().startsWith(u"error"));
    EXPECT_TRUE(sim.control(QStringLiteral("add meter x")).first().startsWith(u"error"));
    const QString status = sim.control(QStringLiteral("erase ctl")).first();
    EXPECT_TRUE(status.contains(u"records=0 occurrences=0")) << qPrintable(status);
    // Erasing empties the held records but the written count of 3 remains.
    EXPECT_EQ(sim.records(QStringLiteral("ctl"))->count(Area::Records).written, 3);

    // Each bad value passes the parse but makes start fail.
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
