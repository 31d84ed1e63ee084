#pragma once

#include "sim/LinePacer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace qvsim {

class ByteEndpoint;
class ModbusInstrument;
class NativeInstrument;

struct LineSettings {
    enum class Protocol { Native, Modbus };
    QString name;
    Protocol protocol = Protocol::Native;
    int speedCode = 4;
    // Pause between the end of a request and the first byte of the answer.
    int turnaroundMs = 0;
    // Native instruments on a bus answer only after "C" + serial selected them;
    // a point-to-point line may have its only instrument answer at once.
    bool selectionRequired = true;
    // Answer when the master's port runs at another speed (a real instrument
    // would only see garbage).
    bool ignoreMasterSpeed = false;
    // Line rate in baud, for a test that wants a line faster than any speed
    // code (0: the speed code's rate).
    int baud = 0;
};

// One serial line (an RS-232 link or an RS-485 bus) with the instruments on it.
// Requests are framed as the line's protocol frames them; the selected
// (native) or addressed (ModBus) instrument answers; everyone else keeps quiet.
// Both directions take the time the line needs at its speed.
class SerialLine : public QObject {
    Q_OBJECT
public:
    // Baud rate the master set on its end, for endpoints that know it (0 when
    // unknown); used to stay silent to a master at the wrong speed.
    using MasterBaud = std::function<int()>;

    SerialLine(LineSettings settings, ByteEndpoint* endpoint, QObject* parent = nullptr);

    const LineSettings& settings() const { return m_settings; }
    ByteEndpoint* endpoint() const { return m_endpoint; }
    void setMasterBaud(MasterBaud masterBaud) { m_masterBaud = std::move(masterBaud); }

    void addInstrument(NativeInstrument* instrument);
    void addInstrument(ModbusInstrument* instrument);

    // The native instrument selected on the bus, or null.
    NativeInstrument* selected() const { return m_selected; }

    // Observer of every frame received and sent (for the console trace).
    std::function<void(const QString& direction, const QByteArray& bytes)> trace;

private:
    void receive(const QByteArray& bytes);
    void frameNative();
    void frameRtu();
    void flushStale();
    bool isSelection(const QByteArray& command) const;
    void handleNative(const QByteArray& command, qint64 doneNs);
    void handleRtu(const QByteArray& frame, qint64 doneNs);
    bool speedMatches() const;
    void reply(const QByteArray& bytes, qint64 doneNs, int workMs);

    LineSettings m_settings;
    ByteEndpoint* m_endpoint;
    LinePacer m_pacer;
    MasterBaud m_masterBaud;
    QList<NativeInstrument*> m_native;
    QList<ModbusInstrument*> m_modbus;
    NativeInstrument* m_selected = nullptr;
    QByteArray m_buffer;
    // When the last received byte has finished arriving on the line.
    qint64 m_rxDoneNs = 0;
    QTimer m_gapTimer;
};

} // namespace qvsim
