/*
 * Runs FTP clients against real test servers, one started per test row, and checks their TLS
 * behaviour. It covers the session protocol and its reuse over many data connections, the choice
 * among extended passive, passive and active data connections, refusal before any credential is
 * sent, the once-per-run plain notice, certificate matching between control and data connections,
 * and reconnecting with the same client. Each test fills an FtpTestServer::Setup, starts the
 * server through started(), and lets a TestCertificateGate count the certificate questions it is
 * asked. It then drives FtpClient in a fixed order: setOptions, connectToHost, login, transfers.
 * Errors thrown by the client are caught with ftpErrorOf and compared by kind.
 */
#include "FtpTestBed.h"
#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "TestCertificateGate.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "ftp/FtpClient.h"
#include "protocols/RemoteSessionFactory.h"

#include <QFileInfo>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

// Registers these enums with Qt's meta-type system so QTest data columns and QFETCH can carry them
// by value.
Q_DECLARE_METATYPE(FtpTestServer::Kind)
Q_DECLARE_METATYPE(FtpTestServer::Tls)
Q_DECLARE_METATYPE(FtpErrorKind)
Q_DECLARE_METATYPE(FtpEncryption)

// How a refused connection is set up: the run's earlier certificate for the endpoint, the gate's.
enum class Certificate { None, Servers, Other };
// Certificate is a column type in refusedConnectionsStopBeforeUser_data, so it needs the same
// registration.
Q_DECLARE_METATYPE(Certificate)

namespace {

using Kind = FtpTestServer::Kind;
using Tls = FtpTestServer::Tls;

// Builds and starts a server of the given kind. A failed start is only logged as a warning and the
// server is still returned, so every caller follows with QVERIFY(server->port() != 0) to end the
// row there.
std::unique_ptr<FtpTestServer> started(Kind kind, const FtpTestServer::Setup& setup) {
    auto server = std::make_unique<FtpTestServer>(kind, setup);
    QString error;
    if (!server->start(&error))
        qWarning("%s", qPrintable(error));
    return server;
}


} // namespace

// Data-driven QTest case: each slot ending in _data fills a table, and QTest runs the matching
// slot once per row, reading the columns with QFETCH or comparing against them with QTEST.
class FtpTlsTest : public QObject {
    Q_OBJECT

private slots:
    void manyDataConnectionsInARow_data();
    void manyDataConnectionsInARow();
    void passiveModes_data();
    void passiveModes();
    void refusedConnectionsStopBeforeUser_data();
    void refusedConnectionsStopBeforeUser();
    void tlsIfAvailableSaysOncePerRunThatItIsPlain();
    void dataConnectionsShowTheControlCertificate_data();
    void dataConnectionsShowTheControlCertificate();
    void sameClientConnectsAgainAfterTls_data();
    void sameClientConnectsAgainAfterTls();
};

// Session reuse is where FTPS clients fail: a server that insists on it refuses the first data
// connection that does not resume, and a TLS 1.3 ticket resumes once. Listings, uploads and
// downloads alternate here for long enough to use up every ticket more than once.
void FtpTlsTest::manyDataConnectionsInARow_data() {
    // An empty maxVersion leaves the server uncapped, and those rows expect TLS 1.3; "TLSv1.2"
    // caps the server, and the session must settle on 1.2.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<QString>("maxVersion");
    QTest::addColumn<QSsl::SslProtocol>("expectedProtocol");
    QTest::newRow("vsftpd TLS 1.3") << Kind::Vsftpd << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("vsftpd TLS 1.2") << Kind::Vsftpd << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
    QTest::newRow("vsftpd implicit") << Kind::Vsftpd << Tls::Implicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pyftpdlib TLS 1.3") << Kind::Pyftpdlib << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pyftpdlib TLS 1.2") << Kind::Pyftpdlib << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
    QTest::newRow("pure-ftpd TLS 1.3") << Kind::PureFtpd << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pure-ftpd TLS 1.2") << Kind::PureFtpd << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
}

