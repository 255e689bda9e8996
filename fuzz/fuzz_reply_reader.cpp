// Bytes from a control connection, in pieces of a size the input chooses, through the reply reader.
#include "FuzzInput.h"
#include "ftp/FtpReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    FtpReplyReader reader;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            reader.append(bytes.mid(at, piece));
            while (const std::optional<FtpReply> reply = reader.takeReply()) {
                if (reply->code < 0 || reply->code > 999 || reply->lines.isEmpty() ||
                    reply->lines.size() > FtpReplyReader::kMaxReplyLines)
                    __builtin_trap();
            }
            // What waits for the rest of a line never exceeds one line and its end.
            if (reader.bufferedBytes() > bytes.size())
                __builtin_trap();
        }
    } catch (const FtpReplyReader::Violation&) {
    }
    return 0;
}
