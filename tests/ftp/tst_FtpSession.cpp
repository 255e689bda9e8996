/*
 * Tests the FTP session TFTPNonThrd against a refused port, an unreachable host, an out-of-range
 * port, test servers from FtpTestBed, and a local server that drops the line. SessionRig bundles a
 * translator, a recording user interface and a session whose echo check is replaced by a lambda;
 * the lambda records each host and returns a fixed answer. DroppingServer serves one connection on
 * its own thread. The test bed is started once in initTestCase and stopped in cleanupTestCase, and
 * data-driven rows name the server software in a "server" column. The checks cover the connection
 * state, the exact failure text, the status history, and that the password never shows in a
 * message.
 */
#include "ftp/FtpSession.h"
#include "FtpTestBed.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "translation/Translator.h"

#include <QDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Registers the state enum with Qt's meta-type system, so it can be held in a QVariant.
Q_DECLARE_METATYPE(TFTPConnectionState)

namespace {

// A session whose echo requests are recorded and answered as the test says, with a progress
// dialog open so that status updates are seen.
struct SessionRig {
    // translator and ui are declared before session, so they are built first and can be handed to
    // the session here. The info message opens the progress dialog, and its "Wait please" becomes
    // the first entry of statusHistory. The echo lambda keeps this, so a rig is used where it was
    // built and never copied.
    explicit SessionRig(const TFTPConnectionParams& params, bool echoAnswers = true)
        : session(translator, ui, params) {
        ui.showInfoMessage(QStringLiteral("Testing connection to FTP server"), QStringLiteral("Wait please"),
                           QStringLiteral("Abort"));
        session.setEchoRequest([this, echoAnswers](const QString& host) {
            echoed.append(host);
            return echoAnswers;
        });
    }

    Translator translator;
    RecordingUserInterface ui;
    TFTPNonThrd session;
    // Every host the session asked the echo check about, in order. It stays empty when the check
    // was never consulted.
    QStringList echoed;
};

// Loopback parameters with a fixed user and password. The tests search messages for "Secret-4711"
// to prove the password never leaks.
TFTPConnectionParams localParams(qint32 port) {
    TFTPConnectionParams params;
    params.Host = QStringLiteral("127.0.0.1");
    params.Username = QStringLiteral("webmaster");
    params.Password = SealedSecret(QStringLiteral("Secret-4711"));
    params.Port = port;
    return params;
}

// A server on 127.0.0.1 that takes one connection, greets (or not), waits for one command line and
// then drops the line without a reply.
class DroppingServer {
public:
    // sin_port is zero from the value initialisation, so bind takes any free port, and getsockname
    // reads it back into port. Any failure ends the test run through qFatal. The worker starts
    // only after port is known.
    explicit DroppingServer(bool greet) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("no listening socket for the dropping server");
        port = ntohs(address.sin_port);
        worker = std::thread([this, greet] { serveOnce(greet); });
    }
    // shutdown comes before join, so a worker still blocked in accept can return. The listener is
    // closed only after the thread has finished with it.
    ~DroppingServer() {
        ::shutdown(listener, SHUT_RDWR);
        worker.join();
        ::close(listener);
    }
    DroppingServer(const DroppingServer&) = delete;
    DroppingServer& operator=(const DroppingServer&) = delete;

    quint16 port = 0;

private:
    // Accepts a single connection. Without greet, it closes at once. With greet, it writes the 220
    // line without its terminating NUL, then reads byte by byte up to the first LF, end of stream
    // or error. In every case it closes without sending a reply.
    void serveOnce(bool greet) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        if (greet) {
            const char greeting[] = "220 Dropping server ready.\r\n";
            if (::write(connection, greeting, sizeof(greeting) - 1) > 0) {
                char c = 0;
                while (::read(connection, &c, 1) == 1 && c != '\n') {
                }
            }
        }
        ::close(connection);
    }

    int listener = -1;
    std::thread worker;
};

} // namespace

class FtpSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void newSessionIsUntouched();
    void emptyHostSendsNothing();
    void refusedPortNamesHostAndPort();
    void silentHostCannotBeReached();
    void portBeyondSixteenBitsIsNotCutDown();
    void pingAnswersForLoopback();
    void failuresGatherUntilTaken();

    void executeEntersRemoteFolder_data();
    void executeEntersRemoteFolder();
    void wrongPasswordNamesOnlyTheUser_data();
    void wrongPasswordNamesOnlyTheUser();
    void emptyUserName_data();
    void emptyUserName();
    void missingRemoteFolderStillConnects_data();
    void missingRemoteFolderStillConnects();
    void failedListingsGiveOneLineEach_data();
    void droppedConnectionNamesTheStep_data();
    void droppedConnectionNamesTheStep();
    void failedListingsGiveOneLineEach();

