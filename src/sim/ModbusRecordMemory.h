#pragma once

#include "sim/RecordMemory.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>

namespace qvsim {

class ModbusInstrument;

// The record areas of a ModBus instrument: electrical quantities (with
// consumption records, in memory banks), occurrences and waveforms. Record
// number n of an area is read by function 4 at start address n; registers
// 13-15 give the newest number of each area (1-based), 20 the bank being
// written, 21 selects the bank read, 42-43 the banks and records per bank,
// coils 10, 100 and 1000 erase an area. Each area is written round: after the
// last number of the last bank comes the first number of bank 0.
class ModbusRecordMemory : public RecordMemory {
public:
    ModbusRecordMemory(ModbusInstrument& instrument, const RecordSettings& settings);

    bool add(Area area, int k) override;
    void erase() override;
    QString describe() const override;
    Count count(Area area) const override;

    // Registers of one harmonic-content record, and its samples.
    int harmonicRegisters() const;
    int waveformSamples() const { return m_samples; }
    bool qv3500() const { return m_qv3500; }

    // The values of record `index` of an area, as the instrument measured
    // them. In the quantity area every consumptionEvery-th record is a
    // consumption record; a QV3500C keeps records of its own layout in the
    // quantity and occurrence areas.
    bool isConsumption(qint64 index) const;
    QuantityRecord quantity(Area area, qint64 index) const;
    ConsumptionRecord consumption(qint64 index) const;
    Qv3500Record qv3500Record(Area area, qint64 index) const;
    WaveformRecord waveform(qint64 index) const;
    // Indexes of the records an area holds now, oldest first.
    QList<qint64> heldIndexes(Area area) const;
    // The bytes of the record at (bank, number), as function 4 serves them.
    QByteArray recordAt(Area area, int bank, int number) const;
    // Record index held at (bank, number); -1 when none is.
    qint64 indexAt(Area area, int bank, int number) const;

private:
    struct Store {
        int first = 0;
        int count = 0; // per bank
        int banks = 1;
        qint64 written = 0; // records ever written
        qint64 base = 0;    // index that went into the first slot after the last erase
        bool erased = false;
        int capacity() const { return count * banks; }
    };

    Store& store(Area a) { return m_areas[static_cast<std::size_t>(a)]; }
    const Store& store(Area a) const { return m_areas[static_cast<std::size_t>(a)]; }
    void eraseArea(Area a);
    QByteArray encode(Area area, qint64 index) const;
    int registersOf(Area area) const;
    int newestSlot(const Store& s) const;
    std::optional<QByteArray> read(int start, int quantity);

    ModbusInstrument& m_instrument;
    RecordSettings m_settings;
    std::array<Store, 3> m_areas;
    int m_samples = 64;
    int m_selectedBank = 0;
    bool m_qv3500 = false;
};

} // namespace qvsim
