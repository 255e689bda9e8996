// The SFTP client against real servers (OpenSSH's internal-sftp and ProFTPD's mod_sftp), each case a
// row per server: login, listing, transfers, the requests that change the server, cancel and a server
// that hangs, and the host-key decisions.
#include "remote/HostKeyTrust.h"
#include "settings/TrustStore.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpError.h"
#include "util/CancelFlag.h"
#include "util/CertificateFingerprint.h"
#include "util/SealedSecret.h"

#include "SftpTestServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Registers both enums so they can be test-data columns and QCOMPARE operands.
Q_DECLARE_METATYPE(SftpTestServer::Kind)
Q_DECLARE_METATYPE(SftpErrorKind)

namespace {

// Answers every host-key question as told and remembers what it was shown.
class RecordingQuestion : public HostKeyQuestion {
public:
    explicit RecordingQuestion(bool answer) : answer(answer) {}
    // Appends every key it is shown but keeps only the latest previous key; it gives the same
    // answer to every question.
    bool trustHostKey(const PresentedHostKey& presented,
                      const std::optional<QByteArray>& previousKey) override {
        asked << presented;
        previous = previousKey;
        return answer;
    }
    bool answer;
    // One entry per question; hostKeyDecisions expects one entry or none.
    QList<PresentedHostKey> asked;
    std::optional<QByteArray> previous;
};

// A gate that trusts every key and counts how often it was asked.
class CountingGate : public HostKeyGate {
public:
    // Accepts without looking, so tests that are not about host keys get past the check; asked
    // shows whether the gate was reached at all.
    bool accept(const PresentedHostKey&) override {
        ++asked;
        return true;
    }
    int asked = 0;
};

// Fills the array byte by byte with values 0 to 255 from the global generator, so the content
// differs between runs; tests compare each copy with this same array.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Runs ssh-keygen, gives it up to 30 s to finish and returns its standard output; the exit status
// is not looked at.
QString sshKeygen(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("ssh-keygen"), arguments);
    tool.waitForFinished(30000);
    return QString::fromLatin1(tool.readAllStandardOutput());
}

// A port on 127.0.0.1 that nobody listens on: bound for a moment, then let go.
quint16 closedPort() {
    // Binding to port 0 on loopback lets the system pick a free port, which getsockname reads
    // back; closing the socket frees the port again, so a connect there is expected to be refused
    // at once.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// A listener on 127.0.0.1 that greets a connection as an FTP server would, then answers what comes
// as one does and keeps the connection open until the object goes.
class NotSshServer {
public:
    // Uses the same port-0 bind as closedPort but keeps listening. port is set before the worker
    // starts, so a test can read it as soon as the object exists.
    NotSshServer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // The worker takes one connection only; any further ones wait unanswered in the backlog of
        // 4.
        worker = std::thread([this] {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0) {
                // sizeof minus one leaves out the terminating zero, so only the greeting line
                // itself is sent; the same holds for the reply below.
                static const char greeting[] = "220 Welcome to an FTP server\r\n";
                [[maybe_unused]] const auto sent = ::write(client, greeting, sizeof greeting - 1);
                // Whatever comes is no FTP command it knows, and it says so.
                pollfd incoming{client, POLLIN, 0};
                char buffer[512];
                // poll waits at most 50 ms, so the loop checks stopping that often even while the
                // client is silent. A read of 0 or less means the peer closed or failed, and it
                // ends the loop.
                while (!stopping.load()) {
                    if (::poll(&incoming, 1, 50) <= 0)
                        continue;
                    if (::read(client, buffer, sizeof buffer) <= 0)
                        break;
                    static const char unknown[] = "500 Unknown command.\r\n";
                    [[maybe_unused]] const auto answered = ::write(client, unknown, sizeof unknown - 1);
                }
                ::close(client);
            }
        });
    }
    ~NotSshServer() {
        // stopping is set before the shutdown so that the worker leaves its loop at its next poll.
        // join comes before close, so the worker never has the listener closed under it.
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        worker.join();
        ::close(listener);
    }
    quint16 port = 0;

private:
    int listener = -1;
    // Written by the destructor's thread and read by the worker, hence atomic.
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace

// Both servers live for the whole run. A per-test scratch folder holds the known_hosts files, keys
// and local copies, and trustAll is the gate for every test that is not about host keys. Data
// slots that call addServerRows, or reuse listing_data, give each row the kind column that
// server() reads.
class SftpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void login_data();
    void login();
    void agentLogin_data();
    void agentLogin();
    void connectFailures_data();
    void connectFailures();
    void listing_data();
    void listing();
    void uploadAndReplace_data();
    void uploadAndReplace();
    void download_data();
    void download();
    void changes_data();
    void changes();
    void cancelEndsTransfer_data();
    void cancelEndsTransfer();
    void cancelledUploadIsRemovedOverItsOwnConnection_data();
    void cancelledUploadIsRemovedOverItsOwnConnection();
    void silentServerHitsDeadline_data();
    void silentServerHitsDeadline();
    void hostKeyDecisions_data();
    void hostKeyDecisions();
    void knownHosts_data();
    void knownHosts();

