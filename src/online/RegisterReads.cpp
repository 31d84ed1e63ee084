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

} // namespace qv::online
