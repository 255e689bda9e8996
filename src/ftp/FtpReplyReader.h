#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// One reply of the server: its code and its text lines, without the code in front of them.
struct FtpReply {
    int code = 0;
    QStringList lines;

    bool isPreliminary() const { return code >= 100 && code < 200; }
    bool isPositive() const { return code >= 200 && code < 300; }
    bool isIntermediate() const { return code >= 300 && code < 400; }
    // The server did not know the command or its form, as opposed to refusing to carry it out.
    bool isNotUnderstood() const { return code == 500 || code == 501 || code == 502 || code == 504; }
    QString text() const { return lines.join(u' '); }
};

// Assembles replies (single- or multi-line, RFC 959) from the bytes a control connection receives,
// without ever holding more than one bounded reply: a server that sends an endless line or an
// endless multi-line reply is cut off at the bounds below instead of filling the memory. The reader
// knows nothing of sockets, so any byte source can feed it.
class FtpReplyReader {
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;
    static constexpr int kMaxReplyLines = 10000;

    // Raised when the bytes are no FTP reply or exceed a bound; the text says which.
    struct Violation {
        QString what;
    };

    // Adds received bytes. Raises Violation as soon as they break a bound, even before the line or
    // reply they belong to is complete.
    void append(QByteArrayView bytes);
    // The next complete reply, taken out of what was received; nothing while it is incomplete.
    // Bytes after it stay for the next call. Raises Violation.
    std::optional<FtpReply> takeReply();
    // Forgets everything received, as a new connection must.
    void clear();
    qsizetype bufferedBytes() const { return buffer.size() - scanned; }

private:
    // The next complete line without its line end, advancing past it; nothing while incomplete.
    std::optional<QByteArray> takeLine();
    void addLine(const QByteArray& line);
    void compact();

    QByteArray buffer;
    // Bytes of the buffer already taken as lines.
    qsizetype scanned = 0;
    // Where the line that has not ended yet begins, and how far the buffer is known to hold no
    // line end: each byte is looked at a bounded number of times.
    qsizetype openLineStart = 0;
    qsizetype searchedUpTo = 0;
    // The reply being assembled: its code once the first line is in, its lines and size so far.
    FtpReply partial;
    QByteArray code;
    bool multiLine = false;
    qsizetype partialBytes = 0;
};
