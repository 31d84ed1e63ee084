/*
 * Decides, from an instrument reference, whether the instrument needs bus selection, which
 * identification group and clock method it uses, whether it is a ModBus model and whether it has
 * 120-point waveforms. Each test compares a fixed slice of the reference or a pattern through
 * refLike, and no function keeps state, so they can be called in any order.
 */
#include "comm/DeviceModels.h"

#include <QStringList>

namespace qv {

bool refLike(const QString& ref, const QString& pattern) {
    if (ref.size() < pattern.size()) {
        return false;
    }
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u'?' && pattern.at(i) != ref.at(i)) {
            return false;
        }
    }
    return true;
}

bool isNativeSelectable(const QString& ref) {
    static const QStringList models = {QStringLiteral("QV3100C"), QStringLiteral("QV3200C"),
                                       QStringLiteral("QV3300C"), QStringLiteral("QV7100R"),
                                       QStringLiteral("QV7200R"), QStringLiteral("KPX720 "),
                                       QStringLiteral("QV7300R")};
    // left(7) returns a shorter ref whole, so it cannot equal any seven-character entry; "KPX720 "
    // has a space as its seventh character.
    return models.contains(ref.left(7));
}

IdentGroup identGroup(const QString& ref, bool onlineSupervision) {
    const QString code = ref.left(7);
    if (code == QLatin1String("QV7100R")) {
        return IdentGroup::A;
    }
    if (code == QLatin1String("QV3100C") || code == QLatin1String("QV3200C")) {
        return onlineSupervision ? IdentGroup::B : IdentGroup::A;
    }
    return IdentGroup::B;
}

ClockKind clockKind(int protocol, const QString& ref) {
    if (protocol == 2) {
        return ClockKind::Modbus;
    }
    const QString code = ref.left(7);
    if (code == QLatin1String("QV7100R")) {
        return ClockKind::Phr;
    }
    // The nine-character test must run before the Pva test, because "QV7200R30" also starts with
    // "QV7200R" and would otherwise be taken as Pva.
    if (ref.left(9) == QLatin1String("QV7200R30") || ref.left(9) == QLatin1String("KPX720 30")) {
        return ClockKind::Ei;
    }
    if (code == QLatin1String("QV7200R") || code == QLatin1String("KPX720 ") ||
        code == QLatin1String("QV7300R")) {
        return ClockKind::Pva;
    }
    return ClockKind::None;
}

bool isModbusModel(const QString& ref) {
    const QString code = ref.left(7);
    return code == QLatin1String("QV3500C") || code == QLatin1String("QV7250R") ||
           code == QLatin1String("QV7600R") || refLike(ref, QStringLiteral("QV74??R")) ||
           refLike(ref, QStringLiteral("QV20??T"));
}

bool hasWaveform120(const QString& ref, const QString& version, bool programmingRule) {
    if (refLike(ref, QStringLiteral("QV20??T"))) {
        // Versions are compared as strings, one character at a time, which orders fixed-width
        // "d.dd" texts correctly: "3.10" > "3.00" holds, and "3.00" itself gives false.
        return version > QLatin1String("3.00");
    }
    if (refLike(ref, QStringLiteral("QV74??R"))) {
        return version >= (programmingRule ? QLatin1String("2.00") : QLatin1String("2.20"));
    }
    if (ref.left(7) == QLatin1String("QV7600R")) {
        return version > QLatin1String("3.00");
    }
    return false;
}

} // namespace qv