private:
    void addServerRows();
    // Reads the kind column of the current row, so it works only inside a test function whose data
    // has that column.
    SftpTestServer& server();
    // A client whose known_hosts are the test's own (empty unless a test writes them).
    std::unique_ptr<SftpClient> client(HostKeyGate* gate, const CancelFlag* cancel = nullptr,
                                       int replyTimeoutMs = 15000);
    // Connects to the current row's server with trustAll as the gate and logs in by password;
    // tests that need another gate or login method build on client instead.
    std::unique_ptr<SftpClient> loggedIn(const CancelFlag* cancel = nullptr, int replyTimeoutMs = 15000);
    // A folder of its own for the running test under the server's root: its local and remote path.
    std::pair<QString, QString> testFolder();

    std::unique_ptr<SftpTestServer> sshd;
    std::unique_ptr<SftpTestServer> proftpd;
    // Made anew in init, so files written by one test never reach the next.
    std::optional<QTemporaryDir> scratch;
    // Shared by all tests; init sets its count back to 0.
    CountingGate trustAll;
    // Counts across the whole run, so even rows of the same test function get separate folders.
    int folderCount = 0;
};

// A server that fails to start fails initTestCase, and QtTest then runs none of the tests.
void SftpClientTest::initTestCase() {
    QString error;
    sshd = std::make_unique<SftpTestServer>(SftpTestServer::Kind::OpenSsh);
    QVERIFY2(sshd->start(&error), qPrintable(error));
    proftpd = std::make_unique<SftpTestServer>(SftpTestServer::Kind::ProFtpd);
    QVERIFY2(proftpd->start(&error), qPrintable(error));
}

void SftpClientTest::cleanupTestCase() {
    sshd.reset();
    proftpd.reset();
}

// QtTest calls this before each test function and again before each of its data rows.
void SftpClientTest::init() {
    scratch.emplace();
    QVERIFY(scratch->isValid());
    trustAll.asked = 0;
}

void SftpClientTest::addServerRows() {
    QTest::addColumn<SftpTestServer::Kind>("kind");
}

SftpTestServer& SftpClientTest::server() {
    // QFETCH reads the current row's column by name, so it works in this helper as well as in the
    // test body.
    QFETCH(SftpTestServer::Kind, kind);
    return kind == SftpTestServer::Kind::OpenSsh ? *sshd : *proftpd;
}

std::unique_ptr<SftpClient> SftpClientTest::client(HostKeyGate* gate, const CancelFlag* cancel,
                                                   int replyTimeoutMs) {
    SftpClientOptions options;
    // Both known_hosts paths point into scratch, so the user's own files are neither read nor
    // changed; in a new test neither file exists until the test writes it.
    options.knownHostsFile = scratch->filePath(QStringLiteral("known_hosts"));
    options.globalKnownHostsFile = scratch->filePath(QStringLiteral("global_known_hosts"));
    options.replyTimeoutMs = replyTimeoutMs;
    return std::make_unique<SftpClient>(options, gate, cancel);
}

std::unique_ptr<SftpClient> SftpClientTest::loggedIn(const CancelFlag* cancel, int replyTimeoutMs) {
    auto made = client(&trustAll, cancel, replyTimeoutMs);
    made->connect(server().host(), server().port());
    made->loginPassword(server().user(), SealedSecret(server().password()));
    return made;
}

std::pair<QString, QString> SftpClientTest::testFolder() {
    // The name is built from the running test function and the counter, for example "listing-3".
    const QString name =
        QStringLiteral("%1-%2").arg(QString::fromLatin1(QTest::currentTestFunction())).arg(++folderCount);
    const QString local = server().rootPath() + u'/' + name;
    // Anything left under this name by an earlier run is deleted before the folder is made.
    QDir(local).removeRecursively();
    QDir().mkpath(local);
    // The local path is the folder as it lies on disk under the server's root; the remote path is
    // the same folder as the client names it.
    return {local, server().remoteRoot() + u'/' + name};
}

void SftpClientTest::login_data() {
    addServerRows();
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<SftpErrorKind>("failure");
    // Five rows per server. failure is compared only when succeeds is false.
    for (const auto kind : {SftpTestServer::Kind::OpenSsh, SftpTestServer::Kind::ProFtpd}) {
        const char* server = kind == SftpTestServer::Kind::OpenSsh ? "sshd" : "proftpd";
        QTest::addRow("%s password", server) << kind << "password" << true << SftpErrorKind::serverReply;
        QTest::addRow("%s key file", server) << kind << "key" << true << SftpErrorKind::serverReply;
        QTest::addRow("%s wrong password", server)
            << kind << "wrong password" << false << SftpErrorKind::authenticationRefused;
        // A key file that the given passphrase cannot open is reported as localFile, not as a
        // refusal by the server.
        QTest::addRow("%s wrong passphrase", server)
            << kind << "wrong passphrase" << false << SftpErrorKind::localFile;
        QTest::addRow("%s unknown key", server)
            << kind << "unknown key" << false << SftpErrorKind::authenticationRefused;
    }
}

