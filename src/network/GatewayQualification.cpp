/*
 * Works on the gateways recorded in TbGateway and the instruments behind them: it tests each
 * gateway's identification, asks each gateway to rebuild its instrument list and waits for it,
 * writes a list file, and registers the instruments that answered. GatewayQualification sends
 * every exchange through ComandoModBus after makeGatewayCurrent has switched the one current
 * medium, IP and port to the gateway in hand. TestaIPs fills each target's identification, which
 * GeraLista then prints. GeraLista's ListOutcome carries the detected instruments and the fully
 * listed gateways to registerDetected, which frees those addresses in the registry and then calls
 * SelEquip for each instrument. Cancellation is checked after each exchange and ends the work in
 * progress.
 */
#include "network/GatewayQualification.h"

#include "comm/CommWait.h"
#include "comm/Identification.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "comm/modRots.h"
#include "core/IniProfile.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "registry/EquipDados.h"
#include "registry/EquipStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

namespace qv::network {

namespace {

// Rule lines of the list file: 66 dashes close each block and the header, and 18 dashes frame the
// cancel text.
const QString kRule66 = QString(66, u'-');
const QString kRule18 = QString(18, u'-');

bool failed(const QByteArray& r) {
    return r == kFalha;
}
bool isBusy(const QByteArray& r) {
    return r == kOcupado;
}

// Serial, then reference, each trimmed and padded or cut to 9. This is the same layout
// registeredGateways builds, so entryKey reads both the same way.
QString identificationOf(const DeviceIdentity& id) {
    return leftAligned(id.serie, 9) + QStringLiteral(" - ") + leftAligned(id.ref, 9);
}

QString octets(const QVariant& a, const QVariant& b, const QVariant& c, const QVariant& d) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a.toInt())
        .arg(b.toInt())
        .arg(c.toInt())
        .arg(d.toInt());
}

} // namespace

// Truncating justification, e.g. ("  AB123  ", 4) gives "AB12" and ("AB", 4) gives "AB  ".
QString leftAligned(const QString& text, int n) {
    return text.trimmed().leftJustified(n, u' ', true);
}

// Keeps the last n characters when too long, e.g. ("ABCDEFGHIJK", 9) gives "CDEFGHIJK"; ("AB", 4)
// gives "  AB".
QString rightAligned(const QString& text, int n) {
    const QString t = text.trimmed();
    return t.size() >= n ? t.right(n) : t.rightJustified(n, u' ');
}

// An engine error returns an empty list with *ok false, while an empty table returns an empty list
// with *ok true, which is how callers can tell the two apart.
QList<GatewayTarget> registeredGateways(db::Database& mainDb, bool* ok) {
    QList<GatewayTarget> out;
    const auto rs = mainDb.openReadOnly(QStringLiteral(
        "SELECT Ref, Serie, IP1, IP2, IP3, IP4, Porta, IPEX1, IPEX2, IPEX3, IPEX4, PortaEX "
        "FROM TbGateway ORDER BY Ref, Serie"));
    if (ok != nullptr) {
        *ok = rs != nullptr;
    }
    if (!rs) {
        return out;
    }
    for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
        GatewayTarget g;
        g.ref = rs->value(0).toString().trimmed();
        g.serie = rs->value(1).toString().trimmed();
        g.ip = octets(rs->value(2), rs->value(3), rs->value(4), rs->value(5));
        g.port = rs->value(6).toInt();
        g.exIp = octets(rs->value(7), rs->value(8), rs->value(9), rs->value(10));
        g.exPort = rs->value(11).toInt();
        g.identification = leftAligned(g.serie, 9) + QStringLiteral(" - ") + leftAligned(g.ref, 9);
        out << g;
    }
    return out;
}

