/*
 * Collects one registered instrument without windows, in the collection window's automatic mode.
 * collect checks the instrument's medium and protocol against the options, opens the line through
 * openLine, identifies it through identify, reads its clock when it has one, and hands a
 * CollectionRequest to collection::collectInstrument with a CliHost standing in for the window.
 * All of this runs on the shared program and communication state (state(), commState()), which
 * openLine rewrites for each instrument. Each call ends with one summary line on standard output,
 * whether the instrument was collected, skipped or failed.
 */
#include "cli/InstrumentCollector.h"

#include "cli/CliPanels.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "shell/Startup.h"

#include <QHash>
#include <QTextStream>

#include <cstdio>

namespace qv {

using collection::CollectionHost;
using collection::CollectionRequest;
using collection::CollectionSummary;
using collection::InstrumentEntry;
using collection::RunSpecification;
using collection::SpecificationAnswer;

namespace {

// Wake-up of a native instrument on the bus: attempts of an automatic run and
// the pause between them.
constexpr int kWakeAttempts = 3;
// Divided by the shrink option where the pause is taken, so a shrink of 5 waits 100 ms between
// attempts.
constexpr int kWakePauseMs = 500;

// The collection window's part, headless: progress on standard error, no one
// to specify the runs of a portable analyzer.
class CliHost : public CollectionHost {
public:
    CliHost(QString prefix, std::function<bool()> stopRequested)
        : m_prefix(std::move(prefix)), m_stopRequested(std::move(stopRequested)) {}