void SftpClientTest::login() {
    QFETCH(QString, method);
    QFETCH(bool, succeeds);
    QFETCH(SftpErrorKind, failure);
    SftpTestServer& server = this->server();
    auto sftp = client(&trustAll);
    sftp->connect(server.host(), server.port());
    const QString otherKey = scratch->filePath(QStringLiteral("other_key"));
    // For the unknown key, a fresh ed25519 key with an empty passphrase (-N "") is made, which
    // neither server has been told about.
    if (method == u"unknown key")
        sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                   QStringLiteral("-N"), QString(), QStringLiteral("-f"), otherKey});
    try {
        if (method == u"password")
            sftp->loginPassword(server.user(), SealedSecret(server.password()));
        else if (method == u"key")
            sftp->loginKeyFile(server.user(), server.clientKeyFile(),
                               SealedSecret(server.clientKeyPassphrase()));
        else if (method == u"wrong password")
            sftp->loginPassword(server.user(), SealedSecret(server.password() + u'x'));
        else if (method == u"wrong passphrase")
            sftp->loginKeyFile(server.user(), server.clientKeyFile(), SealedSecret(QStringLiteral("not it")));
        else
            sftp->loginKeyFile(server.user(), otherKey, SealedSecret());
        // Reached only when the login did not throw.
        QVERIFY2(succeeds, "the login went through");
    } catch (const SftpError& error) {
        QVERIFY2(!succeeds, qPrintable(error.message()));
        QCOMPARE(error.kind(), failure);
        // The checks below apply only to a login that went through.
        return;
    }
    // The gate is asked once, for the connection's host key.
    QCOMPARE(trustAll.asked, 1);
    QVERIFY(sftp->hasPosixRename());
    QVERIFY(sftp->extensions().contains(QStringLiteral("posix-rename@openssh.com")));
    // Both servers start the user in the chroot's /data (sshd by -d, ProFTPD as the user's home).
    QCOMPARE(sftp->realPath(server.remoteRoot() + QStringLiteral("/../data/.")), server.remoteRoot());
}

// One row per server, as in listing.
void SftpClientTest::agentLogin_data() {
    listing_data();
}

void SftpClientTest::agentLogin() {
    SftpTestServer& server = this->server();
    const QByteArray oldSocket = qgetenv("SSH_AUTH_SOCK");
    // The scope guard restores the old SSH_AUTH_SOCK on every way out, including a failed QVERIFY,
    // so later tests see the caller's agent.
    const auto restore = qScopeGuard([&] { qputenv("SSH_AUTH_SOCK", oldSocket); });
    // Without an agent there is nothing to log in with.
    qunsetenv("SSH_AUTH_SOCK");
    auto without = client(&trustAll);
    without->connect(server.host(), server.port());
    try {
        // With no agent socket the client has no key to offer, which is reported as
        // authenticationRefused.
        without->loginAgent(server.user());
        QFAIL("logged in without an agent");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::authenticationRefused);
    }

    // An agent of the test's own, holding the server's key (its passphrase given through askpass).
    const QString socket = scratch->filePath(QStringLiteral("agent.sock"));
    QProcess agent;
    // -D keeps ssh-agent in the foreground, so QProcess owns it and the guard below can end it; -a
    // puts its socket in scratch.
    agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    QVERIFY(agent.waitForStarted(5000));
    const auto stopAgent = qScopeGuard([&] {
        agent.terminate();
        agent.waitForFinished(5000);
    });
    // The agent makes its socket only after it has started, so the test waits up to 5 s for the
    // file before using it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 5000);
    const QString askpass = scratch->filePath(QStringLiteral("askpass"));
    // ssh-add gets the key's passphrase from this script, which prints it;
    // SSH_ASKPASS_REQUIRE=force makes ssh-add use the script even when a terminal is at hand.
    writeFileBytes(askpass, "#!/bin/sh\necho '" + server.clientKeyPassphrase().toUtf8() + "'\n");
    QFile::setPermissions(askpass, QFile::ReadOwner | QFile::ExeOwner);
    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
    environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    add.setProcessEnvironment(environment);
    // Only ssh-add gets the agent's environment here; the test process is pointed at the agent
    // afterwards.
    add.start(QStringLiteral("ssh-add"), {server.clientKeyFile()});
    QVERIFY(add.waitForFinished(10000));
    QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());

    // From here on the client finds the test's agent through the environment.
    qputenv("SSH_AUTH_SOCK", socket.toLocal8Bit());
    auto sftp = client(&trustAll);
    sftp->connect(server.host(), server.port());
    sftp->loginAgent(server.user());
    QCOMPARE(sftp->loginFolder(), server.remoteRoot());
}

