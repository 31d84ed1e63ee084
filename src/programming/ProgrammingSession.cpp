/*
 * Drives one programming exchange with an instrument over its native or ModBus protocol. The
 * caller selects the channel (select), identifies the instrument to learn its version, probe count
 * and registers 44 and 2143 (identify), reads its parameters (receive), writes the differing ones
 * (send) and saves the result (store). m_instrument holds what the instrument is believed to hold.
 * send reads first when m_read is false and records each acknowledged parameter, so a later send
 * writes only what still differs. m_address follows a successful address change so later frames
 * reach the new address.
 */
#include "programming/ProgrammingSession.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "database/files/ModelRow.h"
#include "programming/NativeParameterCodec.h"
#include "shell/Startup.h"

#include <QSet>
#include <QVariant>

namespace qv::programming {

namespace {

// ModBus function codes 3 (read holding registers) and 6 (write single register), and the byte
// count expected for a native write answer.
constexpr int kReadHolding = 3;
constexpr int kWriteRegister = 6;
constexpr int kAnswerLength = 3;

// Any answer other than kFalha or kOcupado counts as a reply.
bool answered(const QByteArray& a) {
    return a != kFalha && a != kOcupado;
}

// Reads the index-th 16-bit big-endian register; for example, bytes 0x08 0x98 give 2200. Data too
// short gives 0.
int word(const QByteArray& data, int index) {
    if (data.size() < 2 * index + 2) {
        return 0;
    }
    return (static_cast<quint8>(data.at(2 * index)) << 8) |
           static_cast<quint8>(data.at(2 * index + 1));
}

// The register writes of one parameter, in order.
QList<QPair<int, int>> registerWrites(int id, const ParameterSet& w) {
    // No register gives an empty list, which send counts as a failure. A time writes the hour then
    // the minute, so 1730 becomes 17 and 30. The mode register holds list index + 1, the inverse
    // of receiveModbus.
    const ParameterDef* p = parameterDef(id);
    if (!p || p->reg < 0) {
        return {};
    }
    const int v = w.value(id);
    if (p->kind == Kind::Time) {
        return {{p->reg, v / 100}, {p->reg2, v % 100}};
    }
    if (id == kMode) {
        return {{p->reg, v + 1}};
    }
    return {{p->reg, v}};
}

} // namespace

// out is written only on success; on each refusal, message gets the reason.
bool loadProgInstrument(db::Database& mainDb, const QString& ref, const QString& serie,
                        ProgInstrument* out, QString* message) {
    const auto fail = [&](const QString& text) {
        if (message) {
            *message = text;
        }
        return false;
    };
    ProgInstrument in;
    std::unique_ptr<db::Recordset> equip;
    std::unique_ptr<db::Recordset> model;
    switch (dbfiles::openEquipRows(mainDb, ref, serie, &in, equip, model)) {
    case dbfiles::EquipRowResult::EngineFailure:
        return fail(db::lastError().description);
    case dbfiles::EquipRowResult::NotRegistered:
        return fail(Texto(6295) + QStringLiteral(": %1 %2").arg(ref.trimmed(), serie.trimmed()));
    case dbfiles::EquipRowResult::NotInCatalogue:
        return fail(Texto(9996) + in.ref);
    case dbfiles::EquipRowResult::Found:
        break;
    }
    in.programa = equip->value(QStringLiteral("Programa")).toString();
    ModelInfo& m = in.model;
    m.ref = in.ref;
    m.protocol = in.protocol;
    m.portable = dbfiles::fieldTrue(model->value(QStringLiteral("Portatil")));
    m.saidas = model->value(QStringLiteral("Saidas")).toInt();
    m.alarmesP = dbfiles::fieldTrue(model->value(QStringLiteral("AlarmesP")));
    m.coletaReg = dbfiles::fieldTrue(model->value(QStringLiteral("ColetaReg")));
    m.relogio = dbfiles::fieldTrue(model->value(QStringLiteral("Relogio")));
    // The version last known comes with the stored set until identification.
    m.version = ParameterSet::fromPrograma(in.programa).version;
    *out = in;
    return true;
}

// Ids without a definition are listed by their number.
QString parameterNames(const QList<int>& ids) {
    QStringList names;
    for (const int id : ids) {
        const ParameterDef* p = parameterDef(id);
        names << (p ? p->name : QString::number(id));
    }
    return names.join(QStringLiteral(", "));
}

// Precedence: a refusal first, then nothing-changed, then complete; otherwise the written list
// ("-" when empty) and the failed list.
QString WriteReport::message() const {
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (nothingChanged) {
        return Texto(5240);
    }
    if (complete()) {
        return Texto(5225);
    }
    QString text = Texto(20300);
    text += QStringLiteral("\r\n") + Texto(20301) +
            (written.isEmpty() ? QStringLiteral("-") : parameterNames(written));
    text += QStringLiteral("\r\n") + Texto(20302) + parameterNames(failed);
    return text;
}

// m_address starts as the registered address and later follows only successful address changes.
ProgrammingSession::ProgrammingSession(ProgInstrument instrument, StatusPanels* panels)
    : m_in(std::move(instrument)), m_panels(panels), m_address(m_in.address) {}

void ProgrammingSession::status(int text) {
    if (m_panels) {
        m_panels->setPanel(kPanelStatus, Texto(text));
    }
}

// Releases the bus when the previous selection was native on an open serial port, then closes
// channels and clears cancellation before storing the new selection. An empty medium defaults to
// "S", which opens the serial port and sets its speed. A ModBus address of 0 is refused.
bool ProgrammingSession::select(QString* message) {
    ProgramState& st = state();
    if (st.ProtSel == 1 && commState().serial && commState().serial->isOpen()) {
        LiberaBarramento(m_in.ref, m_in.serie);
    }
    closeChannels();
    clearCancelComm();
    st.ProtSel = m_in.protocol;
    st.VelocSel = m_in.speedCode;
    st.EquipSel1 = m_in.ref;
    st.SerieSel1 = m_in.serie;
    st.MeioSel = m_in.medium.isEmpty() ? QStringLiteral("S") : m_in.medium;
    st.IPSel = m_in.ip;
    st.PortaSel = m_in.port;
    st.FoneSel = m_in.phone;
    if (m_in.protocol == 2 && m_in.address == 0) {
        if (message) {
            *message = Texto(1450) + m_in.serie + QStringLiteral(" - ") + m_in.ref + Texto(1455);
        }
        return false;
    }
    if (st.MeioSel == u"S") {
        if (!AbreSerial()) {
            if (message) {
                *message = Texto(1825);
            }
            return false;
        }
        AjustaVelocidade(m_in.protocol);
    }
    if (m_panels) {
        m_panels->setPanel(kPanelProtocol, Texto(1430) + Texto(m_in.protocol == 1 ? 4505 : 4510));
        m_panels->setPanel(kPanelStatus,
                           Texto(1480) + m_in.serie + QStringLiteral(" - ") + m_in.ref);
    }
    return true;
}

QByteArray ProgrammingSession::readHolding(int start, int count) {
    return ComandoModBus(m_panels, m_address, kReadHolding, start, count);
}

// Clears m_read, so the next send reads again. Native groups 2 and 3 keep the stored version.
bool ProgrammingSession::identify(QString* message) {
    m_read = false;
    if (m_in.protocol == 1) {
        if (nativeGroup(m_in.ref) == 0) {
            if (message) {
                *message = Texto(9996) + m_in.ref;
            }
            return false;
        }
        DeviceIdentity id;
        const IdentResult r = IdentificaNativo(m_panels, m_in.ref, m_in.serie, identGroup(m_in.ref),
                                               &id, false, message);
        if (r != IdentResult::Ok) {
            return false;
        }
        // Groups 2 and 3 do not report a version the parameters depend on.
        const int group = nativeGroup(m_in.ref);
        if (group == 1 || group == 4) {
            m_in.model.version = id.version;
        }
        return true;
    }
    // Only the registered address is asked: on a shared bus another instrument
    // answering at address 1 must never be programmed in its place.
    DeviceIdentity id;
    const IdentResult r = IdentificaModBus(m_panels, m_in.ref, m_in.serie, {m_address, m_address},
                                           &id, nullptr, false, message);
    if (r != IdentResult::Ok) {
        return false;
    }
    m_in.model.version = id.version;
    m_in.model.probeCount = 0;
    // Counts the probe rows of the newest Versao not above the instrument version. Rows are sorted
    // newest first, and the loop stops at the first older row, so versions 2.10, 2.10, 2.00 give
    // 2.
    if (startupState().ponteiraDb) {
        const auto rs = startupState().ponteiraDb->openReadOnly(
            QStringLiteral("SELECT Versao FROM Ponteiras WHERE Ref=? AND Versao<=? "
                           "ORDER BY Versao DESC, Ponteira, Corrente"),
            {m_in.ref, m_in.model.version});
        QString newest;
        if (rs && rs->moveFirst()) {
            while (!rs->isEOF()) {
                const QString v = rs->value(0).toString();
                if (newest.isNull()) {
                    newest = v;
                }
                if (v != newest) {
                    break;
                }
                ++m_in.model.probeCount;
                if (!rs->moveNext()) {
                    break;
                }
            }
        }
    }
    // Unanswered reads leave 0, which makes the mode and measurement-mode controls unavailable.
    const QByteArray r44 = readHolding(44, 1);
    m_in.model.reg44 = answered(r44) ? word(r44, 0) : 0;
    const QByteArray r2143 = readHolding(2143, 1);
    m_in.model.reg2143 = answered(r2143) ? word(r2143, 0) : 0;
    return true;
}

// On success, m_instrument is replaced as a whole and m_read is set. On failure, both stay
// unchanged and the message tells a cancellation apart from a read failure.
bool ProgrammingSession::receive(QString* message) {
    status(1775);
    ParameterSet s;
    s.version = m_in.model.version;
    s.clock = m_instrument.clock;
    const bool ok = m_in.protocol == 1 ? receiveNative(&s) : receiveModbus(&s);
    if (!ok) {
        FalhaLeitura(m_panels);
        if (message) {
            *message = commCancelled() ? Texto(1080) : Texto(1490);
        }
        return false;
    }
    m_instrument = s;
    m_read = true;
    status(5210);
    return true;
}

// Reads ModBus blocks in a fixed order, and any unanswered or short block fails the whole read.
// The mode is read first because it decides the harmonic and peak-period reads.
bool ProgrammingSession::receiveModbus(ParameterSet* s) {
    const ModelInfo& m = m_in.model;
    if (m.reg44 > 1) {
        const QByteArray a = readHolding(45, 1);
        if (!answered(a)) {
            return false;
        }
        const int v = word(a, 0);
        // A register value of 0 or 1 gives index 0, and v gives v - 1.
        s->set(kMode, v <= 1 ? 0 : v - 1);
    }
    const QByteArray main = readHolding(1, 12);
    if (!answered(main) || main.size() != 24) {
        return false;
    }
    // Registers 1..12 map to these boxes in order; register 2 goes to probe_type instead of
    // ct_primary when the model has probes.
    static const int kMainBoxes[12] = {
        kNominal, kCtPrimary, kSetPoint, kAddress, kRecordInterval, 5, 6, 7, 9, 10, 8, 11};
    for (int i = 0; i < 12; ++i) {
        s->set(i == 1 && m.probeCount > 0 ? kProbe : kMainBoxes[i], word(main, i));
    }
    const int mode = s->modeIndex();
    if (available(kHarmonic, m, mode)) {
        const QByteArray a = readHolding(16, 1);
        if (!answered(a)) {
            return false;
        }
        s->set(kHarmonic, word(a, 0) & 3);
    }
    // Registers 17..19: word 0 goes to 12 and word 2 to 13, and register 18 is skipped.
    const QByteArray tp = readHolding(17, 3);
    if (!answered(tp) || tp.size() < 6) {
        return false;
    }
    s->set(12, word(tp, 0));
    s->set(13, word(tp, 2));
    if (m.portable) {
        // Registers 28..40: 28 goes to 57, 29 to 51, 30 and 31 to the start time, 32 to 54, 33 and
        // 34 to the end time, 35 to schedule and 36 to circular recording.
        const QByteArray a = readHolding(28, 13);
        if (!answered(a) || a.size() < 26) {
            return false;
        }
        s->set(57, word(a, 0));
        s->set(51, word(a, 1));
        s->set(kStartTime, word(a, 2) * 100 + word(a, 3));
        s->set(54, word(a, 4));
        s->set(kEndTime, word(a, 5) * 100 + word(a, 6));
        s->set(kSchedule, word(a, 7) != 0 ? 1 : 0);
        s->set(kCircular, word(a, 8) != 0 ? 1 : 0);
    } else {
        const QByteArray a = readHolding(28, 1);
        if (!answered(a)) {
            return false;
        }
        s->set(57, word(a, 0));
    }
    if (mode == 0 && peakPeriodRule(m)) {
        const QByteArray a = readHolding(37, 4);
        if (!answered(a) || a.size() < 8) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            s->set(58 + i, word(a, i));
        }
    }
    // Registers 2100..2141: ten head values, then bank values at 2110..2125 and rest times at
    // 2126..2141. All 16 banks are stored; changesTo filters them through available.
    if (hasBanks(m)) {
        const QByteArray a = readHolding(2100, 42);
        if (!answered(a) || a.size() != 84) {
            return false;
        }
        static const int kHead[10] = {kBankCount,      15, 45, kSequence, 14,
                                      kMinimumCurrent, 41, 42, 47,        43};
        for (int i = 0; i < 10; ++i) {
            s->set(kHead[i], word(a, i));
        }
        for (int b = 1; b <= 16; ++b) {
            s->set(bankValueId(b), word(a, 9 + b));
            s->set(bankRestId(b), word(a, 25 + b));
        }
    }
    if (m.saidas > 0 || m.reg2143 > 1) {
        const QByteArray a = readHolding(2144, 3);
        if (!answered(a) || a.size() < 6) {
            return false;
        }
        s->set(kMeasureMode, word(a, 0));
        s->set(81, word(a, 1));
        s->set(82, word(a, 2));
    }
    return true;
}

