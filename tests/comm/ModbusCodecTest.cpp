/*
 * Pins the ModBus codec's byte-level functions with fixed frames. It covers CRC and RTU framing,
 * request PDU building and parsing, TCP framing and transaction numbering, and how many bytes an
 * RTU answer or request needs. It also checks how an answer is classified into an AnswerStatus, an
 * error number and a log line. The RtuAnswerTest table runs checkRtuAnswer over good and broken
 * frames, while TcpAnswer does the same through tcpPdu and checkPdu. No port or peer is used;
 * frames are written as spaced hex and turned into bytes by hex().
 */
#include "comm/ModbusCodec.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::modbus;

// Removes the spaces and then decodes, so "" gives an empty array.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The CRC comes back with the first wire byte in its high part. So 0x840A is appended by rtuFrame
// as 84 0A, and the byte-swapped frame fails crcMatches. An empty input leaves the CRC-16/MODBUS
// starting value 0xFFFF.
TEST(CalculaCRC, KnownFrames) {
    struct Case {
        const char* pdu;
        quint16 crc; // high part = first byte on the wire
    };
    const Case cases[] = {
        {"01 03 00 00 00 01", 0x840A},
        {"01 03 00 00 00 0A", 0xC5CD},
        {"11 03 00 6B 00 03", 0x7687},
        {"01 06 00 16 00 0C", 0x680B},
        {"", 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::CalculaCRC(hex(c.pdu)), c.crc) << c.pdu;
    }
    EXPECT_EQ(rtuFrame(hex("01 03 00 00 00 01")), hex("01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(crcMatches(hex("01 03 00 00 00 01 84 0A")));
    EXPECT_FALSE(crcMatches(hex("01 03 00 00 00 01 0A 84")));
    EXPECT_FALSE(crcMatches(hex("84")));
}

// Index 1 picks the high byte and 2 the low one; 65280 is 0xFF00, so its high byte is FF.
TEST(ByteDe, HighAndLow) {
    EXPECT_EQ(qv::ByteDe(0x1234, 1), hex("12"));
    EXPECT_EQ(qv::ByteDe(0x1234, 2), hex("34"));
    EXPECT_EQ(qv::ByteDe(65280, 1), hex("FF"));
}

// Each case is built, parsed back and rebuilt to round-trip. Reads and writes carry unit, function
// and a two-byte start, then a quantity or value, e.g. 125 -> 00 7D. ReportSlaveId with start -1
// carries only unit and function. The tcpFrame header is transaction 0x0102, protocol 0 and length
// 6, then the PDU.
TEST(RequestPdu, FieldsByFunction) {
    struct Case {
        Request r;
        const char* pdu;
    };
    const Case cases[] = {
        {{1, ReadHoldingRegisters, 22, 6, {}}, "01 03 00 16 00 06"},
        {{247, ReadInputRegisters, 0x1000, 125, {}}, "F7 04 10 00 00 7D"},
        {{2, WriteSingleRegister, 24, 0, {7}}, "02 06 00 18 00 07"},
        {{3, WriteSingleCoil, 5, 0, {65280}}, "03 05 00 05 FF 00"},
        {{1, ReportSlaveId, -1, 0, {}}, "01 11"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildPdu(c.r), hex(c.pdu)) << c.pdu;
        const auto parsed = parseRequestPdu(hex(c.pdu));
        ASSERT_TRUE(parsed.has_value()) << c.pdu;
        EXPECT_EQ(buildPdu(*parsed), hex(c.pdu));
    }
    EXPECT_EQ(tcpFrame(0x0102, hex("01 03 00 16 00 06")),
              hex("01 02 00 00 00 06 01 03 00 16 00 06"));
    EXPECT_FALSE(parseRequestPdu(hex("01 03 00 16 00")).has_value());
}

// The counter is updated through the reference. 60000 steps to 60001, and the next call wraps to 1
// instead of 60002.
TEST(TransactionCounter, WrapsAfterSixtyThousandAndOne) {
    quint32 counter = 0;
    EXPECT_EQ(nextTransaction(counter), 1);
    counter = 60000;
    EXPECT_EQ(nextTransaction(counter), 60001);
    EXPECT_EQ(nextTransaction(counter), 1);
}

// A read needs its byte count first: 0x0C = 12 data bytes + 3 header + 2 CRC = 17. An exception
// (function | 0x80) is unit, function, code and CRC = 5. A busy reply (function | 0x40) is 2
// bytes. A ReportSlaveId count of 5 gives 10.
TEST(RtuAnswerLength, CompletionByFunctionAndKind) {
    struct Case {
        int function;
        const char* head;
        int length; // -1 = not yet known
    };
    const Case cases[] = {
        {3, "", -1},
        {3, "01", -1},
        {3, "01 03", -1},
        {3, "01 03 0C", 17},
        {3, "01 83", 5},
        {3, "01 43", 2},
        // A write echo: byte 3 is the register's high byte, not a count.
        {6, "01 06", 8},
        {6, "01 06 00 18", 8},
        {6, "01 86", 5},
        {5, "01 05 00", 8},
        {17, "01 11 05", 10},
        {1, "01 01 01", 6},
    };
    for (const auto& c : cases) {
        const auto len = rtuAnswerLength(c.function, hex(c.head));
        EXPECT_EQ(len.value_or(-1), c.length) << c.function << ": " << c.head;
    }
}

struct AnswerCase {
    const char* name;
    Request request;
    QByteArray frame;
    AnswerStatus status;
    int error;
    QByteArray data;
    const char* log;
};

QByteArray withCrc(const char* pdu) {
    return rtuFrame(hex(pdu));
}

// XOR with 0x55 changes the last CRC byte whatever its value, so the CRC can never still match.
QByteArray badCrc(const char* pdu) {
    QByteArray f = rtuFrame(hex(pdu));
    f[f.size() - 1] = static_cast<char>(f.at(f.size() - 1) ^ 0x55);
    return f;
}

class RtuAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RtuAnswerTest, Validates) {
    const AnswerCase& c = GetParam();
    const Answer a = checkRtuAnswer(c.request, c.frame);
    // Statuses are compared as ints so a failure prints readable numbers; a null log means the log
    // line is not checked.
    EXPECT_EQ(static_cast<int>(a.status), static_cast<int>(c.status));
    EXPECT_EQ(errorNumber(a), c.error);
    EXPECT_EQ(a.data, c.data);
    if (c.log != nullptr) {
        EXPECT_EQ(a.logLine, QString::fromUtf8(c.log));
    }
}

const Request kRead6{1, ReadHoldingRegisters, 22, 6, {}};
const Request kWrite{1, WriteSingleRegister, 24, 0, {7}};

// Error numbers: 100 bad header, 101 bad length, 102 bad CRC. An exception reports its own code, 2
// here. countMismatch declares 0x0A = 10 bytes where six registers need 12. A busy reply is
// accepted without a CRC. For ReadCoils, a one-byte count is accepted for 20 coils.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtuAnswerTest,
    ::testing::Values(
        AnswerCase{"read", kRead6, withCrc("01 03 0C 00 0C 00 03 00 07 00 0E 00 05 00 21"),
                   AnswerStatus::Data, 0, hex("00 0C 00 03 00 07 00 0E 00 05 00 21"), ""},
        AnswerCase{"countMismatch",
                   kRead6,
                   withCrc("01 03 0A 00 0C 00 03 00 07 00 0E 00 05"),
                   AnswerStatus::BadLength,
                   101,
                   {},
                   ""},
        AnswerCase{"short",
                   kRead6,
                   withCrc("01 03 0C 00 0C").left(6),
                   AnswerStatus::BadLength,
                   101,
                   {},
                   ""},
        AnswerCase{"crc",
                   kRead6,
                   badCrc("01 03 0C 00 0C 00 03 00 07 00 0E 00 05 00 21"),
                   AnswerStatus::BadCrc,
                   102,
                   {},
                   nullptr},
        AnswerCase{"otherUnit",
                   kRead6,
                   withCrc("02 03 02 00 00"),
                   AnswerStatus::BadHeader,
                   100,
                   {},
                   "Resposta c/ Equip.diferente (01<-02)"},
        AnswerCase{"otherFunction",
                   kRead6,
                   withCrc("01 04 02 00 00"),
                   AnswerStatus::BadHeader,
                   100,
                   {},
                   "Resposta c/ Função.diferente (03<-04)"},
        AnswerCase{"exception", kRead6, withCrc("01 83 02"), AnswerStatus::Exception, 2, {}, ""},
        AnswerCase{
            "exceptionBadCrc", kRead6, badCrc("01 83 02"), AnswerStatus::BadCrc, 102, {}, nullptr},
        AnswerCase{"busy", kRead6, hex("01 43"), AnswerStatus::Busy, 0, {}, ""},
        AnswerCase{
            "writeEcho", kWrite, withCrc("01 06 00 18 00 07"), AnswerStatus::Written, 0, {}, ""},
        AnswerCase{"writeEchoBadCrc",
                   kWrite,
                   badCrc("01 06 00 18 00 07"),
                   AnswerStatus::BadCrc,
                   102,
                   {},
                   nullptr},
        AnswerCase{"writeShort",
                   kWrite,
                   withCrc("01 06 00 18 00 07").left(5),
                   AnswerStatus::BadLength,
                   101,
                   {},
                   ""},
        AnswerCase{"slaveId", Request{5, ReportSlaveId, -1, 0, {}}, withCrc("05 11 03 41 42 43"),
                   AnswerStatus::Data, 0, QByteArray("ABC"), ""},
        AnswerCase{"coilsUnchecked", Request{1, ReadCoils, 0, 20, {}}, withCrc("01 01 01 05"),
                   AnswerStatus::Data, 0, hex("05"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The CRC bytes are overwritten with 12 34. The log shows the computed CRC as four uppercase hex
// digits, then the received one.
TEST(RtuAnswer, CrcMismatchLogLineShowsComputedAndReceived) {
    QByteArray f = rtuFrame(hex("01 83 02"));
    const quint16 crc = qv::CalculaCRC(hex("01 83 02"));
    f[3] = 0x12;
    f[4] = 0x34;
    const Answer a = checkRtuAnswer(kRead6, f);
    EXPECT_EQ(a.logLine, QStringLiteral("Resposta c/ CRC.diferente (%1<-1234)")
                             .arg(crc, 4, 16, QChar(u'0'))
                             .toUpper()
                             .replace(QStringLiteral("RESPOSTA C/ CRC.DIFERENTE"),
                                      QStringLiteral("Resposta c/ CRC.diferente")));
}

// The MBAP length 0x000F = 15 covers unit, function, count and 12 data bytes, so the frame is 6 +
// 15 = 21 bytes. Five bytes are too few to read the length.
TEST(TcpAnswer, PduChecks) {
    const QByteArray frame = hex("00 07 00 00 00 0F 01 03 0C 00 0C 00 03 00 07 00 0E 00 05 00 21");
    EXPECT_EQ(tcpAnswerLength(frame).value_or(-1), frame.size());
    EXPECT_EQ(tcpTransaction(frame), 7);
    const Answer ok = checkPdu(kRead6, tcpPdu(frame));
    EXPECT_EQ(ok.status, AnswerStatus::Data);
    EXPECT_EQ(ok.data.size(), 12);
    EXPECT_FALSE(tcpAnswerLength(hex("00 07 00 00 00")).has_value());

    EXPECT_EQ(checkPdu(kRead6, hex("01 83 02")).exceptionCode, 2);
    EXPECT_EQ(checkPdu(kRead6, hex("01 43 00")).status, AnswerStatus::Busy);
    EXPECT_EQ(checkPdu(kWrite, hex("01 06 00 18 00 07")).status, AnswerStatus::Written);
    // A count of 0x0A with one data byte is BadLength, while a lone unit byte cannot even carry a
    // function.
    EXPECT_EQ(checkPdu(kRead6, hex("01 03 0A 00")).status, AnswerStatus::BadLength);
    EXPECT_EQ(checkPdu(kRead6, hex("01")).status, AnswerStatus::BadHeader);
    EXPECT_EQ(errorTextId(103), 6920);
    EXPECT_EQ(errorTextId(100), 6955);
}

// Read requests are a fixed 8 bytes and ReportSlaveId 4. Function 0x10 is unknown until its byte
// count at offset 6 arrives: 7 + 4 + 2 = 13. An unknown function gives 0, not an empty optional.
TEST(SlaveSide, RequestLengthsAndAnswers) {
    EXPECT_EQ(rtuRequestLength(hex("01 03")).value_or(-1), 8);
    EXPECT_EQ(rtuRequestLength(hex("01 11")).value_or(-1), 4);
    EXPECT_EQ(rtuRequestLength(hex("01 10 00 00 00 02")).value_or(-1), -1);
    EXPECT_EQ(rtuRequestLength(hex("01 10 00 00 00 02 04")).value_or(-1), 13);
    EXPECT_EQ(rtuRequestLength(hex("01 63")).value_or(-1), 0);
    EXPECT_EQ(dataAnswerPdu(1, 3, hex("00 01")), hex("01 03 02 00 01"));
    EXPECT_EQ(echoAnswerPdu(1, 6, 24, 7), hex("01 06 00 18 00 07"));
    EXPECT_EQ(exceptionAnswerPdu(1, 3, 2), hex("01 83 02"));
    // The busy marker is 0x40 | function, so function 3 gives 0x43 and unit 250 gives FA; only
    // these two bytes are checked.
    EXPECT_EQ(busyAnswerPdu(250, 3).left(2), hex("FA 43"));
}

} // namespace
