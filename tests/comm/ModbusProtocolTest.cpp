/*
 * Exercises the Modbus exchange function over three media: a pseudo-terminal serial line, a TCP
 * gateway, and a connection that a gateway or modem opened towards a local listener. Each fixture
 * points the communication state at a scripted peer, and the peer parses requests and returns
 * framed answers built from a handler. Most handlers use goodAnswerPdu, which answers like an
 * instrument whose register r holds r. Tests then check the returned bytes or the "-1"/"-2"/"OK"
 * strings, the ErroComm code left in the shared comm state, how many requests the peer saw, and
 * the log lines that were written.
 */
#include "comm/CommFixture.h"
#include "comm/ScriptedPeer.h"

#include "comm/AcceptedChannel.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/modComm.h"

#include <QTcpServer>

namespace {

using namespace qv::modbus;
using qvtest::PtyPeer;
using qvtest::TcpPeer;

// Spaces are stripped before decoding, so "01 03" becomes the two bytes 0x01 0x03.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Each value is packed as a big-endian 16-bit register, so 1124 becomes 0x04 0x64.
QByteArray registers(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v >> 8));
        out.append(static_cast<char>(v & 0xFF));
    }
    return out;
}

// Answers a request PDU like a well-behaved instrument at unit 1 whose
// holding register r holds r.
QByteArray goodAnswerPdu(const QByteArray& pdu) {
    // An unparseable request yields an empty PDU, which the caller still frames and sends.
    const auto r = parseRequestPdu(pdu);
    if (!r) {
        return {};
    }
    // Register r answers with value r, so a read of 6 from 22 returns 22..27.
    if (r->function == ReadHoldingRegisters || r->function == ReadInputRegisters) {
        QByteArray data;
        for (int i = 0; i < r->quantity; ++i) {
            data += registers({r->start + i});
        }
        return dataAnswerPdu(r->address, r->function, data);
    }
    // Writes are answered by echoing the address and first value, as a successful write reply
    // does.
    if (r->function == WriteSingleRegister || r->function == WriteSingleCoil) {
        return echoAnswerPdu(r->address, r->function, r->start, r->values.value(0));
    }
    if (r->function == ReportSlaveId) {
        return dataAnswerPdu(r->address, r->function, "QV7450R 2.20  123456");
    }
    // Any other function gets exception code 1.
    return exceptionAnswerPdu(r->address, r->function, 1);
}

// Drops the two trailing CRC bytes of an RTU frame, leaving the PDU the codec parses.
QByteArray withoutCrc(const QByteArray& frame) {
    return frame.left(frame.size() - 2);
}

class ModbusSerialTest : public qvtest::CommFixture {
protected:
    // Opens the serial side on the pty's slave device before the test sends anything, then sets
    // speed code 4, which NativeTest expects to mean 19200 baud.
    std::unique_ptr<PtyPeer> peer(std::function<QByteArray(const QByteArray&)> handler) {
        auto p = std::make_unique<PtyPeer>(qvtest::modbusRtuScript(std::move(handler)));
        EXPECT_TRUE(p->isValid());
        qv::commState().serialDevice = p->devicePath();
        EXPECT_TRUE(qv::AbreSerial());
        qv::state().VelocSel = 4;
        return p;
    }
    // Reads six holding registers starting at 22 from unit 1, with panel updates recorded.
    QByteArray read6() { return qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6); }
    qvtest::RecordingPanels m_panels;
};

