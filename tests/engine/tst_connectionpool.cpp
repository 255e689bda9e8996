#include "FtpTestBed.h"
#include "SessionState.h"
#include "engine/ConnectionPool.h"
#include "engine/PooledItems.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>
#include <mutex>

Q_DECLARE_METATYPE(FtpTestServer::Kind)

namespace {

const QString kRefusalLine =
    QStringLiteral("The FTP server accepted only %1 simultaneous connections; going on with them");
const QString kSilenceLine =
    QStringLiteral("The FTP server did not answer %1 further connections within 10 s; going on with %2");
// Short enough for a test to wait for; the product gives a server ConnectionPool::kGreetingLimit.
constexpr std::chrono::milliseconds kShortGreetingLimit{300};

std::unique_ptr<FtpTestServer> startedServer(FtpTestServer::Kind kind, FtpTestServer::Setup setup = {}) {
    setup.logCommands = true;
    auto server = std::make_unique<FtpTestServer>(kind, setup);
    QString error;
    if (!server->start(&error))
        qWarning("%s", qPrintable(error));
    return server;
}

int logins(FtpTestServer& server) {
    int count = 0;
    for (const QString& command : server.receivedCommands())
        count += command.startsWith(u"USER ") ? 1 : 0;
    return count;
}

// Where each work ran: its connection's index, its thread, and what PWD said there.
struct WorkRecord {
    std::mutex mutex;
    QList<int> indexes;
    QSet<QThread*> threads;
    QThread* threadOfIndexZero = nullptr;
    QStringList folders;

    ConnectionPool::Work work() {
        return [this](RemoteSession& session, int index) {
            const QString folder = session.currentFolder();
            const std::lock_guard lock(mutex);
            indexes.append(index);
            threads.insert(QThread::currentThread());
            if (index == 0)
                threadOfIndexZero = QThread::currentThread();
            folders.append(folder);
        };
    }
    QList<int> sortedIndexes() {
        QList<int> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

QList<int> range(int from, int to) {
    QList<int> values;
    for (int value = from; value <= to; ++value)
        values.append(value);
    return values;
}

} // namespace

class ConnectionPoolTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheConnectionsAtOnce_data();
    void opensTheConnectionsAtOnce();
    void refusedConnectionsLowerTheCount();
    void errorsReachTheWaitingCall();
    void aDroppedConnectionLeavesThePool();
    void aNestedPoolBorrowsTheConnections();
    void extraConnectionsTakeOnlyTheRunsCertificate_data();
    void extraConnectionsTakeOnlyTheRunsCertificate();
    void loginsThatBringNoConnection_data();
    void loginsThatBringNoConnection();
    void workDoesNotWaitForUngreetedLogins();
    void extraConnectionsJoinAWorkUnderWay();
    void itemsWaitForTheirRelease_data();
    void itemsWaitForTheirRelease();
};

void ConnectionPoolTest::opensTheConnectionsAtOnce_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("expected");
    QTest::newRow("one: the session's own only") << FtpTestServer::Kind::Pyftpdlib << 1 << 1;
    QTest::newRow("pyftpdlib, four") << FtpTestServer::Kind::Pyftpdlib << 4 << 4;
    QTest::newRow("vsftpd, four") << FtpTestServer::Kind::Vsftpd << 4 << 4;
    QTest::newRow("more than ten is ten") << FtpTestServer::Kind::Pyftpdlib << 12 << 10;
    QTest::newRow("less than one is one") << FtpTestServer::Kind::Pyftpdlib << 0 << 1;
}