void SftpClientTest::connectFailures_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<SftpErrorKind>("failure");
    QTest::addColumn<QString>("detail");
    // An empty detail is contained in any text, so this row checks only the error kind.
    QTest::newRow("nothing listens") << "closed port" << SftpErrorKind::connectionRefused << QString();
    QTest::newRow("an FTP server") << "ftp" << SftpErrorKind::notSshServer
                                   << QStringLiteral("220 Welcome to an FTP server");
}

void SftpClientTest::connectFailures() {
    QFETCH(QString, target);
    QFETCH(SftpErrorKind, failure);
    QFETCH(QString, detail);
    // Only the FTP row starts a listener. The optional destroys it, and with it joins the worker
    // thread, when the test returns.
    std::optional<NotSshServer> ftp;
    // closedPort is taken for both rows; the FTP row then replaces it with the listener's port.
    quint16 port = closedPort();
    if (target == u"ftp") {
        ftp.emplace();
        port = ftp->port;
    }
    auto sftp = client(&trustAll);
    QElapsedTimer timer;
    timer.start();
    try {
        sftp->connect(QStringLiteral("127.0.0.1"), port);
        QFAIL("the connection came about");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), failure);
        // Both failures count as connect failures, and for the FTP row the server's greeting is
        // carried in serverText.
        QVERIFY(error.isConnectFailure());
        QVERIFY2(error.serverText().contains(detail), qPrintable(error.serverText()));
    }
    // Told at once, not after the connection's deadline: an FTP server waits for a command forever.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // Neither failure gets as far as a host key, so the gate is never asked.
    QCOMPARE(trustAll.asked, 0);
}

// One row per server. agentLogin, uploadAndReplace, download, changes,
// cancelledUploadIsRemovedOverItsOwnConnection and silentServerHitsDeadline reuse these rows.
void SftpClientTest::listing_data() {
    addServerRows();
    QTest::newRow("sshd") << SftpTestServer::Kind::OpenSsh;
    QTest::newRow("proftpd") << SftpTestServer::Kind::ProFtpd;
}

void SftpClientTest::listing() {
    const auto [local, remote] = testFolder();
    const QDateTime fileTime(QDate(2024, 2, 29), QTime(13, 14, 15), QTimeZone::utc());
    // plain.txt gets 5 bytes, a fixed UTC time and mode 0640, and the listing must report each of
    // them.
    writeFileBytes(local + QStringLiteral("/plain.txt"), "12345");
    setModificationTime(local + QStringLiteral("/plain.txt"), fileTime);
    ::chmod(QFile::encodeName(local + QStringLiteral("/plain.txt")).constData(), 0640);
    QDir(local).mkdir(QStringLiteral("sub"));
    writeFileBytes(local + QStringLiteral("/sub/inner"), "x");
    // The link targets are relative, so they resolve inside the test folder wherever it is seen
    // from.
    QVERIFY(QFile::link(QStringLiteral("sub"), local + QStringLiteral("/to-folder")));
    QVERIFY(QFile::link(QStringLiteral("plain.txt"), local + QStringLiteral("/to-file")));
    QVERIFY(QFile::link(QStringLiteral("missing"), local + QStringLiteral("/dangling")));
    // Bytes that are not UTF-8 cannot be taken as the name they stand for.
    // (made through the bytes: a QString cannot hold them)
    const QByteArray badName = QFile::encodeName(local) + "/bad-\xff-name";
    // O_EXCL makes the call fail rather than reuse an existing file, so the name is really created
    // here.
    const int badFile = ::open(badName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(badFile >= 0);
    ::close(badFile);
    server().handOverRoot();

    auto sftp = loggedIn();
    const SftpListing listing = sftp->list(remote);
    QMap<QString, SftpItem> items;
    for (const SftpItem& item : listing.items)
        items.insert(item.name, item);
    // QMap sorts its keys, so the comparison does not depend on the order the server lists in; the
    // badly named file is not among the items.
    QCOMPARE(items.keys(), (QStringList{"dangling", "plain.txt", "sub", "to-file", "to-folder"}));
    QCOMPARE(listing.rejectedNames.size(), 1);
    // The rejected name is reported in a form that begins with the readable "bad-" part.
    QVERIFY(listing.rejectedNames.front().startsWith(QStringLiteral("bad-")));

    QCOMPARE(items["plain.txt"].type, SftpItemType::file);
    QCOMPARE(items["plain.txt"].size, 5);
    QCOMPARE(items["plain.txt"].modified, fileTime);
    QCOMPARE(items["plain.txt"].mode, 0640);
    QCOMPARE(items["sub"].type, SftpItemType::folder);
    QCOMPARE(items["to-folder"].type, SftpItemType::linkToFolder);
    QCOMPARE(items["to-file"].type, SftpItemType::linkToFile);
    // A link to a file stands for its target's content.
    QCOMPARE(items["to-file"].size, 5);
    QCOMPARE(items["to-file"].modified, fileTime);
    // A link whose target is missing is still listed, as linkUnresolved.
    QCOMPARE(items["dangling"].type, SftpItemType::linkUnresolved);

    try {
        sftp->list(remote + QStringLiteral("/no-such-folder"));
        QFAIL("a missing folder was listed");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::noSuchPath);
    }
    // A refused request leaves the connection usable.
    QCOMPARE(sftp->list(remote + QStringLiteral("/sub")).items.size(), 1);
}

