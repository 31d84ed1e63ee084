/*
 * Parses, tests and prints the listener's allow list, stored as pairs of address and prefix
 * length. IPv4-mapped IPv6 addresses are reduced to IPv4 on both the rule side and the peer side,
 * so the two forms match.
 */
#include "network/AddressFilter.h"

#include <QRegularExpression>
#include <QStringList>

namespace qv::network {

namespace {

QHostAddress plain(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

std::optional<AddressFilter> AddressFilter::parse(const QString& text, QString* error) {
    AddressFilter filter;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> subnet;
        if (entry.contains(u'/')) {
            subnet = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress address(entry);
            // A bare address is a network of one: prefix 32 for IPv4 and 128 for IPv6.
            subnet = {address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        // parseSubnet gives a null address and -1 on bad input; the first such entry fails the
        // whole parse.
        if (subnet.first.isNull() || subnet.second < 0) {
            if (error != nullptr) {
                *error = QStringLiteral("\"%1\" is no address or network").arg(entry);
            }
            return std::nullopt;
        }
        subnet.first = plain(subnet.first);
        filter.m_subnets.append(subnet);
    }
    return filter;
}

bool AddressFilter::allows(const QHostAddress& peer) const {
    if (m_subnets.isEmpty()) {
        return true;
    }
    const QHostAddress address = plain(peer);
    for (const auto& subnet : m_subnets) {
        if (address.isInSubnet(subnet)) {
            return true;
        }
    }
    return false;
}

QString AddressFilter::describe() const {
    if (m_subnets.isEmpty()) {
        return QStringLiteral("any address");
    }
    QStringList parts;
    for (const auto& [address, prefix] : m_subnets) {
        const int full = address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
        parts << (prefix == full ? address.toString()
                                 : address.toString() + u'/' + QString::number(prefix));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace qv::network
