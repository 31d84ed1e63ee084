/*
 * Reads a ModBus instrument's three record areas (quantities, occurrences, harmonics) into the
 * instrument database through RecordStore. run loads the stored read positions, then
 * readParameters reads the bank count, the erase flag and the scaling context that decoding needs,
 * then readArea runs for each area in a fixed order until a step fails. Each area reads its write
 * pointer and, when needed, checks the stored position against the record found there. It then
 * picks a start, reads planned blocks, filters the decoded records and commits them together with
 * the position they reach. Every request goes through exchange, which repeats busy answers and
 * watches for a cancel.
 */
#include "collection/ModbusCollector.h"

#include "comm/CommLog.h"
#include "comm/CommState.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/ProgramState.h"
#include "core/Texts.h"

#include <QElapsedTimer>

namespace qv::collection {

namespace {

// A busy answer is sent again up to this many times, so there are at most 4 sendings before
// exchange gives NoAnswer.
constexpr int kBusyRetries = 3;
constexpr int kHarmonicCheckRegisters = 64;
// Records dated before this, or later than now + 0.001 day, are not stored.
const QDate kOldestDate(2000, 1, 1);
// With 86 s, a record 87 s ahead of the computer clock counts as an invalid date.
constexpr int kFutureToleranceSeconds = 86;

// A choice outside the enum selects no area.
bool areaSelected(AreaChoice choice, ModbusArea area) {
    switch (choice) {
    case AreaChoice::All:
        return true;
    case AreaChoice::Grand:
        return area == ModbusArea::Grand;
    case AreaChoice::Ocorre:
        return area == ModbusArea::Ocorre;
    case AreaChoice::CH:
        return area == ModbusArea::CH;
    }
    return false;
}

// Big-endian word: bytes 0x01, 0x2C at index 0 give 300. The caller must supply 2*index+2 bytes;
// readWord checks this first.
int wordAt(const QByteArray& data, int index) {
    return (static_cast<quint8>(data.at(2 * index)) << 8) |
           static_cast<quint8>(data.at(2 * index + 1));
}

} // namespace

// m_now supplies the clock for the future-date test. m_grandQR starts from the model and is
// replaced by the instrument's own value when it has two or more banks.
ModbusCollector::ModbusCollector(ModbusCollectionSetup setup, db::Database& db,
                                 StatusPanels* panels)
    : m_setup(std::move(setup)), m_db(db), m_store(db), m_panels(panels),
      m_now([] { return QDateTime::currentDateTime(); }) {
    m_context.ref = m_setup.ref;
    m_context.firmware = m_setup.firmware;
    m_context.portable = m_setup.model.portable;
    m_context.probeTable = m_setup.probeTable;
    m_grandQR = m_setup.model.grandQR;
}

bool ModbusCollector::cancelled() const {
    return state().CancelaComm || (m_cancel && m_cancel());
}

// Cancel is checked before each sending and again after a failed one, so a failure caused by a
// cancel comes back as Cancelled. out keeps the last answer received.
ModbusCollector::Step ModbusCollector::exchange(int function, int start, int quantity,
                                                QByteArray& out, const QList<int>& values) {
    for (int attempt = 0; attempt <= kBusyRetries; ++attempt) {
        if (cancelled()) {
            return Step::Cancelled;
        }
        out = ComandoModBus(m_panels, m_setup.address, function, start, quantity, values);
        if (out == kOcupado) {
            // A busy gateway: ask again; its answer is never record data.
            continue;
        }
        if (out == kFalha || out.isEmpty()) {
            return cancelled() ? Step::Cancelled : Step::NoAnswer;
        }
        return Step::Ok;
    }
    return Step::NoAnswer;
}

// Function 3 reads holding registers. A short answer counts as NoAnswer, and words is cleared only
// on success.
ModbusCollector::Step ModbusCollector::readWord(int reg, int count, QList<int>& words) {
    QByteArray data;
    const Step s = exchange(3, reg, count, data);
    if (s != Step::Ok) {
        return s;
    }
    if (data.size() < 2 * count) {
        return Step::NoAnswer;
    }
    words.clear();
    for (int i = 0; i < count; ++i) {
        words << wordAt(data, i);
    }
    return Step::Ok;
}

// Portable models read registers 44 and 36 and send coil 2 first. The scaling registers are read
// only when the quantity or occurrence area will be read.
ModbusCollector::Step ModbusCollector::readParameters() {
    if (m_statusLine) {
        m_statusLine(Texto(1775));
    }
    QList<int> w;
    Step s = Step::NoAnswer;
    if (m_setup.model.portable) {
        if ((s = readWord(44, 1, w)) != Step::Ok) {
            return s;
        }
        m_context.perRecordSettings = w[0];
        QByteArray ok;
        // Coil 2 prepares the transfer; a refusal is reported as a
        // communication error and the collection goes on.
        if ((s = exchange(5, 2, 0, ok, {0xFF00})) == Step::Cancelled) {
            return s;
        }
        if (s != Step::Ok) {
            FalhaLeitura(m_panels);
            m_result.transferCoilRefused = true;
        }
        if ((s = readWord(36, 1, w)) != Step::Ok) {
            return s;
        }
        m_result.eraseForbidden = w[0];
    }
    // Only a NoAnswer is tried a second time; Ok or Cancelled ends the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        s = readWord(42, 2, w);
        if (s != Step::NoAnswer) {
            break;
        }
    }
    if (s == Step::Cancelled) {
        return s;
    }
    if (s == Step::Ok) {
        // w[0] is the bank count; w[1] is read again below as the per-bank record count.
        m_banks = w[0];
    } else {
        // Older instruments lack the bank registers: one bank. The
        // identification is asked once to bring the line back in step.
        m_banks = 1;
        QByteArray ignored;
        // Only a cancel of this identification request matters; its answer is thrown away.
        if (exchange(17, -1, 0, ignored) == Step::Cancelled) {
            return Step::Cancelled;
        }
    }
    // A bank count of 0 or 300, for example, falls back to one bank.
    if (m_banks < 1 || m_banks > 254) {
        m_banks = 1;
    }
    const bool grand = m_setup.model.grandQR > 0 && areaSelected(m_setup.choice, ModbusArea::Grand);
    // Occurrence records are scaled like the quantity records: they need the
    // nominal voltage, the probe and the voltage ratio as much.
    const bool ocorre =
        m_setup.model.ocorreQR > 0 && areaSelected(m_setup.choice, ModbusArea::Ocorre);
    // A harmonics-only collection needs none of the scaling registers.
    if (!grand && !ocorre) {
        return Step::Ok;
    }
    // With several banks, the second word of register 42 gives the record count per bank, and
    // register 20 names the current bank, where the newest quantity record lies.
    if (grand && m_banks >= 2) {
        if ((s = readWord(42, 2, w)) != Step::Ok) {
            return s;
        }
        m_grandQR = w[1];
        if ((s = readWord(20, 1, w)) != Step::Ok) {
            return s;
        }
        m_currentBank = w[0];
    }
    if ((s = readWord(1, 2, w)) != Step::Ok) {
        return s;
    }
    m_context.nominalCode = w[0];
    m_context.probeWord = w[1];
    if ((s = readWord(2143, 2, w)) != Step::Ok) {
        return s;
    }
    m_context.fixed500Probe = isFixed500Probe(w[0], w[1]);
    if ((s = readWord(17, 1, w)) != Step::Ok) {
        return s;
    }
    m_context.voltageRatio = w[0];
    // In test mode, register 2144 equal to 1 makes decoding keep raw currents.
    if (m_setup.testMode) {
        if ((s = readWord(2144, 1, w)) != Step::Ok) {
            return s;
        }
        m_context.rawCurrents = w[0] == 1;
    }
    return Step::Ok;
}

