#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qvsim {

class ModbusInstrument;
class NativeInstrument;

// An instrument's installation parameters as the instrument keeps them: the
// holding registers of a ModBus instrument or the values behind the native
// "PG" answer and parameter commands, each checked against the instrument's
// own limits. A test can make the instrument refuse a write (ModBus exception
// 3, native "ER") or drop it (no answer, nothing changed), and reads back every
// write received, in order.
class ParameterStore {
public:
    // Writes matched by a refuse or drop spec: a register number ("2101") or
    // the start of a native command ("P04", "B").
    bool setRefuse(const QString& spec);
    bool setDrop(const QString& spec);
    void clearFaults();

    // "REG=VALUE" or the native command, then " ok", " refused", " dropped"
    // or " invalid" (outside the instrument's limits).
    const QStringList& writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    QString describe() const;

    // ModBus: registers 1-12, 16-19, 28-40, 45, 2100-2146 with their limits;
    // presets and the live keys already in the instrument's map are kept.
    void installModbus(ModbusInstrument& m);
    // Native groups 1-4: "PG", "P21?" (unless answerP21 is false: the record
    // memory of group 1 answers it) and the write commands.
    void installNative(NativeInstrument& n, bool answerP21);

    // Configuration keys "param.CODE = VALUE" (native: "param.P04 = 920";
    // ModBus: "param.2101 = 10"), "refuse", "drop", "temperature" (native
    // group 1: 0 reports no temperature limit).
    bool apply(const QMap<QString, QString>& keys, QString* error);

private:
    bool matches(const QStringList& specs, const QString& what) const;
    // Outcome of one received write; true when it is to be applied.
    enum class Outcome { Apply, Refuse, Drop };
    Outcome decide(const QString& what, const QString& code, bool legal);

    QByteArray pgAnswer() const;
    QString nativeValue(const QString& code) const;

    int m_group = 0;
    bool m_extended = false;
    bool m_threePhaseCt = false;
    bool m_temperatureLimit = true;
    QMap<QString, int> m_native; // command code -> value as sent
    QMap<int, QPair<int, int>> m_limits;
    QStringList m_refuse;
    QStringList m_drop;
    QStringList m_writes;
    ModbusInstrument* m_modbus = nullptr;
};

} // namespace qvsim
