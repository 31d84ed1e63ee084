/*
 * Synthesises one mains cycle of voltage and current samples from a fundamental plus configured
 * harmonic percentages, and serves them over the native protocol and over ModBus. apply() fills
 * the per-channel harmonic maps through parseContent and may change the ModBus point count.
 * sample() sums the sines and scales the result to counts. installNativeWaves registers commands
 * whose answers are text blocks built by nativeBlock, while installModbusWaves hooks input
 * register ranges that read samples on demand. Both capture the LiveWaves by reference, so it must
 * outlive those commands and hooks, and a later apply() changes what they serve.
 */
#include "sim/LiveWaves.h"

#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"
#include "sim/SimReply.h"

#include <QStringList>

#include <cmath>
#include <numbers>

namespace qvsim {

namespace {

constexpr int kNativePoints = 168;
// First input register of each phase's voltage wave; each range spans kWaveRegisters addresses.
constexpr int kVoltageRegisters[] = {100, 225, 350};
constexpr int kCurrentRegisters[] = {475, 600, 725};
// Also the upper bound accepted for wavepoints, and the most registers one function 3 or 4 read
// may ask for.
constexpr int kWaveRegisters = 125;

// Clears the map first, so an empty text or "none" leaves a pure sine. "3:10,5:5" gives {3:10,
// 5:5}, and a repeated order keeps its last percent. On a bad part, the orders parsed before it
// stay in the map.
bool parseContent(const QString& text, std::map<int, double>* out, QString* error) {
    out->clear();
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(u"none", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Empty parts are skipped, so a trailing comma as in "3:10," is accepted.
    for (const QString& part : t.split(u',', Qt::SkipEmptyParts)) {
        const QStringList pair = part.split(u':');
        bool okOrder = false;
        bool okPercent = false;
        const int order = pair.value(0).trimmed().toInt(&okOrder);
        const double percent = pair.value(1).trimmed().toDouble(&okPercent);
        // A part with more than one colon, such as "3:10:2", fails the size check; order 1, the
        // fundamental, is outside the range.
        if (pair.size() != 2 || !okOrder || !okPercent || order < 2 || order > 49 || percent < 0 ||
            percent > 50) {
            *error = QStringLiteral("harmonic content is ORDER:PERCENT,... (orders 2-49, "
                                    "percent 0-50): %1")
                         .arg(part);
            return false;
        }
        (*out)[order] = percent;
    }
    return true;
}

// Native samples travel as five-digit 16-bit words, negatives as 65536 - v.
QByteArray nativeBlock(const LiveWaves& w, int channel) {
    // Each entry is five digits and a comma, so a block is 168 × 6 = 1008 bytes; for example 12
    // becomes "00012," and -500 becomes "65036,".
    QByteArray block;
    for (int i = 0; i < kNativePoints; ++i) {
        int v = w.sample(channel, i, kNativePoints);
        if (v < 0) {
            v += 65536;
        }
        block += QByteArray::number(v).rightJustified(5, '0') + ',';
    }
    return block;
}

} // namespace

// Starts at 168 points on the native protocol and 64 on ModBus. Only the first seven characters of
// ref are matched, and firmware is compared as text, so for example "3.10" > "3.00" selects 120
// points.
LiveWaves::LiveWaves(const QString& ref, const QString& firmware, bool native)
    : m_native(native), m_points(native ? kNativePoints : 64) {
    const QString m = ref.left(7);
    const bool like20T = m.size() == 7 && m.startsWith(u"QV20") && m.endsWith(u'T');
    const bool like74R = m.size() == 7 && m.startsWith(u"QV74") && m.endsWith(u'R');
    if (!native && ((like20T && firmware > u"3.00") || (like74R && firmware >= u"2.20"))) {
        m_points = 120;
    }
}

// Keys are handled in order, so an error in wave.i or wavepoints leaves an earlier wave.v already
// applied.
bool LiveWaves::apply(const QMap<QString, QString>& keys, QString* error) {
    if (keys.contains(QStringLiteral("wave.v")) &&
        !parseContent(keys.value(QStringLiteral("wave.v")), &m_voltage, error)) {
        return false;
    }
    if (keys.contains(QStringLiteral("wave.i")) &&
        !parseContent(keys.value(QStringLiteral("wave.i")), &m_current, error)) {
        return false;
    }
    if (keys.contains(QStringLiteral("wavepoints"))) {
        bool ok = false;
        const int n = keys.value(QStringLiteral("wavepoints")).toInt(&ok);
        // On the native protocol the count is fixed at 168, so any wavepoints key is refused
        // there.
        if (!ok || n < 8 || n > kWaveRegisters || m_native) {
            *error = QStringLiteral("wavepoints is 8-125 (ModBus instruments)");
            return false;
        }
        m_points = n;
    }
    return true;
}

// Example, ModBus current S (channel 4), i = 0, no harmonics: shift is -2π/3 and sin is -0.866, so
// 800 × -0.866 rounds to -693, and 2048 - 693 = 1355. Native voltage R at i = 42 of 168 gives
// theta = π/2, which yields 500.
int LiveWaves::sample(int channel, int i, int count) const {
    const bool current = channel >= 3;
    const std::map<int, double>& content = current ? m_current : m_voltage;
    const double peak = m_native ? (current ? 400.0 : 500.0) : (current ? 800.0 : 1000.0);
    const int phase = channel % 3;
    // Native records each start at their own zero crossing.
    const double shift = m_native ? 0.0 : -2.0 * std::numbers::pi * phase / 3.0;
    const double theta = 2.0 * std::numbers::pi * i / count;
    double v = std::sin(theta + shift);
    for (const auto& [order, percent] : content) {
        // Harmonics are taken at the shifted angle too, so each one follows its own phase's
        // rotation.
        v += percent / 100.0 * std::sin(order * (theta + shift));
    }
    const int counts = static_cast<int>(std::lround(peak * v));
    return m_native ? counts : 2048 + counts;
}

// The model code picks the commands: three models get the single-phase pair, four get the
// per-phase triple, and any other model gets none.
void installNativeWaves(NativeInstrument& n, LiveWaves& waves) {
    const QString m = n.modelCode();
    const bool single = m == u"QV3100C" || m == u"QV3200C" || m == u"QV7100R";
    const bool three = m == u"QV3300C" || m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R";
    if (single) {
        for (const auto& [command, channel] : {std::pair{"PBT", 0}, std::pair{"PBC", 3}}) {
            // The command name padded with '0' to 11 characters, e.g. "PBT00000000", heads the
            // answer.
            const QByteArray prefix = QByteArray(command).leftJustified(11, '0');
            n.addCommand(QLatin1String(command), [&waves, prefix, channel = channel](const auto&) {
                return SimReply::answer(prefix + nativeBlock(waves, channel) + "\r\n");
            });
        }
    }
    if (three) {
        const char* commands[] = {"PBUR", "PBUS", "PBUT"};
        for (int p = 0; p < 3; ++p) {
            const QByteArray prefix = QByteArray(commands[p]).leftJustified(11, '0');
            n.addCommand(QLatin1String(commands[p]), [&waves, prefix, p](const auto&) {
                const QByteArray between = QByteArray("CORRENTE").leftJustified(15, '0');
                // One answer carries the phase's voltage block, a 15-character separator, and then
                // the same phase's current block.
                return SimReply::answer(prefix + nativeBlock(waves, p) + between +
                                        nativeBlock(waves, 3 + p) + "\r\n");
            });
        }
    }
}

// Presets come from "ir.N" keys and are copied into each hook, so later changes to given are not
// seen. A single-phase instrument hooks only the R ranges, 100 and 475.
void installModbusWaves(ModbusInstrument& m, LiveWaves& waves, bool threePhase,
                        const QMap<QString, QString>& given) {
    QMap<int, quint16> presets;
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (it.key().startsWith(u"ir.")) {
            presets.insert(it.key().mid(3).toInt(), static_cast<quint16>(it.value().toUInt()));
        }
    }
    const int phases = threePhase ? 3 : 1;
    for (int p = 0; p < phases; ++p) {
        for (const int channel : {p, 3 + p}) {
            const int first = channel < 3 ? kVoltageRegisters[p] : kCurrentRegisters[p];
            m.addHook(ModbusInstrument::Table::Input, first, kWaveRegisters,
                      [&waves, first, channel, presets](int address) {
                          if (presets.contains(address)) {
                              return presets.value(address);
                          }
                          const int i = address - first;
                          // The address wraps over the point count. With 64 points, register 164
                          // returns sample 0 again, so a 125-register range holds almost two
                          // cycles.
                          return static_cast<quint16>(
                              waves.sample(channel, i % waves.points(), waves.points()));
                      });
        }
    }
}

} // namespace qvsim
