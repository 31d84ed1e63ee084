#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace qv {
class StatusPanels;
}

namespace qv::online {

// The voltage and current waveforms of one snapshot and their harmonic
// content (`Le_FO`): six channels, voltage R, S, T and current R, S, T, as
// the six charts show them.
class Waveforms {
public:
    // Samples one native answer holds per waveform: no buffer ever takes more.
    static constexpr int kNativePoints = 168;
    // Entry 0 the total distortion, entry k the order 2k - 1, in percent of
    // the fundamental, cut to two decimals.
    using Table = std::array<float, 26>;

    struct Source {
        QString ref;
        int protocol = 1; // 1 native, 2 ModBus
        int address = 0;
        bool threePhase = false;
        int voltagePoints = 1;
        int currentPoints = 1;
        bool voltagePresent = true; // `CH_T_MO`: ModBus voltage waveforms
        bool currentPresent = true; // `CH_C_MO`
        // RMS of voltage R, S, T and current R, S, T from the last reading.
        std::array<double, 6> rms{};
        double ctPrimary = 0;
        // The tab "Formas de Onda" or "Harmônicos" is in front.
        bool waveTabShown = false;
    };

    // One snapshot. Channels that fail or are skipped keep zeros in their
    // table and are not drawn. False when cancelled.
    bool Le_FO(StatusPanels* panels, const Source& source);

    // What the last snapshot drew, per chart (0 ... 5).
    const std::array<bool, 6>& drawn() const { return m_drawn; }
    const std::array<QList<double>, 6>& samples() const { return m_samples; }
    void setSamples(int chart, const QList<double>& samples);
    const std::array<Table, 6>& tables() const { return m_tables; }
    void setTable(int channel, const Table& table) {
        m_tables[static_cast<std::size_t>(channel)] = table;
    }
    // Point counts actually used: limited so no buffer overruns.
    static int voltageCount(const Source& s);
    static int currentCount(const Source& s);

    // The native sample filter over items first ... first + count - 1:
    // 16-bit values (32768 and above negative), a zero after a sample beyond
    // +-50 and any sample beyond +-600 take the previous sample.
    static QList<double> filterNative(const QStringList& items, int first, int count);
    // `GeraCH` over the samples into a table.
    static Table analyse(const QList<double>& samples);

    // The rolling harmonic text file: a new line from this snapshot at the
    // end of the eleven kept, rewritten whole in `folder` under the cleaned
    // reference + ".txt". False when it could not be written.
    bool writeHistory(const QString& folder, const QString& ref, const QDateTime& at,
                      QChar decimal);
    const QStringList& history() const { return m_history; }

private:
    void take(int chart, const QList<double>& samples, double rms, double threshold);

    std::array<QList<double>, 6> m_samples;
    std::array<Table, 6> m_tables{};
    std::array<bool, 6> m_drawn{};
    std::array<double, 6> m_rms{};
    QStringList m_history;
};

// A reference made safe as a file name inside one folder: path separators,
// "..", control characters and characters Windows refuses become "_", and an
// empty result becomes "_".
QString cleanFileName(const QString& name);

} // namespace qv::online
