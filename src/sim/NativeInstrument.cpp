/*
 * Simulates an instrument that answers text commands. The constructor registers a pattern and
 * handler for each command the model supports, chosen from its reference and model code. answer()
 * tries them from the newest and passes the reply through the queued faults. Replies are
 * fixed-length ASCII built from the identity and the simulated clock. Clock-setting commands write
 * the clock and reply "OK\r", or give the empty reply when the value is rejected.
 */
#include "sim/NativeInstrument.h"

namespace qvsim {

namespace {

const QByteArray kOk = QByteArrayLiteral("OK\r");

QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Fills or cuts a text to the exact length the master waits for.
QByteArray fixed(const QString& text, int length) {
    QByteArray bytes = text.toLatin1();
    // For length 33, the text is padded or cut to 31 characters, then CR LF is added.
    if (bytes.size() < length - 2) {
        bytes.append(QByteArray(length - 2 - bytes.size(), ' '));
    }
    bytes = bytes.left(length - 2);
    bytes.append("\r\n");
    return bytes;
}

} // namespace

NativeInstrument::NativeInstrument(InstrumentIdentity identity)
    : SimInstrument(std::move(identity)) {
    addCommand(QStringLiteral("PNS"), [this](const auto&) { return identification(); });
    if (hasPhrClock()) {
        addCommand(QStringLiteral("PHR"), [this](const auto&) { return phrClock(); });
        // A field letter and two digits; for example, "PHRH14" sets the hour to 14.
        addCommand(QStringLiteral("PHR([SNHDMA])(\\d{2})"), [this](const auto& m) {
            return setField(m.captured(1), m.captured(2).toInt());
        });
    }
    if (hasPvaClock()) {
        addCommand(QStringLiteral("PVA"), [this](const auto&) { return pvaValues(); });
    }
    if (hasEiClock()) {
        addCommand(QStringLiteral("EI"), [this](const auto&) { return eiStatus(); });
    }
    // Both the PVA and the EI models set the whole clock with the same command.
    if (hasPvaClock() || hasEiClock()) {
        addCommand(QStringLiteral("HR(\\d{12})"),
                   [this](const auto& m) { return setWholeClock(m.captured(1)); });
    }
}

void NativeInstrument::addCommand(const QString& pattern, Handler handler) {
    // The anchored pattern must match the whole command, so the "PHR" pattern does not take
    // "PHRH14".
    m_commands.append(
        {QRegularExpression(QRegularExpression::anchoredPattern(pattern)), std::move(handler)});
}

bool NativeInstrument::hasPhrClock() const {
    return modelCode() == QLatin1String("QV7100R");
}

bool NativeInstrument::hasEiClock() const {
    const QString nine = identity().ref.left(9);
    return nine == QLatin1String("QV7200R30") || nine == QLatin1String("KPX720 30");
}

bool NativeInstrument::hasPvaClock() const {
    const QString model = modelCode();
    // hasEiClock() is checked first, so a model never has both the PVA and the EI clock.
    return !hasEiClock() &&
           (model == QLatin1String("QV7200R") || model == QLatin1String("KPX720 ") ||
            model == QLatin1String("QV7300R"));
}

SimReply NativeInstrument::answer(const QByteArray& command) {
    const QString text = QString::fromLatin1(command);
    // Later registrations win, so a feature can refine a generic command.
    for (auto it = m_commands.crbegin(); it != m_commands.crend(); ++it) {
        const QRegularExpressionMatch m = it->pattern.match(text);
        if (m.hasMatch()) {
            return applyFaults(it->handler(m));
        }
    }
    return {};
}

SimReply NativeInstrument::selectionAnswer() {
    return applyFaults(SimReply::answer(QByteArrayLiteral("\r\nOK\r\n")));
}

SimReply NativeInstrument::applyFaults(SimReply reply) {
    // A handler's own empty reply consumes no queued fault.
    if (reply.silent) {
        return reply;
    }
    // Each take() consumes one queued fault. Silence wins outright; otherwise a short answer and a
    // bad check can both mark the same reply.
    if (faults().take(FaultKind::Silence)) {
        return {};
    }
    if (faults().take(FaultKind::ShortAnswer)) {
        reply.shortAnswer = true;
    }
    if (faults().take(FaultKind::BadCrc)) {
        reply.badCheck = true;
    }
    return reply;
}

// "PNS": reference in 1-7, firmware in 10-13, serial in 20-25.
SimReply NativeInstrument::identification() {
    QString serial = paddedSerial();
    // An Other fault replaces the serial with its parameter, or 999999 when it has none, padded or
    // cut to six characters.
    if (const auto other = faults().take(FaultKind::Other)) {
        serial = (other->param.isEmpty() ? QStringLiteral("999999") : other->param)
                     .leftJustified(6, QLatin1Char(' '), true);
    }
    const QString text =
        paddedRef() + QStringLiteral(" V") + paddedFirmware() + QStringLiteral(" S/N: ") + serial;
    return SimReply::answer(text.toLatin1());
}

// "PHR": 32 characters, date in 8-9/11-12/14-15, time in 24-25:27-28:30-31.
SimReply NativeInstrument::phrClock() const {
    const QDateTime t = clock().now();
    const QString text = QStringLiteral("DATA = ") + t.toString(QStringLiteral("dd/MM/yy")) +
                         QStringLiteral(" HORA = ") + t.toString(QStringLiteral("HH:mm:ss"));
    // The text is exactly 31 characters (7 + 8 + 8 + 8). fixed() adds CR LF, and left(32) drops
    // the LF, leaving the text and CR.
    return SimReply::answer(fixed(text, 33).left(32));
}

// "PVA": 176 characters of comma-separated values; items 24-29 are the clock.
SimReply NativeInstrument::pvaValues() const {
    QStringList items;
    for (int i = 0; i < 24; ++i) {
        items << QStringLiteral("0000");
    }
    const QDateTime t = clock().now();
    // Twenty-four zero items, then day, month, two-digit year, hour, minute and second, each as
    // two digits.
    items << two(t.date().day()) << two(t.date().month()) << two(t.date().year() % 100)
          << two(t.time().hour()) << two(t.time().minute()) << two(t.time().second());
    // The list ends with a comma; fixed() pads it to 174 characters and adds CR LF.
    return SimReply::answer(fixed(items.join(QLatin1Char(',')) + QLatin1Char(','), 176));
}

// "EI": 48 characters; 3 and 23-27 give the size of the record memory (empty
// here), 37-48 the clock as ddmmyyhhnnss.
SimReply NativeInstrument::eiStatus() const {
    // 22 + 14 + 12 = 48 characters. The 12-character stamp starts at character 37.
    const QString head = QStringLiteral("EI0").leftJustified(22, QLatin1Char(' '));
    const QString count = QStringLiteral("00000").leftJustified(14, QLatin1Char(' '));
    const QString stamp = clock().now().toString(QStringLiteral("ddMMyyHHmmss"));
    return SimReply::answer((head + count + stamp).toLatin1());
}

SimReply NativeInstrument::setField(const QString& letter, int value) {
    static const QString letters = QStringLiteral("DMAHNS");
    // The letter's position in "DMAHNS" is cast to SimClock::Field. Every letter the pattern
    // accepts is in the string, so indexOf() never gives -1.
    const auto field = static_cast<SimClock::Field>(letters.indexOf(letter));
    if (!clock().setField(field, value)) {
        return {};
    }
    return SimReply::answer(kOk);
}

SimReply NativeInstrument::setWholeClock(const QString& digits) {
    // An impossible date, such as 31 February, leaves t invalid and yields the empty reply.
    const QDateTime t = QDateTime::fromString(digits, QStringLiteral("ddMMyyHHmmss"));
    if (!t.isValid()) {
        return {};
    }
    // Two-digit years are of this century.
    clock().setTo(t.addYears(t.date().year() < 2000 ? 100 : 0));
    return SimReply::answer(kOk);
}

} // namespace qvsim
