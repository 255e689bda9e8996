#include "CancelPress.h"
#include "FakeFtpServer.h"
#include "FtpTestBed.h"
#include "FtpTestServer.h"
#include "ftp/FtpClient.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

// Cancel reaches a client that waits on a slow server at once, and leaves the connection usable; it
// ends within a second whatever the client waits for, a server that does not answer included.

namespace {

// The server stalls for far longer than the tests may take: only Cancel can end these waits.
constexpr qint64 kLimitMs = 1000;

} // namespace

class FtpCancelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cancelEndsTheWaitAndKeepsTheConnection_data();
    void cancelEndsTheWaitAndKeepsTheConnection();
    void waitWithoutCancelIsNotSlowed();
    void cancelEndsAConnectionNobodyAnswers_data();
    void cancelEndsAConnectionNobodyAnswers();
    void cancelEndsAStalledDataConnection_data();
    void cancelEndsAStalledDataConnection();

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

void FtpCancelTest::cancelEndsAConnectionNobodyAnswers_data() {
    QTest::addColumn<FakeFtpServer::Behaviour>("behaviour");
    QTest::addColumn<FtpEncryption>("encryption");
    QTest::newRow("connection never taken") << FakeFtpServer::Behaviour::NeverAccepts << FtpEncryption::plain;
    QTest::newRow("greeting never sent") << FakeFtpServer::Behaviour::Silent << FtpEncryption::plain;
    // Implicit TLS starts with the client's handshake, which such a server never answers.
    QTest::newRow("TLS handshake never answered") << FakeFtpServer::Behaviour::Silent << FtpEncryption::implicitTls;
}

void FtpCancelTest::cancelEndsAConnectionNobodyAnswers() {
    QFETCH(FakeFtpServer::Behaviour, behaviour);
    QFETCH(FtpEncryption, encryption);
    FakeFtpServer silent(behaviour, FakeFtpServer::When::AtGreeting);
    QString error;
    QVERIFY2(silent.start(&error), qPrintable(error));
    FtpClient client;
    FtpClientOptions options;
    options.encryption = encryption;
    client.setOptions(options);
    CancelFlag cancel;
    client.setCancelFlag(&cancel);

    const PressResult result =
        pressDuring(cancel, 300, [&] { client.connectToHost(QStringLiteral("127.0.0.1"), silent.port()); });

    QVERIFY2(result.cancelled, qPrintable(result.otherError));
    QVERIFY2(result.stoppedAfterMs >= 0 && result.stoppedAfterMs < kLimitMs,
             qPrintable(QString::number(result.stoppedAfterMs)));
    QVERIFY(!client.isConnected());
}

void FtpCancelTest::cancelEndsAStalledDataConnection_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("passive");
    QTest::newRow("listing") << QStringLiteral("list") << true;
    QTest::newRow("listing, active mode") << QStringLiteral("list") << false;
    QTest::newRow("download") << QStringLiteral("get") << true;
    QTest::newRow("upload") << QStringLiteral("put") << true;
}

// The server sends (or takes) the first block and then nothing more, on either connection.
void FtpCancelTest::cancelEndsAStalledDataConnection() {
    QFETCH(QString, step);
    QFETCH(bool, passive);
    FtpTestServer::Setup setup;
    setup.stallStor = 1;
    FtpTestServer stalling(
        step == u"put" ? FtpTestServer::Kind::Pyftpdlib : FtpTestServer::Kind::PyftpdlibHostile, setup);
    QString error;
    QVERIFY2(stalling.start(&error), qPrintable(error));
    QVERIFY(QDir().mkpath(stalling.rootPath() + QStringLiteral("/stalled")));
    QTemporaryDir local;
    QVERIFY(local.isValid());
    // Larger than what the system's buffers hold between us and a server that stopped reading.
    const QString bigFile = local.filePath(QStringLiteral("big.bin"));
    if (step == u"put") {
        QFile file(bigFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'k');
        for (int i = 0; i < 48; ++i)
            QCOMPARE(file.write(block), block.size());
    }
    const auto client = FtpTestBed::loggedIn(stalling);
    FtpClientOptions options = client->clientOptions();
    options.passive = passive;
    client->setOptions(options);
    if (!passive) {
        client->connectToHost(stalling.host(), stalling.port());
        client->login(stalling.user(), stalling.password().toUtf8());
    }
    CancelFlag cancel;
    client->setCancelFlag(&cancel);

    const PressResult result = pressDuring(cancel, 500, [&] {
        if (step == u"list")
            client->list(QStringLiteral("stalled"));
        else if (step == u"get")
            client->Get(QStringLiteral("stalled.bin"), local.filePath(QStringLiteral("stalled.bin")));
        else
            client->Put(bigFile, QStringLiteral("big.bin"));
    });

    QVERIFY2(result.cancelled, qPrintable(result.otherError));
    QVERIFY2(result.stoppedAfterMs >= 0 && result.stoppedAfterMs < kLimitMs,
             qPrintable(QString::number(result.stoppedAfterMs)));
    // A download cut short leaves nothing that could pass for the file.
    QVERIFY(!QFile::exists(local.filePath(QStringLiteral("stalled.bin"))));
}

QTEST_GUILESS_MAIN(FtpCancelTest)
#include "tst_FtpCancel.moc"
