/*
 * Simulates the record memory of a ModBus instrument. Each area is a ring of slots described by
 * how many records were ever written and the write count at the last erase. Record contents are
 * not stored: they are regenerated from the seeded plan by record index. The constructor sizes the
 * three areas, hooks registers and coils on the instrument, and installs read() as its record
 * reader. read() maps a start address to an area, recordAt() turns (bank, number) into an index
 * through indexAt(), and encode() builds the bytes. m_selectedBank is shared by the register 21
 * hook and read().
 */
#include "sim/ModbusRecordMemory.h"

#include "sim/ModbusInstrument.h"
#include "sim/RecordEncoding.h"

#include <algorithm>

namespace qvsim {

ModbusRecordMemory::ModbusRecordMemory(ModbusInstrument& instrument, const RecordSettings& settings)
    : m_instrument(instrument), m_settings(settings) {
    const QString ref = instrument.identity().ref;
    m_qv3500 = ref.startsWith(QLatin1String("QV3500C"));
    m_samples = waveformSamplesOf(ref, instrument.identity().firmware, settings.chTR);
    // Assigning a fresh Store resets written, base and erased. Records always get at least one
    // bank; Harmonics gets a count of 0 when the firmware has no waveform samples, so its capacity
    // is 0 and add() refuses any records there.
    store(Area::Records) = {settings.grandEI, settings.grandQR, std::max(settings.banks, 1)};
    store(Area::Occurrences) = {settings.ocorreEI, settings.ocorreQR, 1};
    store(Area::Harmonics) = {settings.chEI, m_samples > 0 ? settings.chQR : 0, 1};
    // Runs after the stores are sized, because add() rejects an area whose capacity is not
    // positive.
    add(Area::Records, settings.records);
    add(Area::Occurrences, settings.occurrences);
    add(Area::Harmonics, settings.harmonics);

    using Table = ModbusInstrument::Table;
    // Registers the records are scaled by, unless the configuration set them:
    // nominal voltage code 220 and voltage ratio 1.
    if (instrument.value(Table::Holding, 1) == 0) {
        instrument.setValue(Table::Holding, 1, 220);
    }
    if (instrument.value(Table::Holding, 17) == 0) {
        instrument.setValue(Table::Holding, 17, 1);
    }
    for (const Area a : {Area::Records, Area::Occurrences, Area::Harmonics}) {
        // Newest record number, 1-based, or 0 when the area holds nothing. Example: count 100, 2
        // banks, 150 written since the erase gives slot 149 and number 149 % 100 + 1 = 50.
        instrument.addHook(Table::Holding, 13 + static_cast<int>(a), 1, [this, a](int) {
            const int slot = newestSlot(store(a));
            return static_cast<quint16>(slot < 0 ? 0 : slot % store(a).count + 1);
        });
        // Reads of an erase coil are always 0. Writing any non-zero value erases that area, and
        // writing 0 is accepted with no effect.
        const int coil = a == Area::Records ? 10 : a == Area::Occurrences ? 100 : 1000;
        instrument.addHook(
            Table::Coil, coil, 1, [](int) { return quint16{0}; },
            [this, a](int, quint16 v) {
                if (v != 0) {
                    eraseArea(a);
                }
                return true;
            });
    }
    // Bank being written: the newest slot divided by records per bank. For 150 records of 100 per
    // bank this is bank 1.
    instrument.addHook(Table::Holding, 20, 1, [this](int) {
        const int slot = newestSlot(store(Area::Records));
        return static_cast<quint16>(slot < 0 ? 0 : slot / store(Area::Records).count);
    });
    instrument.addHook(
        Table::Holding, 21, 1, [this](int) { return static_cast<quint16>(m_selectedBank); },
        [this](int, quint16 v) {
            // A bank outside the area is refused. The write fails and the selection is left as it
            // was.
            if (v >= store(Area::Records).banks) {
                return false;
            }
            m_selectedBank = v;
            return true;
        });
    // Register 42 is the bank count. Register 43 is records per bank, but only with two or more
    // banks; otherwise it reads 0.
    instrument.addHook(Table::Holding, 42, 2, [this](int address) {
        const Store& s = store(Area::Records);
        return static_cast<quint16>(address == 42 ? s.banks : (s.banks >= 2 ? s.count : 0));
    });
    instrument.setRecordReader([this](int start, int quantity) { return read(start, quantity); });
}

int ModbusRecordMemory::harmonicRegisters() const {
    return m_samples + 4;
}

int ModbusRecordMemory::registersOf(Area area) const {
    return area == Area::Harmonics ? harmonicRegisters() : kModbusRecordBytes / 2;
}

bool ModbusRecordMemory::add(Area area, int k) {
    Store& s = store(area);
    // Adding zero records always succeeds, even to an area with no capacity. A negative count
    // always fails.
    if (s.capacity() <= 0 || k < 0) {
        return k == 0;
    }
    // written only grows; indexAt() and newestSlot() wrap it onto the slots by modulo of the
    // capacity.
    s.written += k;
    return true;
}

void ModbusRecordMemory::eraseArea(Area a) {
    Store& s = store(a);
    // Moving base up to written makes every slot look unwritten without losing the running index.
    // The erased flag lets recordAt() serve the erased pattern instead of the never-written one.
    s.base = s.written;
    s.erased = true;
    if (a == Area::Records) {
        m_selectedBank = 0;
    }
}

void ModbusRecordMemory::erase() {
    for (const Area a : {Area::Records, Area::Occurrences, Area::Harmonics}) {
        eraseArea(a);
    }
}

RecordMemory::Count ModbusRecordMemory::count(Area area) const {
    const Store& s = store(area);
    // The total ever written, and the records held: those written since the erase, capped at the
    // capacity.
    return {s.written, std::min<qint64>(s.written - s.base, s.capacity())};
}

int ModbusRecordMemory::newestSlot(const Store& s) const {
    const qint64 n = s.written - s.base;
    if (n <= 0 || s.capacity() <= 0) {
        return -1;
    }
    return static_cast<int>((n - 1) % s.capacity());
}

// Worked example: count 100, 2 banks (capacity 200), base 0, written 450. Bank 0, number first+10
// is slot 10, and (449 - 10) / 200 = 2 passes. The index is 10 + 400 = 410.
qint64 ModbusRecordMemory::indexAt(Area area, int bank, int number) const {
    const Store& s = store(area);
    if (bank < 0 || bank >= s.banks || number < s.first || number >= s.first + s.count) {
        return -1;
    }
    const qint64 slot = static_cast<qint64>(bank) * s.count + (number - s.first);
    const qint64 n = s.written - s.base;
    // A slot beyond the records written since the erase has never been filled.
    if (n - 1 < slot) {
        return -1;
    }
    // The latest index that went into this slot.
    return s.base + slot + static_cast<qint64>(s.capacity()) * ((n - 1 - slot) / s.capacity());
}

bool ModbusRecordMemory::isConsumption(qint64 index) const {
    const int every = m_settings.consumptionEvery;
    // With consumptionEvery 4, indexes 3, 7, 11 and so on are consumption records. A value of 0 or
    // less means none are.
    return every > 0 && index % every == every - 1;
}

QuantityRecord ModbusRecordMemory::quantity(Area area, qint64 index) const {
    if (area == Area::Occurrences) {
        // Occurrences use a plan derived from the settings' plan and a per-index code; the other
        // areas pass 1.
        return seededQuantity(occurrencePlan(m_settings.plan), index, occurrenceCode(index));
    }
    return seededQuantity(m_settings.plan, index, 1);
}

ConsumptionRecord ModbusRecordMemory::consumption(qint64 index) const {
    return seededConsumption(m_settings.plan, index);
}

Qv3500Record ModbusRecordMemory::qv3500Record(Area area, qint64 index) const {
    if (area == Area::Occurrences) {
        return seededQv3500(occurrencePlan(m_settings.plan), index, occurrenceCode(index));
    }
    return seededQv3500(m_settings.plan, index, 1);
}

WaveformRecord ModbusRecordMemory::waveform(qint64 index) const {
    return seededWaveform(harmonicPlan(m_settings.plan), index, m_samples);
}

QList<qint64> ModbusRecordMemory::heldIndexes(Area area) const {
    const Store& s = store(area);
    QList<qint64> out;
    for (int bank = 0; bank < s.banks; ++bank) {
        for (int number = s.first; number < s.first + s.count; ++number) {
            const qint64 index = indexAt(area, bank, number);
            if (index >= 0) {
                out << index;
            }
        }
    }
    // Bank and number order is slot order, which after wrapping is not oldest first, so the
    // indexes are sorted.
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray ModbusRecordMemory::encode(Area area, qint64 index) const {
    switch (area) {
    case Area::Records:
        if (isConsumption(index)) {
            return modbusConsumptionBytes(consumption(index));
        }
        // A quantity record that is not a consumption record is encoded like an occurrence, with
        // its own area passed on.
        [[fallthrough]];
    case Area::Occurrences:
        if (m_qv3500) {
            return modbusQv3500Bytes(qv3500Record(area, index));
        }
        return modbusQuantityBytes(quantity(area, index));
    case Area::Harmonics:
        return modbusWaveformBytes(waveform(index));
    }
    return {};
}

QByteArray ModbusRecordMemory::recordAt(Area area, int bank, int number) const {
    const int bytes = 2 * registersOf(area);
    const qint64 index = indexAt(area, bank, number);
    if (index < 0) {
        return store(area).erased ? modbusErasedRecord(bytes) : modbusEmptyRecord(bytes);
    }
    // Pads with zero bytes or cuts, so every record is exactly its area's register size.
    return encode(area, index).leftJustified(bytes, '\0', true);
}

std::optional<QByteArray> ModbusRecordMemory::read(int start, int quantity) {
    for (const Area a : {Area::Records, Area::Occurrences, Area::Harmonics}) {
        const Store& s = store(a);
        // The first area whose number range contains the start address serves the read.
        if (s.count <= 0 || start < s.first || start >= s.first + s.count) {
            continue;
        }
        // Quantity records are read whole, 16 registers each; any other count
        // at those addresses is the live block (registers 1-40) or a part of it.
        if (a == Area::Records && quantity % registersOf(a) != 0) {
            return std::nullopt;
        }
        // A cut line returns an empty array rather than nullopt.
        if (m_instrument.lineCut()) {
            return QByteArray();
        }
        // Only the quantity area has banks to select; the others are always read from bank 0.
        const int bank = a == Area::Records ? m_selectedBank : 0;
        QByteArray data;
        // A read may span several consecutive records and run past the area's last number. Those
        // extra numbers are served as empty records, and the result is trimmed to 2 bytes per
        // register.
        for (int number = start; data.size() < 2 * quantity; ++number) {
            data += number < s.first + s.count ? recordAt(a, bank, number)
                                               : modbusEmptyRecord(2 * registersOf(a));
        }
        return data.left(2 * quantity);
    }
    return std::nullopt;
}

QString ModbusRecordMemory::describe() const {
    const auto held = [this](Area a) { return count(a).held; };
    return QStringLiteral("records=%1 occurrences=%2 harmonics=%3 banks=%4 seed=%5")
        .arg(held(Area::Records))
        .arg(held(Area::Occurrences))
        .arg(held(Area::Harmonics))
        .arg(store(Area::Records).banks)
        .arg(m_settings.plan.seed);
}

} // namespace qvsim
