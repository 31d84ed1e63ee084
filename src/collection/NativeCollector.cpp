/*
 * Runs one collection from a native-protocol instrument and stores what it reads through
 * RecordStore. run() loads the stored position, picks the model's group, and then takes one of two
 * paths: a text dump (textDump reads lines with nextLine, and groups 1 and 3 are dated by
 * datedFromHistory), or binary transfers of measurements and then occurrences (transfer, scaled by
 * expectedRecords). flush is the only place that moves the last collected date, and it does so
 * only when called as final. m_result gathers flags and counts across these calls and is reset at
 * the start of each run.
 */
#include "collection/NativeCollector.h"

#include "collection/NativeTextDump.h"
#include "collection/NativeTextHistory.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/NativeCodec.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

namespace qv::collection {

namespace {
// Records dated before this day count as invalid dates: binary ones are dropped, text ones are
// still stored.
const QDate kOldestDate(2001, 1, 1);
// A record may be up to 86 seconds ahead of m_now() before its date counts as in the future.
constexpr int kFutureToleranceSeconds = 86;
// Stored records a text dump is matched against.
constexpr int kHistoryRows = 8;
} // namespace

NativeCollector::NativeCollector(QString ref, QString firmware, db::Database& db)
    : m_ref(std::move(ref)), m_firmware(std::move(firmware)), m_db(db), m_store(db),
      m_layout(nativeLayout(m_ref, m_firmware)),
      m_now([] { return QDateTime::currentDateTime(); }) {}

bool NativeCollector::cancelled() const {
    return state().CancelaComm || (m_cancel && m_cancel());
}

// Sends "EI" and expects a 48-byte answer; any other size, a failure included, gives -1. The byte
// count is a high digit (its character minus '0', floored at 0) times 65536, plus a five-character
// decimal low part. That count is divided by the record length, 10 is added, and the result is
// capped at cap. Example: high digit '1', low part " 1000", Short layout: (65536 + 1000) / 41 =
// 1622, plus 10 gives 1632.
int NativeCollector::expectedRecords(bool occurrences, int cap) {
    const QByteArray ei = ComandoNativo("EI", 48, false, 0);
    if (ei.size() != 48) {
        return -1;
    }
    // Counting from 0, measurements take the high digit from byte 2 and the low part from bytes 22
    // to 26; occurrences take them from byte 28 and bytes 30 to 34.
    const int hPos = occurrences ? 29 : 3;
    const int h = std::max(static_cast<quint8>(ei.at(hPos - 1)) - 48, 0);
    const int l = ei.mid(occurrences ? 30 : 22, 5).trimmed().toInt();
    const qint64 n = (static_cast<qint64>(h) * 65536 + l) / nativeRecordLength(m_layout) + 10;
    return static_cast<int>(std::min<qint64>(n, cap));
}

// The batch is stored in one call and emptied whatever the outcome. Only a final flush adds the
// position fields, and only when newestStored is later than m_lastCollected, so flush never writes
// an earlier date. An empty final batch still writes the position.
bool NativeCollector::flush(QList<CollectedRecord>& batch, bool final) {
    FieldValues position;
    if (final && m_result.newestStored.isValid() &&
        (!m_lastCollected.isValid() || m_result.newestStored > m_lastCollected)) {
        position << std::pair{QStringLiteral("Grand_mDt"), QVariant(m_result.newestStored)}
                 << std::pair{QStringLiteral("CH_mDt"), QVariant(m_result.newestStored)};
    }
    const bool ok =
        m_store.store(batch, position, QString::fromLatin1(kUnassigned), &m_result.counts);
    batch.clear();
    return ok;
}

void NativeCollector::reportRecord(int done, int total) {
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(1610) + QString::number(done) + u')');
    }
    if (m_progress) {
        m_progress(std::min(done, total), total);
    }
}