void SftpClientTest::uploadAndReplace_data() {
    listing_data();
}

void SftpClientTest::uploadAndReplace() {
    const auto [local, remote] = testFolder();
    writeFileBytes(local + QStringLiteral("/page.html"), "old content");
    ::chmod(QFile::encodeName(local + QStringLiteral("/page.html")).constData(), 0604);
    server().handOverRoot();
    // Several blocks and a short last one, so that writes are in flight together.
    const QByteArray content = randomBytes(5 * 32 * 1024 + 777);
    const QString source = scratch->filePath(QStringLiteral("source"));
    writeFileBytes(source, content);
    const QDateTime time(QDate(2023, 7, 1), QTime(8, 9, 10), QTimeZone::utc());

    auto sftp = loggedIn();
    const QString target = remote + QStringLiteral("/page.html");
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // folder.
    const QString temporary = remote + QStringLiteral("/page.html.kestrune-tmp");
    // The old file's permissions are read before the upload so that the replacement can be given
    // the same ones.
    const auto old = sftp->stat(target);
    QVERIFY(old.has_value());
    sftp->upload(source, temporary, time);
    // Only the permission bits (07777) are copied onto the temporary file, so the replaced page
    // keeps 0604.
    sftp->setMode(temporary, static_cast<int>(old->permissions & 07777));
    // Both servers refuse a plain rename onto an existing file: this one goes through only as the
    // atomic replace.
    sftp->rename(temporary, target);

    // The server's side is read straight from disk to check that the whole content arrived.
    QCOMPARE(readFileBytes(local + QStringLiteral("/page.html")), content);
    QVERIFY(!QFile::exists(local + QStringLiteral("/page.html.kestrune-tmp")));
    const auto replaced = sftp->stat(target);
    QVERIFY(replaced.has_value());
    QCOMPARE(replaced->permissions & 07777, 0604u);
    QCOMPARE(replaced->size, static_cast<std::uint64_t>(content.size()));
    // The time passed to upload becomes the file's modification time, to the second.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(replaced->mtime, QTimeZone::utc()), time);

    // An empty file is a file too.
    const QString empty = scratch->filePath(QStringLiteral("empty"));
    writeFileBytes(empty, {});
    sftp->upload(empty, remote + QStringLiteral("/empty"));
    QCOMPARE(QFileInfo(local + QStringLiteral("/empty")).size(), 0);

    try {
        sftp->upload(scratch->filePath(QStringLiteral("not-there")), remote + QStringLiteral("/x"));
        QFAIL("a missing local file was uploaded");
    } catch (const SftpError& error) {
        // A missing local source is reported as localFile, while a missing remote folder below is
        // reported as noSuchPath.
        QCOMPARE(error.kind(), SftpErrorKind::localFile);
    }
    try {
        sftp->upload(source, remote + QStringLiteral("/no-folder/x"));
        QFAIL("a file was written into a missing folder");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::noSuchPath);
    }
}

void SftpClientTest::download_data() {
    listing_data();
}

void SftpClientTest::download() {
    const auto [local, remote] = testFolder();
    // 300001 is an odd count, so the file cannot be a whole number of blocks of any power-of-two
    // size.
    const QByteArray content = randomBytes(300001);
    writeFileBytes(local + QStringLiteral("/big.bin"), content);
    writeFileBytes(local + QStringLiteral("/small.txt"), "tiny");
    server().handOverRoot();
    auto sftp = loggedIn();

    const QString copy = scratch->filePath(QStringLiteral("big.bin"));
    sftp->download(remote + QStringLiteral("/big.bin"), copy);
    QCOMPARE(readFileBytes(copy), content);
    sftp->download(remote + QStringLiteral("/small.txt"), scratch->filePath(QStringLiteral("small.txt")));
    QCOMPARE(readFileBytes(scratch->filePath(QStringLiteral("small.txt"))), QByteArray("tiny"));

    // A local file that is there already is never overwritten.
    try {
        // copy already holds big.bin's bytes, so this download must fail and leave those bytes as
        // they were.
        sftp->download(remote + QStringLiteral("/small.txt"), copy);
        QFAIL("an existing local file was overwritten");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::localFile);
    }
    QCOMPARE(readFileBytes(copy), content);
    // A file that could not be fetched leaves nothing behind.
    const QString missing = scratch->filePath(QStringLiteral("missing"));
    try {
        sftp->download(remote + QStringLiteral("/missing.bin"), missing);
        QFAIL("a missing file was fetched");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::noSuchPath);
    }
    QVERIFY(!QFile::exists(missing));
}

void SftpClientTest::changes_data() {
    listing_data();
}

