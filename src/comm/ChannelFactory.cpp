/*
 * Creates the concrete serial, TCP-client and accepted channels. A process-wide pointer may hold a
 * replacement factory; channelFactory() returns it when set, and otherwise a default instance of
 * the base class built on first use.
 */
#include "comm/ChannelFactory.h"

#include "comm/AcceptedChannel.h"
#include "comm/SerialChannel.h"
#include "comm/TcpClientChannel.h"

namespace qv {

namespace {
ChannelFactory*& installed() {
    static ChannelFactory* f = nullptr;
    return f;
}
} // namespace

std::unique_ptr<Channel> ChannelFactory::serial(const QString& device) {
    return std::make_unique<SerialChannel>(device);
}

std::unique_ptr<Channel> ChannelFactory::tcpClient(const QString& host, quint16 port) {
    return std::make_unique<TcpClientChannel>(host, port);
}

std::unique_ptr<Channel> ChannelFactory::accepted(QTcpSocket* socket) {
    return std::make_unique<AcceptedChannel>(socket);
}

ChannelFactory& channelFactory() {
    static ChannelFactory defaultFactory;
    return installed() ? *installed() : defaultFactory;
}

void setChannelFactory(ChannelFactory* f) {
    installed() = f;
}

} // namespace qv