// Native reading selects the instrument when needed, then parses the "PG" block, which also sets
// temperatureLimit. Groups up to 3 also ask "P21?" for the record interval in seconds.
bool ProgrammingSession::receiveNative(ParameterSet* s) {
    if (isNativeSelectable(m_in.ref) && !SelecionaEquipamento(m_in.serie)) {
        return false;
    }
    const QByteArray pg = ComandoNativo("PG", native::pgLength(m_in.model));
    bool noTemperature = false;
    if (!answered(pg) || !native::parsePG(m_in.model, pg, s, &noTemperature)) {
        return false;
    }
    m_in.model.temperatureLimit = !noTemperature;
    if (nativeGroup(m_in.ref) <= 3) {
        const QByteArray a = ComandoNativo("P21?", 5);
        int seconds = 0;
        if (!answered(a) || !native::parseRecordInterval(a, &seconds)) {
            return false;
        }
        s->set(kRecordInterval, seconds);
    }
    return true;
}

// Stops before sending once cancelled. The frame is recorded even when it fails, and success needs
// the routine to return "OK".
bool ProgrammingSession::writeRegister(int reg, int value, QStringList* sent) {
    if (commCancelled()) {
        return false;
    }
    // The ModBus routine makes its own attempts after a silence.
    sent->append(QStringLiteral("%1=%2").arg(reg).arg(value));
    return ComandoModBus(m_panels, m_address, kWriteRegister, reg, 0, {value}) == "OK";
}