void SftpClientTest::changes() {
    const auto [local, remote] = testFolder();
    writeFileBytes(local + QStringLiteral("/file"), "content");
    const QDateTime accessed(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    {
        // The access time is set apart from the modification time, to see that it is kept.
        QFile file(local + QStringLiteral("/file"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file is closed when this block ends.
        QVERIFY(file.setFileTime(accessed, QFileDevice::FileAccessTime));
    }
    server().handOverRoot();
    auto sftp = loggedIn();

    const QDateTime modified(QDate(2021, 12, 31), QTime(23, 59, 58), QTimeZone::utc());
    sftp->setModifiedTime(remote + QStringLiteral("/file"), modified);
    const auto stated = sftp->stat(remote + QStringLiteral("/file"));
    QVERIFY(stated.has_value());
    // setModifiedTime changes only the modification time: stat shows the new mtime while atime
    // keeps the value set above.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(stated->mtime, QTimeZone::utc()), modified);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(stated->atime, QTimeZone::utc()), accessed);

    sftp->makeFolder(remote + QStringLiteral("/made"));
    QVERIFY(QFileInfo(local + QStringLiteral("/made")).isDir());
    try {
        sftp->makeFolder(remote + QStringLiteral("/made"));
        QFAIL("a folder was made twice");
    } catch (const SftpError& error) {
        // Making a folder that exists is a plain server refusal; its detail is either in the
        // server's text or in a status above 0.
        QCOMPARE(error.kind(), SftpErrorKind::serverReply);
        QVERIFY(!error.serverText().isEmpty() || error.status() > 0);
    }
    sftp->removeFolder(remote + QStringLiteral("/made"));
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/made")));
    sftp->removeFile(remote + QStringLiteral("/file"));
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/file")));
    // stat of a missing path gives an empty optional instead of throwing, unlike removeFile below.
    QVERIFY(!sftp->stat(remote + QStringLiteral("/file")).has_value());
    try {
        sftp->removeFile(remote + QStringLiteral("/file"));
        QFAIL("a missing file was deleted");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::noSuchPath);
    }
}

void SftpClientTest::cancelEndsTransfer_data() {
    addServerRows();
    // upload picks the direction of each row's transfer.
    QTest::addColumn<bool>("upload");
    QTest::newRow("sshd upload") << SftpTestServer::Kind::OpenSsh << true;
    QTest::newRow("sshd download") << SftpTestServer::Kind::OpenSsh << false;
    QTest::newRow("proftpd upload") << SftpTestServer::Kind::ProFtpd << true;
    QTest::newRow("proftpd download") << SftpTestServer::Kind::ProFtpd << false;
}

void SftpClientTest::cancelEndsTransfer() {
    QFETCH(bool, upload);
    const auto [local, remote] = testFolder();
    // A sparse file of 2 GiB: far more than loopback carries in the time the cancel takes to come.
    constexpr qint64 size = 2ll << 30;
    // An upload reads the big file from scratch; a download reads it from the server's folder and
    // writes copy in scratch.
    const QString big = upload ? scratch->filePath(QStringLiteral("big")) : local + QStringLiteral("/big");
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }
    server().handOverRoot();
    CancelFlag cancel;
    auto sftp = loggedIn(&cancel);
    const QString copy = scratch->filePath(QStringLiteral("copy"));
    // The canceller sets this just before it requests the cancel, and it is read after join, so
    // endedAt minus requestedAt is how long the transfer went on after the cancel.
    std::atomic<qint64> requestedAt{0};
    QElapsedTimer clock;
    clock.start();
    // After 300 ms the cancel comes from another thread while this thread is inside the transfer.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        requestedAt = clock.elapsed();
        cancel.request();
    });
    bool cancelled = false;
    try {
        if (upload)
            sftp->upload(big, remote + QStringLiteral("/big"));
        else
            sftp->download(remote + QStringLiteral("/big"), copy);
    } catch (const RunCancelled&) {
        cancelled = true;
    }
    const qint64 endedAt = clock.elapsed();
    canceller.join();
    // Fails if the transfer finished within the 300 ms, before the cancel could come.
    QVERIFY2(cancelled, "the transfer ended before the cancel came");
    QVERIFY2(endedAt - requestedAt < 1000,
             qPrintable(QStringLiteral("%1 ms after the cancel").arg(endedAt - requestedAt)));
    // What was cut short is not left as if it were the file.
    QVERIFY(!QFile::exists(copy));
    // After a cancel the connection is gone, so the next request fails as connectionLost.
    try {
        sftp->list(remote);
        QFAIL("a cancelled connection went on");
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::connectionLost);
    }
}

void SftpClientTest::cancelledUploadIsRemovedOverItsOwnConnection_data() {
    listing_data();
}

