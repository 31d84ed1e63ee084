/*
 * Turns live readings into peak and off-peak energy totals, an integrated demand and a demand
 * alarm. add() sums the per-phase powers. About every ten seconds it converts their average into
 * energy over the elapsed time and adds it to the total of the current period. Unless the
 * instrument reports demand itself, add() also averages the powers over the integration interval.
 * reset() zeroes everything and dates the demand window back by half an interval.
 */
#include "online/DemandMonitor.h"

#include "core/Texts.h"

#include <numeric>

namespace qv::online {

// Seconds are dropped from both pickers. For example, 22:00 to 06:00 gives [22:00, 23:59:59] and
// [00:00, 06:00]; 18:00 to 21:00 gives [18:00, 21:00] twice.
PeakPeriod peakFromPickers(const QTime& a, const QTime& b) {
    const QTime start(a.hour(), a.minute(), 0);
    const QTime end(b.hour(), b.minute(), 0);
    PeakPeriod p;
    p.pt1 = start;
    p.pt4 = end;
    if (end < start) {
        p.pt2 = QTime(23, 59, 59);
        p.pt3 = QTime(0, 0, 0);
    } else {
        p.pt2 = end;
        p.pt3 = start;
    }
    return p;
}

bool isPeak(const PeakPeriod& p, const QDateTime& at) {
    // dayOfWeek returns 6 for Saturday and 7 for Sunday, so both fail here.
    if (at.date().dayOfWeek() >= Qt::Saturday) {
        return false;
    }
    // Whole seconds, as the time of day is compared as "hh:mm:ss".
    const QTime t = at.time();
    const QTime s(t.hour(), t.minute(), t.second());
    return (s >= p.pt1 && s <= p.pt2) || (s >= p.pt3 && s <= p.pt4);
}

void DemandMonitor::reset(const QDateTime& now) {
    m_eP.fill(0);
    m_eQ.fill(0);
    m_eCount = 0;
    m_dP.fill(0);
    m_dQ.fill(0);
    m_dS.fill(0);
    m_dCount = 0;
    m_totals.fill(0);
    m_activeDemand = m_reactiveDemand = m_averageActive = m_averageApparent = 0;
    m_energyStart = now;
    // Integer division: with 15 minutes the start moves back 7 minutes, so the first integration
    // comes 8 minutes after the reset.
    m_demandStart = now.addSecs(-60LL * (m_settings.integrationMinutes / 2));
}

DemandMonitor::Result DemandMonitor::add(const LiveReading& r, const QDateTime& now) {
    Result out;
    const QChar d = m_settings.decimal;
    // An add() without a prior reset starts the energy window at this reading.
    if (!m_energyStart.isValid()) {
        m_energyStart = now;
    }
    out.peak = isPeak(m_settings.peak, now);
    for (std::size_t i = 0; i < 3; ++i) {
        m_eP[i] += r.P[i];
        m_eQ[i] += r.Q[i];
    }
    ++m_eCount;
    const qint64 elapsed = m_energyStart.secsTo(now);
    // Energy is booked once at least 10 s have passed. For example, phases averaging a 30 kW sum
    // over 12 s add 30 × 12 / 3600 = 0.1 to the period's totals; the per-phase indices 0 to 2 are
    // summed and the totals index 3 is not used.
    if (elapsed > 9) {
        const double hours = static_cast<double>(elapsed) / 3600.0;
        const double p = std::accumulate(m_eP.begin(), m_eP.end(), 0.0) / m_eCount * hours;
        const double q = std::accumulate(m_eQ.begin(), m_eQ.end(), 0.0) / m_eCount * hours;
        m_totals[out.peak ? 0 : 2] += p;
        m_totals[out.peak ? 1 : 3] += q;
        m_eP.fill(0);
        m_eQ.fill(0);
        m_eCount = 0;
        m_energyStart = now;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out.leitura[i] = formatNumber(m_totals[i], 2, d);
    }

    if (m_settings.instrumentDemand) {
        m_activeDemand = r.activeDemand;
    } else {
        if (!m_demandStart.isValid()) {
            m_demandStart = now;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            m_dP[i] += r.P[i];
            m_dQ[i] += r.Q[i];
            m_dS[i] += r.S[i];
        }
        ++m_dCount;
        if (m_demandStart.secsTo(now) >= 60LL * m_settings.integrationMinutes) {
            const double n = m_dCount;
            const double p = std::accumulate(m_dP.begin(), m_dP.end(), 0.0) / n;
            // The average active demand is the mean of the previous and the new integrated value;
            // the apparent average is halved with its previous value in the same way.
            m_averageActive = (m_activeDemand + p) / 2.0;
            m_activeDemand = p;
            m_reactiveDemand = std::accumulate(m_dQ.begin(), m_dQ.end(), 0.0) / n;
            m_averageApparent =
                (m_averageApparent + std::accumulate(m_dS.begin(), m_dS.end(), 0.0) / n) / 2.0;
            out.integrated = true;
            out.cells[QStringLiteral("CpME_R(9)")] = formatNumber(m_activeDemand, 0, d);
            out.cells[QStringLiteral("CpME_R(10)")] = formatNumber(m_reactiveDemand, 0, d);
            out.cells[QStringLiteral("CpME_R(11)")] = formatNumber(m_averageActive, 0, d);
            out.cells[QStringLiteral("CpME_R(13)")] = formatNumber(m_averageApparent, 0, d);
            m_dP.fill(0);
            m_dQ.fill(0);
            m_dS.fill(0);
            m_dCount = 0;
            m_demandStart = now;
        }
    }

    out.period = Texto(out.peak ? 4360 : 4375);
    out.leitura[4] = formatNumber(m_activeDemand, 1, d);
    const int limit = out.peak ? m_settings.peakLimit : m_settings.offPeakLimit;
    // The alarm needs the monitor enabled and compares the demand with the limit of the period the
    // reading falls in.
    out.alarm = m_settings.monitor && m_activeDemand > limit;
    return out;
}

} // namespace qv::online
