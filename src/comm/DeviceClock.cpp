/*
 * Reads, shows, checks and sets the instrument's clock. clockKind(protocol, ref) chooses between
 * ModBus registers and native commands. The last clock read is kept as text in
 * commState().RelogioEquip. LeRelogio fills it, and MostraRelogio shows it in the clock panel.
 * VerificaRelogio compares it with commTiming().now() and, when it is more than 100 seconds off,
 * calls AcertaRelogio.
 */
#include "comm/DeviceClock.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceModels.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/Messages.h"
#include "core/Texts.h"

#include <QRegularExpression>
#include <QStringList>

namespace qv {

namespace {

// "O relógio do equipamento não foi acertado."
constexpr int kClockNotSetText = 7040;

void setStatus(StatusPanels* window, const QString& text) {
    if (window != nullptr) {
        window->setPanel(kPanelStatus, text);
    }
}

// Characters first..last (1-based) of an answer.
QString chars(const QByteArray& answer, int first, int last) {
    // Positions are 1-based and inclusive: chars(a, 8, 9) takes the bytes at indexes 7 and 8.
    return QString::fromLatin1(answer.mid(first - 1, last - first + 1));
}

QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0'));
}

} // namespace

// Two-digit years 0..99 become 2000..2099, so 24 gives 2024. Other values pass unchanged.
int instrumentYear(int year) {
    return year >= 0 && year < 100 ? 2000 + year : year;
}

QDateTime parseRelogio(const QString& clockText) {
    const QStringList parts =
        clockText.trimmed().split(QRegularExpression(QStringLiteral("[/ :]+")));
    if (parts.size() != 6) {
        return {};
    }
    int v[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) {
            return {};
        }
    }
    // Fields are split on any run of '/', blanks and ':', and must be six whole numbers, day
    // first. Only a year of up to two characters is widened: "5/3/24 14:07:09" gives 2024-03-05
    // 14:07:09, while "5/3/1999" keeps 1999.
    const int year = parts[2].size() <= 2 ? instrumentYear(v[2]) : v[2];
    const QDate d(year, v[1], v[0]);
    const QTime t(v[3], v[4], v[5]);
    if (!d.isValid() || !t.isValid()) {
        return {};
    }
    return QDateTime(d, t);
}

QString MostraRelogio(StatusPanels* window, const QString& clockText) {
    const QDateTime dt = parseRelogio(clockText);
    // Unparsable text and dates up to 1 January 1990 show as dashes. This includes the empty text
    // left by a failed read.
    const QString shown = dt.isValid() && dt.date() > QDate(1990, 1, 1)
                              ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                              : QStringLiteral("--/--/---- --:--");
    if (window != nullptr) {
        window->setPanel(kPanelClock, shown);
    }
    return shown;
}

bool LeRelogio(StatusPanels* window, int protocol, const QString& ref, int address) {
    CommState& s = commState();
    setStatus(window, Texto(7020));
    const ClockKind kind = clockKind(protocol, ref);
    bool ok = false;
    bool report = false;
    // Cleared first, so every failed or cancelled read leaves an empty clock text.
    s.RelogioEquip.clear();
    switch (kind) {
    case ClockKind::Modbus: {
        // Reads six registers from 22 on: day, month, year, hour, minute, second. Each value is
        // the low byte of its two-byte register, at the odd indexes 1, 3, ... 11.
        const QByteArray data = ComandoModBus(window, address, modbus::ReadHoldingRegisters, 22, 6);
        if (data == kFalha || data == kOcupado || data.size() < 12) {
            report = true;
            break;
        }
        int v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = static_cast<quint8>(data.at(2 * i + 1));
        }
        s.RelogioEquip = QStringLiteral("%1/%2/%3 %4:%5:%6")
                             .arg(v[0])
                             .arg(v[1])
                             .arg(v[2])
                             .arg(v[3])
                             .arg(v[4])
                             .arg(v[5]);
        ok = true;
        break;
    }
    case ClockKind::Phr: {
        const QByteArray a = ComandoNativo("PHR", 32, false, -1);
        if (a == kFalha || a.size() < 31) {
            report = true;
            break;
        }
        s.RelogioEquip = chars(a, 8, 9) + u'/' + chars(a, 11, 12) + u'/' + chars(a, 14, 15) + u' ' +
                         chars(a, 24, 25) + u':' + chars(a, 27, 28) + u':' + chars(a, 30, 31);
        ok = true;
        break;
    }
    case ClockKind::Pva: {
        const QByteArray a = ComandoNativo("PVA", 176, false, -1);
        if (a == kFalha) {
            report = true;
            break;
        }
        const QList<QByteArray> items = a.split(',');
        // With fewer than 30 comma fields, no failure is reported, but ok stays false and no
        // status message appears.
        if (items.size() >= 30) {
            s.RelogioEquip =
                QString::fromLatin1(items[24] + '/' + items[25] + '/' + items[26] + ' ' +
                                    items[27] + ':' + items[28] + ':' + items[29]);
            ok = true;
        }
        break;
    }
    case ClockKind::Ei: {
        const QByteArray a = ComandoNativo("EI", 48, false, -1);
        if (a == kFalha || a.size() <= 47) {
            report = true;
            break;
        }
        s.RelogioEquip = chars(a, 37, 38) + u'/' + chars(a, 39, 40) + u'/' + chars(a, 41, 42) +
                         u' ' + chars(a, 43, 44) + u':' + chars(a, 45, 46) + u':' +
                         chars(a, 47, 48);
        ok = true;
        break;
    }
    case ClockKind::None:
        return false;
    }
    // A cancelled exchange returns false with no message and no clock display.
    if (commCancelled()) {
        return false;
    }
    if (report) {
        FalhaLeitura(window);
    } else if (ok) {
        setStatus(window, Texto(7030));
    }
    MostraRelogio(window, s.RelogioEquip);
    return ok;
}

