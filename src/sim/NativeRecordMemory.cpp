/*
 * Simulates a native instrument's record memory without keeping any records: each list counts the
 * records ever written and the oldest index still held, and record `index` is regenerated from the
 * seeded plan on request, so an index always yields the same bytes or line. The constructor
 * derives group, binary flag and layout from the identity and registers the matching commands; the
 * handlers capture this, so the memory must outlive their use. Binary transfers walk a cursor from
 * newest to oldest over several commands, while the text dump builds its whole answer in one call.
 */
#include "sim/NativeRecordMemory.h"

#include "sim/NativeInstrument.h"

namespace qvsim {

namespace {

const QByteArray kOk = QByteArrayLiteral("OK\r");
const QByteArray kEnd = QByteArrayLiteral("FIM\r\n");
// What the models hold before the oldest records go.
constexpr int kMeasurementCapacity = 22980;
constexpr int kOccurrenceCapacity = 3290;

} // namespace

NativeRecordMemory::NativeRecordMemory(NativeInstrument& instrument, const RecordSettings& settings)
    : m_instrument(instrument), m_settings(settings) {
    const QString ref = instrument.identity().ref;
    m_group = nativeGroupOf(ref);
    // Group 4 is always binary; in group 3 only the models isNativeBinaryModel accepts are binary,
    // and the others answer in text.
    m_binary = m_group == 4 || (m_group == 3 && isNativeBinaryModel(ref));
    if (m_binary) {
        m_layout = nativeLayoutOf(ref, instrument.identity().firmware);
    }
    // A capacity of zero or less falls back to the model defaults; a positive one sets both lists
    // alike.
    m_records.capacity = settings.capacity > 0 ? settings.capacity : kMeasurementCapacity;
    m_occurrences.capacity = settings.capacity > 0 ? settings.capacity : kOccurrenceCapacity;
    add(Area::Records, settings.records);
    add(Area::Occurrences, settings.occurrences);
    if (m_group == 0) {
        return;
    }
    if (m_binary) {
        instrument.addCommand(QStringLiteral("EI"), [this](const auto&) { return status(); });
        instrument.addCommand(QStringLiteral("EXC"),
                              [this](const auto&) { return startTransfer(Area::Records); });
        instrument.addCommand(QStringLiteral("ECC"),
                              [this](const auto&) { return startTransfer(Area::Occurrences); });
        instrument.addCommand(QStringLiteral("OK"), [this](const auto&) { return next(); });
        instrument.addCommand(QStringLiteral("EE"), [this](const auto&) { return current(); });
        // The whole command must match, so "SS" repeated, with or without carriage returns between
        // the repetitions, counts as one stop.
        instrument.addCommand(QStringLiteral("(\\r?SS)+"), [this](const auto&) {
            m_transferring = false;
            return SimReply::answer(kOk);
        });
        instrument.addCommand(QStringLiteral("AF"), [this](const auto&) {
            erase();
            return SimReply::answer(kOk);
        });
        if (m_group == 4) {
            instrument.addCommand(QStringLiteral("PXP"),
                                  [](const auto&) { return SimReply::answer(kOk); });
        }
        return;
    }
    instrument.addCommand(QStringLiteral("PRE"), [this](const auto&) { return dump(); });
    instrument.addCommand(QStringLiteral("PLR"), [this](const auto&) {
        erase();
        return SimReply::answer(kOk);
    });
    if (m_group == 1) {
        instrument.addCommand(QStringLiteral("P21\\?"), [this](const auto&) {
            return SimReply::answer(QByteArray::number(m_harmonicMode).rightJustified(2, '0') +
                                    '\r');
        });
        instrument.addCommand(QStringLiteral("P22\\?"), [this](const auto&) {
            return SimReply::answer(QByteArray::number(m_voltageRatio).rightJustified(3, '0') +
                                    '\r');
        });
    }
    if (m_group == 2) {
        instrument.addCommand(QStringLiteral("P050"),
                              [](const auto&) { return SimReply::answer(kOk); });
    }
}

bool NativeRecordMemory::add(Area area, int k) {
    // Negative counts, harmonics and occurrences on a text model are not counted; adding zero to
    // them still reports success, and any other count reports failure.
    if (k < 0 || area == Area::Harmonics || (area == Area::Occurrences && !m_binary)) {
        return k == 0;
    }
    List& l = list(area);
    l.written += k;
    // With capacity 3290 and 3000 written, adding 500 gives written 3500 and oldest 210, so 3290
    // stay held.
    l.oldest = std::max(l.oldest, l.written - l.capacity);
    return true;
}

void NativeRecordMemory::erase() {
    for (List* l : {&m_records, &m_occurrences}) {
        // The written count stays, so held drops to zero while later records continue the index
        // sequence instead of regenerating the erased ones.
        l->oldest = l->written;
    }
    m_transferring = false;
}

RecordMemory::Count NativeRecordMemory::count(Area area) const {
    if (area == Area::Harmonics) {
        return {};
    }
    const List& l = list(area);
    return {l.written, l.written - l.oldest};
}

QString NativeRecordMemory::describe() const {
    return QStringLiteral("records=%1 occurrences=%2 seed=%3")
        .arg(count(Area::Records).held)
        .arg(count(Area::Occurrences).held)
        .arg(m_settings.plan.seed);
}

NativeBinaryRecord NativeRecordMemory::binaryValues(Area area, qint64 index) const {
    if (area == Area::Occurrences) {
        // Occurrences use the plan occurrencePlan derives and a per-index code; measurement
        // records always use code 1.
        return seededNativeBinary(occurrencePlan(m_settings.plan), index, occurrenceCode(index));
    }
    return seededNativeBinary(m_settings.plan, index, 1);
}

QByteArray NativeRecordMemory::binaryRecord(Area area, qint64 index) const {
    return nativeBinaryBytes(binaryValues(area, index), m_layout);
}

std::array<TextPhase, 3> NativeRecordMemory::textValues(qint64 index) const {
    const RecordPlan& plan = m_settings.plan;
    return {seededTextPhase(plan, index, 0), seededTextPhase(plan, index, 1),
            seededTextPhase(plan, index, 2)};
}

QDateTime NativeRecordMemory::textTime(qint64 index) const {
    return seededTime(m_settings.plan, index);
}

QByteArray NativeRecordMemory::textLine(qint64 index) const {
    const std::array<TextPhase, 3> phases = textValues(index);
    switch (m_group) {
    case 1:
        return group1Line(phases[0], m_harmonicMode != 0);
    case 2:
        return group2Line(phases[0]);
    default:
        return group3Line(phases);
    }
}

// "EI": 48 characters; character 3 and 23-27 give the bytes of measurement
// records (h x 65536 + l), 29 and 31-35 those of occurrences, 37-48 the clock.
SimReply NativeRecordMemory::status() const {
    const int length = nativeRecordBytes(m_layout);
    const auto split = [length](qint64 records) {
        // Records become bytes at the layout's record length, then a digit for each whole 65536
        // plus a five-digit remainder: 70000 bytes give '1' and "04464".
        const qint64 bytes = records * length;
        return std::pair{static_cast<char>('0' + bytes / 65536),
                         QByteArray::number(bytes % 65536).rightJustified(5, '0')};
    };
    const auto [hm, lm] = split(count(Area::Records).held);
    const auto [ho, lo] = split(count(Area::Occurrences).held);
    QByteArray text = "EI" + QByteArray(1, hm);
    text = text.leftJustified(22, ' ') + lm;
    text = text.leftJustified(28, ' ') + QByteArray(1, ho) + ' ' + lo;
    text = text.leftJustified(36, ' ') +
           m_instrument.clock().now().toString(QStringLiteral("ddMMyyHHmmss")).toLatin1();
    return SimReply::answer(text);
}

SimReply NativeRecordMemory::startTransfer(Area area) {
    m_transferring = true;
    m_transferArea = area;
    // Starts at the newest record; on an empty list current() answers "FIM" at once and ends the
    // transfer.
    m_cursor = list(area).written - 1;
    return current();
}

SimReply NativeRecordMemory::next() {
    if (!m_transferring) {
        return {};
    }
    --m_cursor;
    return current();
}

SimReply NativeRecordMemory::current() {
    if (!m_transferring) {
        return {};
    }
    // A cut line loses this answer but keeps the transfer and the cursor, so a later "EE" can
    // resend the same record.
    if (m_instrument.lineCut()) {
        return {};
    }
    if (m_cursor < list(m_transferArea).oldest) {
        m_transferring = false;
        // From here on, "OK" and "EE" get no answer until a new transfer starts.
        return SimReply::answer(kEnd);
    }
    return SimReply::answer(binaryRecord(m_transferArea, m_cursor));
}

SimReply NativeRecordMemory::dump() {
    QByteArray out;
    // The stop line is dated by the newest record and is left out when nothing is held, so an
    // empty memory answers just "FIM".
    if (m_group == 2 && count(Area::Records).held > 0) {
        if (m_instrument.lineCut()) {
            return {};
        }
        out += paradaLine(m_settings.plan.intervalSeconds, textTime(m_records.written - 1));
    }
    for (qint64 i = m_records.written - 1; i >= m_records.oldest; --i) {
        if (m_instrument.lineCut()) {
            // The line goes dead in the middle of the dump.
            return out.isEmpty() ? SimReply{} : SimReply::answer(out);
        }
        out += textLine(i);
    }
    // Only a complete dump ends with "FIM".
    return SimReply::answer(out + kEnd);
}

} // namespace qvsim
