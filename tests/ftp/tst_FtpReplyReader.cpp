/*
 * Tests the FTP reply reader by feeding it byte strings in pieces and comparing the replies it
 * yields, or the violation it throws, against expected tables. readAll drives the reader the way a
 * caller would: append a piece, take every complete reply, then repeat. A thrown Violation ends
 * the run, and its text is kept in the Outcome. readsReplies checks accepted inputs under three
 * piece sizes. refusesWhatBreaksABound checks the limits on line length, line count and total
 * size, and malformed first lines. keepsWhatFollowsAReply checks that a partial second reply
 * survives between takes.
 */
#include "ftp/FtpReplyReader.h"

#include <QTest>

namespace {

// Replies taken before any violation, plus the violation's text. The text stays empty when the
// reader threw nothing, which is what the tests check for success.
struct Outcome {
    QList<FtpReply> replies;
    QString violation;
};

// Feeds the bytes in pieces of the given size, taking every reply as soon as it is complete, the way
// the control connection does.
Outcome readAll(const QByteArray& bytes, qsizetype pieceSize) {
    FtpReplyReader reader;
    Outcome outcome;
    try {
        // pieceSize must be at least 1, because at advances by it. Empty bytes run no iteration
        // and give an empty Outcome.
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
            reader.append(bytes.mid(at, pieceSize));
            // One piece can complete several replies, as in the "several replies in one piece"
            // row, so takeReply is drained until it returns nothing.
            while (std::optional<FtpReply> reply = reader.takeReply())
                outcome.replies.append(*reply);
        }
    } catch (const FtpReplyReader::Violation& violation) {
        outcome.violation = violation.what;
    }
    return outcome;
}

// Builds one 211 reply of exactly the given number of lines: "211-first", then lines - 2
// continuation lines " feature", then the closing "211 end". For example, 4 gives first, two
// feature lines and end. Any count below 3 still gives the two outer lines.
QByteArray multiLineReply(int lines) {
    QByteArray reply = "211-first\r\n";
    for (int i = 2; i < lines; ++i)
        reply += " feature\r\n";
    return reply + "211 end\r\n";
}

} // namespace

class FtpReplyReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsReplies_data();
    void readsReplies();
    void refusesWhatBreaksABound_data();
    void refusesWhatBreaksABound();
    void keepsWhatFollowsAReply();
};

void FtpReplyReaderTest::readsReplies_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("codes");
    // The last reply's line texts with the code and separator removed. Continuation lines keep
    // their leading blank, while inner lines that repeat the code lose "211-", as the multi-line
    // row shows.
    QTest::addColumn<QStringList>("linesOfLast");

    QTest::newRow("single line") << QByteArray("220 Welcome\r\n") << QList<int>{220} << QStringList{"Welcome"};
    QTest::newRow("bare LF") << QByteArray("331 Password\n") << QList<int>{331} << QStringList{"Password"};
    // With nothing after the code, the reply still has one line, and that line is empty.
    QTest::newRow("code alone") << QByteArray("200\r\n") << QList<int>{200} << QStringList{""};
    QTest::newRow("multi-line, inner lines with and without the code")
        << QByteArray("211-Features:\r\n MLST type*;\r\n211-UTF8\r\n211 End\r\n") << QList<int>{211}
        << QStringList{"Features:", " MLST type*;", "UTF8", "End"};
    // Only the code followed by a blank closes: "2110" or another code inside does not.
    QTest::newRow("look-alike lines inside")
        << QByteArray("230-Hi\r\n2300 users\r\n150 not the end\r\n230 OK\r\n") << QList<int>{230}
        << QStringList{"Hi", "2300 users", "150 not the end", "OK"};
    QTest::newRow("several replies in one piece")
        << QByteArray("120 soon\r\n220 ready\r\n") << QList<int>{120, 220} << QStringList{"ready"};
    QTest::newRow("UTF-8 text") << QByteArray("257 \"/k\xc3\xb6nig\"\r\n") << QList<int>{257}
                                << QStringList{QString::fromUtf8("\"/k\xc3\xb6nig\"")};
    // "200 " is 4 bytes, so code plus text is exactly 65536 bytes before CR LF and is accepted.
    // The refused row adds one more 'a' to reach 65537.
    QTest::newRow("line of exactly 64 KiB")
        << QByteArray("200 " + QByteArray(64 * 1024 - 4, 'a') + "\r\n") << QList<int>{200}
        << QStringList{QString(64 * 1024 - 4, u'a')};
    // The lines multiLineReply(10000) must produce once stripped: "first", 9998 times " feature",
    // and "end", 10000 in all.
    const FtpReply longest = [] {
        FtpReply r;
        r.lines.append(QStringLiteral("first"));
        for (int i = 2; i < 10000; ++i)
            r.lines.append(QStringLiteral(" feature"));
        r.lines.append(QStringLiteral("end"));
        return r;
    }();
    QTest::newRow("10 000 lines") << multiLineReply(10000) << QList<int>{211} << longest.lines;
}

