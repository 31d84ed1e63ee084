#pragma once

#include "sim/SimInstrument.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

namespace qvsim {

// A ModBus slave: holding and input registers, coils and the identification of
// function 17. Plain values live in maps; ranges whose values are computed (the
// clock, a gateway's list) are hooks, so each model and later feature adds its
// own register map without touching the framing.
class ModbusInstrument : public SimInstrument {
public:
    enum class Table { Holding, Input, Coil };
    // Reads one value; writes return false to refuse (exception 3).
    using Reader = std::function<quint16(int address)>;
    using Writer = std::function<bool(int address, quint16 value)>;

    explicit ModbusInstrument(InstrumentIdentity identity);

    void setValue(Table table, int address, quint16 value);
    quint16 value(Table table, int address) const;
    // A hook without a reader (or writer) leaves reads (or writes) of its
    // addresses to the hooks registered before it.
    void addHook(Table table, int first, int count, Reader reader, Writer writer = {});
    // A coil whose write takes the whole word (its writer sees 0x00FF too),
    // where the standard refuses anything but 0000 and FF00.
    void setWordCoil(int address) { m_wordCoils.insert(address); }

    // Function 4 reads of stored records: given the start and the quantity of
    // registers, the data bytes, an empty array for no answer at all, or
    // nullopt when the start is not one of its records (the plain input
    // registers answer then).
    using RecordReader = std::function<std::optional<QByteArray>(int start, int quantity)>;
    void setRecordReader(RecordReader reader) { m_recordReader = std::move(reader); }

    // Sees every request first; false leaves it unanswered and unapplied (an
    // instrument that lost the request).
    using RequestFilter = std::function<bool(const QByteArray& requestPdu)>;
    void setRequestFilter(RequestFilter filter) { m_requestFilter = std::move(filter); }

    // The answer PDU (unit address first, no CRC) to a request PDU addressed to
    // this instrument, with its injected faults applied; silent when broadcast
    // or when the request is malformed, as a real slave stays silent.
    SimReply answer(const QByteArray& requestPdu);

    // Function 17 data: reference 1-7, firmware 10-13, serial 15-20.
    virtual QByteArray slaveId() const;

protected:
    // Hook for models that answer a function of their own; nullopt to let the
    // standard handling go on.
    virtual std::optional<QByteArray> customAnswer(int function, const QByteArray& requestPdu);

private:
    struct Hook {
        Table table;
        int first;
        int count;
        Reader reader;
        Writer writer;
    };

    const Hook* hookFor(Table table, int address, bool forWrite) const;
    bool write(Table table, int address, quint16 value);
    QByteArray normalAnswer(const QByteArray& requestPdu);

    QMap<int, quint16> m_tables[3];
    QList<Hook> m_hooks;
    RecordReader m_recordReader;
    RequestFilter m_requestFilter;
    QSet<int> m_wordCoils;
};

} // namespace qvsim
