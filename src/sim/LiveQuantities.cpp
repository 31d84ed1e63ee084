/*
 * Models the live measurements and switching state of an instrument and serves them over the
 * native and ModBus protocols. apply fills centre values and setup from configuration keys;
 * reading() turns them into a snapshot that moves with the simulated clock and derives whatever
 * was not given. installNativeLive and installModbusLive register command handlers and register
 * hooks that take a fresh reading on every request. Output, alarm and counter state live in the
 * LiveQuantities object, which the handlers capture by reference. The erase commands reach the
 * logs only through onEraseOccurrences and onEraseMaintenance, which other code installs.
 */
#include "sim/LiveQuantities.h"

#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"
#include "sim/SimClock.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <numbers>

namespace qvsim {

namespace {

using Table = ModbusInstrument::Table;

// How far a moving value strays from its centre, and how slowly.
constexpr double kWobble = 0.01;
// Power factor and frequency move by half the wobble of the other quantities; one full swing takes
// 37 s.
constexpr double kWobblePf = 0.005;
constexpr double kPeriodSeconds = 37.0;

// Succeeds only with 1 to most finite numbers, so blank text fails; empty items are skipped, so
// "230,,231" gives two values.
bool numbers(const QString& text, int most, QList<double>* out) {
    out->clear();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            return false;
        }
        *out << v;
    }
    return !out->isEmpty() && out->size() <= most;
}

// One value for a single-phase instrument fills every phase.
void spread(const QList<double>& v, std::array<double, 3>* out) {
    // Each phase takes the value at its index, or the last value when the list is shorter: one
    // value fills R, S and T, two values give T the second. The list must not be empty, which
    // numbers() ensures.
    for (int i = 0; i < 3; ++i) {
        (*out)[static_cast<std::size_t>(i)] = v.at(std::min<qsizetype>(i, v.size() - 1));
    }
}

// Assigning marks each phase as given, so reading() uses it instead of deriving that quantity.
void spread(const QList<double>& v, std::array<std::optional<double>, 3>* out) {
    for (int i = 0; i < 3; ++i) {
        (*out)[static_cast<std::size_t>(i)] = v.at(std::min<qsizetype>(i, v.size() - 1));
    }
}

// Rounds to the nearest integer and clamps into one 16-bit register: -3.4 gives 0, 70000 gives
// 65535.
int clampWord(double v) {
    return static_cast<int>(std::clamp(std::lround(v), 0L, 65535L));
}

// Same for a value split over two registers, clamped to 0..0xFFFFFFFF.
quint32 clampLong(double v) {
    return static_cast<quint32>(std::clamp(std::llround(v), 0LL, 0xFFFFFFFFLL));
}

QString one(double v) {
    return QString::number(v, 'f', 1);
}

QString two(double v) {
    return QString::number(v, 'f', 2);
}

// Fills or cuts a native answer to the exact length the master waits for.
QByteArray fixed(const QString& text, int length) {
    // Leaves room for CRLF: with length 48, at most 46 characters of text are kept and padded with
    // spaces to 46, so the answer is always exactly length bytes.
    QByteArray bytes = text.toLatin1().left(length - 2);
    bytes.append(QByteArray(length - 2 - bytes.size(), ' '));
    bytes.append("\r\n");
    return bytes;
}

QString clockItems(const QDateTime& t) {
    // Each field is zero-padded to two digits, so 9 becomes 09; the year keeps only its last two
    // digits.
    const auto d2 = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringList{d2(t.date().day()),  d2(t.date().month()),  d2(t.date().year() % 100),
                       d2(t.time().hour()), d2(t.time().minute()), d2(t.time().second())}
        .join(QLatin1Char(','));
}

} // namespace