void FtpTlsTest::manyDataConnectionsInARow() {
    QFETCH(Kind, kind);
    QFETCH(Tls, tls);
    QFETCH(QString, maxVersion);
    QFETCH(QSsl::SslProtocol, expectedProtocol);
    FtpTestServer::Setup setup;
    setup.tls = tls;
    setup.maxTlsVersion = maxVersion;
    const auto server = started(kind, setup);
    QVERIFY(server->port() != 0);
    // The gate trusts only this server's certificate. questions counts how often the client asked
    // it, so a count of one means only the control connection asked.
    TestCertificateGate gate;
    gate.trusted = {server->certificate()};
    const auto client = FtpTestBed::loggedIn(*server, &gate);
    QVERIFY(client->isEncrypted());
    QCOMPARE(client->sessionProtocol(), expectedProtocol);
    QCOMPARE(gate.questions, 1);

    QTemporaryDir local;
    // Six rounds of upload, listing and download make eighteen data connections. Each file gets
    // its own size and filler byte: round 5, for example, writes 1000*6+5 = 6005 bytes of 'a'+5,
    // that is 'f'.
    for (int round = 0; round < 6; ++round) {
        const QString name = QStringLiteral("file%1.bin").arg(round);
        const QByteArray content = QByteArray(1000 * (round + 1) + round, char('a' + round));
        writeFileBytes(local.filePath(name), content);
        client->Put(local.filePath(name), name);
        // The server root gains one file per round, so after round r the listing holds r+1
        // entries.
        QCOMPARE(client->list().size(), round + 1);
        client->Get(name, local.filePath(name + QStringLiteral(".back")));
        QCOMPARE(readFileBytes(local.filePath(name + QStringLiteral(".back"))), content);
    }
    // Reads the server's own copy of the last upload, so the check does not depend on the client's
    // download path.
    QCOMPARE(readFileBytes(server->rootPath() + QStringLiteral("/file5.bin")), QByteArray(6005, 'f'));
    // Still one question after all eighteen data connections: none of them went back to the gate.
    QCOMPARE(gate.questions, 1);
}

// The columns give the commands the server refuses, the address its PASV reply names, the passive
// setting, and the expected counts of EPSV, PASV and PORT commands and of notices over the three
// transfers.
void FtpTlsTest::passiveModes_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("passiveAddress");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<int>("epsv");
    QTest::addColumn<int>("pasv");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("notices");
    const QStringList none;
    const QStringList epsv{QStringLiteral("EPSV")};
    const QStringList both{QStringLiteral("EPSV"), QStringLiteral("PASV")};
    const QString other = QStringLiteral("127.0.0.2");
    // Three transfers each: an upload, a listing, a download.
    for (const Kind kind : {Kind::Vsftpd, Kind::Pyftpdlib}) {
        const char* name = kind == Kind::Vsftpd ? "vsftpd" : "pyftpdlib";
        QTest::addRow("%s: EPSV", name) << kind << none << QString() << true << 3 << 0 << 0 << 0;
        // After EPSV is refused once, the client uses PASV for all three transfers and does not
        // try EPSV again: 1 EPSV, 3 PASV.
        QTest::addRow("%s: EPSV refused, PASV remembered", name) << kind << epsv << QString() << true << 1 << 3 << 0 << 0;
        // With both refused, the client tries each once, then sends PORT for every transfer and
        // reports the fallback in a single notice.
        QTest::addRow("%s: both refused, active with one notice", name) << kind << both << QString() << true << 1 << 1 << 3 << 1;
        // Same counts as the EPSV-refused row: a PASV reply naming another address does not change
        // which commands are sent.
        QTest::addRow("%s: PASV names another address", name) << kind << epsv << other << true << 1 << 3 << 0 << 0;
        QTest::addRow("%s: active as the setting", name) << kind << none << QString() << false << 0 << 0 << 3 << 0;
    }
}

