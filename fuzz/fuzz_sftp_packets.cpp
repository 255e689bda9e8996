// Bytes from an SFTP channel, in pieces of a size the input chooses, cut into packets and each read
// as the reply the client would take it for: the version reply, a status, a handle, data, names,
// attributes.
#include "FuzzInput.h"
#include "sftp/SftpProtocol.h"
#include "util/SingleName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 128;
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    sftp::PacketStream stream;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            stream.append(bytes.mid(at, piece));
            while (std::optional<sftp::Packet> packet = stream.take()) {
                if (packet->body.size() > static_cast<qsizetype>(sftp::kMaxPacketBytes))
                    __builtin_trap();
                try {
                    switch (packet->type) {
                    case sftp::fxpVersion: {
                        const sftp::Version version = sftp::parseVersion(*packet);
                        if (static_cast<std::uint32_t>(version.extensions.size()) > sftp::kMaxExtensions)
                            __builtin_trap();
                        version.offers("posix-rename@openssh.com");
                        break;
                    }
                    case sftp::fxpStatus:
                        sftp::parseStatus(*packet);
                        break;
                    case sftp::fxpHandle:
                        if (sftp::parseHandle(*packet).size() > 256)
                            __builtin_trap();
                        break;
                    case sftp::fxpData:
                        if (sftp::parseData(*packet, 32768).size() > 32768)
                            __builtin_trap();
                        break;
                    case sftp::fxpName:
                        for (const sftp::Name& name : sftp::parseNames(*packet)) {
                            if (name.text && name.text->toUtf8() != name.bytes)
                                __builtin_trap();
                            if (name.text)
                                isSingleName(*name.text);
                        }
                        break;
                    default:
                        sftp::parseAttrs(*packet);
                        break;
                    }
                } catch (const sftp::ProtocolViolation&) {
                    // One bad reply; the stream's framing is still whole.
                }
            }
            // What waits for the rest of a packet is never more than one packet and its length.
            if (stream.bufferedBytes() > static_cast<qsizetype>(sftp::kMaxPacketBytes) + 4 + piece)
                __builtin_trap();
        }
    } catch (const sftp::ProtocolViolation&) {
    }
    return 0;
}
