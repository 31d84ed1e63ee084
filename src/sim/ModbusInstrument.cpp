/*
 * Answers ModBus requests from three address-keyed maps, for holding, input and coil, and from
 * hooks that compute or intercept address ranges. answer() consults the injected faults and the
 * request filter, and either replaces the reply or delegates to normalAnswer for standard
 * handling. normalAnswer tries customAnswer and the record reader first, then reads through
 * value() and writes through write(). Both of those ask hookFor before touching the plain maps.
 * Hooks are kept newest first, so later registrations override earlier ones for the addresses they
 * share.
 */
#include "sim/ModbusInstrument.h"

#include "sim/ModbusFrames.h"

namespace qvsim {

namespace mb = qvsim::modbus;

namespace {

constexpr int kIllegalFunction = 1;
constexpr int kIllegalAddress = 2;
constexpr int kIllegalValue = 3;
// Used when an injected exception fault carries no code of its own.
constexpr int kDefaultException = 4; // slave device failure
// Read limits: 1-125 registers or 1-2000 coils per request.
constexpr int kMaxRegisters = 125;
constexpr int kMaxCoils = 2000;
constexpr quint16 kCoilOn = 0xFF00;

} // namespace

ModbusInstrument::ModbusInstrument(InstrumentIdentity identity)
    : SimInstrument(std::move(identity)) {
    // Every model keeps its clock in holding registers 22-27: day, month, year
    // of the century, hour, minute, second.
    addHook(
        Table::Holding, 22, 6,
        [this](int address) {
            // address - 22 indexes the field order: register 22 is field 0 and register 27 is
            // field 5.
            return static_cast<quint16>(clock().field(static_cast<SimClock::Field>(address - 22)));
        },
        [this](int address, quint16 value) {
            // setField's result decides acceptance; false turns the write into exception 3.
            return clock().setField(static_cast<SimClock::Field>(address - 22), value);
        });
}

void ModbusInstrument::setValue(Table table, int address, quint16 value) {
    // Stored in the plain map; if a hook with a reader covers the address, reads return the hook's
    // value, not this one.
    m_tables[static_cast<int>(table)][address] = value;
}

quint16 ModbusInstrument::value(Table table, int address) const {
    if (const Hook* h = hookFor(table, address, false); h && h->reader) {
        return h->reader(address);
    }
    // An address never set reads as 0.
    return m_tables[static_cast<int>(table)].value(address, 0);
}

void ModbusInstrument::addHook(Table table, int first, int count, Reader reader, Writer writer) {
    // Later hooks win over earlier ones for the addresses they share.
    m_hooks.prepend({table, first, count, std::move(reader), std::move(writer)});
}

// Walks hooks newest first and returns the first covering hook that has the needed function. If
// none has it, returns the first covering hook anyway. Example: an older hook writes 10-19 and a
// newer reader-only hook covers 10-11; reading 10 uses the newer hook and writing 10 uses the
// older one.
const ModbusInstrument::Hook* ModbusInstrument::hookFor(Table table, int address,
                                                        bool forWrite) const {
    const Hook* found = nullptr;
    for (const Hook& h : m_hooks) {
        if (h.table != table || address < h.first || address >= h.first + h.count) {
            continue;
        }
        if (forWrite ? static_cast<bool>(h.writer) : static_cast<bool>(h.reader)) {
            return &h;
        }
        found = found ? found : &h;
    }
    // A hooked address that nobody writes stays read-only (and the reverse).
    return found;
}

bool ModbusInstrument::write(Table table, int address, quint16 v) {
    if (const Hook* h = hookFor(table, address, true)) {
        // A covering hook without a writer refuses the write rather than letting it reach the
        // plain map.
        return h->writer && h->writer(address, v);
    }
    // Unhooked addresses accept any value.
    setValue(table, address, v);
    return true;
}

QByteArray ModbusInstrument::slaveId() const {
    const QString text =
        paddedRef() + QStringLiteral("  ") + paddedFirmware() + QLatin1Char(' ') + paddedSerial();
    return text.toLatin1();
}

std::optional<QByteArray> ModbusInstrument::customAnswer(int, const QByteArray&) {
    return std::nullopt;
}

SimReply ModbusInstrument::answer(const QByteArray& requestPdu) {
    // Unit 0, a broadcast, and PDUs too short to hold a function never get a reply.
    if (requestPdu.size() < 2 || static_cast<quint8>(requestPdu.at(0)) == 0) {
        return {};
    }
    const int function = static_cast<quint8>(requestPdu.at(1));
    if (faults().take(FaultKind::Silence)) {
        return {};
    }
    if (m_requestFilter && !m_requestFilter(requestPdu)) {
        return {};
    }
    int unit = address();
    if (const auto other = faults().take(FaultKind::Other)) {
        // With no parameter the reply comes from the next address, wrapping 247 to 1: address 5
        // answers as 6, and 247 as 1.
        unit = other->param.isEmpty() ? (address() % 247) + 1 : other->param.toInt();
    }
    SimReply reply;
    if (faults().take(FaultKind::Busy)) {
        reply = SimReply::answer(mb::busyAnswer(unit, function));
    } else if (const auto ex = faults().take(FaultKind::Exception)) {
        const int code = ex->param.isEmpty() ? kDefaultException : ex->param.toInt();
        reply = SimReply::answer(mb::exceptionAnswer(unit, function, code));
    } else {
        QByteArray pdu = normalAnswer(requestPdu);
        if (pdu.isEmpty()) {
            return {};
        }
        // normalAnswer always builds with address(), so the unit byte is overwritten here for a
        // redirected unit to show in normal answers too.
        pdu[0] = static_cast<char>(unit);
        reply = SimReply::answer(pdu);
    }
    // These flags are checked after busy and exception answers as well, so they can combine with
    // either.
    reply.shortAnswer = faults().take(FaultKind::ShortAnswer).has_value();
    reply.badCheck = faults().take(FaultKind::BadCrc).has_value();
    reply.staleTransaction = faults().take(FaultKind::StaleTid).has_value();
    return reply;
}

QByteArray ModbusInstrument::normalAnswer(const QByteArray& requestPdu) {
    const int unit = address();
    const int function = static_cast<quint8>(requestPdu.at(1));
    if (auto custom = customAnswer(function, requestPdu)) {
        return *custom;
    }
    const std::optional<mb::Request> request = mb::parseRequest(requestPdu);
    if (!request) {
        return mb::exceptionAnswer(unit, function, kIllegalFunction);
    }
    switch (function) {
    case mb::ReadCoils:
    case mb::ReadHoldingRegisters:
    case mb::ReadInputRegisters: {
        const bool coils = function == mb::ReadCoils;
        const int limit = coils ? kMaxCoils : kMaxRegisters;
        if (request->quantity < 1 || request->quantity > limit) {
            return mb::exceptionAnswer(unit, function, kIllegalValue);
        }
        // Rejects reads that run past address FFFFh; for example start 65500 with quantity 100
        // ends at 65600.
        if (request->start + request->quantity > 0x10000) {
            return mb::exceptionAnswer(unit, function, kIllegalAddress);
        }
        if (function == mb::ReadInputRegisters && m_recordReader) {
            if (const auto records = m_recordReader(request->start, request->quantity)) {
                // An empty record answer makes answer() stay silent.
                if (records->isEmpty()) {
                    return {};
                }
                return mb::dataAnswer(unit, function, *records);
            }
        }
        QByteArray data;
        if (coils) {
            // Coils are packed least significant bit first: 10 coils take 2 bytes, and the tenth
            // coil is bit 1 of byte 1.
            data.fill('\0', (request->quantity + 7) / 8);
            for (int i = 0; i < request->quantity; ++i) {
                if (value(Table::Coil, request->start + i) != 0) {
                    data[i / 8] = static_cast<char>(data.at(i / 8) | (1 << (i % 8)));
                }
            }
        } else {
            const Table table =
                function == mb::ReadHoldingRegisters ? Table::Holding : Table::Input;
            for (int i = 0; i < request->quantity; ++i) {
                const quint16 v = value(table, request->start + i);
                data.append(static_cast<char>(v >> 8));
                data.append(static_cast<char>(v & 0xFF));
            }
        }
        return mb::dataAnswer(unit, function, data);
    }
    case mb::WriteSingleCoil:
    case mb::WriteSingleRegister: {
        const int v = request->value;
        const bool coil = function == mb::WriteSingleCoil;
        // Word coils pass the full 16-bit value to storage or to their writer; ordinary coils are
        // stored as 0 or 1.
        const bool wordCoil = coil && m_wordCoils.contains(request->start);
        if (coil && !wordCoil && v != 0 && v != kCoilOn) {
            return mb::exceptionAnswer(unit, function, kIllegalValue);
        }
        if (!write(coil ? Table::Coil : Table::Holding, request->start,
                   coil && !wordCoil ? static_cast<quint16>(v != 0) : static_cast<quint16>(v))) {
            return mb::exceptionAnswer(unit, function, kIllegalValue);
        }
        // Echoes the value as received, so FF00h comes back, not the stored 1.
        return mb::echoAnswer(unit, function, request->start, v);
    }
    case mb::ReportSlaveId:
        return mb::dataAnswer(unit, function, slaveId());
    default:
        return mb::exceptionAnswer(unit, function, kIllegalFunction);
    }
}

} // namespace qvsim
