#pragma once

#include "comm/Channel.h"

#include <memory>

class QTcpSocket;

namespace qv {

// Makes the channels. The program uses the default one; tests and tools may
// install another (a scripted port, a channel over some other transport).
class ChannelFactory {
public:
    virtual ~ChannelFactory() = default;
    virtual std::unique_ptr<Channel> serial(const QString& device);
    virtual std::unique_ptr<Channel> tcpClient(const QString& host, quint16 port);
    virtual std::unique_ptr<Channel> accepted(QTcpSocket* socket);
};

// The factory in force; never null.
ChannelFactory& channelFactory();
// Installs f (not owned); nullptr restores the default.
void setChannelFactory(ChannelFactory* f);

} // namespace qv