void FtpTlsTest::passiveModes() {
    QFETCH(Kind, kind);
    QFETCH(QStringList, refused);
    QFETCH(QString, passiveAddress);
    QFETCH(bool, passive);
    FtpTestServer::Setup setup;
    setup.refusedCommands = refused;
    setup.passiveAddress = passiveAddress;
    // Command logging lets the end of the test look for the address named in the PASV reply, which
    // writes it as comma-separated octets, hence the search for "127,0,0,2,".
    setup.logCommands = true;
    const auto server = started(kind, setup);
    QVERIFY(server->port() != 0);
    QStringList notices;
    FtpClientOptions options;
    options.passive = passive;
    options.encryption = FtpEncryption::plain;
    TlsRunRecord run;
    // The run's plain-connection notice is taken before connecting, so the notices column can
    // expect 1 only in the row that falls back to active mode.
    run.takePlainNotice();
    options.runRecord = &run;
    // Captures notices by reference, so notices must outlive client.
    options.notice = [&notices](const QString& line) { notices.append(line); };
    FtpClient client;
    client.setOptions(options);
    client.connectToHost(server->host(), server->port());
    client.login(server->user(), server->password().toUtf8());

    QTemporaryDir local;
    const QByteArray content("data through the chosen kind of connection");
    writeFileBytes(local.filePath(QStringLiteral("up.txt")), content);
    client.Put(local.filePath(QStringLiteral("up.txt")), QStringLiteral("up.txt"));
    QCOMPARE(client.list().size(), 1);
    client.Get(QStringLiteral("up.txt"), local.filePath(QStringLiteral("down.txt")));
    QCOMPARE(readFileBytes(local.filePath(QStringLiteral("down.txt"))), content);

    // value() gives 0 for a command that was never sent, and the zero entries in the table rely on
    // this.
    QTEST(client.commandCounts().value(QStringLiteral("EPSV")), "epsv");
    QTEST(client.commandCounts().value(QStringLiteral("PASV")), "pasv");
    QTEST(client.commandCounts().value(QStringLiteral("PORT")), "port");
    QTEST(int(notices.size()), "notices");
    // The server did name the other address; the transfers worked because the client went to the
    // control connection's peer, where the server listens.
    if (!passiveAddress.isEmpty())
        QVERIFY(server->commandLog().contains(QStringLiteral("127,0,0,2,")));
}

// Nothing that identifies the user may cross a connection that is not what was asked for.
void FtpTlsTest::refusedConnectionsStopBeforeUser_data() {
    // earlier is what the run record already holds for the endpoint, trusted is the single
    // certificate the gate accepts, and expected is the error kind the connection must end with.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<QString>("maxVersion");
    QTest::addColumn<FtpEncryption>("encryption");
    QTest::addColumn<Certificate>("earlier");
    QTest::addColumn<Certificate>("trusted");
    QTest::addColumn<FtpErrorKind>("expected");
    // Rows for a server with no TLS at all: no gate, and each row ends in tlsNotOffered.
    const auto plain = [](const char* tag, Kind kind, FtpEncryption encryption, Certificate earlier) {
        QTest::newRow(tag) << kind << Tls::None << QString() << encryption << earlier << Certificate::None
                           << FtpErrorKind::tlsNotOffered;
    };
    plain("vsftpd without TLS, TLS required", Kind::Vsftpd, FtpEncryption::explicitTls, Certificate::None);
    plain("pyftpdlib without TLS, TLS required", Kind::Pyftpdlib, FtpEncryption::explicitTls, Certificate::None);
    // explicitIfAvailable would go on in plain text, but the run has already seen a certificate at
    // this endpoint, so a plain answer is refused here too.
    plain("without TLS where the run had TLS", Kind::Pyftpdlib, FtpEncryption::explicitIfAvailable,
          Certificate::Servers);
    // Rows against a server with explicit TLS, where the client takes TLS if it is offered;
    // maxVersion can cap the server's version.
    const auto tls = [](const char* tag, Certificate earlier, Certificate trusted, FtpErrorKind expected,
                        const QString& maxVersion = QString()) {
        QTest::newRow(tag) << Kind::Vsftpd << Tls::Explicit << maxVersion << FtpEncryption::explicitIfAvailable
                           << earlier << trusted << expected;
    };
    tls("untrusted certificate, no gate", Certificate::None, Certificate::None, FtpErrorKind::certificateRefused);
    tls("gate trusts another certificate", Certificate::None, Certificate::Other, FtpErrorKind::certificateRefused);
    // The gate hears of the change (and the window's asks the user); this one trusts only the other.
    tls("run saw another certificate here", Certificate::Other, Certificate::Other,
        FtpErrorKind::certificateRefused);
    // The server is capped at TLS 1.1, so it accepts AUTH TLS with 234 and then fails the
    // handshake that follows.
    tls("234, then a handshake that fails", Certificate::None, Certificate::Servers,
        FtpErrorKind::tlsHandshakeFailed, QStringLiteral("TLSv1.1"));
}

