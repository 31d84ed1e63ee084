/*
 * Provides scripted peers for the protocol tests: a pseudo-terminal master and a local TCP server,
 * both driven by a Script. A Script receives all bytes still pending and returns how many it
 * consumed and what to answer, and a consumed count of 0 means more bytes are needed. Each peer
 * buffers input and applies the script repeatedly until it consumes nothing, counting requests and
 * writing non-empty answers back.
 */
#include "comm/ScriptedPeer.h"

#include "comm/ModbusCodec.h"
#include "comm/NativeCodec.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qvtest {

Script modbusRtuScript(std::function<QByteArray(const QByteArray&)> handler) {
    return [handler](const QByteArray& pending) -> Reply {
        const auto len = qv::modbus::rtuRequestLength(pending);
        if (!len || pending.size() < *len) {
            return {};
        }
        // A length of 0 makes the script drop everything pending without answering.
        if (*len == 0) {
            return {pending.size(), {}};
        }
        return {*len, handler(pending.left(*len))};
    };
}

Script modbusTcpScript(std::function<QByteArray(const QByteArray&)> handler) {
    return [handler](const QByteArray& pending) -> Reply {
        const auto len = qv::modbus::tcpAnswerLength(pending);
        if (!len || pending.size() < *len) {
            return {};
        }
        return {*len, handler(pending.left(*len))};
    };
}

Script nativeScript(std::function<QByteArray(const QByteArray&)> handler) {
    return [handler](const QByteArray& pending) -> Reply {
        const auto cmd = qv::native::takeCommand(pending);
        if (!cmd) {
            return {};
        }
        return {cmd->consumed, handler(cmd->command)};
    };
}

PtyPeer::PtyPeer(Script script) : m_script(std::move(script)) {
    char name[256] = {};
    termios raw{};
    // Raw mode keeps the terminal from translating carriage returns or echoing bytes, so frames
    // pass unchanged.
    cfmakeraw(&raw);
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        return;
    }
    m_path = QString::fromLocal8Bit(name);
    // Non-blocking reads let onReadable drain the master until read returns no data, instead of
    // blocking.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyPeer::onReadable);
}

PtyPeer::~PtyPeer() {
    // The notifier is destroyed before its descriptor is closed.
    m_notifier.reset();
    if (m_master >= 0) {
        ::close(m_master);
    }
    if (m_slave >= 0) {
        ::close(m_slave);
    }
}

void PtyPeer::write(const QByteArray& bytes) {
    qsizetype done = 0;
    // Repeats the write until every byte is out, since write may accept only part of the buffer.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += n;
    }
}

void PtyPeer::onReadable() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        m_pending.append(buf, n);
        // m_all keeps every byte ever received for received(), while m_pending loses what the
        // script consumes.
        m_all.append(buf, n);
    }
    for (;;) {
        const Reply r = m_script(m_pending);
        if (r.consumed == 0) {
            break;
        }
        m_pending.remove(0, r.consumed);
        ++m_requests;
        if (!r.answer.isEmpty()) {
            write(r.answer);
        }
    }
}

TcpPeer::TcpPeer(Script script) : m_script(std::move(script)) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            ++m_connections;
            m_last = s;
            // Parenting the socket to the peer deletes it together with the peer.
            s->setParent(this);
            // Each connection gets its own shared buffer, kept alive by the lambda's copy of the
            // pointer.
            auto pending = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, this, [this, s, pending] {
                pending->append(s->readAll());
                for (;;) {
                    const Reply r = m_script(*pending);
                    if (r.consumed == 0) {
                        break;
                    }
                    pending->remove(0, r.consumed);
                    ++m_requests;
                    if (!r.answer.isEmpty()) {
                        s->write(r.answer);
                    }
                }
            });
        }
    });
}

} // namespace qvtest
