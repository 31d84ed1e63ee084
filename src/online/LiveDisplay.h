#pragma once

#include <QByteArray>
#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

// The live quantities of the online window as texts, from the ModBus input
// block (`MostraGrand`) or the native "PVA" answer (`MostraGrandS`). Pure
// functions: what the window, the command-line tool and the tests show is the
// same text.
namespace qv::online {

// What the model catalogue (`Det~Equip`) says of the instrument.
struct ModelFlags {
    bool threePhase = false; // `Fase` = 3
    bool portable = false;   // `Portatil`
    bool consumos = false;   // `Consumos` = "M": the instrument counts energy
    bool demanda = false;    // `Demanda` = "M": the instrument integrates demand
    bool faltaKvar = false;  // `Falta_KvaR` = "M"
    bool excKvar = false;    // `Exc_KvaR` = "M"
    int saidas = 0;          // bank outputs
    bool alarmesP = false;   // alarm command available
};

// What the polling cycle read before the quantities.
struct ScaleContext {
    QString ref;     // model reference ("KPX720 30" is tested as "KPX720 ")
    QString version; // four characters, compared as text
    bool modbus = false;
    int ctPrimary = 0;     // current-transformer primary (or the probe's current)
    int tpRatio = 1;       // potential-transformer ratio (1 on the native protocol)
    double setPoint = 1.0; // target power factor, never 0
    int multiplier = 1;    // "Medidas X 3": 3 for single-phase instruments when ticked
    QChar decimal = u'.';  // decimal separator of the formatted numbers
};

// Raw register scaling rules by model and version.
bool relativeCurrent(const ScaleContext& c, bool portable);
bool finePower(const ScaleContext& c);

// A power-factor register: 1 between 1024 and 64512, else signed / 1024.
double decodePowerFactor(quint16 raw);

// One reading: the cells shown (by their names, "CpME_R(1)", "CpME_TOT(4)"),
// and the working values the energy and demand accumulators take.
struct LiveReading {
    bool ok = false;
    QMap<QString, QString> cells;
    // Index 0..2 phases R, S, T; 3 the total.
    std::array<double, 4> P{}, Q{}, S{}, PF{};
    // Demands the instrument measured itself (`Demanda` = "M").
    double activeDemand = 0;
};

// ModBus input registers 1-40 (80 bytes, high byte first).
LiveReading MostraGrand(const QByteArray& block, const ScaleContext& c, const ModelFlags& flags);

// The native "PVA" answer split at commas.
LiveReading MostraGrandS(const QStringList& items, const ScaleContext& c, const ModelFlags& flags);

// Single-phase QV3100C and QV3200C from version "4.00" on the native protocol
// send the low and the high voltage.
bool extendedSinglePhase(const ScaleContext& c);

// A number formatted "0.0 ", "0.00 " or "0 ": decimals digits, a trailing blank.
QString formatNumber(double value, int decimals, QChar decimal = u'.');

// Every cell name with a plain key for the command-line tool ("voltage.R").
const QList<QPair<QString, QString>>& cellKeys();

} // namespace qv::online