LiveQuantities::LiveQuantities(const SimClock& clock, const QString& ref) : m_clock(clock) {
    // Only the first seven characters of the reference pick the model; these four are set to one
    // phase, and any other model keeps the member's initial phase count.
    const QString model = ref.left(7);
    if (model == u"QV3100C" || model == u"QV3200C" || model == u"QV7100R" || model == u"QV3500C") {
        m_phases = 1;
    }
    // Portable analyzers and the three-phase meter switch nothing.
    if (model == u"QV3300C" || model == u"QV7600R" || model.startsWith(QLatin1String("QV20"))) {
        // The first matching model wins; models not named here keep the default output count and
        // alarm.
        m_setup.outputs = 0;
        m_setup.hasAlarm = false;
    } else if (model == u"QV7100R") {
        m_setup.outputs = 6;
    } else if (model == u"QV3500C") {
        m_setup.outputs = 4;
    } else if (model == u"QV7250R") {
        m_setup.outputs = 8;
    }
}

// Keys are handled in the map's sorted order, and each valid one takes effect at once, so a bad
// key returns with the keys before it applied and those after it not. Keys outside the known sets
// are passed over without error.
bool LiveQuantities::apply(const QMap<QString, QString>& keys, QString* error) {
    const auto bad = [&](const QString& key) {
        if (error) {
            *error = QStringLiteral("bad live value for %1").arg(key);
        }
        return false;
    };
    QList<double> v;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString& key = it.key();
        const QString& text = it.value().trimmed();
        if (key == u"live") {
            // "pinned" freezes reading() at the centre values; "moving" lets them swing.
            if (text != u"moving" && text != u"pinned") {
                return bad(key);
            }
            m_pinned = text == u"pinned";
            continue;
        }
        if (key == u"connection") {
            if (text != u"Y" && text != u"D") {
                return bad(key);
            }
            m_setup.connection = text.at(0);
            continue;
        }
        if (key == u"states") {
            // One character per bank, bank 1 first; banks past the end of the string are switched
            // off, so "101" leaves bank 2 and banks 4-16 off.
            if (text.size() > 16 || text.contains(QRegularExpression(QStringLiteral("[^01]")))) {
                return bad(key);
            }
            for (int i = 0; i < 16; ++i) {
                m_outputs[static_cast<std::size_t>(i)] = i < text.size() && text.at(i) == u'1';
            }
            continue;
        }
        static const QStringList threePhase = {QStringLiteral("volts"), QStringLiteral("amps"),
                                               QStringLiteral("pf"),    QStringLiteral("kw"),
                                               QStringLiteral("kvar"),  QStringLiteral("kva")};
        static const QStringList single = {
            QStringLiteral("pftotal"),    QStringLiteral("hz"),    QStringLiteral("hv"),
            QStringLiteral("kwh"),        QStringLiteral("kvarh"), QStringLiteral("kvarmissing"),
            QStringLiteral("kvarexcess"), QStringLiteral("ct"),    QStringLiteral("nominal"),
            QStringLiteral("setpoint"),   QStringLiteral("tp"),    QStringLiteral("outputs"),
            QStringLiteral("alarm")};
        if (threePhase.contains(key)) {
            // One to three values, spread over the phases as above.
            if (!numbers(text, 3, &v)) {
                return bad(key);
            }
            if (key == u"volts") {
                spread(v, &m_values.volts);
            } else if (key == u"amps") {
                spread(v, &m_values.amps);
            } else if (key == u"pf") {
                spread(v, &m_values.pf);
            } else if (key == u"kw") {
                spread(v, &m_values.kw);
            } else if (key == u"kvar") {
                spread(v, &m_values.kvar);
            } else {
                spread(v, &m_values.kva);
            }
        } else if (key == u"demand") {
            // Up to eight values fill demand 1 onward; demands not listed keep what they held
            // before.
            if (!numbers(text, 8, &v)) {
                return bad(key);
            }
            for (qsizetype i = 0; i < v.size(); ++i) {
                m_values.demand[static_cast<std::size_t>(i)] = v.at(i);
            }
        } else if (single.contains(key)) {
            // Every key of this set takes exactly one number.
            if (!numbers(text, 1, &v)) {
                return bad(key);
            }
            const double x = v.first();
            if (key == u"pftotal") {
                m_values.pfTotal = x;
            } else if (key == u"hz") {
                m_values.hz = x;
            } else if (key == u"hv") {
                m_values.highVolts = x;
            } else if (key == u"kwh") {
                m_values.kwh = x;
            } else if (key == u"kvarh") {
                m_values.kvarh = x;
            } else if (key == u"kvarmissing") {
                m_values.kvarMissing = x;
            } else if (key == u"kvarexcess") {
                m_values.kvarExcess = x;
            } else if (key == u"ct") {
                // CT primary and tp must lie in 1..65535 and lose any fraction, so 100.7 becomes
                // 100; zero is refused because the ModBus scaling divides by both.
                if (x < 1 || x > 65535) {
                    return bad(key);
                }
                m_setup.ct = static_cast<int>(x);
            } else if (key == u"nominal") {
                m_setup.nominal = static_cast<int>(x);
            } else if (key == u"setpoint") {
                m_setup.setPoint = x;
            } else if (key == u"tp") {
                if (x < 1 || x > 65535) {
                    return bad(key);
                }
                m_setup.tp = static_cast<int>(x);
            } else if (key == u"outputs") {
                // At most 16 banks, the size of the output state array.
                if (x < 0 || x > 16) {
                    return bad(key);
                }
                m_setup.outputs = static_cast<int>(x);
            } else {
                // Any nonzero value switches the alarm relay on.
                m_alarm = x != 0;
            }
        }
    }
    return true;
}