private:
    FtpTestBed bed;
};

void FtpSessionTest::initTestCase() {
    QString error;
    // A failed start reports its reason through error.
    QVERIFY2(bed.start(&error), qPrintable(error));
}

void FtpSessionTest::cleanupTestCase() {
    bed.stop();
}

// A session built without parameters reports FCUnnknown and default parameters. Neither
// construction touches the user interface.
void FtpSessionTest::newSessionIsUntouched() {
    Translator translator;
    RecordingUserInterface ui;
    const TFTPNonThrd empty(translator, ui);
    QCOMPARE(empty.FTPConnectionState(), FCUnnknown);
    QCOMPARE(empty.FTPConnectionParams(), TFTPConnectionParams());
    const TFTPNonThrd configured(translator, ui, localParams(2121));
    QCOMPARE(configured.FTPConnectionState(), FCUnnknown);
    // Everything but the password, which the session keeps only sealed.
    TFTPConnectionParams withoutPassword = localParams(2121);
    withoutPassword.Password.clear();
    QCOMPARE(configured.FTPConnectionParams(), withoutPassword);
    // The sealed form must not hold the password in plain text, yet opening it must return exactly
    // that password.
    QVERIFY(!configured.sealedPassword().sealedBytes().contains("Secret-4711"));
    QCOMPARE(configured.sealedPassword().open().bytes().toByteArray(), QByteArray("Secret-4711"));
    QVERIFY(ui.infoCalls.isEmpty());
}

// An empty host fails as a parameter error before any network step. There is no message, no echo,
// no status beyond the first, and no connection.
void FtpSessionTest::emptyHostSendsNothing() {
    TFTPConnectionParams params = localParams(unusedLocalPort());
    params.Host.clear();
    SessionRig rig(params);
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCParamsError);
    QCOMPARE(rig.session.FTErrorMessage(), QString());
    QVERIFY(rig.echoed.isEmpty());
    QCOMPARE(rig.ui.statusHistory, QStringList{"Wait please"});
    QVERIFY(!rig.session.iFTP().isConnected());
}

// unusedLocalPort gives a port nothing listens on, so the connection is refused. The message names
// host and port.
void FtpSessionTest::refusedPortNamesHostAndPort() {
    const quint16 port = unusedLocalPort();
    Translator translator;
    RecordingUserInterface ui;
    // The real echo: 127.0.0.1 answers it.
    TFTPNonThrd session(translator, ui, localParams(port));
    session.Execute();
    QCOMPARE(session.FTPConnectionState(), FCConnectionFailed);
    QCOMPARE(
        session.FTErrorMessage(),
        QStringLiteral("Connection to FTP server failed. \r\nNo listener at the (127.0.0.1:%1)").arg(port));
}

// With the echo answering false, the session must report the host as unreachable after asking
// about it exactly once. It must never reach the login step.
void FtpSessionTest::silentHostCannotBeReached() {
    SessionRig rig(localParams(unusedLocalPort()), false);
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCConnectionFailed);
    QCOMPARE(rig.session.FTErrorMessage(),
             QStringLiteral("Connection to FTP server failed. \r\nTarget (127.0.0.1) can not be reached"));
    QCOMPARE(rig.echoed, QStringList{"127.0.0.1"});
    QVERIFY(!rig.ui.statusHistory.contains("Logging in"));
}

void FtpSessionTest::portBeyondSixteenBitsIsNotCutDown() {
    // 65536 + 21 would otherwise reach port 21.
    SessionRig rig(localParams(65557));
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCConnectionFailed);
    QVERIFY2(rig.session.FTErrorMessage().contains("Port 65557 is not a TCP port"),
             qPrintable(rig.session.FTErrorMessage()));
    QVERIFY(!rig.session.iFTP().isConnected());
}

// ping answers true for loopback and false for an empty host.
void FtpSessionTest::pingAnswersForLoopback() {
    QVERIFY(TFTPNonThrd::ping("127.0.0.1"));
    QVERIFY(!TFTPNonThrd::ping(QString()));
}

