#include "FakeFtpServer.h"
#include "FtpTestBed.h"
#include "TestCertificateGate.h"
#include "UploadRig.h"
#include "ftp/FtpClient.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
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

// A client of a test server, TLS servers' certificates trusted; the gate outlives it.
std::unique_ptr<FtpClient> loggedInClient(const FtpTestServer& server, TestCertificateGate& gate) {
    gate.trusted = {server.certificate()};
    return FtpTestBed::loggedIn(server, &gate);
}

bool isTlsServer(const QString& name) {
    return name.contains(QStringLiteral("tls")) || name.contains(QStringLiteral("implicit"));
}

const QDateTime kStoredTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

// A file stored as a safe upload stores it: under a temporary name, then its time and the rename in
// one batch, the time set afterwards where the server does not keep it across the rename.
void storeSafely(FtpClient& client, const QString& localPath, const QString& remotePath) {
    const QString temporary = remotePath + QStringLiteral(".part");
    client.Put(localPath, temporary);
    const FtpClient::BatchedRename outcome = client.renameWithTime(temporary, remotePath, kStoredTime);
    if (outcome.refusal)
        throw *outcome.refusal;
    if (outcome.timeRefusal)
        throw *outcome.timeRefusal;
    if (!outcome.timeCarried)
        client.SetModTime(remotePath, kStoredTime);
}

QString localFile(const QTemporaryDir& folder, const QByteArray& content) {
    const QString path = folder.filePath(QStringLiteral("local.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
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

    void initTestCase();
    void cleanupTestCase();
    void passiveCommandJoinsTheBatchOnlyOverTls_data();
    void passiveCommandJoinsTheBatchOnlyOverTls();
    void passiveReplyNotTakenByATransferIsDropped_data();
    void passiveReplyNotTakenByATransferIsDropped();

private:
    FtpTestBed bed;
};

void FtpBatchesTest::initTestCase() {
    QString error;
    QVERIFY2(bed.start(&error, true), qPrintable(error));
}

void FtpBatchesTest::cleanupTestCase() {
    bed.stop();
}

void FtpBatchesTest::passiveCommandJoinsTheBatchOnlyOverTls_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("roundTripsPerFile");
    for (const QString& name : FtpTestBed::serverNames(true))
        QTest::newRow(qPrintable(name)) << name << (isTlsServer(name) ? 2 : 3);
}

// Once the server's ways of setting a time are known (two files), a safely stored file costs its
// STOR and one batch over TLS, where the next file's passive command rode in that batch; over plain
// FTP the passive command goes alone. Every file arrives whole with its time either way.
void FtpBatchesTest::passiveCommandJoinsTheBatchOnlyOverTls() {
    QFETCH(int, roundTripsPerFile);
    FtpTestServer& server = bed.freshServer();
    TestCertificateGate gate;
    const auto client = loggedInClient(server, gate);
    QVERIFY(client->sendsBatches());
    QTemporaryDir folder;
    const QByteArray content = QByteArray("batched ").repeated(700);
    const QString local = localFile(folder, content);
    constexpr int kWarmUp = 2;
    constexpr int kFiles = 6;
    int before = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (i == kWarmUp)
            before = client->roundTrips();
        storeSafely(*client, local, QStringLiteral("/f%1.bin").arg(i));
    }
    QCOMPARE(client->roundTrips() - before, roundTripsPerFile * (kFiles - kWarmUp));
    QCOMPARE(client->passiveReplyKept(), roundTripsPerFile == 2);
    server.handOverRoot();
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        QCOMPARE(readServerFile(server, name), content);
        QCOMPARE(QFileInfo(server.rootPath() + u'/' + name).lastModified().toUTC(), kStoredTime);
    }
    QCOMPARE(serverFiles(server, QString()).filter(QStringLiteral(".part")), QStringList());
}

void FtpBatchesTest::passiveReplyNotTakenByATransferIsDropped_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("next");
    for (const QString& name : FtpTestBed::serverNames(true)) {
        if (!isTlsServer(name))
            continue;
        for (const char* next : {"MKD", "rename", "reconnect", "nothing for a while"})
            QTest::newRow(qPrintable(name + u' ' + QLatin1String(next))) << name << QString::fromLatin1(next);
    }
}

// After a batch that kept the next transfer's passive reply, the connection does something else
// first. Every command after it gets its own reply (the port is closed in the same write as the next
// command, and no server reports an empty transfer later), and the next transfers still work: a
// listing shows what the commands did, and one more file is stored whole.
void FtpBatchesTest::passiveReplyNotTakenByATransferIsDropped() {
    QFETCH(QString, next);
    FtpTestServer& server = bed.freshServer();
    TestCertificateGate gate;
    const auto client = loggedInClient(server, gate);
    QTemporaryDir folder;
    const QString local = localFile(folder, QByteArray("dropped ").repeated(300));
    for (int i = 0; i < 3; ++i)
        storeSafely(*client, local, QStringLiteral("/f%1.bin").arg(i));
    QVERIFY(client->passiveReplyKept());

    QStringList expected{QStringLiteral("f0.bin"), QStringLiteral("f1.bin"), QStringLiteral("f2.bin")};
    if (next == u"MKD") {
        client->MakeDir(QStringLiteral("/made"));
        QCOMPARE(client->lastReplyCode(), 257);
        expected.append(QStringLiteral("made"));
    } else if (next == u"rename") {
        client->Rename(QStringLiteral("/f2.bin"), QStringLiteral("/g2.bin"));
        expected.replace(2, QStringLiteral("g2.bin"));
    } else if (next == u"reconnect") {
        client->disconnectFromHost();
        client->connectToHost(server.host(), server.port());
        client->login(server.user(), server.password().toUtf8());
    } else {
        // Long enough for a server to act on a port it holds open before anything else is said.
        QTest::qWait(1500);
    }
    QCOMPARE(client->currentDir(), QStringLiteral("/"));
    QVERIFY(!client->passiveReplyKept());
    QCOMPARE(client->commandCounts().value(QStringLiteral("ABOR")), next == u"reconnect" ? 0 : 1);
    QStringList listed;
    for (const FtpListItem& item : client->list(QStringLiteral("/")))
        listed.append(item.FileName);
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
    storeSafely(*client, local, QStringLiteral("/last.bin"));
    QVERIFY(client->answersNoop(5000));
    server.handOverRoot();
    QCOMPARE(readServerFile(server, QStringLiteral("last.bin")), QByteArray("dropped ").repeated(300));
}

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
