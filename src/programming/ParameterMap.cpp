/*
 * Builds the fixed table of programmable parameters and decides, for each instrument model, which
 * parameters exist, what range and step list they take, and how their values appear as box text.
 * buildDefs fills the table once. parameterDefs caches it in a function-local static, and
 * parameterDef indexes that same cached list through a hash, so returned pointers stay valid for
 * the program's life. available, rangeOf and stepList read a ModelInfo, and checkValue combines
 * rangeOf with stepList, so a value is legal only when both agree. boxText and valueFromBox
 * convert between stored integers and window text: half-step values are stored doubled and times
 * as hhmm.
 */
#include "programming/ParameterMap.h"

#include "programming/BankSequences.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace qv::programming {

namespace {

// When a parameter's Steps names one of these lists, checkValue accepts only values contained in
// it, on top of the min..max range.
const QList<int> kVoltageSteps{127, 220, 254};
const QList<int> kCtSteps{5,    10,   15,   20,   25,   30,   40,   50,   60,   75,   80,  100,
                          120,  150,  200,  250,  300,  400,  500,  600,  700,  800,  900, 1000,
                          1200, 1500, 1600, 1800, 2000, 2500, 3000, 3500, 4000, 4500, 5000};
// Portable ModBus instruments use this list for ct_primary instead of kCtSteps; rangeOf widens
// that parameter to 20..6000 so the range ends match this list.
const QList<int> kPortableCtSteps{20, 200, 300, 600, 1000, 1500, 2000, 3000, 6000};
const QList<int> kIntervalSteps{1,   2,   3,   4,   5,   10,   15,   20,   30,   45,  60,
                                120, 180, 240, 300, 600, 1200, 1800, 2400, 3000, 3600};

// Returns the definitions sorted by order, and that order is the write order changesTo produces.
QList<ParameterDef> buildDefs() {
    QList<ParameterDef> d;
    // Adds a Spinner definition whose order is id * 10, so a spinner's box index decides its write
    // position; for example, id 16 gets order 160.
    const auto spin = [&d](int id, const char* name, int reg, int min, int max, int def,
                           bool half = false, Steps steps = Steps::None) {
        ParameterDef p;
        p.id = id;
        p.name = QString::fromLatin1(name);
        p.reg = reg;
        p.min = min;
        p.max = max;
        p.def = def;
        p.halfStep = half;
        p.steps = steps;
        p.order = id * 10;
        d << p;
    };
    // List controls get an explicit order so they slot between spinners; for example, order 15
    // puts probe_type between ids 1 (order 10) and 2 (order 20). Their def stays 0.
    const auto list = [&d](int id, const char* name, int reg, int min, int max, int order) {
        ParameterDef p;
        p.id = id;
        p.name = QString::fromLatin1(name);
        p.kind = Kind::List;
        p.reg = reg;
        p.min = min;
        p.max = max;
        p.order = order;
        d << p;
    };
    spin(0, "nominal_voltage", 1, 127, 254, 127, false, Steps::Voltage);
    spin(1, "ct_primary", 2, 5, 5000, 5, false, Steps::CtPrimary);
    // probe_type shares register 2 with ct_primary; available separates them by probeCount, so a
    // model has at most one of the two.
    list(kProbe, "probe_type", 2, 0, 0, 15);
    spin(2, "modbus_address", 4, 1, 247, 1);
    spin(3, "set_point", 3, 80, 100, 80);
    spin(4, "record_interval", 5, 1, 3600, 1, false, Steps::RecordInterval);
    spin(5, "integration_time", 6, 1, 60, 1);
    spin(6, "alarm_pf_inductive", 7, 80, 100, 80);
    spin(7, "alarm_pf_capacitive", 8, 80, 100, 80);
    spin(8, "alarm_overcurrent", 11, 0, 150, 0);
    spin(9, "alarm_high_voltage", 9, 0, 20, 0);
    spin(10, "alarm_low_voltage", 10, 0, 20, 0);
    spin(11, "alarm_voltage_harmonic", 12, 0, 100, 0);
    spin(12, "tp_ratio", 17, 0, 9999, 1);
    spin(13, "alarm_current_harmonic", 19, 0, 100, 0);
    spin(14, "switching_interval", 2104, 5, 240, 5);
    spin(15, "max_switching_kvar", 2101, 0, 999, 0, true);
    spin(16, "bank_count", 2100, 2, 12, 2);
    // Banks 1..12 get rest-time boxes 17..28 at registers 2126..2137; the next loop adds value
    // boxes 29..40 at 2110..2121. For example, bank 1's rest is id 17 at register 2126.
    // qPrintable's buffer lives to the end of the call, and spin copies the name before returning.
    for (int b = 1; b <= 12; ++b) {
        spin(16 + b, qPrintable(QStringLiteral("bank%1_rest").arg(b)), 2125 + b, 5, 240, 180);
    }
    for (int b = 1; b <= 12; ++b) {
        spin(28 + b, qPrintable(QStringLiteral("bank%1_kvar").arg(b)), 2109 + b, 1, 251, 2, true);
    }
    spin(41, "shutdown_pf_capacitive", 2106, 80, 99, 80);
    spin(42, "shutdown_overvoltage", 2107, 0, 25, 0);
    spin(43, "shutdown_current_harmonic", 2109, 0, 50, 25);
    // Register -1 means no ModBus register, so registerWrites returns nothing for this parameter
    // and a ModBus send of it counts as failed.
    spin(44, "alarm_high_temperature", -1, 0, 100, 0, true);
    spin(45, "min_switching_kvar", 2102, 0, 999, 0, true);
    spin(46, "minimum_current", 2105, 0, 50, 0);
    spin(47, "shutdown_voltage_harmonic", 2108, 0, 50, 25);
    spin(51, "schedule_start_day", 29, 1, 31, 1);
    {
        ParameterDef p;
        p.id = kStartTime;
        p.name = QStringLiteral("schedule_start_time");
        p.kind = Kind::Time;
        p.reg = 30;
        p.reg2 = 31;
        p.max = 2359;
        p.order = kStartTime * 10;
        d << p;
        p.id = kEndTime;
        p.name = QStringLiteral("schedule_end_time");
        p.reg = 33;
        p.reg2 = 34;
        p.order = kEndTime * 10;
        d << p;
    }
    spin(54, "schedule_end_day", 32, 1, 31, 1);
    spin(57, "alarm_undercurrent", 28, 0, 100, 0);
    spin(58, "peak_start_hour", 37, 0, 23, 0);
    spin(59, "peak_start_minute", 38, 0, 59, 0);
    spin(60, "peak_end_hour", 39, 0, 23, 0);
    spin(61, "peak_end_minute", 40, 0, 59, 0);
    list(kMode, "operating_mode", 45, 0, 1, 620);
    list(kHarmonic, "harmonic_collection", 16, 0, 3, 630);
    list(kSchedule, "schedule_recording", 35, 0, 1, 640);
    // Banks 13..16 get value ids 65..68 at registers 2122..2125 with orders 650..680; for example,
    // bank 13 becomes id 65 at register 2122.
    for (int b = 13; b <= 16; ++b) {
        spin(52 + b, qPrintable(QStringLiteral("bank%1_kvar").arg(b)), 2109 + b, 1, 251, 2, true);
    }
    // The window shares flags 65 and 66 between these and banks 13 and 14;
    // here they are kept apart so a bank change never writes them.
    list(kCircular, "circular_recording", 36, 0, 1, 655);
    // Order 665 writes the sequence between banks 14 and 15. Its max of 0 is replaced in rangeOf
    // by the number of patterns for the bank count.
    list(kSequence, "bank_sequence", 2103, 0, 0, 665);
    // Rest boxes of banks 13..16 are ids 75..78 at registers 2138..2141, written after all the
    // spinners up to id 74.
    for (int b = 13; b <= 16; ++b) {
        spin(62 + b, qPrintable(QStringLiteral("bank%1_rest").arg(b)), 2125 + b, 5, 240, 180);
    }
    list(kMeasureMode, "measurement_mode", 2144, 0, 1, 800);
    spin(81, "active_energy_constant", 2145, 0, 9999, 0);
    spin(82, "reactive_energy_constant", 2146, 0, 9999, 0);
    // stable_sort keeps insertion order for any equal orders, so ties would not reorder writes.
    std::stable_sort(d.begin(), d.end(), [](const ParameterDef& a, const ParameterDef& b) {
        return a.order < b.order;
    });
    return d;
}

// Compares exactly against the seven-character model code, which is why "KPX720 " carries its
// trailing space.
bool oneOf(const QString& code, std::initializer_list<const char*> models) {
    for (const char* m : models) {
        if (code == QLatin1String(m)) {
            return true;
        }
    }
    return false;
}

bool like(const QString& ref, const QString& pattern) {
    if (ref.size() < pattern.size()) {
        return false;
    }
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u'?' && pattern.at(i) != ref.at(i)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Ids 29..40 are banks 1..12 and ids 65..68 are banks 13..16.
bool isBankValue(int id) {
    return (id >= 29 && id <= 40) || (id >= 65 && id <= 68);
}

bool isBankRest(int id) {
    return (id >= 17 && id <= 28) || (id >= 75 && id <= 78);
}

// Inverse of bankValueId and bankRestId; for example, 75 gives 13, 66 gives 14 and 40 gives 12.
// Any other id gives 0.
int bankOf(int id) {
    if (isBankRest(id)) {
        return id <= 28 ? id - 16 : id - 62;
    }
    if (isBankValue(id)) {
        return id <= 40 ? id - 28 : id - 52;
    }
    return 0;
}

// Bank 1 gives 29, bank 12 gives 40 and bank 13 gives 65; the rest-id function maps 1 to 17 and 13
// to 75 in the same way.
int bankValueId(int bank) {
    return bank <= 12 ? 28 + bank : 52 + bank;
}

int bankRestId(int bank) {
    return bank <= 12 ? 16 + bank : 62 + bank;
}

// The function-local static is built on first use, once and thread-safely under C++11, so
// references and pointers into it stay valid.
const QList<ParameterDef>& parameterDefs() {
    static const QList<ParameterDef> defs = buildDefs();
    return defs;
}

// Maps each id to its position in the cached list, built on the first call. An unknown id gives
// nullptr, which callers test before use.
const ParameterDef* parameterDef(int id) {
    static const QHash<int, int> byId = [] {
        QHash<int, int> h;
        for (int i = 0; i < parameterDefs().size(); ++i) {
            h.insert(parameterDefs().at(i).id, i);
        }
        return h;
    }();
    const auto it = byId.constFind(id);
    return it == byId.cend() ? nullptr : &parameterDefs().at(*it);
}

// Linear, case-sensitive search by exact key name; returns nullptr when no key matches.
const ParameterDef* parameterByName(const QString& name) {
    for (const ParameterDef& p : parameterDefs()) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// The model code is the first seven characters of the ref, or the whole ref when it is shorter.
QString modelCode(const QString& ref) {
    return ref.left(7);
}

bool isMeterModel(const QString& ref) {
    return oneOf(modelCode(ref), {"QV3100C", "QV3200C", "QV3300C"});
}

// The version is compared as text, character by character, so "4.10" passes and "3.90" does not.
bool isExtendedMeter(const ModelInfo& m) {
    return m.protocol == 1 && oneOf(modelCode(m.ref), {"QV3100C", "QV3200C"}) &&
           m.version >= QLatin1String("4.00");
}

// Group 0 makes identify refuse a native model before any exchange.
int nativeGroup(const QString& ref) {
    const QString code = modelCode(ref);
    if (oneOf(code, {"QV3100C", "QV3200C"})) {
        return 1;
    }
    if (code == u"QV3300C") {
        return 2;
    }
    if (oneOf(code, {"QV7200R", "KPX720 ", "QV7300R"})) {
        return 3;
    }
    if (code == u"QV7100R") {
        return 4;
    }
    return 0;
}

// Native instruments have banks only in groups 1 and 2; ModBus instruments have banks whenever
// saidas is positive.
bool hasBanks(const ModelInfo& m) {
    if (m.protocol == 1) {
        return nativeGroup(m.ref) == 1 || nativeGroup(m.ref) == 2;
    }
    return m.saidas > 0;
}

// ModBus clamps saidas to 2..16: saidas 1 gives 2 and saidas 20 gives 16.
int maxBanks(const ModelInfo& m) {
    if (m.protocol == 1) {
        return 12; // the native bank commands and "PG" carry twelve
    }
    return std::clamp(m.saidas, 2, 16);
}

// Versions are compared as text, as in isExtendedMeter.
bool peakPeriodRule(const ModelInfo& m) {
    return (m.portable && m.protocol == 2) ||
           (like(m.ref, QStringLiteral("QV20??T")) && m.version > QLatin1String("3.00")) ||
           (like(m.ref, QStringLiteral("QV74??R")) && m.version >= QLatin1String("2.00"));
}

// Bank boxes are limited by maxBanks; for example, with ModBus and saidas 6, bank 7's boxes are
// unavailable. modeIndex only affects harmonic and peak-period entries, measureMode only affects
// 81 and 82, and unknown ids fall to false.
bool available(int id, const ModelInfo& m, int modeIndex, int measureMode) {
    const QString code = modelCode(m.ref);
    const bool modbus = m.protocol == 2;
    const bool ext = isExtendedMeter(m);
    const bool meter = isMeterModel(m.ref);
    if (isBankValue(id) || isBankRest(id)) {
        return hasBanks(m) && bankOf(id) <= maxBanks(m);
    }
    switch (id) {
    case kNominal:
    case kSetPoint:
        return true;
    case kCtPrimary:
        // ct_primary and probe_type exclude each other through probeCount.
        return m.probeCount == 0;
    case kProbe:
        return modbus && m.probeCount > 0;
    case kAddress:
        return modbus;
    case 12:
        return modbus || ext;
    case 5:
        return !oneOf(
            code, {"QV7100R", "QV3100C", "QV3200C", "QV3300C", "QV7200R", "KPX720 ", "QV7300R"});
    case kRecordInterval:
        return !oneOf(code, {"QV3100C", "QV3200C", "QV3300C", "QV7200R"});
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return m.alarmesP;
    case 13:
        return m.alarmesP && (modbus || ext);
    case kHarmonic:
        return modeIndex == 0 && ((m.coletaReg && modbus) || ext);
    case 14:
    case 15:
    case 41:
    case 42:
        return meter;
    case 43:
        return meter || ext;
    case 45:
        return meter && modbus && m.saidas > 0;
    case kBankCount:
    case kSequence:
        return hasBanks(m);
    case kMinimumCurrent:
    case 47:
        return ext || meter || (modbus && m.saidas > 0);
    case kTemperature:
        return oneOf(code, {"QV3100C", "QV3200C"}) && !modbus && m.temperatureLimit;
    case 57:
        return modbus;
    case kCircular:
    case kSchedule:
    case 51:
    case 54:
    case kStartTime:
    case kEndTime:
        return m.portable && modbus;
    case 58:
    case 59:
    case 60:
    case 61:
        return modeIndex == 0 && peakPeriodRule(m);
    case kMeasureMode:
        return m.reg2143 > 1;
    case 81:
    case 82:
        return m.reg2143 > 1 && measureMode >= 1;
    case kMode:
        return m.reg44 > 0;
    default:
        return false;
    }
}

// An unknown id gives {0, -1}, an empty range that every value falls outside. Otherwise the
// table's range is narrowed or widened per model.
Range rangeOf(int id, const ModelInfo& m, int measureMode, int bankCount) {
    const ParameterDef* p = parameterDef(id);
    if (!p) {
        return {0, -1};
    }
    Range r{p->min, p->max};
    const bool ext = isExtendedMeter(m);
    switch (id) {
    case kCtPrimary:
        if (m.portable && m.protocol == 2) {
            r = {20, 6000};
        }
        break;
    case 12:
        if (ext) {
            r = {1, 255};
        }
        break;
    case 11:
    case 13:
        if (ext) {
            r.max = 50;
        }
        break;
    case kMinimumCurrent:
        if (measureMode == 1) {
            r.max = 9999;
        }
        break;
    case kBankCount:
        r.max = maxBanks(m);
        break;
    case kSequence:
        // The upper bound is the number of patterns sequencePatterns gives for bankCount, so the
        // legal range depends on the bank count being written.
        r.max = static_cast<int>(sequencePatterns(bankCount).size());
        break;
    case kProbe:
        // Positions run from 0 to probeCount - 1; with no probes the range is 0..0.
        r.max = std::max(0, m.probeCount - 1);
        break;
    case kHarmonic:
        if (ext) {
            r = {1, 2}; // the two boxes exclude each other
        }
        break;
    default:
        break;
    }
    return r;
}

// Only the Steps tag of the definition and the portable ModBus case choose the list; unknown ids
// give an empty list, which means not stepped.
QList<int> stepList(int id, const ModelInfo& m) {
    const ParameterDef* p = parameterDef(id);
    if (!p) {
        return {};
    }
    switch (p->steps) {
    case Steps::Voltage:
        return kVoltageSteps;
    case Steps::CtPrimary:
        return m.portable && m.protocol == 2 ? kPortableCtSteps : kCtSteps;
    case Steps::RecordInterval:
        return kIntervalSteps;
    case Steps::None:
        break;
    }
    return {};
}

// Times skip rangeOf: hour = value / 100 and minute = value % 100, so 1275 is refused and 2359
// passes. Other kinds need the range first, then the step list; for example, 200 volts is inside
// 127..254 but not stepped, so it is refused.
QString checkValue(int id, int value, const ModelInfo& m, int measureMode, int bankCount) {
    const ParameterDef* p = parameterDef(id);
    if (!p) {
        return QStringLiteral("unknown parameter %1").arg(id);
    }
    if (p->kind == Kind::Time) {
        const int h = value / 100;
        const int mi = value % 100;
        if (value < 0 || h > 23 || mi > 59) {
            return QStringLiteral("%1: %2 is not a time hh:mm").arg(p->name, boxText(id, value));
        }
        return {};
    }
    const Range r = rangeOf(id, m, measureMode, bankCount);
    if (value < r.min || value > r.max) {
        return QStringLiteral("%1: %2 is outside %3..%4")
            .arg(p->name, boxText(id, value), boxText(id, r.min), boxText(id, r.max));
    }
    const QList<int> steps = stepList(id, m);
    if (!steps.isEmpty() && !steps.contains(value)) {
        return QStringLiteral("%1: %2 is not one of the stepped values").arg(p->name).arg(value);
    }
    return {};
}

// For half steps, 25 shows "12,5" and 24 shows "12"; for times, 905 shows "09:05". Unknown ids
// print the plain number.
QString boxText(int id, int value) {
    const ParameterDef* p = parameterDef(id);
    if (p && p->kind == Kind::Time) {
        return QStringLiteral("%1:%2")
            .arg(value / 100, 2, 10, QLatin1Char('0'))
            .arg(value % 100, 2, 10, QLatin1Char('0'));
    }
    if (p && p->halfStep) {
        return value % 2 == 0 ? QString::number(value / 2) : QStringLiteral("%1,5").arg(value / 2);
    }
    return QString::number(value);
}

// A time needs exactly one colon, so "9:5" gives 905. Half-step text accepts comma or point and is
// doubled then rounded: "12,5" gives 25 and "12,3" gives 25. For times and half steps, *value is
// written only on success; plain text always writes toInt's result, which is 0 on failure.
bool valueFromBox(int id, const QString& text, int* value) {
    const ParameterDef* p = parameterDef(id);
    const QString t = text.trimmed();
    if (!p || t.isEmpty()) {
        return false;
    }
    bool ok = false;
    if (p->kind == Kind::Time) {
        const QStringList parts = t.split(u':');
        if (parts.size() != 2) {
            return false;
        }
        bool a = false;
        bool b = false;
        const int h = parts.at(0).toInt(&a);
        const int mi = parts.at(1).toInt(&b);
        if (!a || !b || h < 0 || h > 23 || mi < 0 || mi > 59) {
            return false;
        }
        *value = h * 100 + mi;
        return true;
    }
    if (p->halfStep) {
        QString n = t;
        n.replace(u',', u'.');
        const double d = n.toDouble(&ok);
        if (!ok) {
            return false;
        }
        *value = static_cast<int>(std::lround(d * 2));
        return true;
    }
    *value = t.toInt(&ok);
    return ok;
}

} // namespace qv::programming