// The port is zero-padded to at least four digits: 502 gives "0502". The 9 + 3 + 9 layout puts the
// reference at columns 12-20, where entryKey looks.
QString gatewayEntry(const GatewayTarget& g) {
    return leftAligned(g.serie, 9) + QStringLiteral(" - ") + rightAligned(g.ref, 9) +
           QStringLiteral(" - ") + g.ip + QStringLiteral(":") +
           QStringLiteral("%1").arg(g.port, 4, 10, QLatin1Char('0'));
}

QString testedEntry(const GatewayTarget& g, bool answered) {
    return g.identification + QStringLiteral(" - ") + g.ip + QStringLiteral(":") +
           QStringLiteral("%1").arg(g.port, 4, 10, QLatin1Char('0')) +
           (answered ? QStringLiteral(" - OK") : QStringLiteral(" - Falha"));
}

// Both entry layouts put the serial in columns 0-8 and the reference in 12-20, so anything
// appended after column 20 is ignored. Trimming removes the padding.
std::pair<QString, QString> entryKey(const QString& entry) {
    return {entry.mid(12, 9).trimmed(), entry.left(9).trimmed()};
}

bool removeGateway(db::Database& mainDb, const QString& ref, const QString& serie) {
    return mainDb.execute(QStringLiteral("DELETE FROM TbGateway WHERE Ref = ? AND Serie = ?"),
                          {ref, serie});
}

// Internal and external addresses are the same, so GeraLista's lines and each DetectedInstrument's
// ip use the typed address. Ref, serie and identification stay empty until TestaIPs fills them.
GatewayTarget externalGateway(const QString& ip, int port) {
    GatewayTarget g;
    g.ip = ip;
    g.port = port;
    g.exIp = ip;
    g.exPort = port;
    return g;
}

// "lista" gives "lista.TXT", "lista.txt" is kept as it is, and an empty name stays empty, which
// GeraLista refuses.
QString listFileName(const QString& chosen) {
    if (chosen.isEmpty() || chosen.endsWith(QStringLiteral(".TXT"), Qt::CaseInsensitive)) {
        return chosen;
    }
    return chosen + QStringLiteral(".TXT");
}

// The default clock gives local time as dd/MM/yyyy HH:mm:ss for the file header; setClock replaces
// it.
GatewayQualification::GatewayQualification(StatusPanels* panels, QualificationTiming timing)
    : m_panels(panels), m_timing(timing), m_now([] {
          return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
      }) {}

QByteArray GatewayQualification::exchange(int unit, int function, int start, int quantity,
                                          const QList<int>& values) {
    return ComandoModBus(m_panels, unit, function, start, quantity, values);
}

void GatewayQualification::status(int textId) {
    if (m_panels != nullptr) {
        m_panels->setPanel(kPanelStatus, Texto(textId));
    }
}

void GatewayQualification::busy() {
    status(9735);
    processMessages();
    Espera(m_timing.busyPauseMs);
}

// One outcome per target, in order. A cancel appends Cancelled and returns at once, so the list
// can be shorter than targets.
QList<TestOutcome> GatewayQualification::TestaIPs(QList<GatewayTarget>& targets, bool external) {
    QList<TestOutcome> out;
    for (GatewayTarget& g : targets) {
        makeGatewayCurrent({g.ip, g.port});
        status(9754);
        const QByteArray r = exchange(kGatewayUnit, modbus::ReportSlaveId, -1, 0);
        if (commCancelled()) {
            out << TestOutcome::Cancelled;
            return out;
        }
        if (isBusy(r)) {
            busy();
            out << TestOutcome::Busy;
        } else if (failed(r)) {
            // Only the external target loses its identification and gets a message. A recorded
            // gateway keeps the identification built from its row.
            if (external) {
                g.identification.clear();
                messages().show(QStringLiteral("IP ") + g.ip + QStringLiteral(" - Porta ") +
                                    QString::number(g.port) + Texto(9756),
                                MsgButtons::Ok, MsgIcon::Critical, Texto(330));
            }
            FalhaLeitura(m_panels);
            out << TestOutcome::NoAnswer;
            // continue skips the closing status shown after an answer or a busy reply.
            continue;
        } else {
            const DeviceIdentity id = parseSlaveId(r);
            g.identification = identificationOf(id);
            // The typed external target has no key of its own, so it takes reference and serial
            // from its answer.
            if (external) {
                g.ref = id.ref.trimmed();
                g.serie = id.serie.trimmed();
            }
            out << TestOutcome::Answered;
        }
        status(9757);
    }
    return out;
}

