/*
 * Decodes one live reading from an instrument, either a binary register block (MostraGrand) or a
 * list of text items (MostraGrandS), into a LiveReading. Its arrays hold the three phases at
 * indices 0 to 2 and the total at index 3, and its text cells are keyed by grid cell names. Model
 * and firmware version in ScaleContext choose the current scale and the reactive-power step.
 * cellKeys maps every cell name to a dotted field name.
 */
#include "online/LiveDisplay.h"

#include "comm/DeviceModels.h"
#include "comm/modRots.h"

#include <cmath>

namespace qv::online {

namespace {

// The model is the first seven characters of the reference, so shorter names such as "KPX720 "
// carry a trailing space.
QString model(const ScaleContext& c) {
    return c.ref.left(7);
}

// Versions are compared as strings, which orders "3.10" above "3.00" only while both have the same
// digit layout.
bool rulesCommon(const ScaleContext& c) {
    const QString m = model(c);
    return (refLike(m, QStringLiteral("QV20??T")) && c.version > u"3.00") ||
           (refLike(m, QStringLiteral("QV74??R")) && c.version >= u"2.00") ||
           (c.modbus && (m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C")) ||
           (c.modbus && (m == u"QV7200R" || m == u"QV7250R"));
}

// Registers are numbered from 1 and stored big-endian: register 1 is bytes 0 and 1, so 0x01 0x2C
// gives 300.
quint16 reg(const QByteArray& block, int r) {
    const auto hi = static_cast<quint8>(block.at(2 * r - 2));
    const auto lo = static_cast<quint8>(block.at(2 * r - 1));
    return static_cast<quint16>((hi << 8) | lo);
}

// Register r is the high half and r + 1 the low half.
quint32 reg32(const QByteArray& block, int r) {
    return (static_cast<quint32>(reg(block, r)) << 16) | reg(block, r + 1);
}

// A number as the instrument sent it (Val: a leading number, "." decimals).
double val(const QString& item) {
    const QString t = item.trimmed();
    qsizetype end = 0;
    while (end < t.size() && (t.at(end).isDigit() || t.at(end) == u'.' ||
                              (end == 0 && (t.at(end) == u'-' || t.at(end) == u'+')))) {
        ++end;
    }
    return t.left(end).toDouble();
}

QString asSent(const QString& item) {
    return u' ' + item.trimmed();
}

// Applies only when the total power factor is negative. target is the apparent power at the set
// point. For example, p4 = 100, setPoint = 0.92 and q4 = 60 give a target of 108.70 and
// sqrt(108.70² − 100²) = 42.60, so 17.40 is returned.
double missingKvar(double p4, double q4, double pf4, double setPoint) {
    if (pf4 >= 0) {
        return 0.0;
    }
    const double target = p4 / setPoint;
    return q4 - std::sqrt(std::abs(target * target - p4 * p4));
}

} // namespace

// The portable clause adds QV7600R on Modbus from version 4.00; without it, QV7600R needs a
// version above 3.00.
bool relativeCurrent(const ScaleContext& c, bool portable) {
    const QString m = model(c);
    return rulesCommon(c) || (m == u"QV7600R" && c.version > u"3.00") ||
           (portable && c.modbus && m == u"QV7600R" && c.version >= u"4.00");
}

bool finePower(const ScaleContext& c) {
    return rulesCommon(c);
}

double decodePowerFactor(quint16 raw) {
    if (raw > 1023 && raw < 64513) {
        return 1.0;
    }
    const int v = raw > 32768 ? static_cast<int>(raw) - 65536 : static_cast<int>(raw);
    return v / 1024.0;
}

// For example, 1.25 with one decimal and a comma gives "1,3 "; every result ends with a space.
QString formatNumber(double value, int decimals, QChar decimal) {
    // Half away from zero, as the original number formats round.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0.0"
    }
    QString text = QString::number(rounded, 'f', decimals);
    if (decimal != u'.') {
        text.replace(u'.', decimal);
    }
    return text + u' ';
}

// These instruments send ten items instead of seven, the tenth read into CpME_T(1).
bool extendedSinglePhase(const ScaleContext& c) {
    const QString m = model(c);
    return !c.modbus && (m == u"QV3100C" || m == u"QV3200C") && c.version >= u"4.00";
}

// A block shorter than 80 bytes, which is 40 registers, returns a reading with ok false. Phases
// take registers 1–3 voltage, 4–6 current, 7–9 power factor, 11–13 P, 16–18 Q and 21–23 S. The
// 32-bit totals are at 14, 19 and 24. rel rescales to the CT primary: 200 A gives 200 / 5 / 100 =
// 0.4.
LiveReading MostraGrand(const QByteArray& block, const ScaleContext& c, const ModelFlags& flags) {
    LiveReading r;
    if (block.size() < 80) {
        return r;
    }
    const double x = c.multiplier;
    const double rel = relativeCurrent(c, flags.portable) ? (c.ctPrimary / 5.0) / 100.0 : 1.0;
    const double kvarStep = finePower(c) ? 32.0 : 1.0;
    const QChar d = c.decimal;
    const bool three = flags.threePhase;
    auto& cells = r.cells;

    const QStringList phase = {QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T")};
    const auto cell = [&](int p, int row) {
        return QStringLiteral("CpME_%1(%2)").arg(phase.at(p)).arg(row);
    };
    for (int p = 0; p < (three ? 3 : 1); ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        // Only phase R of a single-phase instrument is multiplied.
        const double px = p == 0 ? x : 1.0;
        // For example, a raw 14080 with tpRatio 1 shows 220.0.
        cells[cell(p, 1)] = formatNumber(reg(block, 1 + p) / 64.0 * c.tpRatio, 1, d);
        cells[cell(p, 2)] = formatNumber(reg(block, 4 + p) * rel / 8.0 * px, 2, d);
        r.PF[i] = decodePowerFactor(reg(block, 7 + p));
        cells[cell(p, 0)] = FormataFP(r.PF[i]);
        r.P[i] = reg(block, 11 + p) * rel / 32.0 * px;
        r.Q[i] = reg(block, 16 + p) * rel / 32.0 * px;
        r.S[i] = reg(block, 21 + p) * rel / 32.0 * px;
        cells[cell(p, 4)] = formatNumber(r.P[i], 1, d);
        cells[cell(p, 6)] = formatNumber(r.Q[i], 1, d);
        cells[cell(p, 5)] = formatNumber(r.S[i], 1, d);
    }
    r.PF[3] = decodePowerFactor(reg(block, 10));
    cells[QStringLiteral("CpME_TOT(0)")] = FormataFP(r.PF[3]);
    // The totals count in watts, vars and volt-amperes: shown in kilo units
    // beside the phases.
    r.P[3] = reg32(block, 14) * rel * x;
    r.Q[3] = reg32(block, 19) * rel * x;
    r.S[3] = reg32(block, 24) * rel * x;
    cells[QStringLiteral("CpME_TOT(4)")] = formatNumber(r.P[3] / 1000.0, 1, d);
    cells[QStringLiteral("CpME_TOT(6)")] = formatNumber(r.Q[3] / 1000.0, 1, d);
    cells[QStringLiteral("CpME_TOT(5)")] = formatNumber(r.S[3] / 1000.0, 1, d);
    cells[QStringLiteral("CpME_R(3)")] = formatNumber(reg(block, 26) / 4.0, 1, d);
    if (flags.consumos) {
        cells[QStringLiteral("CpME_R(7)")] = formatNumber(reg32(block, 27) * rel, 0, d);
        cells[QStringLiteral("CpME_R(8)")] = formatNumber(reg32(block, 30) * rel, 0, d);
    }
    if (flags.demanda) {
        r.activeDemand = reg(block, 29) * rel;
        cells[QStringLiteral("CpME_R(9)")] = formatNumber(r.activeDemand, 0, d);
        const int rows[] = {10, 11, 12, 13, 14};
        for (int k = 0; k < 5; ++k) {
            cells[QStringLiteral("CpME_R(%1)").arg(rows[k])] =
                formatNumber(reg(block, 32 + k) * rel, 0, d);
        }
    }
    // Register 37 is used when the model sends missing kvar, divided by 32 for the finePower
    // models. Otherwise it is computed from the totals and divided by 1000 because those totals
    // are in watts.
    const double missing = flags.faltaKvar
                               ? reg(block, 37) * rel / kvarStep
                               : missingKvar(r.P[3], r.Q[3], r.PF[3], c.setPoint) / 1000.0;
    cells[QStringLiteral("CpME_R(15)")] = formatNumber(missing, 2, d);
    cells[QStringLiteral("CpME_R(16)")] =
        formatNumber(flags.excKvar ? reg(block, 38) * rel / kvarStep : 0.0, 2, d);
    cells[QStringLiteral("CpME_R(17)")] = formatNumber(reg(block, 39) * rel, 0, d);
    cells[QStringLiteral("CpME_R(18)")] = formatNumber(reg(block, 40) * rel, 0, d);
    r.ok = true;
    return r;
}

// Single-phase models copy each value into both the phase and the total index. Three-phase models
// need at least 20 items laid out per quantity in groups of three. Any other model, or too few
// items, returns ok false.
LiveReading MostraGrandS(const QStringList& items, const ScaleContext& c, const ModelFlags& flags) {
    LiveReading r;
    const QString m = model(c);
    const QChar d = c.decimal;
    auto& cells = r.cells;
    const bool single = m == u"QV3100C" || m == u"QV3200C" || m == u"QV7100R";
    const bool three = m == u"QV3300C" || m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R";
    if (single) {
        const bool extended = extendedSinglePhase(c);
        if (items.size() < (extended ? 10 : 7)) {
            return r;
        }
        const double x = c.multiplier;
        cells[QStringLiteral("CpME_R(1)")] = asSent(items.at(0));
        if (extended) {
            cells[QStringLiteral("CpME_T(1)")] = formatNumber(val(items.at(9)), 1, d);
        }
        cells[QStringLiteral("CpME_R(2)")] = formatNumber(val(items.at(1)) * x, 1, d);
        cells[QStringLiteral("CpME_R(3)")] = asSent(items.at(2));
        r.P[0] = r.P[3] = val(items.at(3)) * x;
        r.S[0] = r.S[3] = val(items.at(4)) * x;
        r.Q[0] = r.Q[3] = val(items.at(5)) * x;
        r.PF[0] = r.PF[3] = val(items.at(6));
        cells[QStringLiteral("CpME_R(4)")] = formatNumber(r.P[0], 1, d);
        cells[QStringLiteral("CpME_R(5)")] = formatNumber(r.S[0], 1, d);
        cells[QStringLiteral("CpME_R(6)")] = formatNumber(r.Q[0], 1, d);
        cells[QStringLiteral("CpME_R(0)")] = asSent(items.at(6));
        cells[QStringLiteral("CpME_R(15)")] =
            formatNumber(missingKvar(r.P[3], r.Q[3], r.PF[3], c.setPoint), 2, d);
        r.ok = true;
        return r;
    }
    if (!three || items.size() < 20) {
        return r;
    }
    Q_UNUSED(flags);
    const QStringList phase = {QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T")};
    for (int p = 0; p < 3; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        const auto cell = [&](int row) {
            return QStringLiteral("CpME_%1(%2)").arg(phase.at(p)).arg(row);
        };
        cells[cell(1)] = asSent(items.at(p));
        cells[cell(2)] = asSent(items.at(3 + p));
        cells[cell(4)] = asSent(items.at(7 + p));
        cells[cell(5)] = asSent(items.at(10 + p));
        cells[cell(6)] = asSent(items.at(13 + p));
        cells[cell(0)] = asSent(items.at(17 + p));
        r.P[i] = val(items.at(7 + p));
        r.S[i] = val(items.at(10 + p));
        r.Q[i] = val(items.at(13 + p));
        r.PF[i] = val(items.at(17 + p));
        r.P[3] += r.P[i];
        r.Q[3] += r.Q[i];
    }
    cells[QStringLiteral("CpME_R(3)")] = asSent(items.at(6));
    r.PF[3] = val(items.at(16));
    cells[QStringLiteral("CpME_TOT(0)")] = asSent(items.at(16));
    // The apparent total is derived from the summed P and Q, not read from the items.
    r.S[3] = std::sqrt(r.P[3] * r.P[3] + r.Q[3] * r.Q[3]);
    cells[QStringLiteral("CpME_TOT(4)")] = formatNumber(r.P[3], 1, d);
    cells[QStringLiteral("CpME_TOT(5)")] = formatNumber(r.S[3], 1, d);
    cells[QStringLiteral("CpME_TOT(6)")] = formatNumber(r.Q[3], 1, d);
    // Items 20 to 22 are summed into the missing kvar only when the instrument sent them.
    if (items.size() >= 23) {
        cells[QStringLiteral("CpME_R(15)")] =
            formatNumber(val(items.at(20)) + val(items.at(21)) + val(items.at(22)), 2, d);
    }
    r.ok = true;
    return r;
}

// Built once on the first call and shared afterwards. Each row lists phases R, S and T, and rows
// 0, 4, 5 and 6 also get a total: "CpME_S(2)" maps to "current.S" and "CpME_TOT(4)" to
// "active_power.total".
const QList<QPair<QString, QString>>& cellKeys() {
    static const QList<QPair<QString, QString>> keys = [] {
        QList<QPair<QString, QString>> k;
        const QStringList phase = {QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T")};
        const QList<QPair<int, QString>> rows = {
            {1, QStringLiteral("voltage")},        {2, QStringLiteral("current")},
            {0, QStringLiteral("power_factor")},   {4, QStringLiteral("active_power")},
            {5, QStringLiteral("apparent_power")}, {6, QStringLiteral("reactive_power")}};
        for (const auto& [row, name] : rows) {
            for (const QString& p : phase) {
                k << qMakePair(QStringLiteral("CpME_%1(%2)").arg(p).arg(row), name + u'.' + p);
            }
            if (row == 0 || row >= 4) {
                k << qMakePair(QStringLiteral("CpME_TOT(%1)").arg(row),
                               name + QStringLiteral(".total"));
            }
        }
        // Rows that exist only once, under CpME_R.
        const QList<QPair<int, QString>> single = {
            {3, QStringLiteral("frequency")},
            {7, QStringLiteral("active_energy")},
            {8, QStringLiteral("reactive_energy")},
            {9, QStringLiteral("demand.active")},
            {10, QStringLiteral("demand.reactive")},
            {11, QStringLiteral("demand.active_average")},
            {12, QStringLiteral("demand.active_maximum")},
            {13, QStringLiteral("demand.apparent_average")},
            {14, QStringLiteral("demand.apparent_maximum")},
            {15, QStringLiteral("kvar_missing")},
            {16, QStringLiteral("kvar_excess")},
            {17, QStringLiteral("demand.active_maximum_previous_month")},
            {18, QStringLiteral("demand.apparent_maximum_previous_month")}};
        for (const auto& [row, name] : single) {
            k << qMakePair(QStringLiteral("CpME_R(%1)").arg(row), name);
        }
        return k;
    }();
    return keys;
}

} // namespace qv::online