// A session without parameters is not connected, so every call fails. Each failure adds one line.
// Lines are joined by CR LF, and a call without an argument, such as ChangeDirRoot, shows no
// parentheses.
void FtpSessionTest::failuresGatherUntilTaken() {
    Translator translator;
    RecordingUserInterface ui;
    TFTPNonThrd session(translator, ui);
    QVERIFY(!session.getFTPList("a"));
    QVERIFY(!session.ChangeDirRoot());
    QVERIFY(!session.ChangeDir("b c"));
    // Without a reply the code is empty, and its blank stays.
    QCOMPARE(session.getErrorMessage(),
             QStringLiteral("{iFTP.list (a)}  LIST a: not connected to the FTP server\r\n"
                            "{iFTP.list}  CDUP: not connected to the FTP server\r\n"
                            "{iFTP.list (b c)}  CWD b c: not connected to the FTP server"));
    // getErrorMessage hands the gathered lines over and clears them, so a second call returns
    // empty.
    QCOMPARE(session.getErrorMessage(), QString());
}

// An empty folder leaves the session in the login folder, reported as "/".
void FtpSessionTest::executeEntersRemoteFolder_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("current");
    QTest::newRow("pyftpdlib, login folder") << "pyftpdlib"
                                             << ""
                                             << "/";
    QTest::newRow("pyftpdlib, /www/sub") << "pyftpdlib"
                                         << "/www/sub"
                                         << "/www/sub";
    QTest::newRow("vsftpd, login folder") << "vsftpd"
                                          << ""
                                          << "/";
    QTest::newRow("vsftpd, /www/sub") << "vsftpd"
                                      << "/www/sub"
                                      << "/www/sub";
}

void FtpSessionTest::executeEntersRemoteFolder() {
    QFETCH(QString, folder);
    FtpTestServer& server = bed.freshServer();
    // The file is written into the server's root before handOverRoot, so listing /www/sub finds
    // exactly one entry.
    writeFileBytes(QDir(server.rootPath()).filePath("www/sub/index.html"), "<html>");
    server.handOverRoot();

    SessionRig rig(server.params(folder), false);
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCOK);
    QCOMPARE(rig.session.FTErrorMessage(), QString());
    QCOMPARE(rig.ui.statusHistory, (QStringList{"Wait please", "Logging in"}));
    // The connection succeeded, so the echo check, set to answer false, is never consulted.
    QVERIFY(rig.echoed.isEmpty());
    QTEST(rig.session.iFTP().currentDir(), "current");
    QVERIFY(rig.session.getFTPList(QString()));
    QCOMPARE(rig.session.iFTP().DirectoryListing().size(), 1);
    // The password opened for the first login was wiped, its sealed form was not: a new attempt of
    // the same session logs in again.
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCOK);
}

void FtpSessionTest::wrongPasswordNamesOnlyTheUser_data() {
    // One row per test server, filled in by the test bed.
    FtpTestBed::addServerRows();
}

void FtpSessionTest::wrongPasswordNamesOnlyTheUser() {
    const FtpTestServer& server = bed.freshServer();
    TFTPConnectionParams params = server.params();
    // A password that surely differs from the server's, sealed the same way the real one is.
    const QString wrongPassword = QStringLiteral("Wrong-") + server.password();
    params.Password = SealedSecret(wrongPassword);
    // The server answered, so the host was reached: the echo must not decide, even a silent one.
    SessionRig rig(params, false);
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCConnectionFailed);
    QCOMPARE(rig.session.FTErrorMessage(),
             "Connection to FTP server failed. \r\nWrong username or password (" + server.user() + ")");
    QVERIFY(rig.echoed.isEmpty());
    // Neither the wrong password nor the real one may appear anywhere in the message.
    QVERIFY(!rig.session.FTErrorMessage().contains(wrongPassword));
    QVERIFY(!rig.session.FTErrorMessage().contains(server.password()));
}

// The two servers refuse an empty user name at different steps, so each row has its own message.
void FtpSessionTest::emptyUserName_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("message");
    QTest::newRow("pyftpdlib") << "pyftpdlib"
                               << "Connection to FTP server failed. \r\nCheck if user name is not empty.";
    // vsftpd takes the empty name and refuses the password that follows as out of order.
    QTest::newRow("vsftpd") << "vsftpd"
                            << "Connection to FTP server failed. \r\nThe server refused the login (PASS: 503 "
                               "Login with USER first.)";
}

void FtpSessionTest::emptyUserName() {
    const FtpTestServer& server = bed.freshServer();
    TFTPConnectionParams params = server.params();
    params.Username.clear();
    SessionRig rig(params);
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCConnectionFailed);
    QTEST(rig.session.FTErrorMessage(), "message");
    QVERIFY(!rig.session.FTErrorMessage().contains(server.password()));
}