NativeCollector::Step NativeCollector::transfer(const QByteArray& start, int limit, int expected,
                                                bool* complete) {
    *complete = false;
    const int length = nativeAnswerLength(m_layout);
    QList<CollectedRecord> batch;
    QByteArray answer = ComandoNativo(start, length, false, 0);
    int count = 0;
    int resends = 0;
    while (true) {
        if (cancelled()) {
            flush(batch, false);
            return Step::Cancelled;
        }
        // Checked before the short-answer failure below, which would otherwise treat the end
        // marker as no answer.
        if (answer.size() < length && answer.contains(native::kEndMarker)) {
            m_result.reachedEnd = true;
            *complete = true;
            break;
        }
        // What is already batched is committed before giving up, but the position does not move.
        if (answer == kFalha || answer.size() < length) {
            flush(batch, false);
            return Step::NoAnswer;
        }
        if (checkNativeBinary(answer, m_layout) != NativeFrameCheck::Ok) {
            // The counter resets on each good frame, so five resends in a row are allowed, and a
            // sixth consecutive bad frame ends the transfer with communication error 102.
            if (++resends > kResendLimit) {
                flush(batch, false);
                setErroComm(102);
                return Step::NoAnswer;
            }
            answer = ComandoNativo("EE", length, false, 0);
            continue;
        }
        resends = 0;
        ++m_result.recordsRead;
        ++count;
        reportRecord(count, std::max(expected, count));
        CollectedRecord r = decodeNativeBinary(answer, m_layout);
        // The old record that ends the transfer is checked before its date is validated, and it is
        // never stored.
        if (r.data.isValid() && m_lastCollected.isValid() && r.data <= m_lastCollected) {
            // Everything newer has been read.
            stopTransfer();
            *complete = true;
            break;
        }
        const QDateTime now = m_now();
        // A record with a bad date is dropped but still counts towards the limit, and the transfer
        // goes on.
        if (!r.data.isValid() || r.data.date() < kOldestDate ||
            r.data > now.addSecs(kFutureToleranceSeconds)) {
            m_result.invalidDates = true;
        } else {
            if (!m_result.newestStored.isValid() || r.data > m_result.newestStored) {
                m_result.newestStored = r.data;
            }
            batch << std::move(r);
            // Each 50 records are committed as one transaction. A failed commit ends the transfer
            // at once; flush has already emptied the batch.
            if (batch.size() >= kBatch && !flush(batch, false)) {
                return Step::StoreFailed;
            }
        }
        if (count >= limit) {
            // Older records wait: the date stays, the next collection reads
            // from the newest again and skips what it has.
            stopTransfer();
            break;
        }
        answer = ComandoNativo("OK", length, false, 0);
    }
    // The count of "EI" is an estimate: a finished transfer fills the bar.
    if (m_progress) {
        const int total = std::max(expected, count);
        m_progress(total, total);
    }
    // Never final: only run moves the position, once every transfer is complete.
    return flush(batch, false) ? Step::Ok : Step::StoreFailed;
}

// Each poll first looks for CR LF, so complete lines ahead of the end marker come out first. The
// marker ends the dump only when no line end is buffered, and anything else buffered is then
// dropped. Each call makes at most linePolls polls of up to linePollMs, which with the defaults is
// about 648 seconds per line.
std::optional<QByteArray> NativeCollector::nextLine(QByteArray& buffer) {
    for (int polls = 0; polls < m_timing.linePolls; ++polls) {
        const qsizetype end = buffer.indexOf("\r\n");
        if (end >= 0) {
            QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            return line;
        }
        if (buffer.contains(native::kEndMarker)) {
            buffer.clear();
            return QByteArray(native::kEndMarker);
        }
        if (cancelled()) {
            return std::nullopt;
        }
        EsperaBytes(1, m_timing.linePollMs);
        buffer += LeSerial();
    }
    return std::nullopt;
}