// Only the quantity area spans banks; the other two always use one.
AreaGeometry ModbusCollector::geometry(ModbusArea area) const {
    const ModbusModel& m = m_setup.model;
    switch (area) {
    case ModbusArea::Grand:
        return {m.grandEI, m_grandQR, m_banks};
    case ModbusArea::Ocorre:
        return {m.ocorreEI, m.ocorreQR, 1};
    case ModbusArea::CH:
        return {m.chEI, m.chQR, 1};
    }
    return {};
}

// Registers 13, 14 and 15 hold each area's write pointer.
int ModbusCollector::writeRegister(ModbusArea area) const {
    return area == ModbusArea::Grand ? 13 : area == ModbusArea::Ocorre ? 14 : 15;
}

// A harmonic record is its sample count plus 4 registers long; the other areas have a fixed
// length.
int ModbusCollector::recordRegisters(ModbusArea area) const {
    if (area == ModbusArea::CH) {
        return harmonicSampleCount(m_setup.ref, m_setup.firmware, m_setup.model.chTR) + 4;
    }
    return kModbusRecordRegisters;
}

QString ModbusCollector::statusText(ModbusArea area) const {
    return Texto(area == ModbusArea::Grand ? 1605 : area == ModbusArea::Ocorre ? 1685 : 1785);
}

CollectedRecord ModbusCollector::decode(ModbusArea area, const QByteArray& record) const {
    if (area == ModbusArea::CH) {
        return decodeHarmonicRecord(
            record, harmonicSampleCount(m_setup.ref, m_setup.firmware, m_setup.model.chTR),
            m_setup.harmonicLogFile);
    }
    return decodeModbusRecord(record, area, m_context);
}