    // Repeated statuses are dropped: only a text that differs from the last one printed reaches
    // standard error.
    void statusLine(const QString& text) override {
        if (text != m_lastStatus) {
            m_lastStatus = text;
            progressLine(m_prefix + text);
        }
    }
    // Prints only when the completed tenth changes. With total 50, done 4 gives tenth 0 and done 5
    // gives tenth 1. The first call always prints because m_lastTenth starts at -1, and a total of
    // 0 counts as tenth 0.
    void progress(int done, int total) override {
        const int tenth = total > 0 ? done * 10 / total : 0;
        if (tenth != m_lastTenth) {
            m_lastTenth = tenth;
            progressLine(m_prefix + QStringLiteral("%1/%2").arg(done).arg(total));
        }
    }
    StatusPanels* panels() override { return &m_panels; }
    void log(const QString& text) override { progressLine(m_prefix + text); }
    // Signals set CancelaComm, which the collection watches itself; a service
    // asked to stop lets the exchange in progress end first.
    bool cancelRequested() override { return m_stopRequested && m_stopRequested(); }
    // No one is here to assign a portable analyzer's runs, so the count is kept and the assignment
    // deferred; collect reports it as runs left unassigned.
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override {
        m_runs = static_cast<int>(runs.size());
        return SpecificationAnswer::Deferred;
    }
    int runsFound() const { return m_runs; }

private:
    QString m_prefix;
    std::function<bool()> m_stopRequested;
    QString m_lastStatus;
    int m_lastTenth = -1;
    cli::CliPanels m_panels;
    int m_runs = 0;
};

} // namespace

void progressLine(const QString& text) {
    QTextStream(stderr) << text << '\n';
}

// Flushed at once so that a reader of standard output sees each instrument's line when that
// instrument ends.
void summaryLine(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Milliseconds to seconds with one decimal: 12345 gives "12.3s".
QString seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + u's';
}

// Divides the native stop and line-poll times and both erase pauses by the shrink factor, never
// below 1 ms: a 400 ms pause with shrink 1000 gives 0 and is raised to 1. Shrink must be at least
// 1 here.
InstrumentCollector::InstrumentCollector(const CollectorOptions& options) : m_options(options) {
    m_timing.native.stopShortMs = std::max(1, m_timing.native.stopShortMs / options.shrink);
    m_timing.native.stopFinalMs = std::max(1, m_timing.native.stopFinalMs / options.shrink);
    m_timing.native.linePollMs = std::max(1, m_timing.native.linePollMs / options.shrink);
    m_timing.eraseFirstPauseMs = std::max(1, m_timing.eraseFirstPauseMs / options.shrink);
    m_timing.eraseSecondPauseMs = std::max(1, m_timing.eraseSecondPauseMs / options.shrink);
}

CollectOutcome InstrumentCollector::collect(const InstrumentEntry& in) {
    CollectOutcome out;
    const QString prefix = in.ref.trimmed() + u' ' + in.serie.trimmed() + QStringLiteral(": ");
    auto fail = [&](const QString& why) {
        out.summary.message = why;
        summaryLine(prefix + QStringLiteral("failed: ") + why);
        return out;
    };
    if (!in.storesRecords) {
        return fail(QStringLiteral("the model stores no records"));
    }
    const bool modbus = in.protocol == 2;
    const bool viaTcp = modbus && !m_options.tcpHost.isEmpty();
    const bool callsIn = in.medium == u"G" || in.medium == u"M";
    const bool viaCaller = callsIn && m_options.callerPort != 0;
    // The checks run in this order, all before any line is opened: a caller connection refused for
    // non-ModBus, then calling-in media skipped when neither a caller port nor a TCP gateway
    // reaches them, then --tcp refused for non-ModBus, then ModBus without a bus address.
    if (viaCaller && !modbus) {
        return fail(QStringLiteral("a gateway or modem carries ModBus only"));
    }
    if (!viaTcp && !viaCaller && callsIn) {
        out.skipped = true;
        summaryLine(prefix + QStringLiteral("skipped: medium %1 calls the program's listener, "
                                            "which the desktop or the serve command runs")
                                 .arg(in.medium));
        return out;
    }
    if (!m_options.tcpHost.isEmpty() && !modbus) {
        return fail(QStringLiteral("--tcp reaches ModBus gateways only"));
    }
    if (modbus && in.address == 0) {
        return fail(Texto(1450) + in.serie.trimmed() + QStringLiteral(" - ") + in.ref.trimmed() +
                    Texto(1455));
    }
    if (!openLine(in, viaTcp, viaCaller)) {
        return fail(Texto(1825));
    }
    progressLine(prefix + Texto(1480) + in.serie.trimmed() + QStringLiteral(" - ") +
                 in.ref.trimmed());
    CliHost host(prefix, stopRequested);
    QString firmware;
    QString message;
    if (!identify(in, host, &firmware, &message)) {
        // A cancelled exchange reports the cancellation text rather than the partial reason
        // identify left.
        return fail(commCancelled() ? Texto(1080) : message);
    }
    if (onIdentified) {
        onIdentified(in);
    }
    QList<collection::ProbeEntry> probes;
    // The probe table is loaded only for ModBus instruments and only when ponteiraDb is open;
    // otherwise the request carries an empty list.
    if (modbus && startupState().ponteiraDb) {
        collection::loadProbeTable(*startupState().ponteiraDb, in.ref, firmware, &probes);
    }
    if (in.hasClock) {
        // Cleared first so that a clock left by the previous instrument is not taken as this
        // one's.
        commState().RelogioEquip.clear();
        LeRelogio(host.panels(), in.protocol, in.ref, in.address);
    }
    if (commCancelled() || (stopRequested && stopRequested())) {
        return fail(Texto(1080));
    }
    CollectionRequest request;
    request.instrument = in;
    request.firmware = firmware;
    request.mode = collection::CollectMode::Automatic;
    request.probeTable = probes;
    request.dataPath = state().dataPath;
    request.timing = m_timing;
    // The collection runs with the shrunk timing and with the firmware identify returned, which
    // stays empty for native models outside the two PNS groups.
    out.summary = collection::collectInstrument(request, host);
    const CollectionSummary& s = out.summary;
    QString line = prefix;
    if (s.ok) {
        out.collected = true;
        line += QStringLiteral("collected");
    } else if (s.cancelled) {
        line += QStringLiteral("cancelled");
    } else {
        line += QStringLiteral("failed");
    }
    line += QStringLiteral(", read %1, stored %2, skipped %3 (already present), %4")
                .arg(s.recordsRead)
                .arg(s.stored)
                .arg(s.skipped)
                .arg(seconds(s.elapsedMs));
    if (s.assignmentPending && host.runsFound() > 0) {
        line += QStringLiteral(", %1 runs left unassigned").arg(host.runsFound());
    }
    if (s.erased) {
        line += QStringLiteral(", erased");
    }
    if (s.clockSet) {
        line += QStringLiteral(", clock set");
    }
    if (s.invalidDates) {
        line += QStringLiteral(", invalid dates");
    }
    if (!s.ok && !s.message.isEmpty()) {
        line += QStringLiteral(": ") + s.message;
    }
    summaryLine(line);
    return out;
}

// This test reads the previous instrument's ProtSel, so it has to run before ProtSel is
// overwritten below; a native bus still held open is released here.
bool InstrumentCollector::openLine(const InstrumentEntry& in, bool viaTcp, bool viaCaller) {
    ProgramState& st = state();
    if (st.ProtSel == 1 && commState().serial && commState().serial->isOpen()) {
        // The previous native instrument lets the bus go.
        LiberaBarramento(in.ref, in.serie);
    }
    closeChannels();
    clearCancelComm();
    st.ProtSel = in.protocol;
    st.VelocSel = in.speedCode;
    st.EquipSel1 = in.ref;
    st.SerieSel1 = in.serie;
    st.FoneSel = in.phone;
    if (viaTcp) {
        st.MeioSel = QStringLiteral("T");
        st.IPSel = m_options.tcpHost;
        st.PortaSel = m_options.tcpPort;
        return true;
    }
    if (viaCaller) {
        // The call's connection, found by its listening port's number.
        st.MeioSel = in.medium;
        st.IPSel.clear();
        st.PortaSel = m_options.callerPort;
        return true;
    }
    // An empty registered medium counts as serial. For any medium other than "S", only the
    // registered address and port are set and no device is opened here.
    st.MeioSel = in.medium.isEmpty() ? QStringLiteral("S") : in.medium;
    st.IPSel = in.ip;
    st.PortaSel = in.port;
    if (st.MeioSel != u"S") {
        return true;
    }
    const QString device =
        in.protocol == 2 && !m_options.modbusPort.isEmpty() ? m_options.modbusPort : m_options.port;
    commState().serialDevice = device;
    if (!AbreSerial()) {
        return false;
    }
    AjustaVelocidade(in.protocol);
    return true;
}

// The identification of the collection window's first tick; the firmware
// version is where the collection reads it.
bool InstrumentCollector::identify(const InstrumentEntry& in, CollectionHost& host,
                                   QString* firmware, QString* message) {
    // ModBus identification passes the registered address three times in the address list, and the
    // version it reports becomes the firmware.
    if (in.protocol == 2) {
        DeviceIdentity id;
        const IdentResult r =
            IdentificaModBus(host.panels(), in.ref, in.serie, {in.address, in.address, in.address},
                             &id, nullptr, false, message);
        if (r != IdentResult::Ok) {
            if (r == IdentResult::Mismatch) {
                *message = message->simplified();
            }
            return false;
        }
        *firmware = id.version;
        return true;
    }
    // The group names are compared on exactly seven characters, which is why "KPX720 " includes
    // its trailing space.
    const QString code = in.ref.left(7);
    if (isNativeSelectable(in.ref)) {
        host.statusLine(Texto(1515));
        bool awake = false;
        // Sends up to three wake-up commands ("C" followed by the serie) and stops at the first
        // answer containing OK or at a cancel. Each unanswered attempt is followed by a pause.
        for (int i = 0; i < kWakeAttempts && !awake && !commCancelled(); ++i) {
            const QByteArray a = ComandoNativo("C" + in.serie.trimmed().toLatin1(), 6, false, 0);
            awake = a.contains("OK");
            if (!awake) {
                Espera(kWakePauseMs / m_options.shrink);
            }
        }
        if (!awake) {
            FalhaLeitura(host.panels());
            *message = Texto(1490);
            return false;
        }
    }
    const bool groupA = code == u"QV3100C" || code == u"QV3200C" || code == u"QV7100R";
    const bool groupB =
        code == u"QV3300C" || code == u"QV7200R" || code == u"KPX720 " || code == u"QV7300R";
    // Native models outside both groups are accepted without a PNS exchange, and their firmware
    // stays empty.
    if (!groupA && !groupB) {
        return true; // not identified
    }
    const QByteArray answer = ComandoNativo("PNS", 25, false, -1);
    if (answer == kFalha) {
        FalhaLeitura(host.panels());
        *message = Texto(1490);
        return false;
    }
    const IdentGroup group = groupA ? IdentGroup::A : IdentGroup::B;
    if (!pnsMatches(answer, in.ref, in.serie.trimmed(), group)) {
        *message = mismatchText(answer, group).simplified();
        return false;
    }
    *firmware = pnsFirmware(answer);
    host.statusLine(Texto(1510));
    return true;
}

} // namespace qv