TEST_F(ModbusSerialTest, ReadAndWrite) {
    auto p = peer([](const QByteArray& f) { return rtuFrame(goodAnswerPdu(withoutCrc(f))); });
    EXPECT_EQ(read6(), registers({22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(qv::commState().ErroComm, 0);
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleRegister, 24, 0, {7}), QByteArray("OK"));
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleCoil, 3, 0, {65280}), QByteArray("OK"));
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReportSlaveId, -1, 0),
              QByteArray("QV7450R 2.20  123456"));
    // 125 registers: the longest block the collection reads.
    const QByteArray big = qv::ComandoModBus(nullptr, 1, ReadInputRegisters, 1000, 125);
    ASSERT_EQ(big.size(), 250);
    // With start 1000 and 125 registers, the last register holds 1000 + 124 = 1124.
    EXPECT_EQ(big.right(2), registers({1124}));
    // The request went out as a proper RTU frame, logged as sent.
    EXPECT_TRUE(p->received().startsWith(hex("01 03 00 16 00 06") +
                                         qv::ByteDe(qv::CalculaCRC(hex("01 03 00 16 00 06")), 1)));
    // The log text shown is hex with a trailing space per byte, so only the frame's prefix is
    // matched.
    EXPECT_TRUE(log().contains(QStringLiteral("Snd: 01 03 00 16 00 06 ")));
    EXPECT_TRUE(log().contains(QStringLiteral("Rcv: 01 03 0C 00 16 ")));
}

// Describes one failing peer, together with the result, ErroComm code, request count and optional
// log text the exchange must produce.
struct FailureCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> answer;
    QByteArray result;
    int erro;
    // Number of requests the peer must have seen: 1 when the answer ends the exchange, 3 when
    // every attempt is retried.
    int requests;
    const char* logPart; // counted once per attempt
};

class ModbusSerialFailureTest : public ModbusSerialTest,
                                public ::testing::WithParamInterface<FailureCase> {};

// The test reuses the serial fixture, so each case runs against a fresh pty peer with its own
// answer function.
TEST_P(ModbusSerialFailureTest, ResultErrorAttemptsAndLog) {
    const FailureCase& c = GetParam();
    auto p = peer(c.answer);
    EXPECT_EQ(read6(), c.result);
    EXPECT_EQ(qv::commState().ErroComm, c.erro);
    EXPECT_EQ(p->requests(), c.requests);
    if (c.logPart != nullptr) {
        // The log is printed on failure so the missing or extra lines can be seen.
        EXPECT_EQ(log().count(QString::fromUtf8(c.logPart)), c.requests) << qPrintable(log());
    }
}