LiveQuantities::Reading LiveQuantities::reading() const {
    // Whole seconds, so the registers of one request come from one moment.
    const double t = static_cast<double>(m_clock.now().toSecsSinceEpoch());
    // Each quantity swings sinusoidally around its centre; k shifts the phase by 1.3 rad per step,
    // so quantities and phases do not move together. A centre of 230 V with the default amount
    // ranges from 227.7 to 232.3 V.
    const auto move = [&](double centre, int k, double amount = kWobble) {
        if (m_pinned) {
            return centre;
        }
        return centre *
               (1.0 + amount * std::sin(2.0 * std::numbers::pi * t / kPeriodSeconds + k * 1.3));
    };
    Reading r;
    // A single-phase instrument measures phase R alone.
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_phases); ++i) {
        const int k = static_cast<int>(i);
        r.volts[i] = move(m_values.volts[i], k);
        r.amps[i] = move(m_values.amps[i], k + 3);
        // The wobble could push pf past 1 or -1, so it is clamped before the sine is taken from
        // it.
        r.pf[i] = std::clamp(move(m_values.pf[i], k + 6, kWobblePf), -1.0, 1.0);
        // Example: 230 V, 10 A and pf 0.9 give 2.3 kVA, 2.07 kW and about 1.00 kVAr. kW uses the
        // magnitude of pf, and a derived kVAr is never negative.
        const double kva = r.volts[i] * r.amps[i] / 1000.0;
        const double sine = std::sqrt(std::max(0.0, 1.0 - r.pf[i] * r.pf[i]));
        // A given kVA, kW or kVAr moves around its own centre, so given values need not agree with
        // volts times amps.
        r.kva[i] = m_values.kva[i] ? move(*m_values.kva[i], k + 9) : kva;
        r.kw[i] = m_values.kw[i] ? move(*m_values.kw[i], k + 12) : kva * std::abs(r.pf[i]);
        r.kvar[i] = m_values.kvar[i] ? move(*m_values.kvar[i], k + 15) : kva * sine;
        r.kwTotal += r.kw[i];
        r.kvarTotal += r.kvar[i];
    }
    // The total apparent power is the vector sum of the totals, not the sum of the phase kVA: with
    // the example above, hypot(2.07, 1.00) is about 2.3.
    r.kvaTotal = std::hypot(r.kwTotal, r.kvarTotal);
    // A given total pf is returned unchanged; otherwise kW/kVA takes the sign of phase R's pf, and
    // 1.0 when no power flows.
    r.pfTotal = m_values.pfTotal
                    ? *m_values.pfTotal
                    : (r.kvaTotal > 0 ? std::copysign(r.kwTotal / r.kvaTotal, r.pf[0]) : 1.0);
    r.hz = move(m_values.hz, 18, kWobblePf);
    r.highVolts = move(m_values.highVolts, 19);
    // Counters go on rising while the values move.
    const double hours = m_pinned ? 0.0 : std::fmod(t, 86400.0) / 3600.0;
    // hours runs from 0 at each UTC midnight, since toSecsSinceEpoch counts UTC, up to 24, so
    // energy rises through the day and drops back to its base at midnight; pinned leaves it at its
    // base.
    r.kwh = m_values.kwh + r.kwTotal * hours;
    r.kvarh = m_values.kvarh + r.kvarTotal * hours;
    // A demand not given is taken from the totals in the pairing this list sets; given demands are
    // returned as set, without movement.
    const std::array<double, 8> fromTotals = {r.kwTotal,       r.kvarTotal,     r.kwTotal,
                                              r.kwTotal * 1.2, r.kvaTotal,      r.kvaTotal * 1.2,
                                              r.kwTotal * 1.1, r.kvaTotal * 1.1};
    for (std::size_t i = 0; i < 8; ++i) {
        r.demand[i] = m_values.demand[i] ? *m_values.demand[i] : fromTotals[i];
    }
    r.kvarMissing = m_values.kvarMissing;
    r.kvarExcess = m_values.kvarExcess;
    return r;
}

