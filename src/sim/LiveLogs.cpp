/*
 * Holds an instrument's occurrence codes and, per capacitor bank, its switching counts and
 * on-hours, fills them from configuration keys and serves them as native commands and as ModBus
 * input registers. The install functions capture the LiveLogs by reference in command handlers,
 * register hooks and the erase callbacks of LiveQuantities, so it has to outlive the instrument.
 * Every read sees the current lists, and an erase through the live side changes what the next read
 * returns.
 */
#include "sim/LiveLogs.h"

#include "sim/LiveQuantities.h"
#include "sim/ModbusInstrument.h"
#include "sim/NativeInstrument.h"
#include "sim/SimReply.h"

#include <QStringList>

namespace qvsim {

namespace {

constexpr int kCount = 10000;
constexpr int kCodes = 10001;
// The codes end where the switching counts start.
constexpr int kMaxCodes = 100;
constexpr int kSwitchings = 10101;
constexpr int kHours = 10117;
constexpr int kBanks = 16;

// Reads a comma list of integers in 0..max; "none" in any letter case, or blank text, gives an
// empty list. out is cleared first, so a bad value leaves it holding only the values before it,
// and the error names key and range, e.g. "switchings: values 0-65535".
bool parseList(const QString& text, int max, QList<int>* out, QString* error, const char* key) {
    out->clear();
    const QString t = text.trimmed();
    if (t.compare(u"none", Qt::CaseInsensitive) == 0) {
        return true;
    }
    for (const QString& part : t.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > max) {
            *error = QStringLiteral("%1: values 0-%2").arg(QLatin1String(key)).arg(max);
            return false;
        }
        *out << v;
    }
    return true;
}

// One quantity as the "PFA" answer carries it: two five-digit words.
QByteArray words(qint64 v) {
    // High word, then low word, each zero-padded to five digits and followed by a comma: 800 hours
    // are 2880000 s, giving 00043,61952,.
    return QByteArray::number(v / 65536).rightJustified(5, '0') + ',' +
           QByteArray::number(v % 65536).rightJustified(5, '0') + ',';
}

} // namespace

// Each key is optional and replaces its whole list; a failing key returns at once, so the keys
// checked after it are left as they were.
bool LiveLogs::apply(const QMap<QString, QString>& keys, QString* error) {
    if (keys.contains(QStringLiteral("occurrencelog")) &&
        !parseList(keys.value(QStringLiteral("occurrencelog")), 254, &m_codes, error,
                   "occurrencelog")) {
        return false;
    }
    if (keys.contains(QStringLiteral("switchings")) &&
        !parseList(keys.value(QStringLiteral("switchings")), 65535, &m_switchings, error,
                   "switchings")) {
        return false;
    }
    if (keys.contains(QStringLiteral("bankhours")) &&
        !parseList(keys.value(QStringLiteral("bankhours")), 65535, &m_hours, error, "bankhours")) {
        return false;
    }
    return true;
}

void LiveLogs::eraseMaintenance() {
    // Zeroes instead of clearing, so each list keeps one entry per bank.
    m_switchings.fill(0);
    m_hours.fill(0);
}

void installNativeLogs(NativeInstrument& n, LiveLogs& logs, LiveQuantities& live) {
    const QString m = n.modelCode();
    // QV7200R keeps occurrence codes but no per-bank data, so it gets PO without PFA.
    const bool occurrences =
        m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C" || m == u"QV7200R";
    const bool banks = m == u"QV3100C" || m == u"QV3200C" || m == u"QV3300C";
    if (occurrences) {
        n.addCommand(QStringLiteral("PO"), [&logs](const auto&) {
            QByteArray text;
            for (const int c : logs.codes()) {
                // Each code is padded to two digits, so 3 gives 03,; codes from 100 up keep all
                // three digits. An empty log answers just CRLF.
                text += QByteArray::number(c).rightJustified(2, '0') + ',';
            }
            return SimReply::answer(text + "\r\n");
        });
        live.onEraseOccurrences = [&logs] { logs.eraseOccurrences(); };
    }
    if (banks) {
        n.addCommand(QStringLiteral("PFA"), [&logs](const auto&) {
            QByteArray onTime;
            QByteArray counts;
            // Always twelve banks: a bank past the configured lists reads 0 through QList::value.
            for (int bank = 1; bank <= 12; ++bank) {
                onTime += words(static_cast<qint64>(logs.hour(bank)) * 3600);
                counts += words(logs.switching(bank));
            }
            QByteArray answer = onTime + counts;
            // Drops the final comma; unlike PO, this answer ends with a bare CR.
            answer.chop(1);
            return SimReply::answer(answer + '\r');
        });
    }
    if (occurrences) {
        // Set for every model with occurrence logs, QV7200R included, so its erase zeroes lists it
        // never reports natively.
        live.onEraseMaintenance = [&logs] { logs.eraseMaintenance(); };
    }
}

void installModbusLogs(ModbusInstrument& m, LiveLogs& logs, LiveQuantities& live) {
    using Table = ModbusInstrument::Table;
    // Only the low byte of the count is sent: 300 codes read 44.
    m.addHook(Table::Input, kCount, 1,
              [&logs](int) { return static_cast<quint16>(logs.codes().size() & 0xFF); });
    m.addHook(Table::Input, kCodes, kMaxCodes, [&logs](int address) {
        // Register 10001 holds the first code; past the end of the list each register reads 255,
        // and the range stops after 100 codes.
        const int i = address - kCodes;
        return static_cast<quint16>(i < logs.codes().size() ? logs.codes().at(i) : 255);
    });
    m.addHook(Table::Input, kSwitchings, kBanks, [&logs](int address) {
        // Register 10101 is bank 1; banks past the list read 0.
        return static_cast<quint16>(logs.switching(address - kSwitchings + 1));
    });
    m.addHook(Table::Input, kHours, kBanks, [&logs](int address) {
        return static_cast<quint16>(logs.hour(address - kHours + 1));
    });
    live.onEraseOccurrences = [&logs] { logs.eraseOccurrences(); };
    live.onEraseMaintenance = [&logs] { logs.eraseMaintenance(); };
}

} // namespace qvsim