void ConnectionPoolTest::opensTheConnectionsAtOnce() {
    QFETCH(FtpTestServer::Kind, kind);
    QFETCH(int, setting);
    QFETCH(int, expected);
    const auto server = startedServer(kind);
    QVERIFY(server->port() != 0);
    QVERIFY(QDir().mkpath(server->rootPath() + QStringLiteral("/www")));
    server->handOverRoot();
    SessionState session;
    QVERIFY(session.connect(*server, setting, QStringLiteral("/www")));
    {
        ConnectionPool pool(session.state);
        QCOMPARE(session.state.connectionPool, &pool);
        pool.open();
        pool.waitForLogins();
        QCOMPARE(pool.size(), expected);
        QCOMPARE(logins(*server), expected);

        WorkRecord record;
        pool.runOnAll(record.work());
        QCOMPARE(record.sortedIndexes(), range(0, expected - 1));
        QCOMPARE(record.threads.size(), expected);
        QCOMPARE(record.threadOfIndexZero, QThread::currentThread());
        // Every extra connection went where the session's settings lead.
        QCOMPARE(record.folders, QStringList(expected, QStringLiteral("/www")));
        QVERIFY(session.logLines().isEmpty());
    }
    QCOMPARE(session.state.connectionPool, nullptr);
}

void ConnectionPoolTest::refusedConnectionsLowerTheCount() {
    FtpTestServer::Setup setup;
    setup.maxConnectionsPerAddress = 2;
    const auto server = startedServer(FtpTestServer::Kind::Vsftpd, setup);
    QVERIFY(server->port() != 0);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    ConnectionPool pool(session.state);
    pool.open();
    pool.open();
    pool.waitForLogins();
    QCOMPARE(pool.size(), 2);
    QCOMPARE(session.logLines(), QStringList{kRefusalLine.arg(2)});

    WorkRecord record;
    pool.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), range(0, 1));
}

void ConnectionPoolTest::errorsReachTheWaitingCall() {
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    ConnectionPool pool(session.state);
    pool.open();
    pool.waitForLogins();
    QCOMPARE(pool.size(), 4);

    pool.startOnExtras([](RemoteSession& connection, int index) {
        if (index == 2)
            connection.enterFolder(QStringLiteral("/no such folder"));
    });
    const std::optional<FtpError> refused = ftpErrorOf([&] { pool.waitForExtras(); });
    QVERIFY(refused);
    QCOMPARE(refused->replyCode(), 550);
    // A refusal leaves the connection in the pool.
    QCOMPARE(pool.size(), 4);

    // Both fail: the waiting thread's own error is the one that comes back.
    try {
        pool.runOnAll([](RemoteSession&, int index) {
            throw KestruneError(index == 0 ? QStringLiteral("own") : QStringLiteral("extra"));
        });
        QFAIL("runOnAll did not raise");
    } catch (const KestruneError& error) {
        QCOMPARE(error.message(), QStringLiteral("own"));
    }
    try {
        pool.runOnAll([](RemoteSession&, int index) {
            if (index == 3)
                throw KestruneError(QStringLiteral("extra"));
        });
        QFAIL("runOnAll did not raise");
    } catch (const KestruneError& error) {
        QCOMPARE(error.message(), QStringLiteral("extra"));
    }
    WorkRecord record;
    pool.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), range(0, 3));
}

void ConnectionPoolTest::aDroppedConnectionLeavesThePool() {
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    ConnectionPool pool(session.state);
    pool.open();
    pool.waitForLogins();
    pool.startOnExtras([](RemoteSession& connection, int index) {
        if (index != 1)
            return;
        connection.close();
        connection.currentFolder();
    });
    pool.waitForExtras();
    QCOMPARE(pool.size(), 3);
    WorkRecord record;
    pool.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), (QList<int>{0, 2, 3}));
}

void ConnectionPoolTest::aNestedPoolBorrowsTheConnections() {
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib);
    SessionState session;
    QVERIFY(session.connect(*server, 3));
    ConnectionPool outer(session.state);
    outer.open();
    outer.waitForLogins();
    {
        ConnectionPool inner(session.state);
        QCOMPARE(session.state.connectionPool, &outer);
        inner.open();
        QCOMPARE(inner.size(), 3);
        WorkRecord record;
        inner.runOnAll(record.work());
        QCOMPARE(record.sortedIndexes(), range(0, 2));
    }
    QCOMPARE(session.state.connectionPool, &outer);
    QCOMPARE(logins(*server), 3);
    WorkRecord record;
    outer.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), range(0, 2));
}