// Success needs a reply that contains "OK".
bool ProgrammingSession::sendNative(const QByteArray& command, QStringList* sent) {
    sent->append(QString::fromLatin1(command));
    const QByteArray a = ComandoNativo(command, kAnswerLength);
    return answered(a) && a.contains("OK");
}

// Refuses when another ModBus row in Equip already uses the address, then asks for confirmation;
// without a database, it only asks.
bool ProgrammingSession::addressChangeAllowed(int newAddress, db::Database* mainDb) {
    if (mainDb) {
        const auto rs = mainDb->openReadOnly(
            QStringLiteral("SELECT Serie FROM Equip WHERE Protocolo='M' AND ender=? AND Serie<>?"),
            {newAddress, m_in.serie});
        if (rs && rs->moveFirst() && !rs->isEOF()) {
            messages().show(Texto(5230) + QString::number(newAddress), MsgButtons::Ok,
                            MsgIcon::Critical, Texto(330));
            return false;
        }
    }
    return messages().show(Texto(5235), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
           MsgAnswer::Yes;
}

// Reads first when nothing is known, then checks every change, then writes the changes in order,
// recording each result in the report and in m_instrument.
WriteReport ProgrammingSession::send(const ParameterSet& wanted, db::Database* mainDb,
                                     const QSet<int>& also) {
    WriteReport report;
    if (!m_read) {
        QString why;
        if (!receive(&why)) {
            report.failed = m_instrument.changesTo(wanted, m_in.model);
            if (report.failed.isEmpty()) {
                report.failed << kNominal; // nothing is known: nothing was written
            }
            return report;
        }
    }
    const QList<int> changes = m_instrument.changesTo(wanted, m_in.model, also);
    if (changes.isEmpty()) {
        report.nothingChanged = true;
        status(5240);
        return report;
    }
    // Nothing outside the parameter map ever reaches the instrument.
    for (const int id : changes) {
        const QString why =
            checkValue(id, wanted.value(id), m_in.model, wanted.measureMode(), wanted.bankCount());
        if (!why.isEmpty()) {
            report.refusal = why;
            report.failed = changes;
            if (m_panels) {
                m_panels->setPanel(kPanelStatus, why);
            }
            return report;
        }
    }
    status(5220);
    if (m_in.protocol == 1 && isNativeSelectable(m_in.ref) && !SelecionaEquipamento(m_in.serie)) {
        report.failed = changes;
        FalhaLeitura(m_panels);
        return report;
    }
    // Bank values and rest times go out as whole sets: one send per set.
    int restsResult = -1;
    int valuesResult = -1;
    for (const int id : changes) {
        // After a cancellation the loop continues, listing each remaining id as failed without
        // sending it.
        if (commCancelled()) {
            report.cancelled = true;
            report.failed << id;
            continue;
        }
        bool ok = true;
        if (m_in.protocol == 1) {
            int* shared = isBankRest(id) ? &restsResult : isBankValue(id) ? &valuesResult : nullptr;
            if (shared && *shared >= 0) {
                ok = *shared == 1;
            } else {
                const QList<QByteArray> commands = native::commandsFor(id, wanted, m_in.model);
                ok = !commands.isEmpty();
                for (const QByteArray& c : commands) {
                    // sendNative runs first in the expression, so every command is sent even after
                    // an earlier one failed.
                    ok = sendNative(c, &report.sent) && ok;
                }
                if (shared) {
                    *shared = ok ? 1 : 0;
                }
            }
        } else {
            const int newAddress = wanted.value(kAddress);
            if (id == kAddress && !addressChangeAllowed(newAddress, mainDb)) {
                report.failed << id;
                continue;
            }
            const auto writes = registerWrites(id, wanted);
            ok = !writes.isEmpty();
            for (const auto& [reg, value] : writes) {
                // The short-circuit stops at the first failed register, so a time whose hour
                // failed never writes its minute.
                ok = ok && writeRegister(reg, value, &report.sent);
            }
            // After a successful address write, later frames go to the new address and the Equip
            // row is updated.
            if (ok && id == kAddress) {
                m_address = newAddress;
                m_in.address = newAddress;
                if (mainDb) {
                    mainDb->execute(
                        QStringLiteral("UPDATE Equip SET ender=? WHERE Ref=? AND Serie=?"),
                        {newAddress, m_in.ref, m_in.serie});
                }
            }
        }
        // Only acknowledged values enter m_instrument, so a retry writes only the rest.
        if (ok) {
            report.written << id;
            m_instrument.set(id, wanted.value(id));
        } else {
            report.failed << id;
            FalhaLeitura(m_panels);
        }
    }
    // A native bank set wrote every bank 1..n.
    if (m_in.protocol == 1) {
        // Native sets carry at most twelve banks; after an acknowledged set, banks 1..n are
        // recorded from wanted, so bank count 6 records banks 1..6.
        const int n = std::min(12, wanted.bankCount());
        for (int b = 1; b <= n; ++b) {
            if (restsResult == 1) {
                m_instrument.set(bankRestId(b), wanted.value(bankRestId(b)));
            }
            if (valuesResult == 1) {
                m_instrument.set(bankValueId(b), wanted.value(bankValueId(b)));
            }
        }
    }
    if (m_panels) {
        m_panels->setPanel(kPanelStatus, report.message());
    }
    return report;
}

bool ProgrammingSession::store(db::Database& mainDb, QString* message) {
    ParameterSet s = m_instrument;
    s.version = m_in.model.version;
    s.dataProg = commTiming().now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    const QString text = s.toPrograma();
    if (!mainDb.execute(QStringLiteral("UPDATE Equip SET Programa=? WHERE Ref=? AND Serie=?"),
                        {text, m_in.ref, m_in.serie})) {
        if (message) {
            *message = db::lastError().description;
        }
        return false;
    }
    m_in.programa = text;
    return true;
}

} // namespace qv::programming