// A cancel between the blocks of an upload leaves writes in flight. Their answers are taken and the
// half-written file deleted over the same connection, though the cancel stays requested; the client
// stays unusable for anything else.
void SftpClientTest::cancelledUploadIsRemovedOverItsOwnConnection() {
    const auto [local, remote] = testFolder();
    const QString big = scratch->filePath(QStringLiteral("big"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(2ll << 30));
    }
    server().handOverRoot();
    CancelFlag cancel;
    auto sftp = loggedIn(&cancel);
    // The callback receives the bytes done so far. At 1 MiB (1 << 20 = 1048576 bytes) it requests
    // the cancel itself, so the cancel's timing does not depend on a clock.
    sftp->setTransferProgress([&cancel](qint64 bytesDone) {
        if (bytesDone >= (1 << 20))
            cancel.request();
    });
    bool cancelled = false;
    try {
        sftp->upload(big, remote + QStringLiteral("/big"));
    } catch (const RunCancelled&) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    // The partial file is still on the server after the cancel.
    QVERIFY(QFile::exists(local + QStringLiteral("/big")));

    QElapsedTimer clock;
    clock.start();
    // removeAfterCancel is given 1000 ms, and the 1500 ms bound below allows 500 ms beyond that.
    QVERIFY(sftp->removeAfterCancel(remote + QStringLiteral("/big"), 1000));
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFile::exists(local + QStringLiteral("/big")));
    // The removal did not clear the flag.
    QVERIFY(cancel.requested());
    QVERIFY(!sftp->isOpen());
}

void SftpClientTest::silentServerHitsDeadline_data() {
    listing_data();
}

