#pragma once

#include <QByteArray>

#include <optional>

// The slave side of ModBus RTU and ModBus TCP, as the simulated instruments and
// gateways speak it: CRC, request lengths and parsing, answer PDUs, the MBAP
// header. Written for the simulator alone, so that it checks the program's
// framing instead of sharing it.
namespace qvsim::modbus {

enum Function : int {
    ReadCoils = 1,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    ReportSlaveId = 17,
};

constexpr int kMbapHeaderSize = 6;
constexpr int kExceptionFlag = 0x80;
constexpr int kBusyFlag = 0x40;

// CRC-16 of the ModBus serial line (reflected polynomial A001h, initial value
// FFFFh), as a number: its low byte goes on the line first.
quint16 crc16(const QByteArray& bytes);
// The PDU followed by its CRC, low byte first.
QByteArray rtuFrame(const QByteArray& pdu);
// True when the last two bytes are the CRC of the bytes before them.
bool crcMatches(const QByteArray& frame);
// Length of the RTU request whose first bytes are `head` (CRC included);
// nullopt while too few bytes arrived to know it; 0 for an unknown function.
std::optional<int> rtuRequestLength(const QByteArray& head);

// A request PDU (unit address first, no CRC): start and quantity of reads,
// address and value of single writes.
struct Request {
    int unit = 0;
    int function = 0;
    int start = -1;
    int quantity = 0;
    int value = -1;
};
// nullopt when the PDU is too short or long for its function.
std::optional<Request> parseRequest(const QByteArray& pdu);

QByteArray dataAnswer(int unit, int function, const QByteArray& data);
QByteArray echoAnswer(int unit, int function, int address, int value);
QByteArray exceptionAnswer(int unit, int function, int code);
// A busy gateway answers the function with bit 6 set; it carries one byte more
// so that any master can delimit it like an exception.
QByteArray busyAnswer(int unit, int function);

// MBAP header (transaction, protocol 0, length) followed by the PDU.
QByteArray tcpFrame(quint16 transaction, const QByteArray& pdu);
quint16 tcpTransaction(const QByteArray& frame);

} // namespace qvsim::modbus