void FtpTlsTest::refusedConnectionsStopBeforeUser() {
    QFETCH(Kind, kind);
    QFETCH(Tls, tls);
    QFETCH(QString, maxVersion);
    QFETCH(FtpEncryption, encryption);
    QFETCH(Certificate, earlier);
    QFETCH(Certificate, trusted);
    QFETCH(FtpErrorKind, expected);
    FtpTestServer::Setup setup;
    setup.tls = tls;
    setup.maxTlsVersion = maxVersion;
    setup.logCommands = true;
    const auto server = started(kind, setup);
    QVERIFY(server->port() != 0);
    // Any real certificate can serve as the other one, and the first system CA certificate is
    // used. When the system store is empty, value(0) yields a null certificate and the QVERIFY
    // ends the test.
    const QSslCertificate other = QSslConfiguration::systemCaCertificates().value(0);
    QVERIFY(!other.isNull());
    // Maps a Certificate value to a concrete certificate; None gives a null QSslCertificate.
    const auto pick = [&](Certificate which) {
        return which == Certificate::Servers ? server->certificate()
               : which == Certificate::Other ? other
                                             : QSslCertificate();
    };
    // The record is seeded as if an earlier connection in this run had seen a certificate at this
    // host and port. For a server without TLS, the Servers case records other instead of the
    // server's own certificate, so the endpoint still counts as having had TLS.
    TlsRunRecord run;
    if (earlier != Certificate::None)
        run.recordCertificate(TlsRunRecord::endpoint(server->host(), server->port()),
                              earlier == Certificate::Servers && tls == Tls::None ? other : pick(earlier));
    TestCertificateGate gate;
    gate.trusted = {pick(trusted)};
    FtpClientOptions options;
    options.encryption = encryption;
    options.runRecord = &run;
    // With nothing trusted no gate is passed, so nobody can approve a certificate.
    options.gate = trusted == Certificate::None ? nullptr : &gate;
    FtpClient client;
    client.setOptions(options);

    // Both connect and login run inside ftpErrorOf, so the refusal may come from either call; the
    // result is tested for presence and for its kind.
    const auto error = ftpErrorOf([&] {
        client.connectToHost(server->host(), server->port());
        client.login(server->user(), server->password().toUtf8());
    });
    QVERIFY(error);
    QCOMPARE(error->kind(), expected);
    QVERIFY(!client.isConnected());
    const QStringList received = server->receivedCommands();
    // Every row gets as far as AUTH TLS; when it is missing, the received commands are printed
    // joined by '|'.
    QVERIFY2(received.contains(QStringLiteral("AUTH TLS")), qPrintable(received.join(u'|')));
    // The point of the test: no USER or PASS command reaches the server over a refused connection.
    QCOMPARE(received.filter(QRegularExpression(QStringLiteral("^(USER|PASS)"))), QStringList());
}

// Two connection checks share one AppState, and across both of them the log must hold the
// not-encrypted line exactly once.
void FtpTlsTest::tlsIfAvailableSaysOncePerRunThatItIsPlain() {
    FtpTestServer server(Kind::Pyftpdlib);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    RecordingLogTarget log;
    state.ActivityLog.attachTarget(&log);
    for (int check = 0; check < 2; ++check) {
        QVERIFY(runConnectionCheck(state, server.params()));
        QVERIFY(!state.FTPSession->isEncrypted());
    }
    QCOMPARE(log.lines.filter(QStringLiteral("not encrypted")),
             QStringList{QStringLiteral("The connection to the FTP server is not encrypted")});
    // Detached because log is declared after state and is therefore destroyed first; state would
    // otherwise keep a pointer to a destroyed target.
    state.ActivityLog.attachTarget(nullptr);
}

// A data connection that presents another certificate than the control connection did is refused
// before a byte of it is used, whichever side opened it and whichever way the data was to go.
void FtpTlsTest::dataConnectionsShowTheControlCertificate_data() {
    // passive picks which side opens the data connection, upload picks Put over list, and
    // otherCertificate makes the server present a different certificate on its data connections.
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("otherCertificate");
    QTest::newRow("passive listing, the control connection's certificate") << true << false << false;
    QTest::newRow("passive upload, the control connection's certificate") << true << true << false;
    QTest::newRow("passive listing, another certificate") << true << false << true;
    QTest::newRow("active listing, another certificate") << false << false << true;
    QTest::newRow("passive upload, another certificate") << true << true << true;
}