QByteArray corrupt(QByteArray frame) {
    // XOR with a nonzero constant always changes the byte, so the last CRC byte can never still
    // match.
    frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x5A);
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusSerialFailureTest,
    ::testing::Values(
        FailureCase{"exceptionEndsAtOnce",
                    [](const QByteArray&) { return rtuFrame(hex("01 83 02")); }, "-1", 2, 1,
                    nullptr},
        FailureCase{"busyEndsAtOnce", [](const QByteArray&) { return rtuFrame(hex("01 43 00")); },
                    "-2", 0, 1, nullptr},
        FailureCase{"silence", [](const QByteArray&) { return QByteArray(); }, "-1", 103, 3,
                    nullptr},
        FailureCase{
            "badCrcRetriedAndLogged",
            [](const QByteArray& f) { return corrupt(rtuFrame(goodAnswerPdu(withoutCrc(f)))); },
            "-1", 102, 3, "Resposta c/ CRC.diferente ("},
        FailureCase{"exceptionWithBadCrcIsRetried",
                    [](const QByteArray&) { return corrupt(rtuFrame(hex("01 83 02"))); }, "-1", 102,
                    3, "Resposta c/ CRC.diferente ("},
        FailureCase{"anotherInstrumentAnswers",
                    [](const QByteArray&) { return rtuFrame(hex("02 03 02 00 00")); }, "-1", 100, 3,
                    "Resposta c/ Equip.diferente (01<-02)"},
        FailureCase{"wrongByteCount",
                    [](const QByteArray&) {
                        // Five registers answer a request for six, so the byte count disagrees and
                        // 101 is expected.
                        return rtuFrame(dataAnswerPdu(1, 3, registers({1, 2, 3, 4, 5})));
                    },
                    "-1", 101, 3, nullptr},
        FailureCase{
            "shortAnswer",
            [](const QByteArray& f) { return rtuFrame(goodAnswerPdu(withoutCrc(f))).left(9); },
            "-1", 101, 3, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModbusSerialTest, BadCrcThenGoodAnswerSucceedsOnTheSecondAttempt) {
    int calls = 0;
    // calls is captured by reference, so only the first answer is corrupted and the retry gets a
    // valid frame.
    auto p = peer([&](const QByteArray& f) {
        const QByteArray good = rtuFrame(goodAnswerPdu(withoutCrc(f)));
        return ++calls == 1 ? corrupt(good) : good;
    });
    EXPECT_EQ(read6(), registers({22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(p->requests(), 2);
    // The CRC failure of the first attempt is logged exactly once.
    EXPECT_EQ(log().count(QStringLiteral("CRC.diferente")), 1);
}

TEST_F(ModbusSerialTest, AbortStopsBeforeSending) {
    auto p = peer([](const QByteArray& f) { return rtuFrame(goodAnswerPdu(withoutCrc(f))); });
    // A cancel before the call must stop the exchange before any byte is written.
    qv::cancelComm();
    EXPECT_EQ(read6(), QByteArray("-1"));
    // The wait lets the pty notifier deliver anything that might have been written, so a request
    // count of 0 means nothing was sent.
    qv::Espera(10);
    EXPECT_EQ(p->requests(), 0);
}

// ModBus TCP towards a gateway.
class ModbusTcpTest : public qvtest::CommFixture {
protected:
    // Selects TCP as the medium and directs it at the local scripted gateway.
    void useTcp(quint16 port) {
        qv::state().MeioSel = QStringLiteral("T");
        qv::state().IPSel = QStringLiteral("127.0.0.1");
        qv::state().PortaSel = port;
    }
    // Answers with the given transaction identifier, so tests can reply with stale or mismatched
    // ones.
    static QByteArray answerTo(const QByteArray& frame, quint16 transaction) {
        return tcpFrame(transaction, goodAnswerPdu(tcpPdu(frame)));
    }
    qvtest::RecordingPanels m_panels;
};

TEST_F(ModbusTcpTest, ReadsWithIncreasingTransactionIdentifiers) {
    QList<quint16> seen;
    TcpPeer peer(qvtest::modbusTcpScript([&](const QByteArray& f) {
        seen.append(tcpTransaction(f));
        return answerTo(f, tcpTransaction(f));
    }));
    useTcp(peer.port());
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6),
              registers({22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, WriteSingleRegister, 22, 0, {5}), QByteArray("OK"));
    // Identifiers start at 1 and rise by one per exchange, and both exchanges share a single
    // connection.
    EXPECT_EQ(seen, (QList<quint16>{1, 2}));
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(m_panels.panel(qv::kPanelProtocol).endsWith(QStringLiteral("ModBus TCP/IP")), true);
}

TEST_F(ModbusTcpTest, StaleTransactionIsDiscardedAndLogged) {
    TcpPeer peer(qvtest::modbusTcpScript([&](const QByteArray& f) {
        const quint16 t = tcpTransaction(f);
        // A late answer to an earlier request arrives first, in the same write.
        return answerTo(f, static_cast<quint16>(t + 100)) + answerTo(f, t);
    }));
    useTcp(peer.port());
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6),
              registers({22, 23, 24, 25, 26, 27}));
    EXPECT_TRUE(log().contains(QStringLiteral("TI Diferente (0001<-0065)")));
}

TEST_F(ModbusTcpTest, OnlyStaleAnswersTimeOut) {
    TcpPeer peer(qvtest::modbusTcpScript([&](const QByteArray& f) {
        // Every answer carries the next identifier, so none matches and each attempt times out.
        return answerTo(f, static_cast<quint16>(tcpTransaction(f) + 1));
    }));
    useTcp(peer.port());
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    // Discarding only stale answers counts as silence, giving the same 103 code as the serial
    // silence case.
    EXPECT_EQ(qv::commState().ErroComm, 103);
    EXPECT_EQ(peer.requests(), 3);
}

TEST_F(ModbusTcpTest, ExceptionAndBusyAnswers) {
    int code = 0;
    // code is captured by reference, so setting it between calls changes the answer the gateway
    // gives.
    TcpPeer peer(qvtest::modbusTcpScript([&](const QByteArray& f) {
        return tcpFrame(tcpTransaction(f),
                        code == 0x40 ? busyAnswerPdu(1, 3) : exceptionAnswerPdu(1, 3, code));
    }));
    useTcp(peer.port());
    code = 2;
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    EXPECT_EQ(qv::commState().ErroComm, 2);
    code = 0x40;
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-2"));
    EXPECT_EQ(qv::commState().ErroComm, 0);
    EXPECT_EQ(peer.requests(), 2);
}

TEST_F(ModbusTcpTest, UnreachableGatewayFailsAndSays) {
    QTcpServer probe;
    // Listening on port 0 and then closing yields a local port that nothing is listening on.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    useTcp(closedPort);
    m_panels.setPanel(qv::kPanelStatus, QStringLiteral("before"));
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    EXPECT_EQ(m_panels.beeps, 1);
    // The failure beeps once and writes a status ending with the gateway address over the earlier
    // text.
    EXPECT_TRUE(m_panels.panel(qv::kPanelStatus).endsWith(QStringLiteral("127.0.0.1")));
    // Silent callers get no report.
    m_panels.beeps = 0;
    // A final argument of -1 makes the call silent, so no beep follows the same failure.
    EXPECT_EQ(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6, {}, -1),
              QByteArray("-1"));
    EXPECT_EQ(m_panels.beeps, 0);
}

