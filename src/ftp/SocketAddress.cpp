/*
 * Turns a Qt host address and port into the system's socket address form, IPv4 or IPv6 in network
 * byte order, and returns how many bytes of peer the connect call must be given.
 */
#include "ftp/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>

socklen_t toSocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& peer) {
    // Zeroing first leaves every field not set below at zero, such as sin6_flowinfo and the
    // padding.
    peer = sockaddr_storage{};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&peer);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof *ipv4;
    }
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&peer);
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
    bool numeric = false;
    // A numeric scope such as "3" is used as the index itself. A name such as "eth0" is looked up
    // instead, and if_nametoindex gives 0 for a name it does not know.
    const uint scope = address.scopeId().toUInt(&numeric);
    ipv6->sin6_scope_id = numeric ? scope : ::if_nametoindex(address.scopeId().toLatin1().constData());
    return sizeof *ipv6;
}
