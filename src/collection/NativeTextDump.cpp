#include "collection/NativeTextDump.h"

#include "collection/NativeTextHistory.h"

namespace qv::collection {

NativeTextDump::NativeTextDump(int group, const QDateTime& now, const NativeTextSettings& settings)
    : m_group(group), m_settings(settings),
      m_now(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())),
      m_previous(firstTextRecordTime(now).addSecs(kTextIntervalSeconds)) {}

NativeTextDump::Step NativeTextDump::feed(const QByteArray& line) {
    Step step;
    if (line.contains("FIM") || (m_group == 2 && m_count >= kGroup2Limit)) {
        step.outcome = Outcome::End;
        return step;
    }
    if (m_group == 2) {
        if (const auto parada = parseParada(line)) {
            // A run whose stop line makes no sense keeps its records: without
            // an interval they are ten minutes apart, without a stop time they
            // are dated on from the record before the stop line (at the head
            // of the dump from the computer's clock, where recording was just
            // stopped). Either way the dates are invalid and the instrument's
            // clock is corrected.
            const bool goodInterval = parada->intervalSeconds > 0;
            m_interval = goodInterval ? parada->intervalSeconds : kTextIntervalSeconds;
            m_invalidStop = m_invalidStop || !goodInterval || !parada->stop.isValid();
            if (parada->stop.isValid()) {
                m_previous = parada->stop;
            } else {
                m_previous = m_count == 0 ? m_now : m_previous.addSecs(-m_interval);
            }
            m_stopNext = true;
            step.outcome = Outcome::Parada;
            return step;
        }
    }
    ++m_count;
    QString code = QStringLiteral("01");
    if (m_stopNext) {
        m_stopNext = false;
        code = QStringLiteral("27");
    } else if (m_previous.isValid()) {
        m_previous = m_previous.addSecs(-m_interval);
    }
    auto record = decodeNativeTextLine(m_group, line, m_settings);
    if (!record) {
        step.outcome = Outcome::Malformed;
        return step;
    }
    record->data = m_previous;
    record->codigo = code;
    step.outcome = Outcome::Record;
    step.record = std::move(record);
    return step;
}

} // namespace qv::collection
