// ModBus answer decoders: completion, RTU validation with CRC, TCP header and
// PDU checks, and the slave-side request parser. Checks the invariants every
// caller relies on.
#include "FuzzInput.h"

#include "comm/ModbusCodec.h"

#include <cstdlib>

namespace mb = qv::modbus;

namespace {
// Aborts the process when a checked property fails, so the fuzzer records the input as a crash.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// These are the six function codes a request may carry. The selector byte is taken modulo 6 to
// index them, so byte 13 picks index 1, ReadHoldingRegisters.
const int kFunctions[] = {mb::ReadCoils,       mb::ReadHoldingRegisters, mb::ReadInputRegisters,
                          mb::WriteSingleCoil, mb::WriteSingleRegister,  mb::ReportSlaveId};
} // namespace

// The leading bytes build the request that answers are checked against; the remaining bytes are
// the answer under test, given to every decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    mb::Request request;
    request.address = in.byte();
    request.function = kFunctions[in.byte() % 6];
    request.start = in.word();
    request.quantity = in.byte();
    const QByteArray bytes = in.rest();

    const auto length = mb::rtuAnswerLength(request.function, bytes);
    if (length) {
        require(*length >= 0);
    }
    const mb::Answer rtu = mb::checkRtuAnswer(request, bytes);
    if (rtu.status == mb::AnswerStatus::Data) {
        require(mb::crcMatches(bytes));
        // A data answer's frame adds five bytes to its payload: address, function, byte count and
        // the two CRC bytes.
        require(rtu.data.size() + 5 == bytes.size());
        if (request.function == mb::ReadHoldingRegisters ||
            request.function == mb::ReadInputRegisters) {
            // Register reads return two bytes per requested register, so quantity 3 gives 6 bytes.
            require(rtu.data.size() == 2 * request.quantity);
        }
    }
    if (rtu.status == mb::AnswerStatus::Written || rtu.status == mb::AnswerStatus::Exception) {
        require(mb::crcMatches(bytes));
    }

    const auto tcpLength = mb::tcpAnswerLength(bytes);
    if (tcpLength) {
        require(*tcpLength >= mb::kMbapHeaderSize);
    }
    const QByteArray pdu = mb::tcpPdu(bytes);
    require(pdu.size() <= bytes.size());
    const mb::Answer tcp = mb::checkPdu(request, pdu);
    if (tcp.status == mb::AnswerStatus::Data) {
        // A data PDU holds exactly three bytes beside its decoded data.
        require(tcp.data.size() + 3 == pdu.size());
    }
    // These results are not checked; these calls only run the decoders on arbitrary bytes.
    mb::tcpTransaction(bytes);

    mb::rtuRequestLength(bytes);
    if (const auto parsed = mb::parseRequestPdu(bytes)) {
        // A parsed request takes its address from the first byte.
        require(parsed->address == static_cast<uint8_t>(bytes.at(0)));
    }
    return 0;
}
