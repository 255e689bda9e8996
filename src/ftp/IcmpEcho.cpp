/*
 * Sends one ICMP echo request to an IPv4 address and waits for a reply that matches it. The host
 * is turned into an address, a ping socket is tried before a raw one, and the request is built
 * with its checksum and sent once. Replies are then polled until the deadline. The raw flag
 * decides whether each reply's IP header is skipped and its identifier checked. Any failure along
 * the way gives false.
 */
#include "ftp/IcmpEcho.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kTimeToLive = 128;
constexpr int kPacketSize = 32;
constexpr quint16 kSequence = 0;

// Closes the descriptor on every way out of sendIcmpEcho; a negative one, from a socket that could
// not be opened, is left alone, and copying is deleted so it is closed once.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : fd(fd) {}
    ~SocketHandle() {
        if (fd >= 0)
            ::close(fd);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// An IPv6 literal gives 0, as does a name with no IPv4 address; sendIcmpEcho treats 0 as
// unresolved.
quint32 resolveIpv4(const QString& host) {
    QHostAddress address;
    if (address.setAddress(host))
        return address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0;
    for (const QHostAddress& candidate : QHostInfo::fromName(host).addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate.toIPv4Address();
    }
    return 0;
}

// Adds the data as big-endian 16-bit words, an odd last byte taken as the high byte of a word.
// Carries are folded back in and the sum is complemented. Example: a sum of 0x1ABCD folds to
// 0xABCE, so the result is 0x5431.
quint16 checksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<quint32>(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += static_cast<quint32>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
}

// type, code, checksum, identifier, sequence, then a payload that marks the request as ours.
QByteArray echoRequest(quint16 identifier) {
    // The code byte and the checksum field stay zero; the checksum must be computed over a zero
    // field.
    QByteArray packet(kPacketSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(packet.data());
    bytes[0] = ICMP_ECHO;
    bytes[4] = static_cast<unsigned char>(identifier >> 8);
    bytes[5] = static_cast<unsigned char>(identifier & 0xff);
    bytes[6] = static_cast<unsigned char>(kSequence >> 8);
    bytes[7] = static_cast<unsigned char>(kSequence & 0xff);
    for (int i = 8; i < kPacketSize; ++i)
        bytes[i] = static_cast<unsigned char>('K' + i % 16);
    const quint16 sum = checksum(bytes, kPacketSize);
    bytes[2] = static_cast<unsigned char>(sum >> 8);
    bytes[3] = static_cast<unsigned char>(sum & 0xff);
    return packet;
}

// A raw socket sees every ICMP packet that arrives, our own request on loopback included, so a reply
// counts only when it carries our identifier; a ping socket gets only the replies meant for it, with
// the identifier the system chose.
bool isOurReply(const unsigned char* data, ssize_t length, bool raw, quint16 identifier,
                const QByteArray& sent) {
    if (raw) {
        if (length < static_cast<ssize_t>(sizeof(iphdr)))
            return false;
        // The header length counts 32-bit words: a first byte of 0x45 means 5 * 4 = 20 bytes.
        const int headerLength = (data[0] & 0x0f) * 4;
        data += headerLength;
        length -= headerLength;
    }
    if (length < kPacketSize || data[0] != ICMP_ECHOREPLY)
        return false;
    const quint16 replyIdentifier = static_cast<quint16>(data[4] << 8 | data[5]);
    const quint16 replySequence = static_cast<quint16>(data[6] << 8 | data[7]);
    if (replySequence != kSequence || (raw && replyIdentifier != identifier))
        return false;
    // The payload must come back exactly as sent.
    return std::memcmp(data + 8, sent.constData() + 8, kPacketSize - 8) == 0;
}

} // namespace

bool sendIcmpEcho(const QString& host, int timeoutMs) {
    if (host.isEmpty())
        return false;
    const quint32 ipv4 = resolveIpv4(host);
    if (ipv4 == 0)
        return false;

    bool raw = false;
    // The ping socket is tried first because it needs no privileges where the system allows it;
    // the raw socket is the fallback.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    const SocketHandle socket(fd);
    if (socket.get() < 0)
        return false;
    const int ttl = kTimeToLive;
    ::setsockopt(socket.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));

    // The low 16 bits of the process id; a ping socket replaces it with its own, so only raw
    // replies are checked for it.
    const quint16 identifier = static_cast<quint16>(::getpid() & 0xffff);
    const QByteArray packet = echoRequest(identifier);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(ipv4);
    if (::sendto(socket.get(), packet.constData(), static_cast<size_t>(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != packet.size())
        return false;

    const QDeadlineTimer deadline(timeoutMs);
    unsigned char buffer[1500];
    while (!deadline.hasExpired()) {
        pollfd waiting{socket.get(), POLLIN, 0};
        // Waits at most the time left; an interrupted wait retries, and a timeout or error ends
        // with false.
        const int ready = ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t length = ::recvfrom(socket.get(), buffer, sizeof(buffer), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0)
            return false;
        // A packet from another address, or not ours, does not end the wait; the loop goes on
        // until the deadline.
        if (from.sin_addr.s_addr == target.sin_addr.s_addr &&
            isOurReply(buffer, length, raw, identifier, packet))
            return true;
    }
    return false;
}
