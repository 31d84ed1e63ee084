#pragma once

#include <QList>
#include <QString>

namespace qv::programming {

// Parameters are known by the index of their box and spinner in the
// programming window (0..82); the list and check controls, which have no box,
// get ids of their own from 100.
enum ControlId : int {
    kMode = 100,        // "Funcionamento": list index (register 45 = index + 1)
    kHarmonic = 101,    // harmonic collection: 1 x voltage + 2 x current
    kCircular = 102,    // "Registar em Fila Circular"
    kSchedule = 103,    // "Registrar por Horário"
    kSequence = 104,    // bank sequence list index
    kProbe = 105,       // probe type list index
    kMeasureMode = 106, // "Modo TC" / "Modo IU"
};

// Box indexes the code refers to by meaning.
enum BoxId : int {
    kNominal = 0,
    kCtPrimary = 1,
    kAddress = 2,
    kSetPoint = 3,
    kRecordInterval = 4,
    kBankCount = 16,
    kStartTime = 52,
    kEndTime = 53,
    kTemperature = 44,
    kMinimumCurrent = 46,
};

enum class Steps { None, Voltage, CtPrimary, RecordInterval };

enum class Kind {
    Spinner, // a box with its spinner: the spinner holds the value
    Time,    // an "hh:mm" box without spinner: value hour * 100 + minute
    List,    // a list or check control: the value is its position or state
};

struct ParameterDef {
    int id = 0;
    QString name; // English key for listings and messages
    Kind kind = Kind::Spinner;
    int reg = -1;  // ModBus holding register; -1 native only
    int reg2 = -1; // second register of a time (minutes)
    int min = 0;
    int max = 0;
    int def = 0;
    bool halfStep = false; // the box shows value / 2 (KVAr, degrees)
    Steps steps = Steps::None;
    // Changed-flag position: the order in which changes are written.
    int order = 0;
};

// Every parameter of the window, in write order.
const QList<ParameterDef>& parameterDefs();
const ParameterDef* parameterDef(int id);
const ParameterDef* parameterByName(const QString& name);

// What availability and ranges depend on.
struct ModelInfo {
    QString ref;
    QString version;
    int protocol = 2; // 1 native, 2 ModBus
    bool portable = false;
    int saidas = 0;
    bool alarmesP = false;
    bool coletaReg = false;
    bool relogio = false;
    int reg44 = 0;   // holding register 44 read at identification
    int reg2143 = 0; // holding register 2143 read at identification
    int probeCount = 0;
    // Cleared when the instrument's "PG" says it has no temperature limit.
    bool temperatureLimit = true;
};

QString modelCode(const QString& ref);
bool isMeterModel(const QString& ref);
bool isExtendedMeter(const ModelInfo& m);
// Native parameter-exchange group 1..4 of a model, 0 for none.
int nativeGroup(const QString& ref);
// Banks 1..16: bank of a value or rest-time box (0 for other boxes), and the
// boxes of a bank.
int bankOf(int id);
bool isBankValue(int id);
bool isBankRest(int id);
int bankValueId(int bank);
int bankRestId(int bank);

// Most banks the model switches.
int maxBanks(const ModelInfo& m);
bool hasBanks(const ModelInfo& m);
bool peakPeriodRule(const ModelInfo& m);

// True when the parameter exists for the model (and, for the controls that
// depend on it, for the operating mode index and measurement mode given).
bool available(int id, const ModelInfo& m, int modeIndex = 0, int measureMode = 0);

struct Range {
    int min = 0;
    int max = 0;
};
Range rangeOf(int id, const ModelInfo& m, int measureMode = 0, int bankCount = 2);

// The stepped list of a parameter (empty when not stepped).
QList<int> stepList(int id, const ModelInfo& m);

// Empty when value is a legal value of the parameter for the model; otherwise
// why not.
QString checkValue(int id, int value, const ModelInfo& m, int measureMode = 0, int bankCount = 2);

// Box text of a value as the window shows it ("12,5" for half steps,
// "hh:mm" for times, the number otherwise).
QString boxText(int id, int value);
// Value of a box text; false when the text is not a value of that kind.
bool valueFromBox(int id, const QString& text, int* value);

} // namespace qv::programming