RebuildOutcome GatewayQualification::ResetaLista(const QList<GatewayTarget>& targets) {
    // Only a gateway that accepted the request is waited for: the count of
    // one that did not would be its old list.
    QList<int> accepted;
    bool anyFailed = false;
    for (int i = 0; i < targets.size(); ++i) {
        const GatewayTarget& g = targets.at(i);
        makeGatewayCurrent({g.ip, g.port});
        status(9748);
        // 0xFF00 switches coil 3 on, the rebuild request.
        const QByteArray r = exchange(kGatewayUnit, modbus::WriteSingleCoil, 3, 0, {0xFF00});
        if (commCancelled()) {
            return RebuildOutcome::Cancelled;
        }
        if (failed(r)) {
            FalhaLeitura(m_panels);
            anyFailed = true;
        } else if (isBusy(r)) {
            busy();
            anyFailed = true;
        } else {
            status(9749);
            accepted << i;
        }
    }

    QElapsedTimer clock;
    clock.start();
    bool waiting = true;
    // Each pass reads register 100 of every gateway still waiting. Those answering 255 or busy go
    // on to the next pass, and the others drop out.
    while (waiting && !accepted.isEmpty()) {
        waiting = false;
        QList<int> still;
        for (const int i : std::as_const(accepted)) {
            const GatewayTarget& g = targets.at(i);
            makeGatewayCurrent({g.ip, g.port});
            status(9750);
            processMessages();
            const QByteArray r = exchange(kGatewayUnit, modbus::ReadHoldingRegisters, 100, 1);
            if (commCancelled()) {
                return RebuildOutcome::Cancelled;
            }
            // The pause follows every read, including one that then fails.
            Espera(m_timing.pollPauseMs);
            bool rebuilding = false;
            // A failed read drops that gateway from the waiting without ending the others' wait,
            // but the overall result becomes Failed.
            if (failed(r)) {
                FalhaLeitura(m_panels);
                anyFailed = true;
                continue;
            }
            if (isBusy(r)) {
                Espera(m_timing.busyPollPauseMs);
                busy();
                rebuilding = true;
            } else if (r.size() >= 2 && GeraValorLong(r.left(2)) == 255) {
                rebuilding = true;
            }
            if (rebuilding) {
                waiting = true;
                still << i;
                status(9751);
                processMessages();
                // The pause comes per gateway still rebuilding, so a pass over two rebuilding
                // gateways waits about 2 x (300 + 2300) ms with the defaults.
                Espera(m_timing.passPauseMs);
            }
        }
        accepted = still;
        if (commCancelled()) {
            return RebuildOutcome::Cancelled;
        }
        // The limit is checked only after a whole pass and counts from the end of the requests;
        // with the default 180000 ms a gateway still at 255 after three minutes ends everything
        // with TimedOut.
        if (waiting && clock.elapsed() >= m_timing.rebuildLimitMs) {
            FalhaLeitura(m_panels);
            return RebuildOutcome::TimedOut;
        }
    }
    // Failed wins even when every accepted gateway finished. The closing status and the beep come
    // only with Rebuilt.
    if (anyFailed) {
        return RebuildOutcome::Failed;
    }
    status(9752);
    processMessages();
    if (m_panels != nullptr) {
        m_panels->beep();
    }
    return RebuildOutcome::Rebuilt;
}