bool AcertaRelogio(StatusPanels* window, int protocol, const QString& ref, int address) {
    const ClockKind kind = clockKind(protocol, ref);
    if (kind == ClockKind::None) {
        return false;
    }
    setStatus(window, Texto(6970));
    // The time is taken here, not where the user was asked: an answer given
    // minutes later must not write a clock minutes slow.
    const QDateTime target = commTiming().now().addSecs(commTiming().clockSetLeadSeconds);
    const QDate d = target.date();
    const QTime t = target.time();
    // The year goes out as two digits, and instrumentYear() widens it again when the clock is read
    // back.
    const int values[6] = {d.day(), d.month(), d.year() % 100, t.hour(), t.minute(), t.second()};
    // ModBus writes each value to its own register, 22 + i, and needs the reply "OK" each time.
    // This path does not read the clock back.
    if (kind == ClockKind::Modbus) {
        for (int i = 0; i < 6; ++i) {
            const QByteArray r =
                ComandoModBus(window, address, modbus::WriteSingleRegister, 22 + i, 0, {values[i]});
            if (commCancelled()) {
                return false;
            }
            if (r != "OK") {
                FalhaLeitura(window);
                return false;
            }
        }
    } else {
        QList<QByteArray> commands;
        if (kind == ClockKind::Phr) {
            // PHR sets one field per command, seconds first and year last, each as two digits.
            commands = {"PHRS" + two(values[5]).toLatin1(), "PHRN" + two(values[4]).toLatin1(),
                        "PHRH" + two(values[3]).toLatin1(), "PHRD" + two(values[0]).toLatin1(),
                        "PHRM" + two(values[1]).toLatin1(), "PHRA" + two(values[2]).toLatin1()};
        } else {
            // Other native kinds take a single command: "HR" followed by the six two-digit values.
            // For example, 5 March 2024 14:07:09 gives "HR050324140709".
            QByteArray hr = "HR";
            for (const int v : values) {
                hr += two(v).toLatin1();
            }
            commands = {hr};
        }
        for (const QByteArray& c : commands) {
            const QByteArray r = ComandoNativo(c, 3, false, -1);
            if (commCancelled()) {
                return false;
            }
            // A silent instrument did not take the time: saying it was set
            // would leave a wrong clock behind a success message.
            if (r == kFalha) {
                FalhaLeitura(window);
                return false;
            }
        }
        // "OK" only says a command arrived: the clock read back says whether
        // the instrument took the time.
        if (!LeRelogio(window, protocol, ref, address)) {
            return false;
        }
        // The read-back is compared with now, not with target, and passes within 100 seconds
        // either way.
        if (!relogioAceitavel(commState().RelogioEquip, commTiming().now())) {
            setStatus(window, Texto(kClockNotSetText));
            if (window != nullptr) {
                window->beep();
            }
            return false;
        }
    }
    setStatus(window, Texto(7010));
    processMessages();
    // A cancel cuts this pause short, but the result stays true.
    Espera(commTiming().clockSetPauseMs);
    return true;
}

bool relogioAceitavel(const QString& clockText, const QDateTime& now) {
    const QDateTime dt = parseRelogio(clockText);
    // The difference counts in either direction: a clock 100 s off passes, and one 101 s off
    // fails. Unparsable text always fails.
    return dt.isValid() && std::abs(dt.secsTo(now)) <= 100;
}

// Expects RelogioEquip to hold a clock from a recent LeRelogio. An empty text fails the check and
// leads to the question, or, when automatic, straight to setting the clock.
bool VerificaRelogio(StatusPanels* window, int protocol, const QString& ref, int address,
                     bool automatic) {
    const QDateTime now = commTiming().now();
    const QString clock = commState().RelogioEquip;
    if (relogioAceitavel(clock, now)) {
        return true;
    }
    // The message shows the instrument's text as given when it does not parse. Any answer other
    // than Yes leaves the clock unchanged.
    if (!automatic) {
        const QString format = QStringLiteral("dd/MM/yyyy  HH:mm:ss");
        const QDateTime instrument = parseRelogio(clock);
        const QString text = Texto(1575) + QStringLiteral("\n\n") + Texto(1565) +
                             now.toString(format) + u'\n' + Texto(1570) +
                             (instrument.isValid() ? instrument.toString(format) : clock) +
                             QStringLiteral("\n\n") + Texto(1580);
        if (messages().show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(1460)) !=
            MsgAnswer::Yes) {
            return false;
        }
    }
    return AcertaRelogio(window, protocol, ref, address);
}

} // namespace qv
