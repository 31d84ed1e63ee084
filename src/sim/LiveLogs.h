#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace qvsim {

class LiveQuantities;
class ModbusInstrument;
class NativeInstrument;

// What an instrument keeps about itself for online supervision: the codes of
// the occurrences it holds and, per capacitor bank, how often it was switched
// and how many hours it was on. The erase commands empty them.
class LiveLogs {
public:
    // Keys of an instrument section or of the control command "live":
    // occurrencelog (codes, "none" for an empty log), switchings and
    // bankhours (one value per bank, bank 1 first). False with a reason on a
    // bad value.
    bool apply(const QMap<QString, QString>& keys, QString* error);

    const QList<int>& codes() const { return m_codes; }
    const QList<int>& switchings() const { return m_switchings; }
    const QList<int>& hours() const { return m_hours; }
    int switching(int bank) const { return m_switchings.value(bank - 1); }
    int hour(int bank) const { return m_hours.value(bank - 1); }

    void eraseOccurrences() { m_codes.clear(); }
    void eraseMaintenance();

private:
    QList<int> m_codes{26, 23, 24};
    QList<int> m_switchings{120, 45, 3};
    QList<int> m_hours{800, 310, 12};
};

// Native "PO" (the codes, comma-separated, or a bare line end when empty) and
// "PFA" (per bank the on-time in seconds and the switching count, each as two
// five-digit words, high word first) for the models that keep logs; the erase
// commands of the live side ("PLO", "PLA") empty them.
void installNativeLogs(NativeInstrument& instrument, LiveLogs& logs, LiveQuantities& live);

// ModBus input register 10000 (the count in its low byte), 10001 ff. (one
// code per register, 255 after the last), 10101-10116 (switchings) and
// 10117-10132 (hours); coils 100 and 9000 of the live side empty them.
void installModbusLogs(ModbusInstrument& instrument, LiveLogs& logs, LiveQuantities& live);

} // namespace qvsim