void ConnectionPoolTest::extraConnectionsTakeOnlyTheRunsCertificate_data() {
    QTest::addColumn<bool>("anotherRecorded");
    QTest::addColumn<int>("expected");
    QTest::newRow("the one the session accepted") << false << 3;
    QTest::newRow("another one recorded for the server") << true << 1;
}

void ConnectionPoolTest::extraConnectionsTakeOnlyTheRunsCertificate() {
    QFETCH(bool, anotherRecorded);
    QFETCH(int, expected);
    FtpTestServer::Setup setup;
    setup.tls = FtpTestServer::Tls::Explicit;
    const auto server = startedServer(FtpTestServer::Kind::Vsftpd, setup);
    QVERIFY(server->port() != 0);
    SessionState session;
    QVERIFY(session.connect(*server, 3));
    QCOMPARE(session.gate.questions, 1);
    if (anotherRecorded)
        session.tlsRunRecord.recordCertificate(TlsRunRecord::endpoint(server->host(), server->port()),
                                               QSslConfiguration::systemCaCertificates().value(0));
    ConnectionPool pool(session.state);
    pool.open();
    pool.waitForLogins();
    QCOMPARE(pool.size(), expected);
    // Nobody is asked about a certificate on behalf of an extra connection.
    QCOMPARE(session.gate.questions, 1);
    QCOMPARE(session.logLines(), anotherRecorded ? QStringList{kRefusalLine.arg(1)} : QStringList());
    WorkRecord record;
    pool.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), range(0, expected - 1));
}

void ConnectionPoolTest::loginsThatBringNoConnection_data() {
    QTest::addColumn<int>("greeted");
    QTest::addColumn<QString>("remoteFolder");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("log");
    // The server greets the session's own connection and then "greeted" - 1 more.
    QTest::newRow("no extra connection greeted")
        << 1 << QString() << 1 << QStringList{kSilenceLine.arg(3).arg(1)};
    QTest::newRow("one of three greeted") << 2 << QString() << 2 << QStringList{kSilenceLine.arg(2).arg(2)};
    // Every connection fails to enter the folder, the session's own as well: that is the run's
    // failure to report, not a limit of the server.
    QTest::newRow("remote folder missing") << 0 << QStringLiteral("/missing") << 1 << QStringList();
}

// A login that brings no connection leaves the pool smaller; silence and a failure of the run's own
// are told apart from a refusal, each in a line of its own or none.
void ConnectionPoolTest::loginsThatBringNoConnection() {
    QFETCH(int, greeted);
    QFETCH(QString, remoteFolder);
    QFETCH(int, expected);
    QFETCH(QStringList, log);
    FtpTestServer::Setup setup;
    setup.greetedConnections = greeted;
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib, setup);
    QVERIFY(server->port() != 0);
    SessionState session;
    session.connect(*server, 4, remoteFolder);
    QCOMPARE(session.state.FTPSession->FTPConnectionState(),
             remoteFolder.isEmpty() ? FCOK : FCInitDirNOTExists);
    ConnectionPool pool(session.state);
    pool.setGreetingLimit(kShortGreetingLimit);
    pool.open();
    pool.waitForLogins();
    QCOMPARE(pool.size(), expected);
    QCOMPARE(session.logLines(), log);

    WorkRecord record;
    pool.runOnAll(record.work());
    QCOMPARE(record.sortedIndexes(), range(0, expected - 1));
}

// Against a server that greets only the session's connection, the work runs on that one at once,
// and the pool's end gives up the logins still waiting instead of waiting out the greeting limit.
void ConnectionPoolTest::workDoesNotWaitForUngreetedLogins() {
    FtpTestServer::Setup setup;
    setup.greetedConnections = 1;
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib, setup);
    QVERIFY(server->port() != 0);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    QElapsedTimer clock;
    clock.start();
    WorkRecord record;
    {
        ConnectionPool pool(session.state);
        pool.open();
        QCOMPARE(pool.size(), 4);
        pool.runOnAll(record.work());
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(record.indexes, QList<int>{0});
    // The run ended long before the greeting limit: there is nothing to say about the server.
    QCOMPARE(session.logLines(), QStringList());
    QCOMPARE(session.state.connectionPool, nullptr);
}

