/*
 * Simulates an instrument's writable parameters and the faults injected on writes to them. One
 * map, m_native, holds every value: native codes such as "P04", bank keys such as "B03" and "T03",
 * and Modbus registers under their decimal number. apply seeds it from configuration.
 * installModbus and installNative then fill factory values only where nothing was set, so apply
 * has to come first; they also register hooks or commands that read and write the same map. Every
 * write passes decide, which checks the drop list, then the refuse list, then the instrument's
 * limits, and logs the outcome in m_writes.
 */
#include "sim/ParameterStore.h"

#include "sim/ModbusFrames.h"
#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"

#include <QRegularExpression>

#include <cmath>
#include <functional>

namespace qvsim {

namespace {

const QByteArray kOk = QByteArrayLiteral("OK\r");
const QByteArray kRefused = QByteArrayLiteral("ER\r");

// Groups models by the first seven characters of the reference, and "KPX720 " includes its
// trailing space. Any unlisted model is group 0, for which installNative registers nothing.
int groupOf(const QString& ref) {
    const QString m = ref.left(7);
    if (m == u"QV3100C" || m == u"QV3200C") {
        return 1;
    }
    if (m == u"QV3300C") {
        return 2;
    }
    if (m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R") {
        return 3;
    }
    return m == u"QV7100R" ? 4 : 0;
}

// The instrument's own register limits.
QMap<int, QPair<int, int>> modbusLimits(bool probes) {
    // Each entry maps a holding register to its inclusive lowest and highest value. Only registers
    // listed here get hooks in installModbus, and the lowest value doubles as the factory value of
    // an unset register. probes changes only the range of register 2.
    QMap<int, QPair<int, int>> l;
    l[1] = {127, 254};
    l[2] = probes ? qMakePair(0, 15) : qMakePair(5, 6000);
    l[3] = {80, 100};
    l[4] = {1, 247};
    l[5] = {1, 3600};
    l[6] = {1, 60};
    l[7] = l[8] = {80, 100};
    l[9] = l[10] = {0, 20};
    l[11] = {0, 150};
    l[12] = {0, 100};
    l[16] = {0, 3};
    l[17] = {0, 9999};
    l[19] = l[28] = {0, 100};
    l[29] = l[32] = {1, 31};
    l[30] = l[33] = l[37] = l[39] = {0, 23};
    l[31] = l[34] = l[38] = l[40] = {0, 59};
    l[35] = l[36] = {0, 1};
    l[45] = {1, 2};
    l[2100] = {2, 16};
    l[2101] = l[2102] = {0, 999};
    l[2103] = {0, 22};
    l[2104] = {5, 240};
    l[2105] = {0, 9999};
    l[2106] = {80, 99};
    l[2107] = {0, 25};
    l[2108] = l[2109] = {0, 50};
    for (int r = 2110; r <= 2125; ++r) {
        l[r] = {1, 251};
    }
    for (int r = 2126; r <= 2141; ++r) {
        l[r] = {5, 240};
    }
    l[2144] = {0, 1};
    l[2145] = l[2146] = {0, 9999};
    return l;
}

QString decimal(double v, int places) {
    return QString::number(v, 'f', places);
}

} // namespace

bool ParameterStore::setRefuse(const QString& spec) {
    // Replaces the previous list. Commas and whitespace both separate entries and empty pieces are
    // skipped, so an empty or blank spec clears the list. Always reports success, as setDrop does.
    m_refuse = spec.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    return true;
}

bool ParameterStore::setDrop(const QString& spec) {
    m_drop = spec.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    return true;
}

void ParameterStore::clearFaults() {
    m_refuse.clear();
    m_drop.clear();
}

QString ParameterStore::describe() const {
    return QStringLiteral("writes=%1 refuse=%2 drop=%3")
        .arg(m_writes.size())
        .arg(m_refuse.isEmpty() ? QStringLiteral("-") : m_refuse.join(u','),
             m_drop.isEmpty() ? QStringLiteral("-") : m_drop.join(u','));
}

// Modbus writes are named by register number and need an exact match, so "4" does not catch "45".
// Native writes are named by the whole command text and match by prefix: "P04" catches "P04920",
// "B03" catches every write to bank 3, and "P0" catches every code from P01 to P09.
bool ParameterStore::matches(const QStringList& specs, const QString& what) const {
    for (const QString& s : specs) {
        if (m_modbus ? what == s : what.startsWith(s)) {
            return true;
        }
    }
    return false;
}

// Drop wins over refuse, and both win over the limits check, so a listed write is logged as
// dropped or refused even when its value is legal. Each call appends exactly one entry to
// m_writes, and Refuse covers both listed and out-of-limit writes.
ParameterStore::Outcome ParameterStore::decide(const QString& what, const QString& logged,
                                               bool legal) {
    if (matches(m_drop, what)) {
        m_writes << logged + QStringLiteral(" dropped");
        return Outcome::Drop;
    }
    if (matches(m_refuse, what)) {
        m_writes << logged + QStringLiteral(" refused");
        return Outcome::Refuse;
    }
    if (!legal) {
        m_writes << logged + QStringLiteral(" invalid");
        return Outcome::Refuse;
    }
    m_writes << logged + QStringLiteral(" ok");
    return Outcome::Apply;
}

bool ParameterStore::apply(const QMap<QString, QString>& keys, QString* error) {
    // The live keys the native "PG" shares with online supervision.
    if (keys.contains(QStringLiteral("nominal"))) {
        m_native[QStringLiteral("P01")] = keys.value(QStringLiteral("nominal")).toInt();
    }
    if (keys.contains(QStringLiteral("ct"))) {
        m_native[QStringLiteral("P02")] = keys.value(QStringLiteral("ct")).toInt();
    }
    if (keys.contains(QStringLiteral("setpoint"))) {
        // The setpoint is stored in thousandths, so 0.92 becomes 920, the form that pgAnswer and
        // the P04 limits expect.
        m_native[QStringLiteral("P04")] =
            static_cast<int>(std::lround(keys.value(QStringLiteral("setpoint")).toDouble() * 1000));
    }
    // QMap iterates in key order, so when a param value fails, the keys before it have already
    // been applied and the rest are not. Keys that match none of these branches are ignored.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString k = it.key().toLower();
        if (k == u"refuse") {
            setRefuse(it.value());
        } else if (k == u"drop") {
            setDrop(it.value());
        } else if (k == u"temperature") {
            // Any value other than "0" enables the limit. installNative reads the flag only once,
            // to decide whether P18 is writable, while pgAnswer reads it on every answer.
            m_temperatureLimit = it.value().trimmed() != u"0";
        } else if (k.startsWith(u"param.")) {
            bool ok = false;
            const int v = it.value().toInt(&ok);
            if (!ok) {
                if (error) {
                    *error = QStringLiteral("bad value for %1").arg(it.key());
                }
                return false;
            }
            // The part after "param." is upper-cased, so "param.p05" = 8 sets P05 to 8. A bare
            // number such as "param.4" sets Modbus register 4, which installModbus then takes in
            // place of the instrument's own value.
            m_native[it.key().mid(6).toUpper()] = v;
        }
    }
    return true;
}