bool LiveQuantities::output(int bank) const {
    // Banks outside 1-16 read as off.
    return bank >= 1 && bank <= 16 && m_outputs[static_cast<std::size_t>(bank - 1)];
}

void LiveQuantities::setOutput(int bank, bool on) {
    // Banks outside 1-16 are ignored.
    if (bank >= 1 && bank <= 16) {
        m_outputs[static_cast<std::size_t>(bank - 1)] = on;
    }
}

QString LiveQuantities::describe() const {
    // Only the banks the instrument has are shown, e.g. with outputs 3: "live=moving states=101
    // alarm=0 commands=2/5 erases=0/1"; "-" when it has none.
    QString states;
    for (int i = 1; i <= m_setup.outputs; ++i) {
        states += output(i) ? u'1' : u'0';
    }
    return QStringLiteral("live=%1 states=%2 alarm=%3 commands=%4/%5 erases=%6/%7")
        .arg(m_pinned ? QStringLiteral("pinned") : QStringLiteral("moving"),
             states.isEmpty() ? QStringLiteral("-") : states)
        .arg(m_alarm ? 1 : 0)
        .arg(m_counters.alarmCommands)
        .arg(m_counters.outputCommands)
        .arg(m_counters.occurrenceErases)
        .arg(m_counters.maintenanceErases);
}

namespace {

// A seven-character code starting QV20 and ending in T.
bool likeQv20T(const QString& m) {
    return m.size() == 7 && m.startsWith(QLatin1String("QV20")) && m.endsWith(u'T');
}

bool likeQv74R(const QString& m) {
    return m.size() == 7 && m.startsWith(QLatin1String("QV74")) && m.endsWith(u'R');
}

} // namespace

// Every fine-power model also reports relative current; QV7600R joins them only with firmware
// above 3.00. Firmware is compared as text, character by character.
bool modbusRelativeCurrent(const QString& ref, const QString& firmware) {
    return modbusFinePower(ref, firmware) || (ref.left(7) == u"QV7600R" && firmware > u"3.00");
}

