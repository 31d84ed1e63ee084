// The whole ModBus and native exchanges over a channel that answers with the
// fuzz input: no answer, however malformed, may crash or hang them, and a
// result is only ever data of the expected shape, "OK", "-1" or "-2".
#include "FuzzInput.h"

#include "comm/ChannelFactory.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

// Delivers the scripted answer in pieces, one piece per read after a send.
class FuzzChannel : public qv::Channel {
public:
    // Reads give nothing until the first send. After that, each readAll hands out at most m_piece
    // bytes of the script, and bytesAvailable reports that same amount, so the answer arrives in
    // pieces of the fuzzed size.
    explicit FuzzChannel(Kind kind) : m_kind(kind) {}
    Kind kind() const override { return m_kind; }
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    void discardInput() override {}
    bool send(const QByteArray&, bool) override {
        m_sent = true;
        return true;
    }
    qint64 bytesAvailable() const override {
        return m_sent ? std::min<qint64>(m_script.size(), m_piece) : 0;
    }
    QByteArray readAll() override {
        if (!m_sent) {
            return {};
        }
        const QByteArray out = m_script.left(m_piece);
        m_script.remove(0, out.size());
        return out;
    }
    QString description() const override { return QStringLiteral("fuzz"); }

    Kind m_kind;
    QByteArray m_script;
    int m_piece = 1;
    bool m_sent = false;
};

FuzzChannel* g_channel = nullptr;

// Hands the prepared channel to the first serial or TCP open. A moved-from unique_ptr is null, so
// any later open within the same input gets no channel.
class FuzzFactory : public qv::ChannelFactory {
public:
    std::unique_ptr<qv::Channel> serial(const QString&) override { return take(); }
    std::unique_ptr<qv::Channel> tcpClient(const QString&, quint16) override { return take(); }
    std::unique_ptr<qv::Channel> next;

private:
    std::unique_ptr<qv::Channel> take() { return std::move(next); }
};

FuzzFactory g_factory;

// Aborting makes the fuzzer record the input as a crash.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

// Shrinks every wait to a few milliseconds, so an answer that never completes ends in a time-out
// quickly instead of stalling each input. The factory is installed before any exchange can open a
// channel, and the static application lasts for the whole process.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    qv::CommTiming t;
    t.answerTimeoutMs.fill(4);
    t.nativeExtraWaitMs = 1;
    t.nativeLongWaitMs = 1;
    t.tcpConnectTimeoutMs = 1;
    t.tcpUnreachablePauseMs = 0;
    t.tcpAnswerTimeoutMs = 2;
    t.acceptedAnswerTimeoutMs = 2;
    t.failureReportPauseMs = 0;
    t.eventSliceMs = 1;
    qv::commTiming() = t;
    qv::setChannelFactory(&g_factory);
    qv::state().Delay485 = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // Short inputs read as zeros, so empty data gives function 1, medium 0, piece 1 and quantity
    // 1. Mode 20 gives function functions[20 % 6] = 4 and medium (20 / 6) % 4 = 3, the native
    // command.
    const int mode = in.byte();
    const int piece = 1 + in.byte() % 64;
    const int address = in.byte();
    const int quantity = 1 + in.byte() % 125;
    static const int functions[] = {1, 3, 4, 5, 6, 17};
    const int function = functions[mode % 6];
    const int medium = (mode / 6) % 4;

    qv::CommState& s = qv::commState();
    // Clears what the previous input left in the shared state, so each input starts with no open
    // channel.
    s.accepted.clear();
    s.tcp.reset();
    s.serial.reset();
    s.lastActivity.invalidate();
    s.TempoResposta = 4;
    auto channel = std::make_unique<FuzzChannel>(medium == 2 ? qv::Channel::Kind::Accepted
                                                             : qv::Channel::Kind::Serial);
    channel->m_script = in.rest();
    channel->m_piece = piece;
    g_channel = channel.get();
    qv::ProgramState& st = qv::state();
    st.VelocSel = 0;

    QByteArray result;
    switch (medium) {
    case 0: // ModBus RTU on the serial port
        st.MeioSel = QStringLiteral("S");
        s.serial = std::move(channel);
        result = qv::ComandoModBus(nullptr, address, function, 22, quantity, {1});
        break;
    case 1: // ModBus TCP
        st.MeioSel = QStringLiteral("T");
        st.IPSel = QStringLiteral("fuzz");
        st.PortaSel = 0;
        // The exchange gets this channel through the factory when it opens its TCP connection.
        g_factory.next = std::move(channel);
        result = qv::ComandoModBus(nullptr, address, function, 22, quantity, {1});
        break;
    case 2: { // ModBus RTU over an accepted connection
        st.MeioSel = QStringLiteral("M");
        st.PortaSel = 4001;
        s.accepted.insert(1, channel.get());
        result = qv::ComandoModBus(nullptr, address, function, 22, quantity, {1});
        // The map holds a raw pointer to a channel that is destroyed when this function returns,
        // so it is emptied at once.
        s.accepted.clear();
        break;
    }
    default: // native command
        st.MeioSel = QStringLiteral("S");
        s.serial = std::move(channel);
        result = qv::ComandoNativo("PNS", quantity, false, -1);
        // A native result must be the failure value, hold at least quantity − 1 bytes, or contain
        // "FIM".
        require(result == qv::kFalha || result.size() >= quantity - 1 || result.contains("FIM"));
        break;
    }
    // Apart from failure, busy and "OK", a ModBus register read must return exactly two bytes per
    // register, and a write (function 5 or 6) may return none of anything else.
    if (medium != 3 && result != qv::kFalha && result != qv::kOcupado && result != "OK") {
        if (function == 3 || function == 4) {
            require(result.size() == 2 * quantity);
        }
        require(function != 5 && function != 6);
    }
    // Drops whichever channel the exchange kept, so the next input cannot reach this input's
    // script.
    s.serial.reset();
    s.tcp.reset();
    g_channel = nullptr;
    return 0;
}
