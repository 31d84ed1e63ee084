/*
 * Keeps the instrument clock as a millisecond offset from the host's local time, so it runs on by
 * itself, and stages field-by-field writes until they form a valid date.
 */
#include "sim/SimClock.h"

namespace qvsim {

namespace {

// A sequence of field writes belongs together while the writes keep coming.
constexpr qint64 kStagingLifetimeMs = 10000;

std::array<int, 6> split(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return {d.day(), d.month(), d.year() % 100, h.hour(), h.minute(), h.second()};
}

} // namespace

QDateTime SimClock::now() const {
    return QDateTime::currentDateTime().addMSecs(m_offsetMs);
}

void SimClock::setTo(const QDateTime& instrumentTime) {
    m_offsetMs = QDateTime::currentDateTime().msecsTo(instrumentTime);
}

bool SimClock::setField(Field f, int value) {
    static constexpr std::array<std::pair<int, int>, 6> ranges = {
        {{1, 31}, {1, 12}, {0, 99}, {0, 23}, {0, 59}, {0, 59}}};
    if (value < ranges[f].first || value > ranges[f].second) {
        return false;
    }
    // Staging restarts from the running clock if it never began or the last write is over 10 s
    // old; each write renews that window.
    if (!m_stagedSince.isValid() || m_stagedSince.elapsed() > kStagingLifetimeMs) {
        m_staged = split(now());
    }
    m_stagedSince.start();
    m_staged[f] = value;
    const QDate date(2000 + m_staged[Year], m_staged[Month], m_staged[Day]);
    const QTime time(m_staged[Hour], m_staged[Minute], m_staged[Second]);
    // Starting from 15 Feb, day 31 is kept and true is returned but the clock does not move; month
    // 12 then moves it to 31 Dec.
    if (date.isValid() && time.isValid()) {
        setTo(QDateTime(date, time));
    }
    return true;
}

int SimClock::field(Field f) const {
    return split(now())[f];
}

} // namespace qvsim