bool modbusFinePower(const QString& ref, const QString& firmware) {
    // Family patterns need a firmware threshold; the exact codes listed after them qualify at any
    // firmware.
    const QString m = ref.left(7);
    return (likeQv20T(m) && firmware > u"3.00") || (likeQv74R(m) && firmware >= u"2.00") ||
           m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C" || m == u"QV7200R" ||
           m == u"QV7250R";
}

void installNativeLive(NativeInstrument& n, LiveQuantities& live) {
    // Only the single-phase models and the three-phase models listed get live commands; any other
    // model returns without installing anything.
    const QString model = n.modelCode();
    const bool groupOne = model == u"QV3100C" || model == u"QV3200C";
    const bool single = groupOne || model == u"QV7100R";
    const bool threePhase =
        model == u"QV3300C" || model == u"QV7200R" || model == u"KPX720 " || model == u"QV7300R";
    if (!single && !threePhase) {
        return;
    }
    // QV7100R answers PVA but none of the switching commands; on QV3100C and QV3200C, firmware
    // 4.00 and above adds energy and high voltage to PVA.
    const bool commands = model != u"QV7100R";
    const bool logs = groupOne || model == u"QV3300C" || model == u"QV7200R";
    const bool extended = groupOne && n.identity().firmware >= u"4.00";

    // One reading per PVA, so all items of an answer come from the same second.
    n.addCommand(QStringLiteral("PVA"), [&n, &live, single, extended](const auto&) {
        const LiveQuantities::Reading r = live.reading();
        QStringList items;
        // Phase R's volts, amps, Hz, kW, kVA, kVAr and pf, plus kWh, kVArh and high voltage when
        // extended, padded to 48 or 64 bytes.
        if (single) {
            items << one(r.volts[0]) << one(r.amps[0]) << one(r.hz) << two(r.kw[0]) << two(r.kva[0])
                  << two(r.kvar[0]) << two(r.pf[0]);
            if (extended) {
                items << two(r.kwh) << two(r.kvarh) << one(r.highVolts);
            }
            return SimReply::answer(fixed(items.join(QLatin1Char(',')), extended ? 64 : 48));
        }
        // Volts and amps of R, S and T, Hz, kW, kVA and kVAr per phase, total pf and pf per phase
        // make 20 items before the kVAr items.
        for (const auto* a : {&r.volts, &r.amps}) {
            for (const double v : *a) {
                items << one(v);
            }
        }
        items << one(r.hz);
        for (const auto* a : {&r.kw, &r.kva, &r.kvar}) {
            for (const double v : *a) {
                items << two(v);
            }
        }
        items << two(r.pfTotal);
        for (const double v : r.pf) {
            items << two(v);
        }
        // The controller's missing KVAr per phase; the whole lies in phase R.
        items << two(r.kvarMissing) << QStringLiteral("0") << QStringLiteral("0");
        items << QStringLiteral("0");
        // Items 24-29 are the clock, which the clock routines read.
        return SimReply::answer(fixed(items.join(QLatin1Char(',')) + QLatin1Char(',') +
                                          clockItems(n.clock().now()) + QLatin1Char(','),
                                      176));
    });
    // "PG" is the parameter store's: its layouts carry the nominal voltage,
    // CT primary and set-point this live set also uses.
    if (model == u"QV3100C" || model == u"QV3200C" || model == u"QV3300C") {
        // The question mark is escaped, so the command is P05? and the answer is the bank count in
        // two digits, e.g. 06 and CR for six outputs.
        n.addCommand(QStringLiteral("P05\\?"), [&live](const auto&) {
            return SimReply::answer(QStringLiteral("%1\r")
                                        .arg(live.setup().outputs, 2, 10, QLatin1Char('0'))
                                        .toLatin1());
        });
    }
    if (commands) {
        n.addCommand(QStringLiteral("PAC"), [&live](const auto&) {
            QByteArray states;
            // Twelve bank characters with X past the output count, then one for the alarm, X
            // without a relay: outputs 6 with banks 1 and 3 on and the alarm off give
            // 101000XXXXXX0, with no line end.
            for (int i = 1; i <= 12; ++i) {
                states += i > live.setup().outputs ? 'X' : live.output(i) ? '1' : '0';
            }
            states += !live.setup().hasAlarm ? 'X' : live.alarm() ? '1' : '0';
            return SimReply::answer(states);
        });
        n.addCommand(QStringLiteral("PDA"), [&live](const auto&) {
            // Without an alarm relay the command gets a default SimReply instead of OK; otherwise
            // each PDA toggles the relay.
            if (!live.setup().hasAlarm) {
                return SimReply{};
            }
            live.setAlarm(!live.alarm());
            ++live.counters().alarmCommands;
            return SimReply::answer(QByteArrayLiteral("OK\r"));
        });
        n.addCommand(QStringLiteral("B(\\d{2})([LD])"), [&live](const auto& m) {
            // Two digits pick the bank, L switches it on and D off: B03L turns bank 3 on. A bank
            // above 12 or above the output count gets a default SimReply and changes nothing.
            const int bank = m.captured(1).toInt();
            if (bank < 1 || bank > std::min(12, live.setup().outputs)) {
                return SimReply{};
            }
            live.setOutput(bank, m.captured(2) == u"L");
            ++live.counters().outputCommands;
            return SimReply::answer(QByteArrayLiteral("OK\r"));
        });
    }
    if (logs) {
        n.addCommand(QStringLiteral("PLO"), [&live](const auto&) {
            // The counter rises even when no log has installed an erase callback.
            ++live.counters().occurrenceErases;
            if (live.onEraseOccurrences) {
                live.onEraseOccurrences();
            }
            return SimReply::answer(QByteArrayLiteral("OK\r\n"));
        });
        n.addCommand(QStringLiteral("PLA"), [&live](const auto&) {
            ++live.counters().maintenanceErases;
            if (live.onEraseMaintenance) {
                live.onEraseMaintenance();
            }
            return SimReply::answer(QByteArrayLiteral("OK\r\n"));
        });
    }
}