void ParameterStore::installModbus(ModbusInstrument& m) {
    m_modbus = &m;
    const bool probes = m.identity().ref.left(7) == u"QV7600R";
    m_limits = modbusLimits(probes);
    for (auto it = m_limits.cbegin(); it != m_limits.cend(); ++it) {
        const int reg = it.key();
        int value = m.value(ModbusInstrument::Table::Holding, reg);
        // A register nobody preset holds what the instrument leaves the
        // factory with: its own address, or the lowest value it accepts.
        // The transformer registers (1, 2, 3, 17) stay as the live side and
        // the record memory left them: collections scale with them.
        const bool shared = reg == 1 || reg == 2 || reg == 3 || reg == 17;
        // For example, register 4 found at 0 takes the bus address, and register 6 (1 to 60) found
        // at 0 starts at 1, while register 3 found at 0 stays 0.
        if (reg == 4 && value == 0) {
            value = m.address();
        } else if (value == 0 && it.value().first > 0 && !shared) {
            value = it.value().first;
        }
        // A value configured through apply under the register number wins over both.
        if (m_native.contains(QString::number(reg))) {
            value = m_native.value(QString::number(reg));
        }
        m_native[QString::number(reg)] = value;
        m.addHook(
            ModbusInstrument::Table::Holding, reg, 1,
            [this](int address) {
                // Reads come straight from the map, so configured changes show at once; the stored
                // int is cut to 16 bits.
                return static_cast<quint16>(m_native.value(QString::number(address)));
            },
            [this](int address, quint16 v) {
                const QPair<int, int> l = m_limits.value(address);
                const QString key = QString::number(address);
                const Outcome o = decide(key, QStringLiteral("%1=%2").arg(address).arg(v),
                                         v >= l.first && v <= l.second);
                if (o != Outcome::Apply) {
                    // Drop and refuse both reject here in the same way; only the request filter
                    // below keeps a dropped single-register write from being answered.
                    return false;
                }
                m_native[key] = v;
                // The write is answered from the old address (taken before
                // this hook runs); every later request needs the new one.
                if (address == 4) {
                    m_modbus->setAddress(v);
                }
                return true;
            });
    }
    // A dropped write is never answered: the filter sees the request first.
    m.setRequestFilter([this](const QByteArray& pdu) {
        // Requests too short to hold a register and a value, or carrying another function code,
        // pass through untouched. Byte 1 holds the function code, and bytes 2–3 and 4–5 hold the
        // big-endian register and value.
        if (pdu.size() < 6 || static_cast<quint8>(pdu.at(1)) != modbus::WriteSingleRegister) {
            return true;
        }
        const int reg = (static_cast<quint8>(pdu.at(2)) << 8) | static_cast<quint8>(pdu.at(3));
        const int v = (static_cast<quint8>(pdu.at(4)) << 8) | static_cast<quint8>(pdu.at(5));
        if (!m_limits.contains(reg) || !matches(m_drop, QString::number(reg))) {
            return true;
        }
        // The write is logged as dropped, and because decide checks drop first, the legality
        // argument has no effect. Returning false swallows the request.
        decide(QString::number(reg), QStringLiteral("%1=%2").arg(reg).arg(v), true);
        return false;
    });
}