TEST_F(ModbusTcpTest, IdleConnectionIsReplacedBeforeSending) {
    TcpPeer peer(qvtest::modbusTcpScript(
        [&](const QByteArray& f) { return answerTo(f, tcpTransaction(f)); }));
    useTcp(peer.port());
    // Connections idle for more than 30 ms are closed, so after the 60 ms wait the second read
    // must reconnect.
    qv::commTiming().tcpIdleCloseMs = 30;
    EXPECT_NE(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    qv::Espera(60);
    EXPECT_NE(qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(ModbusTcpTest, TransactionCounterWraps) {
    QList<quint16> seen;
    TcpPeer peer(qvtest::modbusTcpScript([&](const QByteArray& f) {
        seen.append(tcpTransaction(f));
        return answerTo(f, tcpTransaction(f));
    }));
    useTcp(peer.port());
    // Starting at 60000, the test expects 60001 and then a restart at 1.
    qv::commState().transactionCounter = 60000;
    qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6);
    qv::ComandoModBus(&m_panels, 1, ReadHoldingRegisters, 22, 6);
    EXPECT_EQ(seen, (QList<quint16>{60001, 1}));
}

// RTU frames over a connection a gateway or modem opened to us.
class ModbusAcceptedTest : public qvtest::CommFixture {
protected:
    // The "gateway" connects to our listener; its side runs the script.
    void connectGateway(std::function<QByteArray(const QByteArray&)> handler) {
        // Port 0 gives a free port, and the gateway connects to it.
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
        m_gateway = std::make_unique<QTcpSocket>();
        m_script = qvtest::modbusRtuScript(std::move(handler));
        // Bytes are gathered in m_pending until the script sees a whole request, and every
        // complete request in the buffer is answered in turn.
        QObject::connect(m_gateway.get(), &QTcpSocket::readyRead, [this] {
            m_pending += m_gateway->readAll();
            for (;;) {
                const qvtest::Reply r = m_script(m_pending);
                if (r.consumed == 0) {
                    break;
                }
                m_pending.remove(0, r.consumed);
                ++m_requests;
                for (const char c : r.answer) {
                    // Byte by byte, as a modem on a slow link delivers them.
                    m_gateway->write(&c, 1);
                    m_gateway->flush();
                }
            }
        });
        m_gateway->connectToHost(QHostAddress::LocalHost, m_listener.serverPort());
        // Waits up to 2000 ms for the listener to queue the gateway's connection before wrapping
        // it.
        ASSERT_TRUE(qv::waitUntil([this] { return m_listener.hasPendingConnections(); }, 2000));
        m_channel = std::make_unique<qv::AcceptedChannel>(m_listener.nextPendingConnection());
        // Medium "M" on port 4003 maps to connection number 3, which is why the channel is
        // registered under 3.
        qv::state().MeioSel = QStringLiteral("M");
        qv::state().PortaSel = 4003;
        qv::commState().accepted.insert(3, m_channel.get());
    }
    // Owns the listening socket; the accepted socket is handed to m_channel.
    QTcpServer m_listener;
    std::unique_ptr<QTcpSocket> m_gateway;
    std::unique_ptr<qv::AcceptedChannel> m_channel;
    qvtest::Script m_script;
    // Holds bytes received by the gateway that do not yet form a complete request.
    QByteArray m_pending;
    int m_requests = 0;
};

TEST_F(ModbusAcceptedTest, WriteEchoAndExceptionComplete) {
    connectGateway([](const QByteArray& f) {
        const auto r = parseRequestPdu(withoutCrc(f));
        // A write to register 99 draws exception code 2, and every other request is answered
        // normally.
        if (r->function == WriteSingleRegister && r->start == 99) {
            return rtuFrame(exceptionAnswerPdu(1, WriteSingleRegister, 2));
        }
        return rtuFrame(goodAnswerPdu(withoutCrc(f)));
    });
    // The echo's byte 3 is the register's high byte: 0 here, which an answer
    // completed by "byte count" would cut short.
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleRegister, 24, 0, {7}), QByteArray("OK"));
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, WriteSingleRegister, 99, 0, {7}), QByteArray("-1"));
    EXPECT_EQ(qv::commState().ErroComm, 2);
    // A read still succeeds after the exception, so the earlier answers left nothing pending on
    // the channel.
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6),
              registers({22, 23, 24, 25, 26, 27}));
}

