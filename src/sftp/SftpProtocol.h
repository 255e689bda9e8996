#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

// SFTP version 3 (draft-ietf-secsh-filexfer-02, the version OpenSSH and ProFTPD speak) as bytes: the
// packets this client writes and a bounded reader for everything a server sends. Nothing here trusts
// a length or a count from the server further than the bytes that arrived.
namespace sftp {

enum PacketType : std::uint8_t {
    fxpInit = 1,
    fxpVersion = 2,
    fxpOpen = 3,
    fxpClose = 4,
    fxpRead = 5,
    fxpWrite = 6,
    fxpLstat = 7,
    fxpFstat = 8,
    fxpSetstat = 9,
    fxpFsetstat = 10,
    fxpOpendir = 11,
    fxpReaddir = 12,
    fxpRemove = 13,
    fxpMkdir = 14,
    fxpRmdir = 15,
    fxpRealpath = 16,
    fxpStat = 17,
    fxpRename = 18,
    fxpReadlink = 19,
    fxpStatus = 101,
    fxpHandle = 102,
    fxpData = 103,
    fxpName = 104,
    fxpAttrs = 105,
    fxpExtended = 200,
    fxpExtendedReply = 201,
};

enum StatusCode : std::uint32_t {
    fxOk = 0,
    fxEof = 1,
    fxNoSuchFile = 2,
    fxPermissionDenied = 3,
    fxFailure = 4,
    fxBadMessage = 5,
    fxNoConnection = 6,
    fxConnectionLost = 7,
    fxOpUnsupported = 8,
};

enum AttributeFlags : std::uint32_t {
    attrSize = 0x1,
    attrUidGid = 0x2,
    attrPermissions = 0x4,
    attrAcModTime = 0x8,
    attrExtended = 0x80000000u,
};

enum OpenFlags : std::uint32_t {
    openRead = 0x1,
    openWrite = 0x2,
    openCreate = 0x8,
    openTruncate = 0x10,
    openExclusive = 0x20,
};

// The file type bits of the permissions, as POSIX has them.
inline constexpr std::uint32_t kTypeMask = 0170000;
inline constexpr std::uint32_t kTypeFolder = 0040000;
inline constexpr std::uint32_t kTypeFile = 0100000;
inline constexpr std::uint32_t kTypeLink = 0120000;

// The largest packet accepted from a server: a read reply of 256 KiB and its header. OpenSSH sends
// at most 256 KiB of data per packet (and this client asks for far less).
inline constexpr std::uint32_t kMaxPacketBytes = 256 * 1024 + 1024;
// Names in one READDIR reply: OpenSSH sends at most 100; a reply that claims more is not believed.
inline constexpr std::uint32_t kMaxNamesPerReply = 10000;
// Extensions in a version reply, and extended attributes per item.
inline constexpr std::uint32_t kMaxExtensions = 256;

// The server broke the protocol: a length past the packet's end, a packet too large, a count larger
// than the packet could hold, a reply of the wrong type.
class ProtocolViolation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Attributes {
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t permissions = 0;
    std::uint32_t atime = 0;
    std::uint32_t mtime = 0;

    bool has(AttributeFlags flag) const { return (flags & flag) != 0; }
    bool isFolder() const { return has(attrPermissions) && (permissions & kTypeMask) == kTypeFolder; }
    bool isLink() const { return has(attrPermissions) && (permissions & kTypeMask) == kTypeLink; }
    bool isRegularFile() const { return has(attrPermissions) && (permissions & kTypeMask) == kTypeFile; }
};

// One name of a NAME reply: the raw bytes the server sent, and the name as text when those bytes
// are valid UTF-8 (nothing otherwise: a name read with substitutes would name another file).
struct Name {
    QByteArray bytes;
    std::optional<QString> text;
    Attributes attributes;
};

struct Version {
    std::uint32_t version = 0;
    // Extension names and their data, in the order the server listed them.
    QList<std::pair<QByteArray, QByteArray>> extensions;
    bool offers(QByteArrayView name) const;
};

struct Status {
    std::uint32_t code = fxOk;
    QString message;
};

// One packet taken from the stream: its type, its request id (none for VERSION) and what follows.
struct Packet {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    QByteArray body;
};

// Reads values from a packet body; every read checks that the bytes are there.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes(bytes) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    QByteArray string();
    qsizetype remaining() const { return bytes.size() - at; }
    bool atEnd() const { return at == bytes.size(); }

private:
    void need(qsizetype count) const;
    QByteArrayView bytes;
    qsizetype at = 0;
};

// Cuts the byte stream of the channel into packets.
class PacketStream {
public:
    void append(QByteArrayView bytes) { buffer.append(bytes); }
    // The next whole packet, if one arrived. Raises ProtocolViolation for a length over the cap or
    // too short to hold its type and id.
    std::optional<Packet> take();
    qsizetype bufferedBytes() const { return buffer.size() - consumed; }

private:
    QByteArray buffer;
    qsizetype consumed = 0;
};

Attributes readAttributes(Reader& reader);
Version parseVersion(const Packet& packet);
Status parseStatus(const Packet& packet);
QByteArray parseHandle(const Packet& packet);
// The data of a DATA reply, which is never longer than `requested`.
QByteArray parseData(const Packet& packet, std::uint32_t requested);
QList<Name> parseNames(const Packet& packet);
Attributes parseAttrs(const Packet& packet);
// The text of a server's string: UTF-8, or nothing when the bytes are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);
// A status text as it can be shown: invalid sequences replaced.
QString lossyText(const QByteArray& bytes);

// Builds one request packet: the length is filled in by finish().
class Writer {
public:
    Writer(PacketType type, std::uint32_t id);
    // INIT has no request id.
    static Writer init(std::uint32_t version);
    Writer& u32(std::uint32_t value);
    Writer& u64(std::uint64_t value);
    Writer& string(QByteArrayView value);
    Writer& attributes(const Attributes& attributes);
    QByteArray finish();

private:
    Writer() = default;
    QByteArray bytes;
};

} // namespace sftp
