/*
 * Builds and checks ModBus frames in the serial RTU form (address, function, data, CRC) and in the
 * TCP form (MBAP header before the PDU). A Request becomes a PDU in buildPdu and is then wrapped
 * by rtuFrame or tcpFrame. Answers are measured as they arrive by rtuAnswerLength or
 * tcpAnswerLength and judged by checkRtuAnswer or checkPdu, which share checkHeader. The other
 * side is covered as well: incoming requests are measured and parsed, and data, echo, exception
 * and busy answer PDUs are built. errorNumber and errorTextId turn a rejected answer into a
 * message number.
 */
#include "comm/ModbusCodec.h"

#include "comm/modRots.h"

#include <array>

namespace qv {

namespace {

// The serial-line specification's two lookup tables (high and low CRC
// registers), generated rather than typed in.
struct CrcTables {
    std::array<quint8, 256> hi{};
    std::array<quint8, 256> lo{};
};

// For each byte value, shifts right eight times with 0xA001 feedback; the low byte of the result
// goes to hi and the high byte to lo, matching how CalculaCRC swaps its registers. Because kTables
// is constexpr, the tables are built at compile time.
constexpr CrcTables makeTables() {
    CrcTables t;
    for (int i = 0; i < 256; ++i) {
        quint16 crc = static_cast<quint16>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                            : static_cast<quint16>(crc >> 1);
        }
        t.hi[i] = static_cast<quint8>(crc & 0xFF);
        t.lo[i] = static_cast<quint8>(crc >> 8);
    }
    return t;
}

constexpr CrcTables kTables = makeTables();

// The cast to unsigned keeps bytes 0x80-0xFF from being read as negative chars.
quint8 at(const QByteArray& b, qsizetype i) {
    return static_cast<quint8>(b.at(i));
}

// Big-endian: the bytes 0x01 0x2C give 300.
int word(const QByteArray& b, qsizetype i) {
    return at(b, i) * 256 + at(b, i + 1);
}

void appendWord(QByteArray& out, int value) {
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

// A rejection starts from a fresh Answer, so any status set earlier by checkHeader is dropped.
modbus::Answer reject(modbus::AnswerStatus status, const QString& logLine = {}) {
    modbus::Answer a;
    a.status = status;
    a.logLine = logLine;
    return a;
}

// Checks unit address and function code; fills the status for exception and
// busy codes. Returns false with the rejection filled in on a mismatch.
bool checkHeader(const modbus::Request& request, const QByteArray& bytes, modbus::Answer& out) {
    if (bytes.size() < 2) {
        out = reject(modbus::AnswerStatus::BadHeader);
        return false;
    }
    const int address = at(bytes, 0);
    const int function = at(bytes, 1);
    // Only the low 8 bits of the request address are compared, because buildPdu sends only those.
    if (address != (request.address & 0xFF)) {
        out = reject(modbus::AnswerStatus::BadHeader,
                     QStringLiteral("Resposta c/ Equip.diferente (%1<-%2)")
                         .arg(Hexa(request.address, 2), Hexa(address, 2)));
        return false;
    }
    if (function == request.function) {
        out.status = modbus::AnswerStatus::Data;
        return true;
    }
    // An exception reply sets kExceptionFlag on the requested function code, and a busy reply sets
    // kBusyFlag; both pass the header check and the callers sort them out.
    if (function == (request.function | modbus::kExceptionFlag)) {
        out.status = modbus::AnswerStatus::Exception;
        return true;
    }
    if (function == (request.function | modbus::kBusyFlag)) {
        out.status = modbus::AnswerStatus::Busy;
        return true;
    }
    out = reject(modbus::AnswerStatus::BadHeader,
                 QStringLiteral("Resposta c/ Função.diferente (%1<-%2)")
                     .arg(Hexa(request.function, 2), Hexa(function, 2)));
    return false;
}

bool isRead(int function) {
    return function == modbus::ReadCoils || function == modbus::ReadHoldingRegisters ||
           function == modbus::ReadInputRegisters || function == modbus::ReportSlaveId;
}

bool isWrite(int function) {
    return function == modbus::WriteSingleCoil || function == modbus::WriteSingleRegister;
}

} // namespace

// Table-driven CRC with both registers starting at 0xFF; hi becomes the upper byte, so appendWord
// sends it first. Empty input gives 0xFFFF.
quint16 CalculaCRC(const QByteArray& bytes) {
    quint8 hi = 0xFF;
    quint8 lo = 0xFF;
    for (const char c : bytes) {
        const quint8 index = hi ^ static_cast<quint8>(c);
        hi = lo ^ kTables.hi[index];
        lo = kTables.lo[index];
    }
    return static_cast<quint16>(hi * 256 + lo);
}

// which == 1 picks the high byte of the low 16 bits, and any other value picks the low byte:
// ByteDe(0x1234, 1) is 0x12 and ByteDe(0x1234, 2) is 0x34.
QByteArray ByteDe(int value, int which) {
    const int v = value & 0xFFFF;
    return QByteArray(1, static_cast<char>(which == 1 ? (v >> 8) : (v & 0xFF)));
}

namespace modbus {

QByteArray buildPdu(const Request& request) {
    QByteArray pdu;
    pdu.append(static_cast<char>(request.address & 0xFF));
    pdu.append(static_cast<char>(request.function & 0xFF));
    // A negative start or a quantity below 1 leaves that field out, so a request with neither is
    // just address and function; each value follows as a 16-bit word.
    if (request.start >= 0) {
        appendWord(pdu, request.start);
    }
    if (request.quantity >= 1) {
        appendWord(pdu, request.quantity);
    }
    for (const int v : request.values) {
        appendWord(pdu, v);
    }
    return pdu;
}

QByteArray rtuFrame(const QByteArray& pdu) {
    QByteArray frame = pdu;
    appendWord(frame, CalculaCRC(pdu));
    return frame;
}

// MBAP header: the transaction, protocol 0, then the PDU's byte count including the unit address;
// a 6-byte PDU gives 00 06.
QByteArray tcpFrame(quint16 transaction, const QByteArray& pdu) {
    QByteArray frame;
    appendWord(frame, transaction);
    appendWord(frame, 0);
    appendWord(frame, static_cast<int>(pdu.size()));
    frame.append(pdu);
    return frame;
}

// Fewer than 3 bytes cannot hold even one byte plus the two CRC bytes.
bool crcMatches(const QByteArray& frame) {
    if (frame.size() < 3) {
        return false;
    }
    const quint16 crc = CalculaCRC(frame.left(frame.size() - 2));
    return word(frame, frame.size() - 2) == crc;
}

// Counts up from the caller's stored value and starts again at 1 once the counter has passed
// kTransactionLimit.
quint16 nextTransaction(quint32& counter) {
    if (counter > kTransactionLimit) {
        counter = 0;
    }
    ++counter;
    return static_cast<quint16>(counter);
}

// Works out the full answer length from its first bytes, or returns nullopt while more bytes are
// needed. An exception answer is 5 bytes (address, function, code, CRC), a busy answer 2, and a
// write answer 8 (echo plus CRC). A read is its byte count plus 5: three registers give 6 + 5 =
// 11.
std::optional<int> rtuAnswerLength(int function, const QByteArray& head) {
    if (head.size() < 2) {
        return std::nullopt;
    }
    const int code = at(head, 1);
    if (code == (function | kExceptionFlag)) {
        return 5;
    }
    if (code == (function | kBusyFlag)) {
        return 2;
    }
    if (code != function) {
        // A wrong function code: what arrived is all we judge.
        return static_cast<int>(head.size());
    }
    if (isWrite(function)) {
        return 8;
    }
    if (isRead(function)) {
        if (head.size() < 3) {
            return std::nullopt;
        }
        return at(head, 2) + 5;
    }
    return static_cast<int>(head.size());
}

// The length field at bytes 4-5 counts what follows the MBAP header, so adding the header size
// gives the whole frame.
std::optional<int> tcpAnswerLength(const QByteArray& buffer) {
    if (buffer.size() < kMbapHeaderSize) {
        return std::nullopt;
    }
    return word(buffer, 4) + kMbapHeaderSize;
}

quint16 tcpTransaction(const QByteArray& frame) {
    return frame.size() < 2 ? 0 : static_cast<quint16>(word(frame, 0));
}

// mid clips at the end, so a truncated frame yields fewer bytes than the length field states.
QByteArray tcpPdu(const QByteArray& frame) {
    if (frame.size() < kMbapHeaderSize) {
        return {};
    }
    return frame.mid(kMbapHeaderSize, word(frame, 4));
}

// Checks in order: header, then the length the answer's kind requires, then the CRC. Checking the
// length first means word() at size-2 stays in range. A read of 2 holding registers must carry n =
// 4 and total 4 + 5 = 9 bytes.
Answer checkRtuAnswer(const Request& request, const QByteArray& frame) {
    Answer a;
    if (!checkHeader(request, frame, a)) {
        return a;
    }
    // Busy answers return without any length or CRC check.
    if (a.status == AnswerStatus::Busy) {
        return a;
    }
    qsizetype dataStart = 2;
    qsizetype dataSize = 0;
    if (a.status == AnswerStatus::Exception) {
        if (frame.size() != 5) {
            return reject(AnswerStatus::BadLength);
        }
    } else if (isRead(request.function)) {
        if (frame.size() < 3) {
            return reject(AnswerStatus::BadLength);
        }
        const int n = at(frame, 2);
        if (frame.size() != n + 5) {
            return reject(AnswerStatus::BadLength);
        }
        if ((request.function == ReadHoldingRegisters || request.function == ReadInputRegisters) &&
            n != 2 * request.quantity) {
            return reject(AnswerStatus::BadLength);
        }
        dataStart = 3;
        dataSize = n;
    } else if (isWrite(request.function)) {
        if (frame.size() != 8) {
            return reject(AnswerStatus::BadLength);
        }
        // Written carries no data, and the echoed register and value are not compared with the
        // request.
        a.status = AnswerStatus::Written;
    } else {
        return reject(AnswerStatus::BadLength);
    }
    const QByteArray body = frame.left(frame.size() - 2);
    const quint16 crc = CalculaCRC(body);
    if (word(frame, frame.size() - 2) != crc) {
        return reject(AnswerStatus::BadCrc,
                      QStringLiteral("Resposta c/ CRC.diferente (%1<-%2%3)")
                          .arg(Hexa(crc, 4), Hexa(at(frame, frame.size() - 2), 2),
                               Hexa(at(frame, frame.size() - 1), 2)));
    }
    // Exception code and data are taken only after the CRC has matched.
    if (a.status == AnswerStatus::Exception) {
        a.exceptionCode = at(frame, 2);
    } else if (a.status == AnswerStatus::Data) {
        a.data = frame.mid(dataStart, dataSize);
    }
    return a;
}

// TCP answers carry no CRC, so only the header and the PDU's own length are checked. Exception
// answers need at least 3 bytes here, and writes need more than 4.
Answer checkPdu(const Request& request, const QByteArray& pdu) {
    Answer a;
    if (!checkHeader(request, pdu, a)) {
        return a;
    }
    if (a.status == AnswerStatus::Busy) {
        return a;
    }
    if (a.status == AnswerStatus::Exception) {
        if (pdu.size() < 3) {
            return reject(AnswerStatus::BadLength);
        }
        a.exceptionCode = at(pdu, 2);
        return a;
    }
    if (isRead(request.function)) {
        if (pdu.size() < 3) {
            return reject(AnswerStatus::BadLength);
        }
        const int n = at(pdu, 2);
        if (pdu.size() != n + 3) {
            return reject(AnswerStatus::BadLength);
        }
        if ((request.function == ReadHoldingRegisters || request.function == ReadInputRegisters) &&
            n != 2 * request.quantity) {
            return reject(AnswerStatus::BadLength);
        }
        a.data = pdu.mid(3, n);
        return a;
    }
    if (isWrite(request.function) && pdu.size() > 4) {
        a.status = AnswerStatus::Written;
        return a;
    }
    return reject(AnswerStatus::BadLength);
}

// Exception codes pass through as the instrument sent them; the codec's own rejections use
// 100-102, and Data, Written and Busy give 0.
int errorNumber(const Answer& answer) {
    switch (answer.status) {
    case AnswerStatus::Exception:
        return answer.exceptionCode;
    case AnswerStatus::BadHeader:
        return 100;
    case AnswerStatus::BadLength:
        return 101;
    case AnswerStatus::BadCrc:
        return 102;
    default:
        return 0;
    }
}

// Maps error numbers to message text numbers. errorNumber here never returns 103, and any number
// not listed, including exception codes, gives 0.
int errorTextId(int errorNumber) {
    switch (errorNumber) {
    case 100:
        return 6955;
    case 101:
        return 6940;
    case 102:
        return 6950;
    case 103:
        return 6920;
    default:
        return 0;
    }
}

// Measures incoming RTU requests: 8 bytes for reads and single writes, 4 for report-slave-id, and
// for functions 15 and 16 the byte count at position 6 plus 9 (two registers: 4 + 9 = 13). 0 marks
// an unknown function.
std::optional<int> rtuRequestLength(const QByteArray& head) {
    if (head.size() < 2) {
        return std::nullopt;
    }
    const int function = at(head, 1);
    switch (function) {
    case ReadCoils:
    case 2:
    case ReadHoldingRegisters:
    case ReadInputRegisters:
    case WriteSingleCoil:
    case WriteSingleRegister:
        return 8;
    case ReportSlaveId:
        return 4;
    case 15:
    case 16:
        if (head.size() < 7) {
            return std::nullopt;
        }
        return 9 + at(head, 6);
    default:
        return 0;
    }
}

// Reads and single writes must be exactly 6 bytes, and report-slave-id exactly 2; any other
// function, including 15 and 16, returns with only the address and function filled in.
std::optional<Request> parseRequestPdu(const QByteArray& pdu) {
    if (pdu.size() < 2) {
        return std::nullopt;
    }
    Request r;
    r.address = at(pdu, 0);
    r.function = at(pdu, 1);
    switch (r.function) {
    case ReadCoils:
    case 2:
    case ReadHoldingRegisters:
    case ReadInputRegisters:
        if (pdu.size() != 6) {
            return std::nullopt;
        }
        r.start = word(pdu, 2);
        r.quantity = word(pdu, 4);
        return r;
    case WriteSingleCoil:
    case WriteSingleRegister:
        if (pdu.size() != 6) {
            return std::nullopt;
        }
        r.start = word(pdu, 2);
        r.values = {word(pdu, 4)};
        return r;
    case ReportSlaveId:
        if (pdu.size() != 2) {
            return std::nullopt;
        }
        return r;
    default:
        return r;
    }
}

// The byte count takes one byte, so data must stay within 255 bytes for the count to match.
QByteArray dataAnswerPdu(int address, int function, const QByteArray& data) {
    QByteArray pdu;
    pdu.append(static_cast<char>(address & 0xFF));
    pdu.append(static_cast<char>(function & 0xFF));
    pdu.append(static_cast<char>(data.size() & 0xFF));
    pdu.append(data);
    return pdu;
}

// A single-write answer echoes the register and the value as two words.
QByteArray echoAnswerPdu(int address, int function, int registerAddress, int value) {
    QByteArray pdu;
    pdu.append(static_cast<char>(address & 0xFF));
    pdu.append(static_cast<char>(function & 0xFF));
    appendWord(pdu, registerAddress);
    appendWord(pdu, value);
    return pdu;
}

// The exception code is a single byte after the flagged function code.
QByteArray exceptionAnswerPdu(int address, int function, int code) {
    QByteArray pdu;
    pdu.append(static_cast<char>(address & 0xFF));
    pdu.append(static_cast<char>((function | kExceptionFlag) & 0xFF));
    pdu.append(static_cast<char>(code & 0xFF));
    return pdu;
}

QByteArray busyAnswerPdu(int address, int function) {
    // Busy answers carry the exception layout so that any master can delimit them.
    QByteArray pdu;
    pdu.append(static_cast<char>(address & 0xFF));
    pdu.append(static_cast<char>((function | kBusyFlag) & 0xFF));
    pdu.append(static_cast<char>(0));
    return pdu;
}

} // namespace modbus
} // namespace qv
