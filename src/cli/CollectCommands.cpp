#include "cli/CollectCommands.h"

#include "cli/CliSignals.h"
#include "collection/CollectionSession.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "shell/Startup.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace qv {

namespace {

using collection::CollectionHost;
using collection::CollectionRequest;
using collection::CollectionSummary;
using collection::InstrumentEntry;
using collection::RunSpecification;
using collection::SpecificationAnswer;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Wake-up of a native instrument on the bus: attempts of an automatic run and
// the pause between them.
constexpr int kWakeAttempts = 3;
constexpr int kWakePauseMs = 500;

void progressLine(const QString& text) {
    QTextStream(stderr) << text << '\n';
}

void summaryLine(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

const char kUsageText[] =
    "usage: qvprog-cli collect REF SERIE | --all [--data DIR] [--port DEVICE] "
    "[--modbus-port DEVICE] [--tcp HOST:PORT] [--shrink FACTOR]\n";

int usageError(const QString& text) {
    QTextStream(stderr) << text << "\n" << kUsageText;
    return kUsage;
}

QString seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + u's';
}

class Panels : public StatusPanels {
public:
    void setPanel(const QString& key, const QString& text) override { m_panels[key] = text; }
    QString panel(const QString& key) const override { return m_panels.value(key); }

private:
    QHash<QString, QString> m_panels;
};

// The collection window's part, headless: progress on standard error, no one
// to specify the runs of a portable analyzer.
class CliHost : public CollectionHost {
public:
    explicit CliHost(QString prefix) : m_prefix(std::move(prefix)) {}

    void statusLine(const QString& text) override {
        if (text != m_lastStatus) {
            m_lastStatus = text;
            progressLine(m_prefix + text);
        }
    }
    void progress(int done, int total) override {
        const int tenth = total > 0 ? done * 10 / total : 0;
        if (tenth != m_lastTenth) {
            m_lastTenth = tenth;
            progressLine(m_prefix + QStringLiteral("%1/%2").arg(done).arg(total));
        }
    }
    StatusPanels* panels() override { return &m_panels; }
    void log(const QString& text) override { progressLine(m_prefix + text); }
    // Signals set CancelaComm, which the collection watches itself.
    bool cancelRequested() override { return false; }
    SpecificationAnswer specifyRuns(QList<RunSpecification>& runs) override {
        m_runs = static_cast<int>(runs.size());
        return SpecificationAnswer::Deferred;
    }
    int runsFound() const { return m_runs; }

private:
    QString m_prefix;
    QString m_lastStatus;
    int m_lastTenth = -1;
    Panels m_panels;
    int m_runs = 0;
};

struct Options {
    bool all = false;
    QString ref;
    QString serie;
    QString data;
    QString port;
    QString modbusPort;
    QString tcpHost;
    int tcpPort = 0;
    int shrink = 1;
};

std::optional<Options> parse(const QStringList& args, QString* error) {
    Options o;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(a);
                return std::nullopt;
            }
            return args.at(++i);
        };
        if (a == u"--all") {
            o.all = true;
        } else if (a == u"--data" || a == u"--port" || a == u"--modbus-port" || a == u"--tcp" ||
                   a == u"--shrink") {
            const auto v = value();
            if (!v) {
                return std::nullopt;
            }
            if (a == u"--data") {
                o.data = *v;
            } else if (a == u"--port") {
                o.port = *v;
            } else if (a == u"--modbus-port") {
                o.modbusPort = *v;
            } else if (a == u"--tcp") {
                const qsizetype colon = v->lastIndexOf(u':');
                bool ok = false;
                o.tcpPort = v->mid(colon + 1).toInt(&ok);
                o.tcpHost = v->left(colon);
                if (colon < 1 || !ok || o.tcpPort < 1 || o.tcpPort > 65535) {
                    *error = QStringLiteral("--tcp is HOST:PORT");
                    return std::nullopt;
                }
            } else {
                bool ok = false;
                o.shrink = v->toInt(&ok);
                if (!ok || o.shrink < 1) {
                    *error = QStringLiteral("--shrink is a whole number from 1");
                    return std::nullopt;
                }
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        } else {
            positional << a;
        }
    }
    if (o.all == (positional.size() == 2)) {
        *error = QStringLiteral("give either REF SERIE or --all");
        return std::nullopt;
    }
    if (!o.all) {
        o.ref = positional.at(0);
        o.serie = positional.at(1);
    }
    return o;
}