QString ParameterStore::nativeValue(const QString& code) const {
    return QString::number(m_native.value(code));
}

QByteArray ParameterStore::pgAnswer() const {
    const auto v = [this](const char* code) { return m_native.value(QLatin1String(code)); };
    const auto pf = [&](const char* code) {
        const int x = v(code);
        // Power factors stored in thousandths, or in hundredths when 100 or less, all print as a
        // two-decimal fraction: 920 and 92 both give "0.92", 95 gives "0.95", and 0 prints as
        // "1.00".
        return decimal((x == 0 ? 1000 : x * (x > 100 ? 1 : 10)) / 1000.0, 2);
    };
    // Tenths are printed with one decimal, so 500 gives "50.0".
    const auto kvar = [&](int tenths) { return decimal(tenths / 10.0, 1); };
    const auto bank = [&](const char* letter, int b) {
        return m_native.value(
            QStringLiteral("%1%2").arg(QLatin1String(letter)).arg(b, 2, 10, QLatin1Char('0')));
    };
    QStringList items;
    int length = 0;
    switch (m_group) {
    case 1: {
        items << QStringLiteral("1") << nativeValue(QStringLiteral("P01"))
              << nativeValue(QStringLiteral("P02")) << nativeValue(QStringLiteral("P03"))
              << pf("P04") << nativeValue(QStringLiteral("P05"));
        for (int b = 1; b <= 12; ++b) {
            items << kvar(bank("B", b));
        }
        items << pf("P06") << pf("P07") << nativeValue(QStringLiteral("P08"))
              << nativeValue(QStringLiteral("P09")) << nativeValue(QStringLiteral("P10"))
              << nativeValue(QStringLiteral("P11")) << pf("P12")
              << nativeValue(QStringLiteral("P13")) << nativeValue(QStringLiteral("P14"))
              << QStringLiteral("0") << nativeValue(QStringLiteral("P16"));
        for (int b = 1; b <= 12; ++b) {
            items << QString::number(bank("T", b));
        }
        items << kvar(v("P15"));
        // Extended group 1 replaces the two trailing fields with six: P20 to P24 and a zero. Its
        // answer is then 212 characters instead of 203.
        if (m_extended) {
            items << nativeValue(QStringLiteral("P20")) << nativeValue(QStringLiteral("P21"))
                  << nativeValue(QStringLiteral("P22")) << nativeValue(QStringLiteral("P23"))
                  << nativeValue(QStringLiteral("P24")) << QStringLiteral("0");
        } else if (m_temperatureLimit) {
            // With the temperature limit on, P18 is sent in tenths, so 450 gives "45.0"; without
            // it the field reads "XXX.X".
            items << QStringLiteral("0") << kvar(v("P18"));
        } else {
            items << QStringLiteral("XXX.X") << QStringLiteral("0");
        }
        length = m_extended ? 212 : 203;
        break;
    }
    case 2:
        items << QStringLiteral("1") << nativeValue(QStringLiteral("P01")) << QStringLiteral("0")
              << nativeValue(QStringLiteral("P02")) << QStringLiteral("0") << QStringLiteral("0")
              << nativeValue(QStringLiteral("P03")) << pf("P04")
              << nativeValue(QStringLiteral("P05"));
        for (int b = 1; b <= 12; ++b) {
            items << kvar(bank("B", b));
        }
        items << pf("P06") << pf("P07") << nativeValue(QStringLiteral("P08"))
              << nativeValue(QStringLiteral("P09")) << nativeValue(QStringLiteral("P10"))
              << nativeValue(QStringLiteral("P11")) << pf("P12")
              << nativeValue(QStringLiteral("P13")) << nativeValue(QStringLiteral("P14"))
              << kvar(v("P15")) << nativeValue(QStringLiteral("P16"));
        for (int b = 1; b <= 12; ++b) {
            items << QString::number(bank("T", b));
        }
        items << QStringLiteral("0");
        length = 203;
        break;
    case 3:
        items << QStringLiteral("1") << nativeValue(QStringLiteral("P01")) << QStringLiteral("5")
              << nativeValue(QStringLiteral("P02")) << QStringLiteral("0") << QStringLiteral("0")
              << QStringLiteral("0") << pf("P04");
        // Group 3 pads with zeros to fixed positions, so its power-factor alarms always start at
        // the 22nd item and the answer always has 48 items.
        while (items.size() < 21) {
            items << QStringLiteral("0");
        }
        items << pf("P06") << pf("P07") << nativeValue(QStringLiteral("P08"))
              << nativeValue(QStringLiteral("P09")) << nativeValue(QStringLiteral("P10"))
              << nativeValue(QStringLiteral("P11"));
        while (items.size() < 48) {
            items << QStringLiteral("0");
        }
        length = 222;
        break;
    case 4:
        items << QStringLiteral("1") << nativeValue(QStringLiteral("P01"))
              << nativeValue(QStringLiteral("P02")) << QStringLiteral("0")
              << nativeValue(QStringLiteral("P03")) << pf("P04") << QStringLiteral("0")
              << QStringLiteral("0");
        length = 34;
        break;
    default:
        return {};
    }
    QByteArray text = items.join(u',').toLatin1();
    // The length counts the CR LF. A shorter text is padded with spaces so the whole answer is
    // exactly `length` bytes, and a longer one is sent as it is.
    if (text.size() < length - 2) {
        text.append(QByteArray(length - 2 - text.size(), ' '));
    }
    return text + "\r\n";
}

