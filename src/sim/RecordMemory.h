#pragma once

#include "sim/RecordSeed.h"

#include <QString>

namespace qvsim {

class SimInstrument;

// What an instrument's stored-record memory is told to hold (configuration
// keys of its section, see README.md).
struct RecordSettings {
    RecordPlan plan;
    int records = 0;          // quantity (native: measurement) records at start
    int occurrences = 0;      // occurrence records at start
    int harmonics = 0;        // waveform records at start (ModBus)
    int consumptionEvery = 0; // ModBus: every Nth quantity record is a consumption record
    int capacity = 0;         // native: records kept per list (0: the model's own)
    int banks = 1;            // ModBus: memory banks of the quantity area
    int grandEI = 1, grandQR = 2000;
    int ocorreEI = 2001, ocorreQR = 1000;
    int chEI = 3001, chQR = 500;
    int chTR = 64;
};

// The stored records of one simulated instrument, generated from a seed
// (RecordSeed.h). Each list numbers its records from 0, the oldest ever
// written; the seed plan of occurrences uses seed + 1, of waveforms seed + 2.
class RecordMemory {
public:
    enum class Area { Records, Occurrences, Harmonics };

    virtual ~RecordMemory() = default;

    // Writes k more records into an area (wrapping when it is full); false
    // when the model has no such area.
    virtual bool add(Area area, int k) = 0;
    // Forgets every record, as the instrument's erase command does.
    virtual void erase() = 0;
    // "records=N occurrences=N ..." for the status line.
    virtual QString describe() const = 0;

    // Records written since the start (erases included) and still held.
    struct Count {
        qint64 written = 0;
        qint64 held = 0;
    };
    virtual Count count(Area area) const = 0;

    static RecordPlan occurrencePlan(const RecordPlan& plan) {
        RecordPlan p = plan;
        p.seed = plan.seed + 1;
        return p;
    }
    static RecordPlan harmonicPlan(const RecordPlan& plan) {
        RecordPlan p = plan;
        p.seed = plan.seed + 2;
        return p;
    }
    // Event code of occurrence record `index`.
    static int occurrenceCode(qint64 index) {
        static constexpr int kCodes[4] = {26, 27, 30, 31};
        return kCodes[index % 4];
    }
};

} // namespace qvsim
