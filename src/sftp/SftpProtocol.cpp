/*
 * Cuts the bytes of an SFTP version 3 channel into packets, checks them, and builds the request
 * packets sent back. PacketStream::take splits the buffered stream at each big-endian length
 * prefix and yields a type, an id and a body. The parse functions first check that the packet has
 * the type they expect, then read its body through a Reader, where every read checks the bytes
 * that remain and throws ProtocolViolation when they fall short. Counts the server claims are
 * capped before any loop or allocation. Writer works the other way: it leaves four zero bytes for
 * the length, appends the fields big-endian, and finish() writes the length over those four bytes.
 */
#include "sftp/SftpProtocol.h"

#include <QStringDecoder>

namespace sftp {

namespace {

// The caller must make sure four bytes are there. The cast to unsigned char stops bytes above 0x7F
// from sign-extending into the high bits.
std::uint32_t bigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

void expectType(const Packet& packet, PacketType type, const char* what) {
    if (packet.type != type)
        throw ProtocolViolation(std::string("the server sent packet type ") + std::to_string(packet.type) +
                                " where " + what + " was due");
}

} // namespace

bool Version::offers(QByteArrayView name) const {
    for (const auto& [extension, data] : extensions)
        if (extension == name)
            return true;
    return false;
}

// Comparing against remaining() rather than adding to `at` cannot overflow. For example, with 10
// bytes and `at` 6, need(5) throws.
void Reader::need(qsizetype count) const {
    if (count < 0 || count > remaining())
        throw ProtocolViolation("a value runs past the end of its packet");
}

std::uint8_t Reader::u8() {
    need(1);
    return static_cast<std::uint8_t>(bytes[at++]);
}

std::uint32_t Reader::u32() {
    need(4);
    const std::uint32_t value = bigEndian32(bytes.data() + at);
    at += 4;
    return value;
}

std::uint64_t Reader::u64() {
    // The high word goes into a variable first because C++ leaves the order of the two operands of
    // | unspecified; this keeps the big-endian order.
    const std::uint64_t high = u32();
    return (high << 32) | u32();
}

QByteArray Reader::string() {
    const std::uint32_t length = u32();
    // The length is checked before the copy, so a string claiming 4 GiB in a short packet throws
    // instead of allocating.
    need(static_cast<qsizetype>(length));
    QByteArray value(bytes.data() + at, static_cast<qsizetype>(length));
    at += static_cast<qsizetype>(length);
    return value;
}

std::optional<Packet> PacketStream::take() {
    if (bufferedBytes() < 4)
        return std::nullopt;
    // The length is only read here, not consumed: a partial packet stays buffered until a later
    // append completes it.
    const std::uint32_t length = bigEndian32(buffer.constData() + consumed);
    // This is checked before the body has arrived, so an oversized length fails at once instead of
    // buffering up to it.
    if (length > kMaxPacketBytes)
        throw ProtocolViolation("the server sent a packet of " + std::to_string(length) + " bytes");
    // A length of 0 would not even hold the type byte.
    if (length < 1)
        throw ProtocolViolation("the server sent an empty packet");
    if (bufferedBytes() < 4 + static_cast<qsizetype>(length))
        return std::nullopt;
    Packet packet;
    const char* start = buffer.constData() + consumed + 4;
    packet.type = static_cast<std::uint8_t>(start[0]);
    qsizetype header = 1;
    // Every reply but VERSION carries the id of its request.
    if (packet.type != fxpVersion) {
        // The length counts the type byte and the four bytes of the id. For example, a STATUS
        // packet with length 3 throws.
        if (length < 5)
            throw ProtocolViolation("the server sent a reply without a request id");
        packet.id = bigEndian32(start + 1);
        header = 5;
    }
    // The body excludes the type and the id. For example, a STATUS packet of length 9 has a 4-byte
    // body.
    packet.body = QByteArray(start + header, static_cast<qsizetype>(length) - header);
    consumed += 4 + static_cast<qsizetype>(length);
    // The consumed front is dropped once it outweighs what waits, so the buffer stays about one
    // packet long without moving bytes on every packet.
    if (consumed > buffer.size() / 2) {
        buffer.remove(0, consumed);
        consumed = 0;
    }
    return packet;
}

Attributes readAttributes(Reader& reader) {
    Attributes attributes;
    attributes.flags = reader.u32();
    // Fields come in the fixed order of their flag bits, and each is present only when its flag is
    // set.
    if (attributes.has(attrSize))
        attributes.size = reader.u64();
    if (attributes.has(attrUidGid)) {
        attributes.uid = reader.u32();
        attributes.gid = reader.u32();
    }
    if (attributes.has(attrPermissions))
        attributes.permissions = reader.u32();
    if (attributes.has(attrAcModTime)) {
        attributes.atime = reader.u32();
        attributes.mtime = reader.u32();
    }
    if (attributes.has(attrExtended)) {
        const std::uint32_t count = reader.u32();
        // Capped before the loop so an enormous count fails at once. Each name/value pair is read
        // only to step past it.
        if (count > kMaxExtensions)
            throw ProtocolViolation("an item claims " + std::to_string(count) + " extended attributes");
        for (std::uint32_t i = 0; i < count; ++i) {
            reader.string();
            reader.string();
        }
    }
    return attributes;
}

Version parseVersion(const Packet& packet) {
    expectType(packet, fxpVersion, "the version");
    Reader reader(packet.body);
    Version version;
    version.version = reader.u32();
    // Name/data pairs run until the body ends. A half pair at the end throws inside Reader.
    while (!reader.atEnd()) {
        if (static_cast<std::uint32_t>(version.extensions.size()) >= kMaxExtensions)
            throw ProtocolViolation("the server lists too many extensions");
        QByteArray name = reader.string();
        QByteArray data = reader.string();
        version.extensions.append({std::move(name), std::move(data)});
    }
    return version;
}

Status parseStatus(const Packet& packet) {
    expectType(packet, fxpStatus, "a status");
    Reader reader(packet.body);
    Status status;
    status.code = reader.u32();
    // Servers of SFTP 3 before the message was added send the code alone.
    if (!reader.atEnd())
        status.message = lossyText(reader.string());
    return status;
}

QByteArray parseHandle(const Packet& packet) {
    expectType(packet, fxpHandle, "a handle");
    Reader reader(packet.body);
    QByteArray handle = reader.string();
    // The protocol caps handles at 256 bytes; they go back to the server with every request.
    if (handle.size() > 256)
        throw ProtocolViolation("the server sent a handle of " + std::to_string(handle.size()) + " bytes");
    return handle;
}

QByteArray parseData(const Packet& packet, std::uint32_t requested) {
    expectType(packet, fxpData, "data");
    Reader reader(packet.body);
    QByteArray data = reader.string();
    // Compared as unsigned 64-bit, so the size cannot wrap against `requested`.
    if (static_cast<std::uint64_t>(data.size()) > requested)
        throw ProtocolViolation("the server sent more data than was asked for");
    return data;
}

QList<Name> parseNames(const Packet& packet) {
    expectType(packet, fxpName, "names");
    Reader reader(packet.body);
    const std::uint32_t count = reader.u32();
    // Each name takes at least its two lengths and its flags: a count the packet cannot hold is a lie.
    if (count > kMaxNamesPerReply || count > static_cast<std::uint64_t>(reader.remaining()) / 12)
        throw ProtocolViolation("the server claims " + std::to_string(count) + " names in one reply");
    QList<Name> names;
    // This reserve is bounded by the check above, so a false count cannot force a huge allocation.
    names.reserve(static_cast<qsizetype>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        Name name;
        name.bytes = reader.string();
        reader.string(); // the "ls -l" line, which the attributes say better
        name.attributes = readAttributes(reader);
        // text stays empty when the bytes are not valid UTF-8, while bytes keeps the name exactly
        // as sent.
        name.text = utf8Text(name.bytes);
        names.append(std::move(name));
    }
    return names;
}

Attributes parseAttrs(const Packet& packet) {
    expectType(packet, fxpAttrs, "attributes");
    Reader reader(packet.body);
    return readAttributes(reader);
}

std::optional<QString> utf8Text(const QByteArray& bytes) {
    // A byte order mark at the start is part of the name, not a mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString lossyText(const QByteArray& bytes) {
    // Invalid sequences become replacement characters instead of failing.
    return QString::fromUtf8(bytes);
}

Writer::Writer(PacketType type, std::uint32_t id) {
    bytes.reserve(64);
    // Four zero bytes hold the place of the length, which finish() writes once the size is known.
    bytes.append(4, '\0');
    bytes.append(static_cast<char>(type));
    u32(id);
}

// INIT carries no request id: the version follows the type byte directly.
Writer Writer::init(std::uint32_t version) {
    Writer writer;
    writer.bytes.append(4, '\0');
    writer.bytes.append(static_cast<char>(fxpInit));
    writer.u32(version);
    return writer;
}

Writer& Writer::u32(std::uint32_t value) {
    const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
    bytes.append(b, 4);
    return *this;
}

Writer& Writer::u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value >> 32));
    return u32(static_cast<std::uint32_t>(value));
}