NativeCollector::Step NativeCollector::textDump(int group) {
    const QDateTime now = m_now();
    // Groups 1 and 3 are dated from this computer's clock, so a second dump within
    // kTextIntervalSeconds is refused. The step still counts as Ok, with tooSoon set.
    if (group != 2 && m_lastCollected.isValid() &&
        m_lastCollected.secsTo(now) < kTextIntervalSeconds) {
        m_result.tooSoon = true;
        return Step::Ok;
    }
    if (m_statusLine) {
        m_statusLine(Texto(group == 2 ? 1650 : 1585));
    }
    NativeTextSettings settings;
    QByteArray buffer;
    // Firmware is compared as text. If either query fails, the status line says so and the
    // NativeTextSettings defaults stay.
    if (group == 1 && m_firmware >= u"4.00") {
        const QByteArray mode = ComandoNativo("P21?", 3);
        const QByteArray ratio = ComandoNativo("P22?", 4);
        if (mode == kFalha || ratio == kFalha) {
            if (m_statusLine) {
                m_statusLine(Texto(1590));
            }
        } else {
            settings.harmonicMode = mode.left(2).trimmed().toInt();
            settings.voltageRatio = ratio.left(3).trimmed().toInt();
        }
    }
    if (group == 2) {
        // Group 2 sends "PRE" without waiting for an answer, so its buffer starts empty and every
        // line comes through nextLine.
        ComandoNativo("P050", 3, false, 0);
        ComandoNativo("P050", 3, false, 0);
        if (m_statusLine) {
            m_statusLine(Texto(1605));
        }
        EnviaSerial(native::commandFrame("PRE"), false);
    } else {
        // Groups 1 and 3 wait for the first 130 or 129 bytes, and these seed the buffer that
        // nextLine splits.
        buffer = ComandoNativo("PRE", group == 1 ? 130 : 129);
        if (buffer == kFalha) {
            return cancelled() ? Step::Cancelled : Step::NoAnswer;
        }
        if (m_statusLine) {
            m_statusLine(Texto(1605));
        }
    }
    NativeTextDump dump(group, now, settings);
    // Lines in the order sent, nullopt for a malformed one (groups 1 and 3
    // date them once the whole dump is known).
    QList<std::optional<CollectedRecord>> lines;
    QList<CollectedRecord> records;
    // The dumps do not say how long they are: a fixed scale per group.
    const int scale = group == 2 ? 2048 : 145;
    while (true) {
        const std::optional<QByteArray> line = nextLine(buffer);
        // Returning here stores nothing, so no part of a cut dump is kept.
        if (!line) {
            return cancelled() ? Step::Cancelled : Step::NoAnswer;
        }
        const NativeTextDump::Step step = dump.feed(*line);
        if (step.outcome == NativeTextDump::Outcome::End) {
            m_result.reachedEnd = line->contains(native::kEndMarker);
            break;
        }
        if (step.outcome == NativeTextDump::Outcome::Malformed) {
            ++m_result.malformedLines;
            // A malformed line keeps its slot in lines, so the lines after it keep their positions
            // and, with them, their time offsets.
            lines << std::nullopt;
            if (group != 3 && m_statusLine) {
                m_statusLine(Texto(1590));
            }
            continue;
        }
        if (step.outcome != NativeTextDump::Outcome::Record) {
            continue;
        }
        ++m_result.recordsRead;
        reportRecord(m_result.recordsRead, scale);
        if (group == 2) {
            records << *step.record;
        } else {
            lines << step.record;
        }
    }
    if (group != 2 && !datedFromHistory(lines, now, records)) {
        return Step::StoreFailed;
    }
    for (const CollectedRecord& r : records) {
        // Only group 2's dates come from the instrument's clock (its stop
        // lines); groups 1 and 3 are dated from this computer's.
        const bool future = group == 2 && r.data > now.addSecs(kFutureToleranceSeconds);
        if (!r.data.isValid() || r.data.date() < kOldestDate || future) {
            // Text records are kept all the same; the clock is corrected later.
            m_result.invalidDates = true;
        }
        // A future date is flagged but not taken as newestStored, so the position cannot move
        // ahead of this computer's clock.
        if (r.data.isValid() && !future &&
            (!m_result.newestStored.isValid() || r.data > m_result.newestStored)) {
            m_result.newestStored = r.data;
        }
    }
    m_result.invalidDates = m_result.invalidDates || dump.invalidStop();
    if (m_progress) {
        m_progress(scale, scale);
    }
    // All the dump's records go in one final store call, which also moves the position.
    return flush(records, true) ? Step::Ok : Step::StoreFailed;
}

bool NativeCollector::datedFromHistory(const QList<std::optional<CollectedRecord>>& lines,
                                       const QDateTime& now, QList<CollectedRecord>& records) {
    QList<CollectedRecord> stored;
    // planTextDump compares the dump with the eight newest stored rows. It returns how many
    // leading lines are new (plan.fresh) and the time of the first one (plan.newest).
    if (!m_store.newestRecords(kHistoryRows, stored)) {
        return false;
    }
    const TextDumpPlan plan =
        planTextDump(lines, stored, m_lastCollected, firstTextRecordTime(now));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i)) {
            continue;
        }
        if (i >= plan.fresh) {
            // Stored by an earlier collection.
            ++m_result.counts.skipped;
            continue;
        }
        CollectedRecord r = *lines.at(i);
        // Line i is dated i intervals before plan.newest, and malformed lines still count as
        // positions: index 2 gets plan.newest minus 2 x kTextIntervalSeconds.
        r.data = plan.newest.addSecs(-static_cast<qint64>(kTextIntervalSeconds) * i);
        records << std::move(r);
    }
    return true;
}

