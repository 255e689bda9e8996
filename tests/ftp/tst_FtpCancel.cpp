#include "FtpTestBed.h"
#include "FtpTestServer.h"
#include "ftp/FtpClient.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <thread>

// Cancel reaches a client that waits on a slow server at once, and leaves the connection usable.

class FtpCancelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cancelEndsTheWaitAndKeepsTheConnection_data();
    void cancelEndsTheWaitAndKeepsTheConnection();
    void waitWithoutCancelIsNotSlowed();

private:
    static constexpr int kReplyDelayMs = 1500;
    std::unique_ptr<FtpTestServer> server;
};

void FtpCancelTest::initTestCase() {
    FtpTestServer::Setup setup;
    setup.replyDelayMs = kReplyDelayMs;
    server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
}

void FtpCancelTest::cancelEndsTheWaitAndKeepsTheConnection_data() {
    QTest::addColumn<bool>("listing");
    QTest::newRow("reply to a command") << false;
    QTest::newRow("listing in flight") << true;
}

void FtpCancelTest::cancelEndsTheWaitAndKeepsTheConnection() {
    QFETCH(bool, listing);
    const auto client = FtpTestBed::loggedIn(*server);
    CancelFlag cancel;
    client->setCancelFlag(&cancel);
    using Clock = std::chrono::steady_clock;
    Clock::time_point requestedAt;
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requestedAt = Clock::now();
        cancel.request();
    });
    bool cancelled = false;
    try {
        if (listing)
            client->list();
        else
            client->currentDir();
    } catch (const RunCancelled&) {
        cancelled = true;
    }
    const Clock::time_point stoppedAt = Clock::now();
    presser.join();
    const auto stoppedAfterMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAt - requestedAt).count();
    QVERIFY(cancelled);
    QVERIFY2(stoppedAfterMs >= 0 && stoppedAfterMs < 300, qPrintable(QString::number(stoppedAfterMs)));
    QVERIFY(client->isConnected());

    // The next command gets its own reply, not the one the cancelled wait left behind.
    cancel.clear();
    QCOMPARE(client->currentDir(), QStringLiteral("/"));
    QCOMPARE(client->lastCommand(), QStringLiteral("PWD"));
    QCOMPARE(client->lastReplyCode(), 257);
}

// Without a request the wait ends when the reply comes, not at the next look at the flag.
void FtpCancelTest::waitWithoutCancelIsNotSlowed() {
    FtpTestServer::Setup setup;
    FtpTestServer quick(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(quick.start(&error), qPrintable(error));
    const auto client = FtpTestBed::loggedIn(quick);
    CancelFlag cancel;
    client->setCancelFlag(&cancel);
    QElapsedTimer clock;
    clock.start();
    constexpr int kCommands = 50;
    for (int i = 0; i < kCommands; ++i)
        client->currentDir();
    // A wait cut into fixed steps would cost about half a step per command.
    QVERIFY2(clock.elapsed() < kCommands * 10, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(FtpCancelTest)
#include "tst_FtpCancel.moc"
