#pragma once

#include "collection/ModbusRecords.h"
#include "sim/ModbusInstrument.h"

#include <QByteArray>
#include <QList>

namespace qvtest {

// A simulated ModBus instrument with stored records: each area answers
// function 4 at a record number with the records from that number on, the
// write-position registers 13-15 give the newest record, registers 20/21 the
// bank being written and the bank to read. Records are added in the order the
// instrument writes them, round the banks of an area.
class StoredRecordsMeter : public qvsim::ModbusInstrument {
public:
    struct Area {
        int first = 0;
        int count = 0;
        int banks = 1;
        int recordBytes = 32;
        QList<QByteArray> memory; // by bank * count + offset
        int written = 0;          // records written so far
    };

    StoredRecordsMeter(qvsim::InstrumentIdentity identity, Area grand, Area ocorre, Area ch);

    void add(qv::collection::ModbusArea area, const QByteArray& record);
    // Erases every area (records become 0xFF, write positions 0).
    void erase();
    // Function-4 requests answered so far; after `n` of them the instrument
    // goes silent (-1 never).
    int readRequests() const { return m_reads; }
    void silenceAfterReads(int n) { m_silenceAfter = n; }

protected:
    std::optional<QByteArray> customAnswer(int function, const QByteArray& requestPdu) override;

private:
    Area& area(qv::collection::ModbusArea a);
    void publish(qv::collection::ModbusArea a);

    Area m_areas[3];
    int m_readBank = 0;
    int m_reads = 0;
    int m_silenceAfter = -1;
};

} // namespace qvtest