// Sends "SS" bare, framed and after a carriage return, with pauses between them. The reads discard
// what arrives meanwhile, and the last read empties the input before the next command.
void NativeCollector::stopTransfer() {
    EnviaSerial("SS", false);
    ComandoNativo("SS", 1, false, 0);
    LeSerial();
    Espera(1);
    ComandoNativo("SS", 1, false, 0);
    Espera(m_timing.stopShortMs);
    EnviaSerial(native::commandFrame("SS"), false);
    EnviaSerial("\rSS", false);
    Espera(m_timing.stopShortMs);
    EnviaSerial(native::commandFrame("SS"), false);
    Espera(m_timing.stopFinalMs);
    LeSerial();
}

NativeCollectionResult NativeCollector::run() {
    m_result = {};
    RegPos positions;
    if (!m_store.loadPositions(positions)) {
        m_result.storeError = true;
        return m_result;
    }
    m_lastCollected = positions.grandMDt.isValid() ? positions.grandMDt : neverCollected();
    const int group = nativeGroup(m_ref);
    if (group == 0) {
        m_result.ok = true;
        return m_result;
    }
    if (group < 4 && !isNativeBinaryModel(m_ref)) {
        const Step t = textDump(group);
        m_result.ok = t == Step::Ok;
        m_result.cancelled = t == Step::Cancelled;
        m_result.commError = t == Step::NoAnswer;
        m_result.storeError = t == Step::StoreFailed;
        return m_result;
    }
    if (group == 4) {
        if (m_statusLine) {
            m_statusLine(Texto(1650));
        }
        ComandoNativo("PXP", 3, false, 0);
        ComandoNativo("PXP", 3, false, 0);
    }
    if (m_statusLine) {
        m_statusLine(Texto(1605));
    }
    Step s = Step::Ok;
    bool complete = false;
    const int measurementLimit =
        group == 4 ? m_limits.group4Measurements : m_limits.group3Measurements;
    int expected = expectedRecords(false, measurementLimit);
    if (expected < 0) {
        s = cancelled() ? Step::Cancelled : Step::NoAnswer;
    } else {
        s = transfer("EXC", measurementLimit, expected, &complete);
    }
    // Firmware is compared as text: group 4 firmware "3.05" skips the occurrence transfer, while
    // "3.01" and "3.10" read it. Group 3 always reads it.
    const bool occurrences = group == 3 || !(m_firmware >= u"3.02" && m_firmware < u"3.10");
    if (s == Step::Ok && occurrences) {
        if (m_statusLine) {
            m_statusLine(Texto(1685));
        }
        bool occurrencesComplete = false;
        expected = expectedRecords(true, m_limits.occurrences);
        if (expected < 0) {
            s = cancelled() ? Step::Cancelled : Step::NoAnswer;
        } else {
            s = transfer("ECC", m_limits.occurrences, expected, &occurrencesComplete);
        }
        complete = complete && occurrencesComplete;
    }
    // A transfer stopped at its record limit left older records unread:
    // nothing may erase them.
    m_result.reachedEnd = m_result.reachedEnd && complete;
    // An empty final flush only writes the position from newestStored.
    if (s == Step::Ok && complete) {
        // Both transfers reached what was stored before: the date may move.
        QList<CollectedRecord> none;
        if (!flush(none, true)) {
            s = Step::StoreFailed;
        }
    }
    // transfer does not stop the instrument when cancelled, so the stop sequence is sent here.
    if (s == Step::Cancelled) {
        stopTransfer();
    }
    m_result.ok = s == Step::Ok;
    m_result.cancelled = s == Step::Cancelled;
    m_result.commError = s == Step::NoAnswer;
    m_result.storeError = s == Step::StoreFailed;
    return m_result;
}

} // namespace qv::collection
