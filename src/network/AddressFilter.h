#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qv::network {

// Which peers may connect to the listener: a list of addresses and networks
// ("192.168.10.0/24, 10.0.0.7, fd00::/8"). An empty list allows any address.
// IPv4 peers seen through an IPv6 socket (::ffff:a.b.c.d) match their IPv4 form.
class AddressFilter {
public:
    // Any address.
    AddressFilter() = default;
    // Entries separated by commas, semicolons or blanks; nullopt with *error
    // naming the first entry that is no address or network.
    static std::optional<AddressFilter> parse(const QString& text, QString* error = nullptr);

    bool allowsAny() const { return m_subnets.isEmpty(); }
    bool allows(const QHostAddress& peer) const;
    // For the log and the configuration dialog: "any address" or the list.
    QString describe() const;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};

} // namespace qv::network
