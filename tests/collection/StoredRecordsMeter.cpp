/*
 * A simulated ModBus instrument that keeps three record areas as ring buffers of count·banks slots
 * each. The constructor fills every slot with the empty record, puts the first area's banks and
 * records per bank in holding registers 42 and 43, and hooks register 21 to the bank a client
 * wants read. add writes the next slot and calls publish, which refreshes the write-position
 * registers 13–15 (and 20 for Grand). customAnswer serves function-4 reads from whichever area's
 * record-number range holds the start address.
 */
#include "StoredRecordsMeter.h"

#include "sim/ModbusFrames.h"
#include "sim/RecordEncoding.h"

namespace qvtest {

using qv::collection::ModbusArea;

StoredRecordsMeter::StoredRecordsMeter(qvsim::InstrumentIdentity identity, Area grand, Area ocorre,
                                       Area ch)
    : ModbusInstrument(std::move(identity)), m_areas{grand, ocorre, ch} {
    for (Area& a : m_areas) {
        // Every slot starts as the empty record for that area's record size, so unread positions
        // answer like an erased instrument.
        a.memory.fill(qvsim::modbusEmptyRecord(a.recordBytes), a.count * a.banks);
    }
    setValue(Table::Holding, 42, static_cast<quint16>(m_areas[0].banks));
    setValue(Table::Holding, 43, static_cast<quint16>(m_areas[0].count));
    // Reading register 21 returns the selected bank, and any written value is accepted as the new
    // bank.
    addHook(
        Table::Holding, 21, 1, [this](int) { return static_cast<quint16>(m_readBank); },
        [this](int, quint16 v) {
            m_readBank = v;
            return true;
        });
    for (const ModbusArea a : {ModbusArea::Grand, ModbusArea::Ocorre, ModbusArea::CH}) {
        publish(a);
    }
}

StoredRecordsMeter::Area& StoredRecordsMeter::area(ModbusArea a) {
    return m_areas[static_cast<int>(a)];
}

void StoredRecordsMeter::publish(ModbusArea a) {
    const Area& ar = area(a);
    // last is the ring slot of the newest record, or -1 when nothing was written. With count 10,
    // banks 2 and 23 written, last = 22 % 20 = 2, so register 13 gets 2 % 10 + 1 = 3 and register
    // 20 gets 2 / 10 = 0.
    const int last = ar.written == 0 ? -1 : (ar.written - 1) % (ar.count * ar.banks);
    const int reg = a == ModbusArea::Grand ? 13 : a == ModbusArea::Ocorre ? 14 : 15;
    setValue(Table::Holding, reg, static_cast<quint16>(last < 0 ? 0 : last % ar.count + 1));
    if (a == ModbusArea::Grand) {
        setValue(Table::Holding, 20, static_cast<quint16>(last < 0 ? 0 : last / ar.count));
    }
}

void StoredRecordsMeter::add(ModbusArea a, const QByteArray& record) {
    Area& ar = area(a);
    // Once written passes count·banks, the oldest slot is overwritten.
    ar.memory[ar.written % (ar.count * ar.banks)] = record;
    ++ar.written;
    publish(a);
}

void StoredRecordsMeter::erase() {
    for (const ModbusArea a : {ModbusArea::Grand, ModbusArea::Ocorre, ModbusArea::CH}) {
        Area& ar = area(a);
        // fill without a size keeps the list length, so capacity survives an erase.
        ar.memory.fill(qvsim::modbusEmptyRecord(ar.recordBytes));
        ar.written = 0;
        publish(a);
    }
}

std::optional<QByteArray> StoredRecordsMeter::customAnswer(int function,
                                                           const QByteArray& requestPdu) {
    if (function != qvsim::modbus::ReadInputRegisters) {
        return std::nullopt;
    }
    const auto request = qvsim::modbus::parseRequest(requestPdu);
    if (!request) {
        return std::nullopt;
    }
    // After m_silenceAfter answered reads, an empty answer means no reply. Silenced requests are
    // not counted.
    if (m_silenceAfter >= 0 && m_reads >= m_silenceAfter) {
        return QByteArray(); // no answer
    }
    ++m_reads;
    for (int i = 0; i < 3; ++i) {
        const Area& ar = m_areas[i];
        if (request->start < ar.first || request->start >= ar.first + ar.count) {
            continue;
        }
        // Only the first area honours the chosen bank (taken modulo banks). The others always read
        // bank 0.
        const int bank = i == 0 ? m_readBank % ar.banks : 0;
        QByteArray data;
        // Whole records are appended from the start number until the area ends or 2·quantity bytes
        // are gathered. The result is then cut to exactly that length.
        for (int n = request->start; n < ar.first + ar.count && data.size() < 2 * request->quantity;
             ++n) {
            data += ar.memory[bank * ar.count + (n - ar.first)];
        }
        data = data.left(2 * request->quantity);
        // A read that runs past the area's last record is padded with 0xFF bytes.
        if (data.size() < 2 * request->quantity) {
            data.append(QByteArray(2 * request->quantity - data.size(), '\xFF'));
        }
        return qvsim::modbus::dataAnswer(address(), function, data);
    }
    // A start address in no area's range gets exception code 2.
    return qvsim::modbus::exceptionAnswer(address(), function, 2);
}

} // namespace qvtest
