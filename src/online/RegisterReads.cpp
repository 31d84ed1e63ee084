/*
 * Reads a run of ModBus input registers through ComandoModBus in requests of at most
 * kMaxRegistersPerRead, joining their data bytes in order, and decodes one high-byte-first 16-bit
 * register from such bytes.
 */
#include "online/RegisterReads.h"

#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"

#include <algorithm>

namespace qv::online {

namespace {
constexpr int kReadInputRegisters = 4;
}

QByteArray LeRegistrosEntrada(StatusPanels* panels, int address, int start, int count) {
    QByteArray data;
    // Example: start 100, count 300 sends three requests, for registers 100 (125 of them), 225
    // (125) and 350 (50). A count of 0 or less sends nothing and returns an empty array.
    for (int first = start; first < start + count; first += kMaxRegistersPerRead) {
        const int n = std::min(kMaxRegistersPerRead, start + count - first);
        const QByteArray part = ComandoModBus(panels, address, kReadInputRegisters, first, n);
        if (part == kFalha || part == kOcupado) {
            return part;
        }
        data += part;
    }
    return data;
}

quint16 registerWord(const QByteArray& data, int index) {
    if (index < 0 || data.size() < 2 * index + 2) {
        return 0;
    }
    return static_cast<quint16>((static_cast<quint8>(data.at(2 * index)) << 8) |
                                static_cast<quint8>(data.at(2 * index + 1)));
}

} // namespace qv::online
