/*
 * Checks that a control connection gives up on a fake server that never finishes a reply, with a
 * bounded wait and a bounded amount of data read. Each data row names a server behaviour, when it
 * starts (at the greeting or at the first command), part of the expected error message and the
 * expected error kind. endlessRepliesEnd opens a connection with a one-second reply timeout. If
 * the greeting gets through, it sends USER and keeps reading past preliminary replies. It expects
 * an FtpError within five seconds, after which the connection is closed.
 * tenPreliminaryRepliesAreAllowed checks the other side of the preliminary-reply limit: a server
 * that sends some before its final greeting still gets a working connection.
 */
#include "FakeFtpServer.h"
#include "ftp/FtpControlConnection.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QTest>

// These declarations let the enums serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(FakeFtpServer::Behaviour)
Q_DECLARE_METATYPE(FakeFtpServer::When)
Q_DECLARE_METATYPE(FtpErrorKind)

// A server that never ends its reply must cost a bounded time and memory: each case fails with an
// error that names what happened, within a few seconds.
class ControlConnectionBoundsTest : public QObject {
    Q_OBJECT

private slots:
    void endlessRepliesEnd_data();
    void endlessRepliesEnd();
    void tenPreliminaryRepliesAreAllowed();
};

void ControlConnectionBoundsTest::endlessRepliesEnd_data() {
    QTest::addColumn<FakeFtpServer::Behaviour>("behaviour");
    QTest::addColumn<FakeFtpServer::When>("when");
    QTest::addColumn<QString>("message");
    QTest::addColumn<FtpErrorKind>("kind");

    using B = FakeFtpServer::Behaviour;
    using W = FakeFtpServer::When;
    // A failure during open carries only the text naming the bound. After USER, the message starts
    // with the command and its argument, as the second row pins.
    QTest::newRow("endless line at greeting")
        << B::EndlessLine << W::AtGreeting << QStringLiteral("longer than 64 KiB") << FtpErrorKind::connectionLost;
    QTest::newRow("endless line after USER")
        << B::EndlessLine << W::AtFirstCommand << QStringLiteral("USER x: a reply line is longer than 64 KiB")
        << FtpErrorKind::connectionLost;
    QTest::newRow("endless multi-line reply")
        << B::EndlessMultiLine << W::AtGreeting << QStringLiteral("more than 10000 lines")
        << FtpErrorKind::connectionLost;
    QTest::newRow("endless multi-line reply after USER")
        << B::EndlessMultiLine << W::AtFirstCommand << QStringLiteral("more than 10000 lines")
        << FtpErrorKind::connectionLost;
    QTest::newRow("stream of 120 at greeting")
        << B::EndlessPreliminary << W::AtGreeting << QStringLiteral("more than 10 preliminary replies")
        << FtpErrorKind::connectionLost;
    QTest::newRow("stream of 120 after USER")
        << B::EndlessPreliminary << W::AtFirstCommand << QStringLiteral("more than 10 preliminary replies")
        << FtpErrorKind::connectionLost;
    // Every line comes in time; the reply as a whole does not.
    QTest::newRow("slow multi-line reply")
        << B::SlowMultiLine << W::AtGreeting << QStringLiteral("no reply from the server within 1 seconds")
        << FtpErrorKind::timedOut;
}

void ControlConnectionBoundsTest::endlessRepliesEnd() {
    QFETCH(FakeFtpServer::Behaviour, behaviour);
    QFETCH(FakeFtpServer::When, when);
    QFETCH(QString, message);
    QFETCH(FtpErrorKind, kind);
    FakeFtpServer server(behaviour, when);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    FtpControlConnection connection;
    // One second here matches the "within 1 seconds" that the slow multi-line row expects, and it
    // stays well under the 5000 ms bound checked below.
    connection.setReplyTimeout(1000);
    QElapsedTimer clock;
    clock.start();
    try {
        connection.open(QStringLiteral("127.0.0.1"), server.port());
        // Reaching this line means open succeeded, which only an AtFirstCommand row may allow; an
        // AtGreeting row must already have thrown.
        QCOMPARE(when, FakeFtpServer::When::AtFirstCommand);
        // As a transfer does: after a preliminary reply, the next one, until the final one comes.
        FtpReply reply = connection.command(QStringLiteral("USER"), QStringLiteral("x"));
        // For EndlessPreliminary, only the client's limit on preliminary replies can end this
        // loop.
        while (reply.isPreliminary())
            reply = connection.readReply();
        QFAIL("the endless reply was taken for a reply");
    } catch (const FtpError& failure) {
        // The check uses contains, not equality, so each row pins only the part of the message
        // that names the bound.
        QVERIFY2(failure.message().contains(message), qPrintable(failure.message()));
        QCOMPARE(failure.kind(), kind);
    }
    // The elapsed time is checked after the try block, so it covers the path where the error was
    // thrown.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // What the server sends later can answer no command of ours.
    QVERIFY(!connection.isOpen());
}

void ControlConnectionBoundsTest::tenPreliminaryRepliesAreAllowed() {
    FakeFtpServer server(FakeFtpServer::Behaviour::PreliminaryThenFinal, FakeFtpServer::When::AtGreeting);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    FtpControlConnection connection;
    connection.setReplyTimeout(2000);
    connection.open(QStringLiteral("127.0.0.1"), server.port());
    // 220 is the greeting code. lastReply holds the final reply once the preliminary ones before
    // it were passed over.
    QCOMPARE(connection.lastReply().code, 220);
    QVERIFY(connection.isOpen());
}

QTEST_GUILESS_MAIN(ControlConnectionBoundsTest)
#include "tst_ControlConnectionBounds.moc"