ListOutcome GatewayQualification::GeraLista(QList<GatewayTarget>& targets, bool external,
                                            const QString& path) {
    ListOutcome out;
    status(9730);
    processMessages();
    QFile file(path);
    // An empty path or a file that cannot be opened shows the message and returns an outcome with
    // every flag false.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        messages().show(Texto(9732) + path + QStringLiteral("'."), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(330));
        return out;
    }
    QStringList lines{QString(), Texto(9733) + m_now(), kRule66, QString()};
    const QStringList errorLines{Texto(9742), kRule66, QString()};
    const QStringList cancelLines{kRule18, Texto(9741), kRule18};
    // A gateway's list that could not be read ends its block: busy is waited
    // out, anything else leaves the error lines.
    auto listFailed = [&](const QByteArray& answer) {
        if (isBusy(answer)) {
            busy();
        } else {
            lines << errorLines;
            FalhaLeitura(m_panels);
        }
        ++out.failures;
        status(9740);
    };
    // The external target is tested first so it gains an identification, reference and serial for
    // its block; the outcomes are not used.
    if (external) {
        TestaIPs(targets, true);
    }
    for (const GatewayTarget& g : std::as_const(targets)) {
        if (commCancelled()) {
            break;
        }
        makeGatewayCurrent({g.ip, g.port});
        status(9734);
        QString mac;
        const QByteArray macAnswer = exchange(kGatewayUnit, modbus::ReadHoldingRegisters, 16, 6);
        if (commCancelled()) {
            break;
        }
        // A MAC that could not be read writes the error lines, but the block goes on with an empty
        // MAC. A busy reply waits and writes nothing.
        if (failed(macAnswer)) {
            lines << errorLines;
            FalhaLeitura(m_panels);
        } else if (isBusy(macAnswer)) {
            busy();
        } else {
            mac = gatewayMac(macAnswer);
        }
        // The count is read whatever happened to the MAC.
        const QByteArray countAnswer = exchange(kGatewayUnit, modbus::ReadHoldingRegisters, 100, 1);
        if (commCancelled()) {
            break;
        }
        lines << Texto(9736) + g.identification
              << QStringLiteral("ENDEREÇO MAC............: ") + mac;
        // An external target prints its one address. A recorded one prints the external address,
        // then the internal one.
        if (external) {
            lines << Texto(9737) + g.ip + QStringLiteral(" PORTA: ") + QString::number(g.port);
        } else {
            lines << Texto(9737) + leftAligned(g.exIp, 16) + QStringLiteral(" PORTA: ") +
                         QString::number(g.exPort)
                  << Texto(9738) + leftAligned(g.ip, 16) + QStringLiteral(" PORTA: ") +
                         QString::number(g.port);
        }
        // Short, failed or busy answers become -1, so every non-count lands in the check below.
        const int count = countAnswer.size() >= 2 && !failed(countAnswer) && !isBusy(countAnswer)
                              ? static_cast<int>(GeraValorLong(countAnswer.left(2)))
                              : -1;
        // 255 is a list still being rebuilt, no count; more than a read can
        // carry is no list either.
        if (count < 0 || count > 125) {
            listFailed(countAnswer);
            continue;
        }
        out.listRead = true;
        lines << Texto(9739) + QString::number(count);
        QByteArray addresses;
        // A count of 0 reads no addresses, writes no instrument lines, and still puts the gateway
        // in listedAt.
        if (count > 0) {
            addresses = exchange(kGatewayUnit, modbus::ReadHoldingRegisters, 101, count);
            if (commCancelled()) {
                break;
            }
            // Each address is one register, so a count of 3 needs at least 6 bytes.
            if (isBusy(addresses) || failed(addresses) || addresses.size() < 2 * count) {
                listFailed(addresses);
                continue;
            }
        }
        bool whole = true;
        for (int k = 0; k < count && !commCancelled(); ++k) {
            const int address = static_cast<int>(GeraValorLong(addresses.mid(2 * k, 2)));
            // Each listed address is used as the ModBus unit, through the same current gateway.
            const QByteArray id = exchange(address, modbus::ReportSlaveId, -1, 0);
            if (commCancelled()) {
                break;
            }
            if (failed(id) || isBusy(id)) {
                // One silent instrument does not hide the ones listed after it.
                if (isBusy(id)) {
                    busy();
                } else {
                    FalhaLeitura(m_panels);
                }
                lines << Texto(9742) + QStringLiteral(" - ENDEREÇO: ") + QString::number(address);
                ++out.failures;
                whole = false;
                continue;
            }
            const DeviceIdentity d = parseSlaveId(id);
            lines << QStringLiteral("- REF: ") + leftAligned(d.ref, 7) +
                         QString::fromUtf8(" - SÉRIE: ") + leftAligned(d.serie, 6) +
                         QStringLiteral(" - ENDEREÇO: ") + QString::number(address);
            // The instrument is recorded at the gateway's external address and port, the endpoint
            // SelEquip stores for it.
            out.detected << DetectedInstrument{address, d.ref.trimmed(), d.serie.trimmed(), g.exIp,
                                               g.exPort};
        }
        if (commCancelled()) {
            break;
        }
        lines << kRule66 << QString();
        // Only a gateway where every instrument answered goes into listedAt, so registerDetected
        // frees only addresses whose whole list is in detected.
        if (whole) {
            out.listedAt << GatewayEndpoint{g.exIp, g.exPort};
        }
        status(9740);
    }
    if (commCancelled()) {
        lines << cancelLines;
        out.cancelled = true;
    }
    // Lines are joined with CRLF, with one after the last line. The text is encoded as
    // Windows-1252, or as UTF-8 when encode1252 reports a failure.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    if (!IniProfile::encode1252(text, &bytes)) {
        bytes = text.toUtf8();
    }
    // fileWritten needs every byte written and a successful flush. A failure shows the same
    // message as a failed open.
    out.fileWritten = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!out.fileWritten) {
        messages().show(Texto(9732) + path + QStringLiteral("'."), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(330));
    }
    return out;
}