void installModbusLive(ModbusInstrument& m, LiveQuantities& live, bool keepsRecords,
                       const QMap<QString, QString>& given) {
    const QString ref = m.identity().ref;
    const QString firmware = m.identity().firmware;
    // Both flags are fixed from the identity when the hooks are installed; the hooks use these
    // copies.
    const bool relative = modbusRelativeCurrent(ref, firmware);
    const bool fine = modbusFinePower(ref, firmware);

    // Holding registers the master reads once. A live key given writes its
    // register unless an "hr.N" preset did; a register left at 0 takes the
    // default. Models with current probes keep register 2 as an index into
    // their probe list: 0, the first probe, of 20 A.
    LiveQuantities::Setup& s = live.setup();
    const QString model = ref.left(7);
    const bool probes = model == u"QV7450R" || model == u"QV7600R" || likeQv20T(model);
    // A live value goes to its holding register unless an hr.N preset names that register, and
    // only when the key was given or, with byDefault, when the register still holds 0. Example:
    // setpoint 0.95 with register 3 at 0 stores 95.
    const auto place = [&](const char* key, int address, int value, bool byDefault) {
        const bool preset = given.contains(QStringLiteral("hr.%1").arg(address));
        if (!preset && (given.contains(QLatin1String(key)) ||
                        (byDefault && m.value(Table::Holding, address) == 0))) {
            m.setValue(Table::Holding, address, static_cast<quint16>(value));
        }
    };
    place("nominal", 1, s.nominal, true);
    // Probe models keep register 2 as a probe index, so the CT is written there only when the ct
    // key is given.
    place("ct", 2, s.ct, !probes);
    place("setpoint", 3, static_cast<int>(std::lround(s.setPoint * 100)), true);
    place("tp", 17, s.tp, true);
    // Without a ct key the CT follows the register: probe models use 20 A while the index is 0 and
    // otherwise keep the current ct; other models take a nonzero register value, so a preset hr.2
    // of 250 makes ct 250.
    if (!given.contains(QStringLiteral("ct"))) {
        const int held = m.value(Table::Holding, 2);
        s.ct = probes ? (held == 0 ? 20 : s.ct) : (held > 0 ? held : s.ct);
    }
    // tp follows register 17 but never drops below 1, since the voltage registers divide by it.
    if (!given.contains(QStringLiteral("tp"))) {
        s.tp = std::max<int>(1, m.value(Table::Holding, 17));
    }
    // Register 41 is 0x0100 for connection D and 0 for Y.
    m.addHook(Table::Holding, 41, 1, [&live](int) {
        return static_cast<quint16>(live.setup().connection == u'D' ? 0x0100 : 0x0000);
    });
    // Register 2100 reports the number of bank outputs.
    m.addHook(Table::Holding, 2100, 1,
              [&live](int) { return static_cast<quint16>(live.setup().outputs); });

    // Every register read takes a fresh reading; reading() uses whole seconds, so registers read
    // within one second agree.
    m.addHook(Table::Input, 1, 40, [&live, relative, fine](int address) -> quint16 {
        const LiveQuantities::Reading r = live.reading();
        const LiveQuantities::Setup& set = live.setup();
        // Currents, powers, energies and demands count in steps of the
        // transformer's hundredth when the instrument reports them relative.
        const double unit = relative ? (set.ct / 5.0) / 100.0 : 1.0;
        // Power factor in 1/1024 steps as a signed 16-bit word: 0.9 gives 922, -0.9 gives -922,
        // stored as 64614.
        const auto pfWord = [](double pf) {
            const long raw = std::lround(pf * 1024.0);
            return static_cast<quint16>(raw < 0 ? raw + 65536 : raw);
        };
        const auto high = [](quint32 v) { return static_cast<quint16>(v >> 16); };
        const auto low = [](quint32 v) { return static_cast<quint16>(v & 0xFFFF); };
        const auto word = [](double v) { return static_cast<quint16>(clampWord(v)); };
        // Totals count in watts, vars and volt-amperes.
        const quint32 wTotal = clampLong(r.kwTotal * 1000.0 / unit);
        // Total and per-phase kVAr are sent as magnitudes; their sign is dropped.
        const quint32 varTotal = clampLong(std::abs(r.kvarTotal) * 1000.0 / unit);
        const quint32 vaTotal = clampLong(r.kvaTotal * 1000.0 / unit);
        const quint32 kwh = clampLong(r.kwh / unit);
        const quint32 kvarh = clampLong(r.kvarh / unit);
        // Missing and excess kVAr count in 1/32 steps on fine-power models and in whole units on
        // the others.
        const double kvarStep = fine ? 32.0 : 1.0;
        switch (address) {
        case 1:
        case 2:
        case 3:
            // Volts in 1/64 V steps divided by tp: 230 V with tp 1 reads 14720.
            return word(r.volts[static_cast<std::size_t>(address - 1)] * 64.0 / set.tp);
        case 4:
        case 5:
        case 6:
            return word(r.amps[static_cast<std::size_t>(address - 4)] * 8.0 / unit);
        case 7:
        case 8:
        case 9:
            return pfWord(r.pf[static_cast<std::size_t>(address - 7)]);
        case 10:
            return pfWord(r.pfTotal);
        case 11:
        case 12:
        case 13:
            return word(r.kw[static_cast<std::size_t>(address - 11)] * 32.0 / unit);
        case 14:
            return high(wTotal);
        case 15:
            return low(wTotal);
        case 16:
        case 17:
        case 18:
            return word(std::abs(r.kvar[static_cast<std::size_t>(address - 16)]) * 32.0 / unit);
        case 19:
            return high(varTotal);
        case 20:
            return low(varTotal);
        case 21:
        case 22:
        case 23:
            return word(r.kva[static_cast<std::size_t>(address - 21)] * 32.0 / unit);
        case 24:
            return high(vaTotal);
        case 25:
            return low(vaTotal);
        case 26:
            // Frequency in quarter hertz: 50 Hz reads 200.
            return word(r.hz * 4.0);
        case 27:
            return high(kwh);
        case 28:
            return low(kwh);
        case 29:
            // Demands are spread out: 29 holds demand 1, 32-36 hold demands 2-6 and 39-40 hold
            // demands 7-8.
            return word(r.demand[0] / unit);
        case 30:
            return high(kvarh);
        case 31:
            return low(kvarh);
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
            return word(r.demand[static_cast<std::size_t>(address - 31)] / unit);
        case 37:
            return word(r.kvarMissing * kvarStep / unit);
        case 38:
            return word(r.kvarExcess * kvarStep / unit);
        case 39:
        case 40:
            return word(r.demand[static_cast<std::size_t>(address - 33)] / unit);
        default:
            return 0;
        }
    });

    // Coil 3: the alarm relay; coils 6-21: the bank outputs 1-16, which a
    // plain coil write sets as well. With stored records, coil 10 (output 5)
    // is read here but written to the record memory, where it erases the
    // quantity records.
    m.addHook(
        Table::Coil, 3, 1, [&live](int) { return static_cast<quint16>(live.alarm()); },
        [&live](int, quint16 v) {
            // Coil 3 sets the relay directly, without the hasAlarm check or the alarm counter of
            // coil 1010.
            live.setAlarm(v != 0);
            return true;
        });
    const auto outputReader = [&live](int address) {
        // Coil n maps to bank n-5: coil 6 is bank 1, coil 21 is bank 16.
        return static_cast<quint16>(live.output(address - 5));
    };
    const auto outputWriter = [&live](int address, quint16 v) {
        live.setOutput(address - 5, v != 0);
        return true;
    };
    // With records, coils 6-9 and 11-21 stay writable and coil 10 gets only a reader here.
    if (keepsRecords) {
        m.addHook(Table::Coil, 6, 4, outputReader, outputWriter);
        m.addHook(Table::Coil, 10, 1, outputReader);
        m.addHook(Table::Coil, 11, 11, outputReader, outputWriter);
    } else {
        m.addHook(Table::Coil, 6, 16, outputReader, outputWriter);
    }
    // The alarm command: 00FF switches the relay on, FF00 off.
    m.setWordCoil(1010);
    m.addHook(Table::Coil, 1010, 1, {}, [&live](int, quint16 v) {
        // Only the two command words are accepted; any other value, or an instrument without an
        // alarm relay, returns false and leaves the relay as it was.
        if (!live.setup().hasAlarm || (v != 0x00FF && v != 0xFF00)) {
            return false;
        }
        live.setAlarm(v == 0x00FF);
        ++live.counters().alarmCommands;
        return true;
    });
    m.addHook(Table::Coil, 9000, 1, {}, [&live](int, quint16 v) {
        // Any nonzero write erases the maintenance logs; writing 0 is accepted and changes
        // nothing.
        if (v != 0) {
            ++live.counters().maintenanceErases;
            if (live.onEraseMaintenance) {
                live.onEraseMaintenance();
            }
        }
        return true;
    });
    // Coil 100 erases occurrences only on instruments without stored records.
    if (!keepsRecords) {
        m.addHook(Table::Coil, 100, 1, {}, [&live](int, quint16 v) {
            if (v != 0) {
                ++live.counters().occurrenceErases;
                if (live.onEraseOccurrences) {
                    live.onEraseOccurrences();
                }
            }
            return true;
        });
    }
}

} // namespace qvsim