// What became of one instrument.
struct Outcome {
    bool collected = false;
    bool skipped = false; // not reachable from here (listener media)
    CollectionSummary summary;
};

class Collector {
public:
    explicit Collector(const Options& options) : m_options(options) {
        m_timing.native.stopShortMs = std::max(1, m_timing.native.stopShortMs / options.shrink);
        m_timing.native.stopFinalMs = std::max(1, m_timing.native.stopFinalMs / options.shrink);
        m_timing.native.linePollMs = std::max(1, m_timing.native.linePollMs / options.shrink);
        m_timing.eraseFirstPauseMs = std::max(1, m_timing.eraseFirstPauseMs / options.shrink);
        m_timing.eraseSecondPauseMs = std::max(1, m_timing.eraseSecondPauseMs / options.shrink);
    }

    Outcome collect(const InstrumentEntry& in) {
        Outcome out;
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
        if (!viaTcp && (in.medium == u"G" || in.medium == u"M")) {
            out.skipped = true;
            summaryLine(prefix + QStringLiteral("skipped: medium %1 calls the program's listener, "
                                                "which only the desktop runs")
                                     .arg(in.medium));
            return out;
        }
        if (!m_options.tcpHost.isEmpty() && !modbus) {
            return fail(QStringLiteral("--tcp reaches ModBus gateways only"));
        }
        if (modbus && in.address == 0) {
            return fail(Texto(1450) + in.serie.trimmed() + QStringLiteral(" - ") +
                        in.ref.trimmed() + Texto(1455));
        }
        if (!openLine(in, viaTcp)) {
            return fail(Texto(1825));
        }
        progressLine(prefix + Texto(1480) + in.serie.trimmed() + QStringLiteral(" - ") +
                     in.ref.trimmed());
        CliHost host(prefix);
        QString firmware;
        QString message;
        if (!identify(in, host, &firmware, &message)) {
            return fail(commCancelled() ? Texto(1080) : message);
        }
        QList<collection::ProbeEntry> probes;
        if (modbus && startupState().ponteiraDb) {
            collection::loadProbeTable(*startupState().ponteiraDb, in.ref, firmware, &probes);
        }
        if (in.hasClock) {
            commState().RelogioEquip.clear();
            LeRelogio(host.panels(), in.protocol, in.ref, in.address);
        }
        if (commCancelled()) {
            return fail(Texto(1080));
        }
        CollectionRequest request;
        request.instrument = in;
        request.firmware = firmware;
        request.mode = collection::CollectMode::Automatic;
        request.probeTable = probes;
        request.dataPath = state().dataPath;
        request.timing = m_timing;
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

private:
    bool openLine(const InstrumentEntry& in, bool viaTcp) {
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
        st.MeioSel = in.medium.isEmpty() ? QStringLiteral("S") : in.medium;
        st.IPSel = in.ip;
        st.PortaSel = in.port;
        if (st.MeioSel != u"S") {
            return true;
        }
        const QString device = in.protocol == 2 && !m_options.modbusPort.isEmpty()
                                   ? m_options.modbusPort
                                   : m_options.port;
        commState().serialDevice = device;
        if (!AbreSerial()) {
            return false;
        }
        AjustaVelocidade(in.protocol);
        return true;
    }

    // The identification of the collection window's first tick; the firmware
    // version is where the collection reads it.
    bool identify(const InstrumentEntry& in, CliHost& host, QString* firmware, QString* message) {
        if (in.protocol == 2) {
            DeviceIdentity id;
            const IdentResult r = IdentificaModBus(host.panels(), in.ref, in.serie,
                                                   {in.address, in.address, in.address}, &id,
                                                   nullptr, false, message);
            if (r != IdentResult::Ok) {
                if (r == IdentResult::Mismatch) {
                    *message = message->simplified();
                }
                return false;
            }
            *firmware = id.version;
            return true;
        }
        const QString code = in.ref.left(7);
        if (isNativeSelectable(in.ref)) {
            host.statusLine(Texto(1515));
            bool awake = false;
            for (int i = 0; i < kWakeAttempts && !awake && !commCancelled(); ++i) {
                const QByteArray a =
                    ComandoNativo("C" + in.serie.trimmed().toLatin1(), 6, false, 0);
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

    const Options& m_options;
    collection::SessionTiming m_timing;
};

// Every registered instrument whose model stores records, in key order.
bool allInstruments(db::Database& mainDb, QList<InstrumentEntry>* list, QString* error) {
    const auto rs =
        mainDb.openReadOnly(QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"));
    if (!rs || !rs->moveFirst()) {
        *error = db::lastError().description;
        return false;
    }
    QList<QPair<QString, QString>> keys;
    while (!rs->isEOF()) {
        keys << qMakePair(rs->value(0).toString(), rs->value(1).toString());
        if (!rs->moveNext()) {
            *error = db::lastError().description;
            return false;
        }
    }
    for (const auto& [ref, serie] : keys) {
        InstrumentEntry e;
        QString why;
        if (!collection::loadInstrument(mainDb, ref, serie, &e, &why)) {
            progressLine(ref.trimmed() + u' ' + serie.trimmed() + QStringLiteral(": ") + why);
            continue;
        }
        if (e.storesRecords) {
            *list << e;
        }
    }
    return true;
}

} // namespace

int runCollectCommand(const QStringList& args) {
    if (args.contains(QStringLiteral("--help"))) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    QString error;
    const std::optional<Options> options = parse(args, &error);
    if (!options) {
        return usageError(QStringLiteral("collect: ") + error);
    }
    if (!options->data.isEmpty() && !startupState().started) {
        ConsoleStartupHost startupHost;
        StartupOptions startup;
        startup.dataFolder = options->data;
        startup.singleInstance = false;
        if (Main(startupHost, startup) != StartupResult::Started) {
            return kFailed;
        }
    }
    db::Database* mainDb = startupState().mainDb.get();
    if (mainDb == nullptr) {
        return usageError(QStringLiteral("collect: no data folder (use --data DIR)"));
    }
    if (options->shrink > 1) {
        commTiming() = commTiming().shrunk(options->shrink);
    }
    // Nobody waits at a screen for a failure report's pause.
    commTiming().failureReportPauseMs = 0;
    AbortOnSignal abortOnSignal;

    QList<InstrumentEntry> instruments;
    if (options->all) {
        if (!allInstruments(*mainDb, &instruments, &error)) {
            summaryLine(QStringLiteral("error: cannot read Equip: ") + error);
            return kFailed;
        }
    } else {
        InstrumentEntry e;
        if (!collection::loadInstrument(*mainDb, options->ref, options->serie, &e, &error)) {
            summaryLine(QStringLiteral("error: ") + error);
            return kFailed;
        }
        instruments << e;
    }

    QElapsedTimer total;
    total.start();
    Collector collector(*options);
    int collected = 0;
    int failed = 0;
    int skippedInstruments = 0;
    CollectionSummary sum;
    for (const InstrumentEntry& in : instruments) {
        if (commCancelled()) {
            ++failed;
            continue;
        }
        const Outcome o = collector.collect(in);
        if (o.skipped) {
            ++skippedInstruments;
            continue;
        }
        o.collected ? ++collected : ++failed;
        sum.recordsRead += o.summary.recordsRead;
        sum.stored += o.summary.stored;
        sum.skipped += o.summary.skipped;
    }
    closeChannels();
    summaryLine(QStringLiteral("total: %1 collected, %2 failed, %3 not reachable from here; read "
                               "%4, stored %5, skipped %6 (already present), %7")
                    .arg(collected)
                    .arg(failed)
                    .arg(skippedInstruments)
                    .arg(sum.recordsRead)
                    .arg(sum.stored)
                    .arg(sum.skipped)
                    .arg(seconds(total.elapsed())));
    return failed == 0 ? kOk : kFailed;
}

} // namespace qv