void FtpSessionTest::missingRemoteFolderStillConnects_data() {
    FtpTestBed::addServerRows();
}

// The login succeeds but the initial folder is missing. The state records that, and the session
// stays in the login folder, where index.html is the only entry.
void FtpSessionTest::missingRemoteFolderStillConnects() {
    FtpTestServer& server = bed.freshServer();
    writeFileBytes(QDir(server.rootPath()).filePath("index.html"), "<html>");
    server.handOverRoot();

    SessionRig rig(server.params("/missing"));
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCInitDirNOTExists);
    const QString missingFolder =
        QStringLiteral("Connected to the FTP server. \r\nThe remote folder /missing does not exist on it");
    QCOMPARE(rig.session.FTErrorMessage(), missingFolder);
    // Logged in and usable in the login folder.
    QVERIFY(rig.session.getFTPList(QString()));
    QCOMPARE(rig.session.iFTP().DirectoryListing().size(), 1);
    // Later failures add to the message and leave the state alone.
    QVERIFY(!rig.session.ChangeDir("gone"));
    // The new line carries the reply code in brackets and quotes the server's 550 reply after the
    // command.
    QVERIFY(rig.session.FTErrorMessage().startsWith(missingFolder +
                                                    "\r\n{iFTP.list (gone)} [550] CWD gone: 550 "));
    QCOMPARE(rig.session.FTPConnectionState(), FCInitDirNOTExists);
}

// Only pyftpdlib has a row.
void FtpSessionTest::failedListingsGiveOneLineEach_data() {
    // vsftpd lists a missing folder as an empty one; pyftpdlib refuses it.
    QTest::addColumn<QString>("server");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
}

// After a successful login, two listings of missing folders fail. Both failures gather in one
// message, and the state stays FCOK.
void FtpSessionTest::failedListingsGiveOneLineEach() {
    const FtpTestServer& server = bed.freshServer();
    SessionRig rig(server.params());
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCOK);
    QVERIFY(!rig.session.getFTPList("missing1"));
    QVERIFY(!rig.session.getFTPList("missing 2"));
    // One line each, separated by CR LF: the operation, the reply code, and the error's text, which
    // quotes the server's reply once.
    QCOMPARE(rig.session.getErrorMessage(),
             QStringLiteral("{iFTP.list (missing1)} [501] MLSD missing1: 501 No such directory.\r\n"
                            "{iFTP.list (missing 2)} [501] MLSD missing 2: 501 No such directory."));
    QCOMPARE(rig.session.getErrorMessage(), QString());
    QCOMPARE(rig.session.FTPConnectionState(), FCOK);
}

// greet chooses whether the dropping server sends its 220 line. step is the part of the message
// that names where the line was lost.
void FtpSessionTest::droppedConnectionNamesTheStep_data() {
    QTest::addColumn<bool>("greet");
    QTest::addColumn<QString>("step");
    // What the message says before the step; the greeting's own words need no sentence.
    QTest::addColumn<QString>("said");
    QTest::newRow("before the greeting") << false << "Greeting of 127.0.0.1:"
                                         << "";
    // TLS is tried first when the server offers it: AUTH TLS is the first command after the greeting.
    QTest::newRow("after the greeting") << true << "AUTH TLS"
                                        << "The connection to the FTP server was lost (";
}

// A server that drops the line gives no reply: the message names the step, and neither an empty
// reply nor the greeting (which answered an earlier step) appears in it.
void FtpSessionTest::droppedConnectionNamesTheStep() {
    QFETCH(bool, greet);
    QFETCH(QString, step);
    QFETCH(QString, said);
    DroppingServer server(greet);
    SessionRig rig(localParams(server.port));
    rig.session.Execute();
    QCOMPARE(rig.session.FTPConnectionState(), FCConnectionFailed);
    const QString message = rig.session.FTErrorMessage();
    const QString start = QStringLiteral("Connection to FTP server failed. \r\n");
    // The message must begin with the fixed failure sentence, then said, then step.
    QVERIFY2(message.startsWith(start + said + step), qPrintable(message));
    // When said opens a parenthesis, the message must end by closing it.
    QVERIFY2(!said.endsWith(u'(') || message.endsWith(u')'), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("[: ]")), qPrintable(message));
    // The greeting's reply code must not appear, because that reply answered an earlier step.
    QVERIFY2(!message.contains(QStringLiteral("220")), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("Secret-4711")));
}

// Runs the test object under a QCoreApplication with the command-line arguments, and returns
// QTest's exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FtpSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FtpSession.moc"
