/*
 * Takes one snapshot of up to six waveforms (voltage R, S, T on charts 0 to 2, current R, S, T on
 * charts 3 to 5) and the harmonic table of each channel that carries enough signal. ModBus sources
 * are read register by register through LeRegistrosEntrada. Native sources are read with text
 * commands whose comma-separated answers go through filterNative. Le_FO first clears the tables
 * and drawn flags, then take() fills them chart by chart; the window reads them afterwards through
 * samples(), tables() and drawn(). writeHistory builds one line from the RMS values and voltage
 * tables of the last snapshot and rewrites the rolling file.
 */
#include "online/Waveforms.h"

#include "comm/CommWait.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/Texts.h"
#include "online/RegisterReads.h"

#include <QDir>
#include <QSaveFile>

namespace qv::online {

namespace {

// Characters before the first sample of a native voltage block, and before the first sample of the
// current block in a phase answer of a three-phase meter.
constexpr int kPrefix = 11;
constexpr int kCurrentPrefix = 15;
constexpr int kBlock = 1008; // 168 samples of six characters
// A single waveform answer: the prefix and 168 samples of six characters.
// (Awaiting fewer would cut the last samples off.)
constexpr int kSingleLength = kPrefix + kBlock;
// Bytes awaited for one phase answer of a three-phase meter, which holds a voltage block followed
// by a current block.
constexpr int kPhaseLength = 2044;
// First input register of each phase's waveform, R, S, T in that order; consecutive phases are 125
// registers apart.
constexpr int kVoltageStart[] = {100, 225, 350};
constexpr int kCurrentStart[] = {475, 600, 725};
constexpr int kHistoryLines = 11;

void status(StatusPanels* panels, const QString& text) {
    if (panels) {
        panels->setPanel(kPanelStatus, text);
    }
}

// kFalha and kOcupado are the failure answers a read passes back; an empty answer also counts as a
// failure.
bool failed(const QByteArray& a) {
    return a == kFalha || a == kOcupado || a.isEmpty();
}

// The model comparisons below use these seven characters; a shorter reference is compared whole.
QString model7(const QString& ref) {
    return ref.left(7);
}

// The block rotated so that it starts `head` characters before its end.
QByteArray rotate(const QByteArray& block, int head) {
    // Example: block "abcdef" with head 2 gives "efabcd".
    return block.right(head) + block.left(block.size() - head);
}

} // namespace

// At least one point. Native answers hold no more than kNativePoints, so a native source asking
// for 500 gets 168, while a ModBus source gets the 500 it asks for. A count of 0 gives 1.
int Waveforms::voltageCount(const Source& s) {
    const int n = std::max(1, s.voltagePoints);
    return s.protocol == 1 ? std::min(n, kNativePoints) : n;
}

// Example: currentPoints 200 with 168 voltage points gives 168; currentPoints 0 gives 1.
int Waveforms::currentCount(const Source& s) {
    // The current charts draw from the voltage-sized buffer.
    return std::clamp(s.currentPoints, 1, voltageCount(s));
}

// Example: after a sample of 120, a 0 becomes 120. 65000 becomes -536 and is kept; 40000 becomes
// -25536, is out of range and takes the previous sample. previous starts at 0, so an out-of-range
// first sample becomes 0.
QList<double> Waveforms::filterNative(const QStringList& items, int first, int count) {
    QList<double> out;
    out.reserve(count);
    double previous = 0;
    for (int i = first; i < first + count; ++i) {
        // Items past the end of the list, and text that does not parse as a number, read as 0.
        double v = i < items.size() ? items.at(i).trimmed().toDouble() : 0;
        if (v >= 32768) {
            v -= 65536;
        }
        // The zero check runs before the range check and compares against the already filtered
        // previous sample.
        if (v == 0 && (previous > 50 || previous < -50)) {
            v = previous;
        }
        if (v > 600 || v < -600) {
            v = previous;
        }
        out << v;
        previous = v;
    }
    return out;
}

// GeraCH takes integers, so each sample is rounded first. It returns the total distortion and
// fills harmonics. Entry k of the table comes from element 2k - 2, so entries 1, 2, 3 read
// elements 0, 2, 4. A missing element reads as 0 through QList::value.
Waveforms::Table Waveforms::analyse(const QList<double>& samples) {
    QList<int> ints;
    ints.reserve(samples.size());
    for (const double s : samples) {
        ints << static_cast<int>(std::lround(s));
    }
    QList<float> harmonics;
    const float thd = GeraCH(ints, harmonics);
    Table t{};
    t[0] = Trunca2(thd);
    for (int k = 1; k <= 25; ++k) {
        t[static_cast<std::size_t>(k)] = Trunca2(harmonics.value(2 * k - 2));
    }
    return t;
}

void Waveforms::setSamples(int chart, const QList<double>& samples) {
    m_samples[static_cast<std::size_t>(chart)] = samples;
}

// The samples are stored and the chart is marked drawn in every case. The table is computed only
// when the channel's RMS is above the threshold; otherwise it keeps the zeros Le_FO reset it to.
void Waveforms::take(int chart, const QList<double>& samples, double rms, double threshold) {
    const auto c = static_cast<std::size_t>(chart);
    m_samples[c] = samples;
    if (rms > threshold) {
        m_tables[c] = analyse(samples);
    }
    m_drawn[c] = true;
}

// The tables and drawn flags are reset so a channel that fails or is skipped shows zeros and is
// not redrawn. The RMS values are kept for writeHistory. The current threshold is 5 % of the CT
// primary, so a 200 A primary gives 10 A; voltage channels use a fixed 50.
bool Waveforms::Le_FO(StatusPanels* panels, const Source& s) {
    m_tables = {};
    m_drawn = {};
    m_rms = s.rms;
    const int nv = voltageCount(s);
    const double currentThreshold = s.ctPrimary * 0.05;
    const QString m = model7(s.ref);

    if (s.protocol == 2) {
        // One channel: its registers, one unsigned sample each, unfiltered.
        const auto channel = [&](int chart, int first, const QString& text, double threshold) {
            status(panels, text);
            const QByteArray a = LeRegistrosEntrada(panels, s.address, first, nv);
            if (commCancelled()) {
                return false;
            }
            if (failed(a)) {
                FalhaLeitura(panels);
                return true;
            }
            status(panels, Texto(4605));
            QList<double> samples;
            // Bytes the read did not return give no samples, so a short answer gives a shorter
            // list, not padded zeros.
            for (int i = 0; i < nv && 2 * i + 1 < a.size(); ++i) {
                samples << registerWord(a, i);
            }
            take(chart, samples, s.rms[static_cast<std::size_t>(chart)], threshold);
            return true;
        };
        // A single-phase meter reads only phase R, which means voltage chart 0 and current chart
        // 3.
        const int phases = s.threePhase ? 3 : 1;
        for (int p = 0; p < phases && s.voltagePresent; ++p) {
            if (!channel(p, kVoltageStart[p],
                         Texto(4670) + QStringLiteral(" %1...").arg(QChar(u"RST"[p])), 50)) {
                return false;
            }
        }
        const int texts[] = {4720, 4725, 4730};
        for (int p = 0; p < phases && s.currentPresent; ++p) {
            if (!channel(3 + p, kCurrentStart[p], Texto(texts[p]), currentThreshold)) {
                return false;
            }
        }
        return true;
    }

    // A native reference that is in neither list returns true with nothing drawn.
    const bool single = m == u"QV3100C" || m == u"QV3200C" || m == u"QV7100R";
    const bool three = m == u"QV3300C" || m == u"QV7200R" || m == u"KPX720 " || m == u"QV7300R";
    if (single) {
        status(panels, Texto(4670));
        // The voltage (PBT) and the current (PBC) come in two separate answers, each awaited at
        // kSingleLength bytes.
        QByteArray a = ComandoNativo("PBT", kSingleLength);
        if (commCancelled()) {
            return false;
        }
        QStringList items = QString::fromLatin1(a).split(u',');
        // Events are processed between exchanges, and cancellation is checked again because the
        // user may have acted meanwhile.
        processMessages();
        if (commCancelled()) {
            return false;
        }
        if (failed(a)) {
            FalhaLeitura(panels);
            // With the waveform tabs in front, a failed voltage read still goes on to try the
            // current; otherwise the snapshot ends here.
            if (!s.waveTabShown) {
                return true;
            }
        } else if (items.size() >= kNativePoints + 1) {
            status(panels, Texto(4605));
            // The first item has the prefix joined to the first sample; cutting kPrefix characters
            // leaves only the sample.
            items[0] = items[0].mid(kPrefix);
            take(0, filterNative(items, 0, nv), s.rms[0], 50);
        }
        status(panels, Texto(4680));
        a = ComandoNativo("PBC", kSingleLength);
        items = QString::fromLatin1(a).split(u',');
        processMessages();
        if (commCancelled()) {
            return false;
        }
        if (failed(a)) {
            FalhaLeitura(panels);
            return true;
        }
        if (items.size() >= kNativePoints + 1) {
            items[0] = items[0].mid(kPrefix);
            status(panels, Texto(4605));
            take(3, filterNative(items, 0, nv), s.rms[3], currentThreshold);
        }
        return true;
    }
    if (!three) {
        return true;
    }
    // One command per phase. Each answer carries that phase's voltage and current, which go to
    // charts p and 3 + p.
    const char* commands[] = {"PBUR", "PBUS", "PBUT"};
    const int texts[] = {4690, 4700, 4710};
    for (int p = 0; p < 3; ++p) {
        status(panels, Texto(texts[p]));
        const QByteArray a = ComandoNativo(commands[p], kPhaseLength);
        if (commCancelled()) {
            return false;
        }
        QStringList items;
        if (!failed(a)) {
            // Phase R is split as received. The first current item also carries kCurrentPrefix
            // characters, and those are cut from item kNativePoints.
            if (p == 0) {
                items = QString::fromLatin1(a).split(u',');
                if (items.size() > kNativePoints) {
                    items[0] = items[0].mid(kPrefix);
                    items[kNativePoints] = items[kNativePoints].mid(kCurrentPrefix);
                }
            } else {
                // S turns a third of the record one way and T the other, so
                // the three phases are drawn from the same point of the cycle.
                const int head = p == 1 ? 336 : 672;
                const QByteArray v = rotate(a.mid(kPrefix, kBlock), head);
                // Both blocks are cut out by position and turned by the same amount, so the
                // current samples follow the voltage samples in the joined list.
                const QByteArray c = rotate(a.mid(kPrefix + kBlock + kCurrentPrefix, kBlock), head);
                if (!v.isEmpty()) {
                    items = QString::fromLatin1(v + c).split(u',');
                }
            }
        }
        processMessages();
        if (commCancelled()) {
            return false;
        }
        // Nothing usable came back. Without the waveform tabs in front the snapshot ends; with
        // them, the next phase is still tried.
        if (items.isEmpty()) {
            FalhaLeitura(panels);
            if (!s.waveTabShown) {
                return true;
            }
            continue;
        }
        // Both halves are needed, 2 × 168 + 1 items: the voltage from item 0 and the current from
        // item kNativePoints.
        if (items.size() >= 2 * kNativePoints + 1) {
            status(panels, Texto(4605));
            take(p, filterNative(items, 0, nv), s.rms[static_cast<std::size_t>(p)], 50);
            take(3 + p, filterNative(items, kNativePoints, nv),
                 s.rms[static_cast<std::size_t>(3 + p)], currentThreshold);
        }
    }
    return true;
}

// One line per snapshot: date; time; the three voltage RMS values; orders 3, 5 and 7 of each
// voltage phase; the three voltage distortions. Each field is followed by "; ". Only voltage
// channels 0 to 2 are written.
bool Waveforms::writeHistory(const QString& folder, const QString& ref, const QDateTime& at,
                             QChar decimal) {
    // Example with width 5 and a comma decimal: 3.5 gives "03,50". For -3.5 the minus goes first
    // and the digits are padded to width 4, giving "-3,50".
    const auto num = [decimal](double v, int width) {
        QString t = QString::number(v, 'f', 2).rightJustified(width, u'0');
        if (v < 0) {
            t = u'-' + QString::number(-v, 'f', 2).rightJustified(width - 1, u'0');
        }
        return t.replace(u'.', decimal);
    };
    QString line = at.toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral("; ") +
                   at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("; ");
    for (int p = 0; p < 3; ++p) {
        line += num(m_rms[static_cast<std::size_t>(p)], 6) + QStringLiteral("; ");
    }
    for (const int k : {2, 3, 4}) { // orders 3, 5, 7
        for (int p = 0; p < 3; ++p) {
            line += num(m_tables[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)], 5) +
                    QStringLiteral("; ");
        }
    }
    for (int p = 0; p < 3; ++p) {
        line += num(m_tables[static_cast<std::size_t>(p)][0], 5) + QStringLiteral("; ");
    }
    // The list is padded at the front to eleven lines, so the file always has eleven lines, with
    // blanks at the top until that many snapshots exist. The oldest line is then dropped for the
    // new one.
    while (m_history.size() < kHistoryLines) {
        m_history.prepend(QString());
    }
    m_history.removeFirst();
    m_history << line;

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file in place.
    QSaveFile f(QDir(folder).filePath(cleanFileName(ref) + QStringLiteral(".txt")));
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (const QString& l : std::as_const(m_history)) {
        f.write(l.toLatin1() + "\r\n");
    }
    return f.commit();
}

// The name is trimmed first. Example: " a/b:c " gives "a_b_c".
QString cleanFileName(const QString& name) {
    QString out;
    for (const QChar c : name.trimmed()) {
        const bool bad = c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += bad ? u'_' : c;
    }
    // "." and ".." name folders, not files.
    if (out.isEmpty() || out == u"." || out == u"..") {
        return QStringLiteral("_");
    }
    return out;
}

} // namespace qv::online
