#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <array>

namespace qvsim {

// An instrument's clock, kept as an offset from the host's local clock so that
// it runs on by itself and a "set" really moves it.
class SimClock {
public:
    enum Field { Day = 0, Month, Year, Hour, Minute, Second };

    QDateTime now() const;
    qint64 offsetMs() const { return m_offsetMs; }
    void setOffsetMs(qint64 offset) { m_offsetMs = offset; }
    void setTo(const QDateTime& instrumentTime);

    // Instruments take their clock one field at a time (one register or one
    // command per field). The fields gather in a staged time, started from the
    // running clock, and the clock moves whenever the staged fields form a valid
    // date, so a sequence such as day 31 before month 12 lands correctly.
    // Year is the year of the century. Out-of-range values are refused.
    bool setField(Field field, int value);

    // The value a register or a status field shows for that field.
    int field(Field field) const;

private:
    qint64 m_offsetMs = 0;
    std::array<int, 6> m_staged{};
    QElapsedTimer m_stagedSince;
};

} // namespace qvsim