TEST_F(ModbusAcceptedTest, CorruptedFrameIsNeverTakenAsData) {
    // Every answer has a corrupted CRC, so all three attempts must fail rather than return
    // register data.
    connectGateway(
        [](const QByteArray& f) { return corrupt(rtuFrame(goodAnswerPdu(withoutCrc(f)))); });
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    EXPECT_EQ(qv::commState().ErroComm, 102);
    EXPECT_TRUE(log().contains(QStringLiteral("CRC.diferente")));
}

TEST_F(ModbusAcceptedTest, MissingConnectionAsksTheListenerToListenAgain) {
    qv::state().MeioSel = QStringLiteral("G");
    qv::state().PortaSel = 3502;
    int relistened = -1;
    // The relisten hook records which connection number was asked to listen again.
    qv::commState().relisten = [&](int n) { relistened = n; };
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    // Port 3502 with medium "G" maps to connection 3502 - 3490 = 12, which has no registered
    // channel.
    EXPECT_EQ(relistened, 12);
    EXPECT_EQ(qv::acceptedConnectionNumber(4009), 9);
}

TEST_F(ModbusAcceptedTest, APortOutsideTheListenersRangesNamesNoConnection) {
    // Index + 4000 for the gateways, index + 3490 for the modems; nothing else.
    const std::pair<int, int> ports[] = {{4000, 0},  {4009, 9},  {3500, 10},  {3509, 19},
                                         {3499, -1}, {3510, -1}, {3999, -1},  {4010, -1},
                                         {502, -1},  {0, -1},    {13505, -1}, {3490, -1}};
    for (const auto& [port, number] : ports) {
        EXPECT_EQ(qv::acceptedConnectionNumber(port), number) << port;
    }
    // An instrument registered with such a port is never looked up, nor is a
    // listen asked for a socket that does not exist.
    qv::state().MeioSel = QStringLiteral("G");
    // 3510 lies just past the modem range, so it maps to -1.
    qv::state().PortaSel = 3510;
    bool relistened = false;
    qv::commState().relisten = [&](int) { relistened = true; };
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    EXPECT_FALSE(relistened);
}

TEST_F(ModbusAcceptedTest, UnusableConnectionSendsNothing) {
    connectGateway([](const QByteArray& f) { return rtuFrame(goodAnswerPdu(withoutCrc(f))); });
    // A channel marked unusable must fail without writing anything to the gateway.
    m_channel->setUsable(false);
    EXPECT_EQ(qv::ComandoModBus(nullptr, 1, ReadHoldingRegisters, 22, 6), QByteArray("-1"));
    // The wait gives the gateway time to receive any stray request before the count is checked.
    qv::Espera(10);
    EXPECT_EQ(m_requests, 0);
}

} // namespace