// Logins that end while a work is under way take it up; each extra connection runs it once.
void ConnectionPoolTest::extraConnectionsJoinAWorkUnderWay() {
    FtpTestServer::Setup setup;
    // A login is several round trips: the work is well under way when the extras arrive.
    setup.replyDelayMs = 50;
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib, setup);
    QVERIFY(server->port() != 0);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    ConnectionPool pool(session.state);
    pool.open();
    WorkRecord record;
    const ConnectionPool::Work recordExtras = record.work();
    pool.runOnAll([&](RemoteSession& connection, int index) {
        if (index > 0) {
            recordExtras(connection, index);
            return;
        }
        // The session's own connection holds the work open until the others came, or long enough.
        const QDeadlineTimer deadline(10000);
        for (;;) {
            {
                const std::lock_guard lock(record.mutex);
                if (record.indexes.size() == 3 || deadline.hasExpired())
                    break;
            }
            QThread::msleep(10);
        }
    });
    QCOMPARE(record.sortedIndexes(), range(1, 3));
    QCOMPARE(record.threads.size(), 3);
    QVERIFY(!record.threads.contains(QThread::currentThread()));
}

void ConnectionPoolTest::itemsWaitForTheirRelease_data() {
    QTest::addColumn<bool>("preparationFails");
    QTest::newRow("preparation ends") << false;
    QTest::newRow("preparation fails after two releases") << true;
}

// The other connections take an item only once the preparation on the session's own released it,
// and start on the released ones while it goes on; a preparation that fails releases nothing more.
void ConnectionPoolTest::itemsWaitForTheirRelease() {
    QFETCH(bool, preparationFails);
    const auto server = startedServer(FtpTestServer::Kind::Pyftpdlib);
    QVERIFY(server->port() != 0);
    SessionState session;
    QVERIFY(session.connect(*server, 4));
    ConnectionPool pool(session.state);
    pool.open();
    pool.waitForLogins();
    QCOMPARE(pool.size(), 4);

    constexpr int kItems = 12;
    std::mutex mutex;
    int released = 0;
    QList<int> done;
    QList<int> takenTooEarly;
    QList<int> connectionsOfReleased;
    const auto doneCount = [&] {
        const std::lock_guard lock(mutex);
        return done.size();
    };
    const PoolPreparation prepare = [&](RemoteSession&, const ReleaseItems& release) {
        for (const int upTo : {3, 6}) {
            // Time enough for a connection that does not wait for the release to run ahead.
            QThread::msleep(150);
            {
                const std::lock_guard lock(mutex);
                released = upTo;
            }
            release(upTo);
            // The others do the released items while this connection is still preparing.
            const QDeadlineTimer deadline(10000);
            while (doneCount() < upTo && !deadline.hasExpired())
                QThread::msleep(5);
        }
        if (preparationFails)
            throw KestruneError(QStringLiteral("the preparation failed"));
        // Its return opens the rest.
        const std::lock_guard lock(mutex);
        released = kItems;
    };
    const PooledItemWork work = [&](RemoteSession&, int connection, int item) {
        const std::lock_guard lock(mutex);
        if (item >= released)
            takenTooEarly.append(item);
        if (item < 6)
            connectionsOfReleased.append(connection);
        done.append(item);
    };
    if (preparationFails)
        QVERIFY_THROWS_EXCEPTION(KestruneError, forEachItemOnPool(pool, kItems, work, prepare));
    else
        forEachItemOnPool(pool, kItems, work, prepare);

    QCOMPARE(takenTooEarly, QList<int>());
    std::sort(done.begin(), done.end());
    QCOMPARE(done, range(0, preparationFails ? 5 : kItems - 1));
    // The session's own connection was preparing all along.
    QVERIFY2(!connectionsOfReleased.contains(0), qPrintable(QString::number(connectionsOfReleased.count(0))));
}

QTEST_GUILESS_MAIN(ConnectionPoolTest)
#include "tst_connectionpool.moc"
