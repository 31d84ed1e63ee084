/*
 * Implements a simulated ModBus-TCP gateway. accept takes each connection, receive buffers its
 * bytes per socket and cuts them into MBAP frames, and handle routes each PDU either to the
 * gateway's own unit or to the instrument with that unit address, applying the gateway's faults
 * first. send builds the reply frames and writes them after a delay. m_busFreeAtMs models the
 * serial bus behind the gateway as carrying one exchange at a time, shared by all connections, so
 * forwarded answers queue behind each other. The optional trace callback sees every frame received
 * and sent.
 */
#include "sim/GatewayServer.h"

#include "sim/LinePacer.h"
#include "sim/ModbusFrames.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace qvsim {

namespace mb = qvsim::modbus;

namespace {

constexpr int kTargetFailed = 11;
// CRC bytes are not carried in TCP frames but still take time on the serial bus.
constexpr int kCrcSize = 2;

} // namespace

GatewayServer::GatewayServer(GatewayLineSettings settings, InstrumentIdentity identity,
                             const GatewaySettings& network, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {
    // The gateway's own unit always answers at the fixed unit address, whatever identity was
    // passed in.
    identity.address = GatewayUnit::kUnitAddress;
    m_unit = std::make_unique<GatewayUnit>(std::move(identity), network,
                                           [this] { return connectedAddresses(); });
    connect(&m_server, &QTcpServer::newConnection, this, &GatewayServer::accept);
    m_clock.start();
}

bool GatewayServer::listen(const QHostAddress& host, quint16 port, QString* error) {
    if (!m_server.listen(host, port)) {
        if (error) {
            *error = m_server.errorString();
        }
        return false;
    }
    return true;
}

QString GatewayServer::location() const {
    return QStringLiteral("%1:%2")
        .arg(m_server.serverAddress().toString())
        .arg(m_server.serverPort());
}

void GatewayServer::addInstrument(ModbusInstrument* instrument) {
    m_instruments.append(instrument);
}

QList<int> GatewayServer::connectedAddresses() const {
    QList<int> addresses;
    for (const ModbusInstrument* m : m_instruments) {
        // Addresses are sorted; duplicates are kept.
        addresses.append(m->address());
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

void GatewayServer::accept() {
    // Drains every pending connection. Sockets are parented to the server, and on disconnect each
    // loses its buffer and is deleted later.
    while (QTcpSocket* s = m_server.nextPendingConnection()) {
        s->setParent(this);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { receive(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            m_buffers.remove(s);
            s->deleteLater();
        });
    }
}

void GatewayServer::receive(QTcpSocket* socket) {
    // operator[] creates an empty buffer the first time a socket sends data.
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    while (buffer.size() >= mb::kMbapHeaderSize) {
        // The big-endian length in bytes 4 and 5 counts the bytes after the header, starting with
        // the unit address. A minimum of 2 guarantees that handle can read the unit and function
        // bytes.
        const int length =
            (static_cast<quint8>(buffer.at(4)) << 8) | static_cast<quint8>(buffer.at(5));
        const int protocol =
            (static_cast<quint8>(buffer.at(2)) << 8) | static_cast<quint8>(buffer.at(3));
        if (protocol != 0 || length < 2 || length > 254) {
            // Not ModBus TCP: a real gateway drops such a connection.
            buffer.clear();
            socket->disconnectFromHost();
            return;
        }
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (buffer.size() < mb::kMbapHeaderSize + length) {
            return;
        }
        const QByteArray frame = buffer.left(mb::kMbapHeaderSize + length);
        buffer.remove(0, frame.size());
        if (trace) {
            trace(QStringLiteral("rx"), frame);
        }
        // The loop handles every whole frame that one read delivered.
        handle(socket, mb::tcpTransaction(frame), frame.mid(mb::kMbapHeaderSize));
    }
}

void GatewayServer::handle(QTcpSocket* socket, quint16 transaction, const QByteArray& pdu) {
    const int unitAddress = static_cast<quint8>(pdu.at(0));
    const int function = static_cast<quint8>(pdu.at(1));
    FaultSet& gatewayFaults = m_unit->faults();
    // Gateway faults are checked in order (silence, then busy), and each take uses one count
    // before any routing happens.
    if (gatewayFaults.take(FaultKind::Silence)) {
        return;
    }
    if (gatewayFaults.take(FaultKind::Busy)) {
        SimReply busy = SimReply::answer(mb::busyAnswer(unitAddress, function));
        send(socket, transaction, busy, 0);
        return;
    }
    // The gateway's own unit answers at once without using bus time.
    if (unitAddress == GatewayUnit::kUnitAddress) {
        send(socket, transaction, m_unit->answer(pdu), 0);
        return;
    }
    ModbusInstrument* target = nullptr;
    // If two instruments share an address, the last one added answers.
    for (ModbusInstrument* m : std::as_const(m_instruments)) {
        if (m->address() == unitAddress) {
            target = m;
        }
    }
    SimReply reply = target ? target->answer(pdu) : SimReply{};
    const bool stale = gatewayFaults.take(FaultKind::StaleTid).has_value();
    // The forwarded exchange occupies the bus for the request and the answer.
    const qint64 byteMs = byteTimeNs(baudForSpeedCode(m_settings.speedCode));
    qint64 busNs = (pdu.size() + kCrcSize) * byteMs;
    // A silent or corrupt answer is replaced by exception 11, and the bus is held for the target
    // time-out instead of the answer.
    if (reply.silent || reply.badCheck) {
        // Nothing sound came back: the gateway gives up after its time-out.
        reply = SimReply::answer(mb::exceptionAnswer(unitAddress, function, kTargetFailed));
        busNs += m_settings.targetTimeoutMs * 1000000LL;
    } else {
        // At 1000000 ns per byte, a 6-byte request and a 7-byte answer with no turnaround or work
        // give (8 + 9) * 1 ms = 17 ms.
        busNs += (reply.payload.size() + kCrcSize) * byteMs +
                 (m_settings.turnaroundMs + reply.workMs) * 1000000LL;
    }
    reply.staleTransaction = reply.staleTransaction || stale;
    const qint64 now = m_clock.elapsed();
    // If the bus is free at 90 and now is 100, the exchange starts at 100 and frees the bus at 117
    // (17 ms, rounded up); a request at 105 then waits until 117 and frees the bus at 134, with a
    // delay of 29 ms.
    const qint64 start = std::max(now, m_busFreeAtMs);
    m_busFreeAtMs = start + (busNs + 999999) / 1000000;
    send(socket, transaction, reply, m_busFreeAtMs - now);
}

void GatewayServer::send(QTcpSocket* socket, quint16 transaction, const SimReply& reply,
                         qint64 delayMs) {
    // A silent reply sends nothing and needs no timer.
    if (reply.silent) {
        return;
    }
    QByteArray pdu = reply.payload;
    if (reply.shortAnswer) {
        // Keeps half the PDU but at least 2 bytes: 9 bytes become 4, and 3 become 2.
        pdu = pdu.left(std::max<qsizetype>(2, pdu.size() / 2));
    }
    QByteArray frames;
    if (reply.staleTransaction) {
        // An answer left over from an earlier request arrives first.
        frames += mb::tcpFrame(static_cast<quint16>(transaction - 1), pdu);
    }
    frames += mb::tcpFrame(transaction, pdu);
    // The QPointer lets a delayed write skip a socket that was deleted before the timer fired.
    QPointer<QTcpSocket> guard(socket);
    auto write = [this, guard, frames] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState) {
            if (trace) {
                trace(QStringLiteral("tx"), frames);
            }
            guard->write(frames);
        }
    };
    if (delayMs <= 0) {
        write();
    } else {
        QTimer::singleShot(static_cast<int>(delayMs), Qt::PreciseTimer, this, write);
    }
}

} // namespace qvsim
