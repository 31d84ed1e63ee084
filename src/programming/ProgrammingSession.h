#pragma once

#include "database/files/ModelRow.h"
#include "programming/ParameterSet.h"

#include <QStringList>

namespace qv {
class StatusPanels;
namespace db {
class Database;
}
} // namespace qv

namespace qv::programming {

// The registered instrument as programming needs it.
struct ProgInstrument : dbfiles::EquipConnection {
    QString programa; // `Equip.Programa`
    ModelInfo model;  // version, registers 44 / 2143 and probes filled by identify()
};

// Reads `Equip` (ref, serie) and the model's `Det~Equip` row; false with why.
bool loadProgInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                        ProgInstrument* out, QString* message);

// What a send did. A parameter counts as written only when every command or
// register write it needs was acknowledged.
struct WriteReport {
    QList<int> written;
    QList<int> failed;
    QStringList sent; // each command or "register=value" as it went out
    bool nothingChanged = false;
    bool cancelled = false;
    // Why nothing was sent: a value outside the parameter's range or steps.
    QString refusal;
    bool complete() const {
        return !nothingChanged && failed.isEmpty() && !cancelled && refusal.isEmpty();
    }
    // "Sem alterações.", the completion text, or what was and was not written.
    QString message() const;
};

// Names of parameters for messages ("set_point, bank3_kvar").
QString parameterNames(const QList<int>& ids);

// One instrument's programming over the program's channels: select its line,
// identify it, read its parameters, write the changed ones and keep what the
// instrument acknowledged. Every wait serves the event loop.
class ProgrammingSession {
public:
    ProgrammingSession(ProgInstrument instrument, StatusPanels* panels);

    // Makes the instrument current and opens its line; false with the message.
    bool select(QString* message);
    // Identification (native select and "PNS"; ModBus function 17 at the
    // registered address only), then the version-dependent reads.
    bool identify(QString* message);
    // Reads every available parameter; on success instrumentSet() holds them.
    bool receive(QString* message);
    // Writes the parameters of wanted that differ from the instrument's
    // values as last read, and those of also even when equal. mainDb checks
    // and records a ModBus address change.
    WriteReport send(const ParameterSet& wanted, db::Database* mainDb = nullptr,
                     const QSet<int>& also = {});

    // The instrument's values: as read, with every acknowledged write applied.
    const ParameterSet& instrumentSet() const { return m_instrument; }
    bool hasRead() const { return m_read; }
    const ProgInstrument& instrument() const { return m_in; }
    const ModelInfo& model() const { return m_in.model; }
    int address() const { return m_address; }

    // Stores instrumentSet() in `Equip.Programa`.
    bool store(db::Database& mainDb, QString* message = nullptr);

private:
    bool receiveModbus(ParameterSet* s);
    bool receiveNative(ParameterSet* s);
    QByteArray readHolding(int start, int count);
    bool writeRegister(int reg, int value, QStringList* sent);
    bool sendNative(const QByteArray& command, QStringList* sent);
    bool addressChangeAllowed(int newAddress, db::Database* mainDb);
    void status(int text);

    ProgInstrument m_in;
    StatusPanels* m_panels;
    int m_address = 0;
    ParameterSet m_instrument;
    bool m_read = false;
};

} // namespace qv::programming