// Writes register 21 with function 6. The cached m_selectedBank changes only on success, so blocks
// in the same bank send nothing, and single-bank instruments never write it.
ModbusCollector::Step ModbusCollector::selectBank(int bank) {
    if (m_banks < 2 || bank == m_selectedBank) {
        return Step::Ok;
    }
    QByteArray ok;
    const Step s = exchange(6, 21, 0, ok, {bank});
    if (s == Step::Ok) {
        m_selectedBank = bank;
    }
    return s;
}

// An area that is not readable or not chosen returns Ok with outcome.read left false, so
// eraseModbus leaves it alone.
ModbusCollector::Step ModbusCollector::readArea(ModbusArea area, AreaOutcome& outcome) {
    const AreaGeometry geo = geometry(area);
    if (!geo.readable() || !areaSelected(m_setup.choice, area)) {
        return Step::Ok;
    }
    outcome.read = true;
    if (m_statusLine) {
        m_statusLine(statusText(area));
    }
    QList<int> w;
    Step s = readWord(writeRegister(area), 1, w);
    if (s != Step::Ok) {
        return s;
    }
    // The newest point carries a bank only for the quantity area.
    const AreaPoint newest{area == ModbusArea::Grand ? m_currentBank : 0,
                           newestPosition(geo.first, w[0])};
    StoredPosition stored = m_positions.area(area);

    QDateTime dateAtStored;
    // The record at the stored last-read position is read again. Its date, or none if it is blank,
    // goes to startKind together with the stored and newest points.
    if (needsPositionCheck(stored, geo)) {
        if (m_panels) {
            m_panels->setPanel(kPanelStatus,
                               Texto(1610) + QString::number(stored.lastRead.position) + u')');
        }
        if ((s = selectBank(stored.lastRead.bank)) != Step::Ok) {
            return s;
        }
        QByteArray data;
        // For harmonics only 64 registers are read, and they are decoded with a sample count of 0.
        const int qty = area == ModbusArea::CH ? kHarmonicCheckRegisters : kModbusRecordRegisters;
        if ((s = exchange(4, stored.lastRead.position, qty, data)) != Step::Ok) {
            return s;
        }
        const CollectedRecord r = area == ModbusArea::CH
                                      ? decodeHarmonicRecord(data, 0)
                                      : decodeModbusRecord(data, area, m_context);
        if (!r.isBlank()) {
            dateAtStored = r.data;
        }
    }
    const StartKind kind = startKind(stored, geo, newest, dateAtStored);
    // Nothing new to read: the area counts as completed.
    if (kind == StartKind::Skip) {
        outcome.skipped = true;
        outcome.completed = true;
        return Step::Ok;
    }
    const AreaPoint start = startPoint(kind, stored, geo);
    const int total = recordsToRead(start, newest, geo);
    // Only quantity reads group several records per request, with the count set by the medium.
    const int perRequest = area == ModbusArea::Grand ? recordsPerRequest(m_setup.medium) : 1;
    const QList<ReadBlock> blocks = planBlocks(start, total, geo, perRequest);
    const int regs = recordRegisters(area);
    QDateTime& newestStored = m_positions.newestStored(area);
    int done = 0;
    // Reset for each area, so an echo of a run's start is never matched across areas.
    m_previousCode.clear();
    m_previousDate = {};

    QList<CollectedRecord> pending;
    bool pendingPosition = false;
    // reached follows the blocks as they are read; stored and m_positions change only when a
    // commit succeeds.
    StoredPosition reached = stored;
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    // Records and the position they reach go into one store call. A block whose records were all
    // dropped still moves the position, because pendingPosition is set even when pending is empty.
    const auto commit = [&]() {
        if (!pendingPosition) {
            return true;
        }
        if (!m_store.store(pending, RecordStore::positionFields(area, reached, newestStored),
                           QString::fromLatin1(kUnassigned), &outcome.counts)) {
            return false;
        }
        pending.clear();
        pendingPosition = false;
        stored = reached;
        m_positions.area(area) = reached;
        sinceCommit.restart();
        return true;
    };
    for (const ReadBlock& block : blocks) {
        if ((s = selectBank(block.bank)) != Step::Ok) {
            break;
        }
        if (m_panels) {
            QString where = QString::number(block.start);
            if (area == ModbusArea::Grand) {
                where = QStringLiteral(" B%1 - %2").arg(block.bank).arg(block.start);
            }
            m_panels->setPanel(kPanelStatus, Texto(1780) + where + u')');
        }
        QByteArray data;
        if ((s = exchange(4, block.start, block.count * regs, data)) != Step::Ok) {
            break;
        }
        const int bytes = 2 * regs;
        if (data.size() < block.count * bytes) {
            s = Step::NoAnswer;
            break;
        }
        QList<CollectedRecord> batch;
        QDateTime lastDate;
        for (int i = 0; i < block.count; ++i) {
            const QByteArray raw = data.mid(i * bytes, bytes);
            CollectedRecord r = decode(area, raw);
            ++outcome.recordsRead;
            if (r.kind == CollectedRecord::Kind::Consumption) {
                EscreveLog(r.data.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                           QStringLiteral(", ") + r.codigo + QStringLiteral("   ") +
                           ListaCodigos(raw));
            }
            // The date of the block's last record, or none when that record is blank, becomes
            // lastReadDate for the next collection's position check.
            lastDate = r.isBlank() ? QDateTime() : r.data;
            if (r.isBlank()) {
                continue;
            }
            const QDateTime now = m_now();
            // A record with an invalid date is flagged and not stored, but the position still
            // moves past it.
            if (!r.data.isValid() || r.data.date() < kOldestDate ||
                r.data > now.addSecs(kFutureToleranceSeconds)) {
                m_result.invalidDates = true;
                continue;
            }
            // A "01" record dated the same as the eveStart record just before it is dropped. The
            // previous code is updated even for records dropped below.
            const bool startEcho = r.codigo == u"01" && m_previousCode == m_setup.model.eveStart &&
                                   !m_setup.model.eveStart.isEmpty() && r.data == m_previousDate;
            m_previousCode = r.codigo;
            m_previousDate = r.data;
            if (startEcho || (r.unusable && area == ModbusArea::Grand)) {
                continue;
            }
            // Locations are keyed by date; specify uses them to fill code-54 rows that have no
            // location.
            if (r.codigo == u"54") {
                m_result.locations.insert(r.data, r.location);
            }
            if (!newestStored.isValid() || r.data > newestStored) {
                newestStored = r.data;
            }
            // The last non-harmonic record that carries a connection wins; releaseFixed writes it
            // to Equip.
            if (!r.ligacao.isEmpty() && r.kind != CollectedRecord::Kind::Harmonic) {
                m_result.ligacao = r.ligacao;
            }
            batch << std::move(r);
        }
        done += block.count;
        // A block at position p with 5 records ends at advance(p, 4), following the area's
        // geometry.
        reached.lastRead = advance(AreaPoint{block.bank, block.start}, geo, block.count - 1);
        reached.lastReadDate = lastDate;
        reached.newest = newest;
        if (reached.lastRead == newest) {
            reached.newestDate = lastDate;
        }
        pending += batch;
        pendingPosition = true;
        // With the default 2000 ms, blocks build up until 2 s have passed since the last commit.
        if (sinceCommit.elapsed() >= m_commitIntervalMs && !commit()) {
            s = Step::StoreFailed;
            break;
        }
        if (m_progress) {
            m_progress(done, total);
        }
    }
    // What was read before a failure or a cancel is kept with its position.
    if (s != Step::StoreFailed && !commit()) {
        s = Step::StoreFailed;
    }
    if (s == Step::Ok) {
        outcome.completed = true;
    } else if (s == Step::NoAnswer && commState().ErroComm == 2) {
        // The instrument refused the address: read the area from its start
        // next time.
        FalhaLeitura(m_panels);
        m_result.failureShown = true;
        stored.lastRead.position = -1;
        m_store.store({}, RecordStore::positionFields(area, stored));
    }
    return s;
}

ModbusCollectionResult ModbusCollector::run() {
    // The result is cleared at each call, so a collector can run more than once.
    m_result = {};
    if (!m_store.loadPositions(m_positions)) {
        m_result.storeError = true;
        return m_result;
    }
    Step s = readParameters();
    // A failed or cancelled step leaves the later areas unread and their read flags false.
    for (const ModbusArea area : {ModbusArea::Grand, ModbusArea::Ocorre, ModbusArea::CH}) {
        if (s != Step::Ok) {
            break;
        }
        AreaOutcome& outcome = area == ModbusArea::Grand    ? m_result.grand
                               : area == ModbusArea::Ocorre ? m_result.ocorre
                                                            : m_result.ch;
        s = readArea(area, outcome);
    }
    // Each flag comes from the final step alone, so at most one of them is true.
    m_result.cancelled = s == Step::Cancelled;
    m_result.commError = s == Step::NoAnswer;
    m_result.storeError = s == Step::StoreFailed;
    m_result.ok = s == Step::Ok;
    if (m_result.ok && m_statusLine) {
        m_statusLine(Texto(1615));
    }
    return m_result;
}

} // namespace qv::collection
