#pragma once

#include "sim/GatewayUnit.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace qvsim {

struct GatewayLineSettings {
    QString name;
    // Speed of the RS-485 bus behind the gateway: forwarded exchanges take the
    // time that bus needs for the request and the answer.
    int speedCode = 4;
    int turnaroundMs = 0;
    // How long the gateway waits for a silent instrument before it answers
    // with exception 11 (gateway target device failed to respond).
    int targetTimeoutMs = 500;
};

// A ModBus-TCP gateway: it answers unit 250 itself and forwards every other
// unit address to the instrument with that address on its bus.
class GatewayServer : public QObject {
    Q_OBJECT
public:
    GatewayServer(GatewayLineSettings settings, InstrumentIdentity identity,
                  const GatewaySettings& network, QObject* parent = nullptr);

    bool listen(const QHostAddress& host, quint16 port, QString* error);
    QString location() const;

    GatewayUnit& unit() { return *m_unit; }
    void addInstrument(ModbusInstrument* instrument);
    QList<int> connectedAddresses() const;

    std::function<void(const QString& direction, const QByteArray& bytes)> trace;

private:
    void accept();
    void receive(QTcpSocket* socket);
    void handle(QTcpSocket* socket, quint16 transaction, const QByteArray& pdu);
    void send(QTcpSocket* socket, quint16 transaction, const SimReply& reply, qint64 delayMs);

    GatewayLineSettings m_settings;
    std::unique_ptr<GatewayUnit> m_unit;
    QList<ModbusInstrument*> m_instruments;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    // The bus behind the gateway carries one exchange at a time.
    qint64 m_busFreeAtMs = 0;
    QElapsedTimer m_clock;
};

} // namespace qvsim
