/*
 * Builds and checks the byte-level pieces of ModBus slave traffic: the CRC, the expected length of
 * an RTU request, request parsing, and answer PDUs. The PDUs here start with the unit address, so
 * the same bytes feed either rtuFrame, which appends the CRC low byte first, or tcpFrame, which
 * prepends the MBAP header. Words inside PDUs are big-endian.
 */
#include "sim/ModbusFrames.h"

namespace qvsim::modbus {

namespace {

// Going through quint8 makes bytes 0x80-0xFF read as 128-255 instead of negative numbers.
int byteAt(const QByteArray& b, qsizetype i) {
    return static_cast<quint8>(b.at(i));
}

// Big-endian: 0x01 0x2C reads as 300.
int wordAt(const QByteArray& b, qsizetype i) {
    return (byteAt(b, i) << 8) | byteAt(b, i + 1);
}

void appendWord(QByteArray& b, int value) {
    b.append(static_cast<char>((value >> 8) & 0xFF));
    b.append(static_cast<char>(value & 0xFF));
}

QByteArray head(int unit, int function) {
    QByteArray pdu;
    pdu.append(static_cast<char>(unit & 0xFF));
    pdu.append(static_cast<char>(function & 0xFF));
    return pdu;
}

} // namespace

// For each byte, shifts right eight times and XORs A001h whenever the bit shifted out is 1. Empty
// input returns FFFFh.
quint16 crc16(const QByteArray& bytes) {
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                                 : static_cast<quint16>(crc >> 1);
        }
    }
    return crc;
}

QByteArray rtuFrame(const QByteArray& pdu) {
    const quint16 crc = crc16(pdu);
    QByteArray frame = pdu;
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

bool crcMatches(const QByteArray& frame) {
    // Anything shorter than three bytes cannot hold a byte plus a two-byte CRC.
    if (frame.size() < 3) {
        return false;
    }
    const quint16 crc = crc16(frame.left(frame.size() - 2));
    return byteAt(frame, frame.size() - 2) == (crc & 0xFF) &&
           byteAt(frame, frame.size() - 1) == (crc >> 8);
}

// Examples: a function 3 read is 8 bytes; function 17 is address, function and CRC, which makes 4.
// A function 16 write of two registers has byte count 4, so 9 + 4 = 13.
std::optional<int> rtuRequestLength(const QByteArray& head) {
    if (head.size() < 2) {
        return std::nullopt;
    }
    switch (byteAt(head, 1)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 8; // address, function, two words, CRC
    case 17:
        return 4;
    case 15:
    case 16:
        // Multiple writes carry their byte count in the seventh byte.
        if (head.size() < 7) {
            return std::nullopt;
        }
        return 9 + byteAt(head, 6);
    default:
        return 0;
    }
}

// Sizes include the unit byte, so 6 means unit, function and two words. Functions without a case,
// including 15 and 16, come back with only unit and function set, and start and value stay -1.
std::optional<Request> parseRequest(const QByteArray& pdu) {
    if (pdu.size() < 2) {
        return std::nullopt;
    }
    Request r;
    r.unit = byteAt(pdu, 0);
    r.function = byteAt(pdu, 1);
    switch (r.function) {
    case 1:
    case 2:
    case 3:
    case 4:
        if (pdu.size() != 6) {
            return std::nullopt;
        }
        r.start = wordAt(pdu, 2);
        r.quantity = wordAt(pdu, 4);
        return r;
    case 5:
    case 6:
        if (pdu.size() != 6) {
            return std::nullopt;
        }
        r.start = wordAt(pdu, 2);
        r.value = wordAt(pdu, 4);
        return r;
    case 17:
        if (pdu.size() != 2) {
            return std::nullopt;
        }
        return r;
    default:
        return r;
    }
}

QByteArray dataAnswer(int unit, int function, const QByteArray& data) {
    QByteArray pdu = head(unit, function);
    // The byte count keeps only 8 bits; a full 125-register read is 250 bytes, which still fits.
    pdu.append(static_cast<char>(data.size() & 0xFF));
    pdu.append(data);
    return pdu;
}

QByteArray echoAnswer(int unit, int function, int address, int value) {
    QByteArray pdu = head(unit, function);
    appendWord(pdu, address);
    appendWord(pdu, value);
    return pdu;
}

QByteArray exceptionAnswer(int unit, int function, int code) {
    // For example, function 3 is answered as 0x83 followed by the code.
    QByteArray pdu = head(unit, function | kExceptionFlag);
    pdu.append(static_cast<char>(code & 0xFF));
    return pdu;
}

QByteArray busyAnswer(int unit, int function) {
    QByteArray pdu = head(unit, function | kBusyFlag);
    // For example, function 4 becomes 0x44 0x00.
    pdu.append('\0');
    return pdu;
}

QByteArray tcpFrame(quint16 transaction, const QByteArray& pdu) {
    QByteArray frame;
    appendWord(frame, transaction);
    appendWord(frame, 0);
    // The MBAP length counts the unit byte plus the rest of the PDU, which pdu.size() already
    // covers because the PDU starts with the unit.
    appendWord(frame, static_cast<int>(pdu.size()));
    frame.append(pdu);
    return frame;
}

quint16 tcpTransaction(const QByteArray& frame) {
    return frame.size() < 2 ? 0 : static_cast<quint16>(wordAt(frame, 0));
}

} // namespace qvsim::modbus