void FtpTlsTest::dataConnectionsShowTheControlCertificate() {
    QFETCH(bool, passive);
    QFETCH(bool, upload);
    QFETCH(bool, otherCertificate);
    FtpTestServer::Setup setup;
    setup.tls = Tls::Explicit;
    setup.otherDataCertificate = otherCertificate;
    const auto server = started(Kind::Pyftpdlib, setup);
    QVERIFY(server->port() != 0);
    TestCertificateGate gate;
    gate.trusted = {server->certificate()};
    FtpClientOptions options;
    // explicitTls makes the client insist on TLS, and the gate trusts only the certificate the
    // control connection shows.
    options.encryption = FtpEncryption::explicitTls;
    options.passive = passive;
    options.gate = &gate;
    FtpClient client;
    client.setOptions(options);
    client.connectToHost(server->host(), server->port());
    client.login(server->user(), server->password().toUtf8());

    QTemporaryDir local;
    const QByteArray content("only for the server whose certificate was trusted");
    writeFileBytes(local.filePath(QStringLiteral("sent.txt")), content);
    // Written straight into the server root, so a successful listing has exactly one entry.
    writeFileBytes(server->rootPath() + QStringLiteral("/listed.txt"), content);
    const QString arrived = server->rootPath() + QStringLiteral("/sent.txt");
    // Only the transfer runs inside ftpErrorOf; connecting and logging in must succeed outside it.
    const auto error = ftpErrorOf([&] {
        if (upload)
            client.Put(local.filePath(QStringLiteral("sent.txt")), QStringLiteral("sent.txt"));
        else
            client.list();
    });
    // One question in every row: a data connection with a different certificate is refused without
    // asking the gate again.
    QCOMPARE(gate.questions, 1);
    if (!otherCertificate) {
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        if (upload)
            QCOMPARE(readFileBytes(arrived), content);
        else
            QCOMPARE(client.DirectoryListing().size(), 1);
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::certificateRefused);
    // A refused listing leaves the client's directory listing empty.
    QVERIFY(client.DirectoryListing().isEmpty());
    // The server may have opened the file for the upload; nothing of the file reached it.
    QVERIFY(!QFileInfo::exists(arrived) || QFileInfo(arrived).size() == 0);
}

// Generates main with a QCoreApplication that runs this class's slots; no GUI is needed.
QTEST_GUILESS_MAIN(FtpTlsTest)
// A reconnection (after an idle timeout, a server restart) reuses the session's client: its second
// connection must start as plainly as its first, greeting and handshake included.
void FtpTlsTest::sameClientConnectsAgainAfterTls_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Tls>("tls");
    QTest::newRow("pyftpdlib explicit") << Kind::Pyftpdlib << Tls::Explicit;
    QTest::newRow("vsftpd explicit") << Kind::Vsftpd << Tls::Explicit;
    QTest::newRow("vsftpd implicit") << Kind::Vsftpd << Tls::Implicit;
}

void FtpTlsTest::sameClientConnectsAgainAfterTls() {
    QFETCH(Kind, kind);
    QFETCH(Tls, tls);
    FtpTestServer::Setup setup;
    setup.tls = tls;
    const auto server = started(kind, setup);
    QVERIFY(server->port() != 0);
    writeFileBytes(server->rootPath() + QStringLiteral("/listed.txt"), "listed");
    TestCertificateGate gate;
    gate.trusted = {server->certificate()};
    FtpClientOptions options;
    // Implicit rows need implicitTls, and the explicit rows insist on AUTH TLS.
    options.encryption = tls == Tls::Implicit ? FtpEncryption::implicitTls : FtpEncryption::explicitTls;
    options.gate = &gate;
    FtpClient client;
    client.setOptions(options);
    // A swallowed greeting shows as a wait that runs out; it need not take the usual minute.
    client.setGreetingTimeout(5000);
    // Both passes use the same FtpClient object, and the second must encrypt, list and disconnect
    // just as the first did.
    for (int connection = 0; connection < 2; ++connection) {
        client.connectToHost(server->host(), server->port());
        client.login(server->user(), server->password().toUtf8());
        QVERIFY(client.isEncrypted());
        QCOMPARE(client.list().size(), 1);
        client.disconnectFromHost();
        QVERIFY(!client.isConnected());
    }
}

#include "tst_FtpTls.moc"
