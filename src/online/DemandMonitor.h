#pragma once

#include "online/LiveDisplay.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTime>

#include <array>

namespace qv::online {

// The peak period as two ranges of the day, both ends included.
struct PeakPeriod {
    QTime pt1{18, 0, 0}, pt2{18, 0, 0}, pt3{18, 0, 0}, pt4{18, 0, 0};
};

// From the pickers' start a and end b ("hh:mm"): a period that crosses
// midnight becomes [a, 23:59:59] and [00:00:00, b].
PeakPeriod peakFromPickers(const QTime& a, const QTime& b);

// Monday to Friday inside either range; never on Saturday or Sunday.
bool isPeak(const PeakPeriod& period, const QDateTime& at);

// The tab "Monitor": energy in and out of the peak period from the live
// powers, the demand integrated over the integration interval when the
// instrument does not measure it, and the demand alarm.
class DemandMonitor {
public:
    struct Settings {
        int integrationMinutes = 60;
        int peakLimit = 500;           // kW
        int offPeakLimit = 1000;       // kW
        bool monitor = false;          // "Ativar Monitor de Demanda"
        bool instrumentDemand = false; // `Demanda` = "M"
        PeakPeriod peak;
        QChar decimal = u'.';
    };

    struct Result {
        bool peak = false;
        QString period;                 // `lbMon(11)`
        std::array<QString, 5> leitura; // `cpLeitura(0..4)`
        QMap<QString, QString> cells;   // demands integrated this reading
        bool integrated = false;        // "Aplicando integração de demanda..."
        bool alarm = false;
    };

    DemandMonitor() = default;
    explicit DemandMonitor(const Settings& settings) : m_settings(settings) {}
    void setSettings(const Settings& s) { m_settings = s; }
    const Settings& settings() const { return m_settings; }

    // An instrument was selected: accumulators to zero, the first demand
    // integration due after half the interval (whole minutes).
    void reset(const QDateTime& now);

    Result add(const LiveReading& reading, const QDateTime& now);

    double activeDemand() const { return m_activeDemand; }

private:
    Settings m_settings;
    QDateTime m_energyStart;
    QDateTime m_demandStart;
    std::array<double, 3> m_eP{}, m_eQ{};
    int m_eCount = 0;
    std::array<double, 3> m_dP{}, m_dQ{}, m_dS{};
    int m_dCount = 0;
    // Peak active, peak reactive, off-peak active, off-peak reactive.
    std::array<double, 4> m_totals{};
    double m_activeDemand = 0;
    double m_reactiveDemand = 0;
    double m_averageActive = 0;
    double m_averageApparent = 0;
};

} // namespace qv::online
