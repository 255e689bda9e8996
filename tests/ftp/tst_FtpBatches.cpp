#include "FakeFtpServer.h"
#include "FtpTestBed.h"
#include "ftp/FtpClient.h"

#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(FakeFtpServer::Behaviour)

// Servers that do not read commands sent together as they were sent: they get no batches, and the
// run says so once.

namespace {

const QString kWithdrawn = QStringLiteral(
    "The server does not answer commands sent together correctly: they go to it one at a time");

// A plain client of the run (its record of the server given), its notices collected.
std::unique_ptr<FtpClient> loggedInClient(const FakeFtpServer& server,
                                          const std::shared_ptr<ServerCapabilities>& capabilities,
                                          QStringList& notices) {
    auto client = std::make_unique<FtpClient>();
    FtpClientOptions options;
    options.encryption = FtpEncryption::plain;
    options.notice = [&notices](const QString& line) { notices.append(line); };
    client->setOptions(std::move(options));
    client->shareCapabilities(capabilities);
    client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
    client->login(QStringLiteral("tester"), "secret");
    return client;
}

int commandsSent(const FtpClient& client) {
    int sum = 0;
    for (const int count : client.commandCounts())
        sum += count;
    return sum;
}

} // namespace

class FtpBatchesTest : public QObject {
    Q_OBJECT

private slots:
    void serverFailingTheTestBatchGetsNone_data();
    void serverFailingTheTestBatchGetsNone();
    void serverMishandlingALaterBatchLosesBatches();
};

void FtpBatchesTest::serverFailingTheTestBatchGetsNone_data() {
    QTest::addColumn<FakeFtpServer::Behaviour>("behaviour");
    // The connection that sent the test batch could not be kept in step and was made again.
    QTest::addColumn<bool>("loggedInAgain");
    QTest::newRow("drops the later lines of a read") << FakeFtpServer::Behaviour::FirstLineOfEachRead << true;
    QTest::newRow("answers a read last line first") << FakeFtpServer::Behaviour::ReversedBatches << false;
}

void FtpBatchesTest::serverFailingTheTestBatchGetsNone() {
    QFETCH(FakeFtpServer::Behaviour, behaviour);
    QFETCH(bool, loggedInAgain);
    FakeFtpServer server(behaviour, FakeFtpServer::When::AtGreeting);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const auto capabilities = std::make_shared<ServerCapabilities>();
    QStringList notices;

    const std::unique_ptr<FtpClient> first = loggedInClient(server, capabilities, notices);
    QVERIFY(!first->sendsBatches());
    QCOMPARE(notices.filter(kWithdrawn), QStringList{kWithdrawn});
    // After a new connection only its own login was sent; otherwise the test batch is still on it.
    QCOMPARE(first->commandCounts().value(QStringLiteral("SYST")), loggedInAgain ? 0 : 1);
    // Each reply is its command's own: PWD is answered with the folder, not a late answer to TYPE.
    QCOMPARE(first->currentDir(), QStringLiteral("/"));
    first->Rename(QStringLiteral("/a.part"), QStringLiteral("/a"));

    // Another connection of the run tries no batch at all and says nothing more.
    const std::unique_ptr<FtpClient> second = loggedInClient(server, capabilities, notices);
    QVERIFY(!second->sendsBatches());
    second->Rename(QStringLiteral("/b.part"), QStringLiteral("/b"));
    QCOMPARE(second->commandCounts().value(QStringLiteral("SYST")), 0);
    QCOMPARE(second->roundTrips(), commandsSent(*second));
    QCOMPARE(notices.filter(kWithdrawn).size(), 1);
}

// The test batch went well, the first real one is answered with a "200" for every line: the rename
// fails with the connection closed, and from then on the run sends one command at a time.
void FtpBatchesTest::serverMishandlingALaterBatchLosesBatches() {
    FakeFtpServer server(FakeFtpServer::Behaviour::BatchesOnlyAtLogin, FakeFtpServer::When::AtGreeting);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const auto capabilities = std::make_shared<ServerCapabilities>();
    QStringList notices;

    const std::unique_ptr<FtpClient> first = loggedInClient(server, capabilities, notices);
    QVERIFY(first->sendsBatches());
    QVERIFY(notices.filter(kWithdrawn).isEmpty());
    const auto failure = ftpErrorOf([&] {
        first->renameWithTime(QStringLiteral("/.a.part"), QStringLiteral("/a"),
                              QDateTime(QDate(2023, 2, 10), QTime(12, 0), Qt::UTC));
    });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FtpErrorKind::connectionLost);
    QVERIFY2(failure->message().startsWith(QStringLiteral("RNFR /.a.part: the server's reply 200 ")),
             qPrintable(failure->message()));
    QVERIFY(!first->isConnected());
    QVERIFY(!first->sendsBatches());
    QCOMPARE(notices.filter(kWithdrawn), QStringList{kWithdrawn});

    const std::unique_ptr<FtpClient> second = loggedInClient(server, capabilities, notices);
    const int before = second->roundTrips();
    second->Rename(QStringLiteral("/.a.part"), QStringLiteral("/a"));
    QCOMPARE(second->roundTrips() - before, 2);
    QCOMPARE(second->commandCounts().value(QStringLiteral("SYST")), 0);
    QCOMPARE(notices.filter(kWithdrawn).size(), 1);
}

QTEST_GUILESS_MAIN(FtpBatchesTest)
#include "tst_FtpBatches.moc"
