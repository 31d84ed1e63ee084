#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// ModBus frames without I/O: request building, answer completion and answer
// validation for RTU (with CRC) and TCP (with the MBAP header), and the slave
// side (request parsing, answer building) used by the simulator. One byte per
// QByteArray element.
namespace qv {

// Standard ModBus CRC-16 of bytes, formed so that its high part is the byte sent
// first (the low-order CRC byte): for 01 03 00 00 00 01 the result is 840Ah.
quint16 CalculaCRC(const QByteArray& bytes);

// One byte of a 16-bit value: which = 1 gives the high byte, any other the low.
QByteArray ByteDe(int value, int which);

namespace modbus {

enum Function : int {
    ReadCoils = 1,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    ReportSlaveId = 17,
};

constexpr int kExceptionFlag = 0x80;
constexpr int kBusyFlag = 0x40;
constexpr int kMbapHeaderSize = 6;
// Transaction identifiers run from 1 to 60001 and then start again.
constexpr quint32 kTransactionLimit = 60000;

// The request as the master describes it: start < 0 omits the address field,
// quantity < 1 omits the quantity field, values follow (writes).
struct Request {
    int address = 0;
    int function = 0;
    int start = -1;
    int quantity = 0;
    QList<int> values;
};

QByteArray buildPdu(const Request& request);
// PDU followed by its CRC.
QByteArray rtuFrame(const QByteArray& pdu);
// MBAP header (transaction, protocol 0, length) followed by the PDU.
QByteArray tcpFrame(quint16 transaction, const QByteArray& pdu);
// True when the last two bytes are the CRC of everything before them.
bool crcMatches(const QByteArray& frame);
// Advances the program-wide transaction counter: above the limit it restarts
// at 0, then it is increased by one. Returns the new value.
quint16 nextTransaction(quint32& counter);

// Total length (CRC included) of the RTU answer to `function` whose first
// bytes are `head`; nullopt while too few bytes arrived to know it. Exception
// answers have 5 bytes; a busy answer is complete with its two header bytes.
std::optional<int> rtuAnswerLength(int function, const QByteArray& head);

// Total length of the TCP answer at the start of buffer (header included);
// nullopt while the header is incomplete.
std::optional<int> tcpAnswerLength(const QByteArray& buffer);
// Transaction identifier of a TCP frame (needs 2 bytes).
quint16 tcpTransaction(const QByteArray& frame);

enum class AnswerStatus {
    Data,      // functions 1, 3, 4, 17: data holds the data bytes
    Written,   // functions 5, 6: the write was acknowledged
    Exception, // exceptionCode holds the instrument's exception code
    Busy,      // busy function code (a gateway that is occupied)
    BadHeader, // wrong unit address or function (error 100)
    BadLength, // wrong length or byte count (error 101)
    BadCrc,    // CRC mismatch (error 102)
};

struct Answer {
    AnswerStatus status = AnswerStatus::BadLength;
    int exceptionCode = 0;
    QByteArray data;
    // The communication-log line that explains a rejected answer ("" if none).
    QString logLine;
};

// Validates a complete RTU answer frame (CRC included) against its request.
Answer checkRtuAnswer(const Request& request, const QByteArray& frame);
// Validates an answer PDU (unit address first, no CRC) against its request.
Answer checkPdu(const Request& request, const QByteArray& pdu);
// The PDU of a complete TCP frame (the header's length counts its bytes).
QByteArray tcpPdu(const QByteArray& frame);

// Error number and text id that the exchange leaves for a rejected answer:
// exception code with no text, 100/6955, 101/6940, 102/6950; 0 otherwise.
int errorNumber(const Answer& answer);
int errorTextId(int errorNumber);

// Slave side. Length of the RTU request whose first bytes are head (CRC
// included); nullopt while unknown; 0 for a function we do not know.
std::optional<int> rtuRequestLength(const QByteArray& head);
// Parses a request PDU (no CRC): fields by function; nullopt when malformed.
std::optional<Request> parseRequestPdu(const QByteArray& pdu);
// Answer PDUs built by a slave.
QByteArray dataAnswerPdu(int address, int function, const QByteArray& data);
QByteArray echoAnswerPdu(int address, int function, int registerAddress, int value);
QByteArray exceptionAnswerPdu(int address, int function, int code);
QByteArray busyAnswerPdu(int address, int function);

} // namespace modbus
} // namespace qv