void ParameterStore::installNative(NativeInstrument& n, bool answerP21) {
    m_group = groupOf(n.identity().ref);
    // Firmware is compared as text, so "4.00" and "4.10" count as extended and "3.90" does not.
    // Only group 1 has an extended form.
    m_extended = m_group == 1 && n.identity().firmware >= QLatin1String("4.00");
    if (m_group == 0) {
        return;
    }
    // What an instrument leaves the factory with, unless configured.
    const QMap<QString, int> defaults{{QStringLiteral("P01"), 220},
                                      {QStringLiteral("P02"), 500},
                                      {QStringLiteral("P03"), m_group == 4 ? 900 : 60},
                                      {QStringLiteral("P04"), 920},
                                      {QStringLiteral("P05"), 6},
                                      {QStringLiteral("P06"), 0},
                                      {QStringLiteral("P07"), 0},
                                      {QStringLiteral("P08"), 10},
                                      {QStringLiteral("P09"), 10},
                                      {QStringLiteral("P10"), 120},
                                      {QStringLiteral("P11"), 10},
                                      {QStringLiteral("P12"), 95},
                                      {QStringLiteral("P13"), 10},
                                      {QStringLiteral("P14"), 25},
                                      {QStringLiteral("P15"), 500},
                                      {QStringLiteral("P16"), 1},
                                      {QStringLiteral("P18"), 450},
                                      {QStringLiteral("P20"), 10},
                                      {QStringLiteral("P21"), m_group == 3 ? 900 : 1},
                                      {QStringLiteral("P22"), 1},
                                      {QStringLiteral("P23"), 8},
                                      {QStringLiteral("P24"), 25}};
    // Defaults only fill keys that apply left unset, so configured values survive installation.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (!m_native.contains(it.key())) {
            m_native[it.key()] = it.value();
        }
    }
    // All twelve banks are seeded whatever P05 says: B at 100 (shown as 10.0 in PG) and T at 180.
    for (int b = 1; b <= 12; ++b) {
        const QString two = QStringLiteral("%1").arg(b, 2, 10, QLatin1Char('0'));
        if (!m_native.contains(u'B' + two)) {
            m_native[u'B' + two] = 100;
        }
        if (!m_native.contains(u'T' + two)) {
            m_native[u'T' + two] = 180;
        }
    }
    n.addCommand(QStringLiteral("PG"),
                 [this](const auto&) { return SimReply::answer(pgAnswer()); });
    // For group 1 this answer is added only when answerP21 is set. It pads the value to four
    // digits, so 900 gives "0900\r".
    if (answerP21 || m_group != 1) {
        n.addCommand(QStringLiteral("P21\\?"), [this](const auto&) {
            const int v = m_native.value(QStringLiteral("P21"));
            return SimReply::answer(QByteArray::number(v).rightJustified(4, '0') + '\r');
        });
    }
    const bool banks = m_group == 1 || m_group == 2;
    const bool alarms = m_group <= 3;
    // Each command: its code, the digits it takes and the instrument's limits.
    struct Rule {
        QString pattern;
        bool enabled;
        std::function<bool(int)> legal;
    };
    const auto range = [](int lo, int hi) {
        return [lo, hi](int v) { return v >= lo && v <= hi; };
    };
    const auto pfAlarm = [](int v) { return v == 0 || (v >= 80 && v <= 99); };
    // Each pattern captures the value digits. The whole command must match, so a wrong digit count
    // finds no command and gets no answer. Disabled rules register nothing, for example P03 in
    // group 3, and P22 to P24 without extended firmware.
    const QList<QPair<QString, Rule>> rules{
        {QStringLiteral("P01"),
         {QStringLiteral("P01(\\d{3})"), true,
          [](int v) { return v == 127 || v == 220 || v == 254; }}},
        {QStringLiteral("P02"),
         {m_group == 2 || m_group == 3 ? QStringLiteral("P02[RST](\\d{4})")
                                       : QStringLiteral("P02(\\d{4})"),
          true, range(5, 5000)}},
        {QStringLiteral("P03"),
         {m_group == 4 ? QStringLiteral("P03(\\d{4})") : QStringLiteral("P03(\\d{3})"),
          m_group != 3, m_group == 4 ? range(1, 3600) : range(5, 240)}},
        {QStringLiteral("P04"),
         {QStringLiteral("P04(\\d{3})"), true,
          [](int v) { return v >= 800 && v <= 1000 && v % 10 == 0; }}},
        {QStringLiteral("P05"), {QStringLiteral("P05(\\d{2})"), banks, range(2, 12)}},
        {QStringLiteral("P06"), {QStringLiteral("P06(\\d{2})"), alarms, pfAlarm}},
        {QStringLiteral("P07"), {QStringLiteral("P07(\\d{2})"), alarms, pfAlarm}},
        {QStringLiteral("P08"), {QStringLiteral("P08(\\d{2})"), alarms, range(0, 20)}},
        {QStringLiteral("P09"), {QStringLiteral("P09(\\d{2})"), alarms, range(0, 20)}},
        {QStringLiteral("P10"), {QStringLiteral("P10(\\d{2,3})"), alarms, range(0, 150)}},
        {QStringLiteral("P11"),
         {m_extended ? QStringLiteral("P11(\\d{3})") : QStringLiteral("P11(\\d{2})"), alarms,
          m_extended ? range(0, 50) : range(0, 100)}},
        {QStringLiteral("P12"), {QStringLiteral("P12(\\d{2})"), banks, range(80, 99)}},
        {QStringLiteral("P13"), {QStringLiteral("P13(\\d{2})"), banks, range(0, 25)}},
        {QStringLiteral("P14"), {QStringLiteral("P14(\\d{2})"), banks, range(0, 50)}},
        {QStringLiteral("P15"),
         {QStringLiteral("P15(\\d{4})"), banks, [](int v) { return v <= 4995 && v % 5 == 0; }}},
        {QStringLiteral("P16"), {QStringLiteral("P16(\\d{2})"), banks, range(0, 22)}},
        {QStringLiteral("P18"),
         {QStringLiteral("P18(\\d{4})"), m_group == 1 && m_temperatureLimit,
          [](int v) { return v <= 500 && v % 5 == 0; }}},
        {QStringLiteral("P20"), {QStringLiteral("P20(\\d{2})"), m_group == 1, range(0, 50)}},
        {QStringLiteral("P21"),
         {m_group == 3 ? QStringLiteral("P21(\\d{4})") : QStringLiteral("P21(\\d{2})"),
          m_group == 3 || m_extended, m_group == 3 ? range(1, 3600) : range(0, 1)}},
        {QStringLiteral("P22"), {QStringLiteral("P22(\\d{3})"), m_extended, range(1, 255)}},
        {QStringLiteral("P23"), {QStringLiteral("P23(\\d{2})"), m_extended, range(0, 50)}},
        {QStringLiteral("P24"), {QStringLiteral("P24(\\d{2})"), m_extended, range(0, 50)}},
    };
    for (const auto& [code, rule] : rules) {
        if (!rule.enabled) {
            continue;
        }
        const QString key = code;
        const auto legal = rule.legal;
        n.addCommand(rule.pattern, [this, key, legal](const QRegularExpressionMatch& m) {
            const int v = m.captured(1).toInt();
            // The full command text is both what the drop and refuse lists are matched against and
            // the log entry. "P04925" is logged as "P04925 invalid" and answered "ER", because 925
            // is not a multiple of ten.
            const Outcome o = decide(m.captured(0), m.captured(0), legal(v));
            if (o == Outcome::Drop) {
                return SimReply{};
            }
            if (o == Outcome::Refuse) {
                return SimReply::answer(kRefused);
            }
            // The value is stored under the code alone, so in groups 2 and 3 "P02R0500" and
            // "P02T0500" both set the single P02 to 500.
            m_native[key] = v;
            return SimReply::answer(kOk);
        });
    }
    if (banks) {
        // Either width matches the pattern, so a wrong width reaches the handler and is refused
        // rather than ignored: "B03150" gives "ER".
        n.addCommand(QStringLiteral("([TB])(\\d{2})(\\d{3,4})"),
                     [this](const QRegularExpressionMatch& m) {
                         const bool rest = m.captured(1) == u"T";
                         const int bank = m.captured(2).toInt();
                         const int v = m.captured(3).toInt();
                         // T takes three digits and B takes four. "T05180" sets T05 to 180 and
                         // "B030150" sets B03 to 150 (shown as 15.0 in PG), provided P05 counts at
                         // least that many banks.
                         const bool digits = m.captured(3).size() == (rest ? 3 : 4);
                         const bool legal =
                             digits && bank >= 1 && bank <= m_native.value(QStringLiteral("P05")) &&
                             (rest ? v >= 5 && v <= 240 : v >= 5 && v <= 1255 && v % 5 == 0);
                         const Outcome o = decide(m.captured(0), m.captured(0), legal);
                         if (o == Outcome::Drop) {
                             return SimReply{};
                         }
                         if (o == Outcome::Refuse) {
                             return SimReply::answer(kRefused);
                         }
                         // The key is the letter and the two-digit bank as typed, which is the
                         // form pgAnswer reads.
                         m_native[m.captured(1) + m.captured(2)] = v;
                         return SimReply::answer(kOk);
                     });
    }
}

} // namespace qvsim