void SftpClientTest::silentServerHitsDeadline() {
    const auto [local, remote] = testFolder();
    Q_UNUSED(local);
    // The reply deadline is 1500 ms instead of the 15000 ms default.
    auto sftp = loggedIn(nullptr, 1500);
    // The sessions are frozen only after the login, so the login itself still completes.
    server().freezeSessions();
    QElapsedTimer clock;
    clock.start();
    try {
        sftp->list(remote);
        // thawSessions comes before QFAIL, and in the catch, because QFAIL returns at once and a
        // frozen server would hold up the tests that follow.
        server().thawSessions();
        QFAIL("a frozen server answered");
    } catch (const SftpError& error) {
        server().thawSessions();
        QCOMPARE(error.kind(), SftpErrorKind::timedOut);
    }
    // 1400 ms is 100 ms below the deadline; the 4000 ms bound shows that the wait ended at the
    // deadline and not later.
    QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

void SftpClientTest::hostKeyDecisions_data() {
    addServerRows();
    // stored is what the trust store holds before connecting: nothing, the same key, another key,
    // or the right bytes but as a certificate. answer is the question's reply; connects and asked
    // are the expected outcomes.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<bool>("asked");
    for (const auto kind : {SftpTestServer::Kind::OpenSsh, SftpTestServer::Kind::ProFtpd}) {
        const char* server = kind == SftpTestServer::Kind::OpenSsh ? "sshd" : "proftpd";
        QTest::addRow("%s unknown, refused", server) << kind << "none" << false << false << true;
        QTest::addRow("%s unknown, trusted", server) << kind << "none" << true << true << true;
        // A stored matching key lets the connection through without asking, so answer plays no
        // part in this row.
        QTest::addRow("%s trusted before", server) << kind << "same" << false << true << false;
        QTest::addRow("%s changed, refused", server) << kind << "other" << false << false << true;
        QTest::addRow("%s changed, trusted anew", server) << kind << "other" << true << true << true;
        QTest::addRow("%s certificate of the same port", server)
            << kind << "certificate" << false << false << true;
    }
}

void SftpClientTest::hostKeyDecisions() {
    QFETCH(QString, stored);
    QFETCH(bool, answer);
    QFETCH(bool, connects);
    QFETCH(bool, asked);
    SftpTestServer& server = this->server();
    // The server's fingerprint text is parsed into bytes; the row relies on the parse succeeding.
    const QByteArray fingerprint = *parseHostKeyFingerprint(server.hostKeyFingerprint());
    // kSha256Bytes bytes, all 0x5a: the right length, but not the server's key.
    const QByteArray other(kSha256Bytes, '\x5a');
    // The store's file lies in scratch, so each row starts from an empty store.
    TrustStore store(scratch->filePath(QStringLiteral("config/trusted-certificates")));
    if (stored == u"same")
        store.remember(server.host(), server.port(), fingerprint, TrustStore::Kind::hostKey);
    else if (stored == u"other")
        store.remember(server.host(), server.port(), other, TrustStore::Kind::hostKey);
    else if (stored == u"certificate")
        // A certificate's fingerprint is never taken for a host key, whatever its bytes.
        store.remember(server.host(), server.port(), fingerprint, TrustStore::Kind::certificate);

    RecordingQuestion question(answer);
    // In these rows HostKeyTrust asks the question unless the store already holds this very host
    // key; the client sees it only as a gate.
    HostKeyTrust trust(store, question);
    auto sftp = client(&trust);
    QString message;
    try {
        sftp->connect(server.host(), server.port());
        sftp->loginPassword(server.user(), SealedSecret(server.password()));
    } catch (const SftpError& error) {
        QCOMPARE(error.kind(), SftpErrorKind::hostKeyRefused);
        // message is set only for a host-key refusal, so an empty message means the connection and
        // the login went through.
        message = error.message();
    }
    QCOMPARE(message.isEmpty(), connects);
    QCOMPARE(question.asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(formatHostKeyFingerprint(question.asked.front().fingerprint), server.hostKeyFingerprint());
        // Both servers present an ECDSA key on the P-256 curve.
        QCOMPARE(question.asked.front().keyType, QStringLiteral("ecdsa-sha2-nistp256"));
        QCOMPARE(question.asked.front().port, server.port());
        // previousKey is given only when another host key was stored for this host and port.
        QCOMPARE(question.previous.has_value(), stored == u"other");
    }
    if (!connects)
        QVERIFY(message.contains(server.hostKeyFingerprint()));
    if (stored == u"other" && !connects) {
        QCOMPARE(trust.lastRefusal().reason, HostKeyRefusal::changed);
        QVERIFY2(message.contains(formatHostKeyFingerprint(other)), qPrintable(message));
    }
    // What was trusted is what the file holds from now on.
    const auto kept = store.fingerprintFor(server.host(), server.port(), TrustStore::Kind::hostKey);
    // A trusted key is written to the store, while a refusal leaves the stored host key as it was.
    if (connects)
        QCOMPARE(kept, std::optional<QByteArray>(fingerprint));
    else
        QCOMPARE(kept, stored == u"other" ? std::optional<QByteArray>(other) : std::nullopt);
    if (stored == u"certificate")
        QCOMPARE(store.fingerprintFor(server.host(), server.port()), std::optional<QByteArray>(fingerprint));
}

void SftpClientTest::knownHosts_data() {
    addServerRows();
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("hashed");
    for (const auto kind : {SftpTestServer::Kind::OpenSsh, SftpTestServer::Kind::ProFtpd}) {
        const char* server = kind == SftpTestServer::Kind::OpenSsh ? "sshd" : "proftpd";
        // Each row combines a known or changed key with a plain or hashed host name.
        QTest::addRow("%s known", server) << kind << false << false;
        QTest::addRow("%s known, hashed", server) << kind << false << true;
        QTest::addRow("%s changed", server) << kind << true << false;
        QTest::addRow("%s changed, hashed", server) << kind << true << true;
    }
}

void SftpClientTest::knownHosts() {
    QFETCH(bool, changed);
    QFETCH(bool, hashed);
    SftpTestServer& server = this->server();
    const QString knownHosts = scratch->filePath(QStringLiteral("known_hosts"));
    // The line that names this server and its key in known_hosts form.
    QString line = server.knownHostsLine();
    QVERIFY(!line.isEmpty());
    if (changed) {
        // Another key of the same type for the same host and port.
        const QString otherKey = scratch->filePath(QStringLiteral("other_host_key"));
        sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-N"),
                   QString(), QStringLiteral("-f"), otherKey});
        const QByteArray otherPublic = readFileBytes(otherKey + QStringLiteral(".pub"));
        // section(' ', 0, 1) keeps the first two fields, the host and the key type. The new key's
        // base64, field 1 of the .pub file, replaces the third field.
        line = line.section(u' ', 0, 1) + u' ' + QString::fromLatin1(otherPublic.split(' ').value(1));
    }
    // A comment line comes first, so the client has to skip it to find the host.
    writeFileBytes(knownHosts, "# the user's own\n" + line.toLatin1() + '\n');
    if (hashed) {
        // ssh-keygen -H replaces each host name with a hash, after which the plain address must be
        // gone from the file.
        sshKeygen({QStringLiteral("-H"), QStringLiteral("-f"), knownHosts});
        QVERIFY(!readFileBytes(knownHosts).contains("127.0.0.1"));
    }
    // This snapshot lets the end of the test show that the client never writes the file.
    const QByteArray before = readFileBytes(knownHosts);

    auto sftp = client(&trustAll);
    try {
        sftp->connect(server.host(), server.port());
        sftp->loginPassword(server.user(), SealedSecret(server.password()));
        // Reached only when the login went through.
        QVERIFY2(!changed, "a changed key was taken");
        QCOMPARE(sftp->loginFolder(), server.remoteRoot());
    } catch (const SftpError& error) {
        QVERIFY2(changed, qPrintable(error.message()));
        QCOMPARE(error.kind(), SftpErrorKind::hostKeyRefused);
        // The message names the file, tells the user to remove the old line, and gives the
        // server's fingerprint.
        QVERIFY(error.message().contains(knownHosts));
        QVERIFY(error.message().contains(QStringLiteral("remove the old line")));
        QVERIFY(error.message().contains(server.hostKeyFingerprint()));
    }
    // known_hosts decides alone: our own gate is not asked, and the file is never written.
    QCOMPARE(trustAll.asked, 0);
    QCOMPARE(readFileBytes(knownHosts), before);
}

QTEST_GUILESS_MAIN(SftpClientTest)
#include "tst_SftpClient.moc"
