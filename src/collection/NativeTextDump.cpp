#include "collection/NativeTextDump.h"

namespace qv::collection {

NativeTextDump::NativeTextDump(int group, const QDateTime& now, const NativeTextSettings& settings)
    : m_group(group), m_settings(settings), m_previous(firstTextRecordTime(now).addSecs(600)) {}

NativeTextDump::Step NativeTextDump::feed(const QByteArray& line) {
    Step step;
    if (line.contains("FIM") || (m_group == 2 && m_count >= kGroup2Limit)) {
        step.outcome = Outcome::End;
        return step;
    }
    if (m_group == 2) {
        if (const auto parada = parseParada(line)) {
            m_interval = parada->intervalSeconds;
            m_previous = parada->stop;
            m_invalidStop = m_invalidStop || !parada->stop.isValid();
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