Writer& Writer::string(QByteArrayView value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes.append(value);
    return *this;
}

Writer& Writer::attributes(const Attributes& attributes) {
    // The extended bit is masked off, so a request never carries extended attributes even if the
    // flags name them.
    const std::uint32_t flags = attributes.flags & (attrSize | attrUidGid | attrPermissions | attrAcModTime);
    u32(flags);
    if (flags & attrSize)
        u64(attributes.size);
    if (flags & attrUidGid) {
        u32(attributes.uid);
        u32(attributes.gid);
    }
    if (flags & attrPermissions)
        u32(attributes.permissions);
    if (flags & attrAcModTime) {
        u32(attributes.atime);
        u32(attributes.mtime);
    }
    return *this;
}

QByteArray Writer::finish() {
    // The length excludes its own four bytes. For example, a CLOSE with a 4-byte handle is 1 + 4 +
    // 4 + 4 = 13.
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size() - 4);
    bytes[0] = static_cast<char>(length >> 24);
    bytes[1] = static_cast<char>(length >> 16);
    bytes[2] = static_cast<char>(length >> 8);
    bytes[3] = static_cast<char>(length);
    // Moving the bytes out leaves the Writer empty, so finish() is meant to be called once.
    return std::move(bytes);
}

} // namespace sftp