void FtpReplyReaderTest::readsReplies() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, linesOfLast);
    // Whole, and byte by byte: a reply split anywhere must come out the same.
    for (const qsizetype piece : {bytes.size(), qsizetype(1), qsizetype(7)}) {
        const Outcome outcome = readAll(bytes, piece);
        QVERIFY2(outcome.violation.isEmpty(), qPrintable(outcome.violation));
        QList<int> seen;
        for (const FtpReply& reply : outcome.replies)
            seen.append(reply.code);
        QCOMPARE(seen, codes);
        // last() needs at least one reply, and every row expects at least one.
        QCOMPARE(outcome.replies.last().lines, linesOfLast);
    }
}

void FtpReplyReaderTest::refusesWhatBreaksABound_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("violation");

    QTest::newRow("line one byte over 64 KiB")
        << QByteArray("200 " + QByteArray(64 * 1024 - 3, 'a') + "\r\n") << QStringLiteral("longer than 64 KiB");
    // No line end ever comes: the bound must hold before one does.
    QTest::newRow("endless line") << QByteArray("220 " + QByteArray(200 * 1024, 'x'))
                                  << QStringLiteral("longer than 64 KiB");
    QTest::newRow("long line inside a multi-line reply")
        << QByteArray("211-ok\r\n" + QByteArray(70 * 1024, 'y') + "\r\n211 end\r\n")
        << QStringLiteral("longer than 64 KiB");
    QTest::newRow("10 001 lines") << multiLineReply(10001) << QStringLiteral("more than 10000 lines");
    // Each added line is 61440 bytes plus CR LF, under the line bound. After 17 lines the total is
    // 1044522 bytes, still at most 1 MiB, so an 18th is added, reaching 1105964. With 19 lines the
    // count bound is far off, and only the size bound can trip. No closing line is ever added.
    QByteArray large = "211-ok\r\n";
    while (large.size() <= 1024 * 1024)
        large += QByteArray(60 * 1024, 'z') + "\r\n";
    QTest::newRow("over 1 MiB in few lines") << large << QStringLiteral("larger than 1 MiB");
    QTest::newRow("no code") << QByteArray("hello\r\n") << QStringLiteral("not an FTP reply");
    QTest::newRow("code without separator") << QByteArray("220x\r\n") << QStringLiteral("not an FTP reply");
    QTest::newRow("two digits") << QByteArray("22 ok\r\n") << QStringLiteral("not an FTP reply");
}

void FtpReplyReaderTest::refusesWhatBreaksABound() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, violation);
    // Each input is read as one piece and in 4096-byte pieces, and the bound must trip either way.
    for (const qsizetype piece : {bytes.size(), qsizetype(4096)}) {
        const Outcome outcome = readAll(bytes, piece);
        QVERIFY2(outcome.violation.contains(violation), qPrintable(outcome.violation));
        // None of these inputs holds a complete reply before the offending part, so nothing may
        // come out.
        QVERIFY(outcome.replies.isEmpty());
    }
}

void FtpReplyReaderTest::keepsWhatFollowsAReply() {
    FtpReplyReader reader;
    // One piece holds a whole 150 reply followed by the first half of a 226 reply.
    reader.append("150 Opening\r\n226 Do");
    QCOMPARE(reader.takeReply()->code, 150);
    // The partial "226 Do" stays buffered and gives no reply yet.
    QVERIFY(!reader.takeReply());
    reader.append("ne\r\n");
    const std::optional<FtpReply> closing = reader.takeReply();
    QVERIFY(closing);
    QCOMPARE(closing->code, 226);
    QCOMPARE(closing->lines, QStringList{QStringLiteral("Done")});
    // Once the second reply is taken, nothing remains buffered.
    QCOMPARE(reader.bufferedBytes(), 0);
}

QTEST_GUILESS_MAIN(FtpReplyReaderTest)
#include "tst_FtpReplyReader.moc"
