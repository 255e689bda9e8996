#include "ftp/FtpReplyReader.h"

#include <algorithm>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A reply line begins with three digits; a multi-line reply marks its first line with "-" after them.
bool startsWithCode(const QByteArray& line) {
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

[[noreturn]] void violate(const QString& what) {
    throw FtpReplyReader::Violation{what};
}

} // namespace

void FtpReplyReader::append(QByteArrayView bytes) {
    const qsizetype oldSize = buffer.size();
    buffer.append(bytes);
    // Only the new bytes are searched: a server that sends one byte at a time must not cost the
    // length of the line on every byte.
    const qsizetype lineEnd = bytes.lastIndexOf('\n');
    if (lineEnd >= 0)
        openLineStart = oldSize + lineEnd + 1;
    // A line that has not ended yet may already be too long; waiting for its end would mean holding
    // it. The line end may be CR LF: its CR is still part of the open line.
    if (buffer.size() - std::max(openLineStart, scanned) > kMaxLineBytes + 1)
        violate(QStringLiteral("a reply line is longer than %1 KiB").arg(kMaxLineBytes / 1024));
}

std::optional<QByteArray> FtpReplyReader::takeLine() {
    const qsizetype end = buffer.indexOf('\n', std::max(scanned, searchedUpTo));
    if (end < 0) {
        searchedUpTo = buffer.size();
        return std::nullopt;
    }
    QByteArray line = buffer.mid(scanned, end - scanned);
    scanned = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineBytes)
        violate(QStringLiteral("a reply line is longer than %1 KiB").arg(kMaxLineBytes / 1024));
    return line;
}

void FtpReplyReader::addLine(const QByteArray& line) {
    partialBytes += line.size() + 2;
    if (partialBytes > kMaxReplyBytes)
        violate(QStringLiteral("a reply is larger than %1 MiB").arg(kMaxReplyBytes / (1024 * 1024)));
    if (partial.lines.size() >= kMaxReplyLines)
        violate(QStringLiteral("a reply has more than %1 lines").arg(kMaxReplyLines));
    partial.lines.append(QString::fromUtf8(line));
}

std::optional<FtpReply> FtpReplyReader::takeReply() {
    while (const std::optional<QByteArray> line = takeLine()) {
        if (code.isEmpty()) {
            if (!startsWithCode(*line))
                violate(QStringLiteral("the server's answer is not an FTP reply"));
            code = line->left(3);
            partial.code = code.toInt();
            multiLine = line->size() > 3 && line->at(3) == '-';
            addLine(line->mid(4));
        } else if (line->startsWith(code) && (line->size() == 3 || line->at(3) == ' ')) {
            multiLine = false;
            addLine(line->mid(4));
        } else {
            // Lines inside a multi-line reply may repeat the code with "-" or carry none.
            addLine(line->startsWith(QByteArray(code + '-')) ? line->mid(4) : *line);
        }
        if (!multiLine) {
            FtpReply complete = std::move(partial);
            partial = FtpReply();
            code.clear();
            partialBytes = 0;
            // Many short replies in one piece are taken one by one without moving the rest each time.
            if (scanned > kMaxLineBytes)
                compact();
            return complete;
        }
    }
    compact();
    return std::nullopt;
}

void FtpReplyReader::compact() {
    buffer.remove(0, scanned);
    openLineStart = std::max<qsizetype>(0, openLineStart - scanned);
    searchedUpTo = std::max<qsizetype>(0, searchedUpTo - scanned);
    scanned = 0;
}

void FtpReplyReader::clear() {
    buffer.clear();
    scanned = 0;
    openLineStart = 0;
    searchedUpTo = 0;
    partial = FtpReply();
    code.clear();
    multiLine = false;
    partialBytes = 0;
}