bool SelEquip(db::Database& mainDb, registry::InstrumentDatabases& bancos,
              const DetectedInstrument& found) {
    // An empty serial is refused silently, with no message, before anything is stored.
    if (found.serie.trimmed().isEmpty()) {
        return false;
    }
    registry::EquipDados d;
    d.Ref = found.ref;
    d.Serie = found.serie;
    // The instrument is stored with protocol "M", medium "T", its listed address and the gateway's
    // endpoint.
    d.Protocolo = QStringLiteral("M");
    d.ender = found.address;
    d.Meio = QStringLiteral("T");
    d.IP = found.ip;
    d.Porta = found.port;
    registry::EquipStore store(mainDb);
    // An empty string means accepted; any other text is the refusal shown to the user.
    const QString refusal = store.registraOuAtualiza(d, bancos);
    if (!refusal.isEmpty()) {
        messages().show(refusal, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        return false;
    }
    messages().show(Texto(9779) + u'\n' + found.ref + QStringLiteral(" - ") + found.serie,
                    MsgButtons::Ok, MsgIcon::Information, Texto(330));
    return true;
}

int registerDetected(db::Database& mainDb, registry::InstrumentDatabases& bancos,
                     const ListOutcome& list) {
    // With nothing detected, the user is not asked and 0 is returned; answering No also returns 0.
    if (list.detected.isEmpty() ||
        messages().show(Texto(9744), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) !=
            MsgAnswer::Yes) {
        return 0;
    }
    registry::EquipStore store(mainDb);
    // The addresses are freed before any SelEquip, so the registrations made here are not freed in
    // turn.
    for (const GatewayEndpoint& at : list.listedAt) {
        store.soltaEndereco(at.ip, at.port);
    }
    int registered = 0;
    for (const DetectedInstrument& d : list.detected) {
        // The count includes only instruments SelEquip accepted; empty serials and refusals are
        // skipped and the loop continues.
        registered += SelEquip(mainDb, bancos, d) ? 1 : 0;
    }
    return registered;
}

} // namespace qv::network
