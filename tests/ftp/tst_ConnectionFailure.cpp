/*
 * Tests the sentences shown when a connection or a run fails. classifyConnectionFailure takes a
 * ConnectionFailure, the connection settings and an echo callback, and returns a format, its
 * arguments and a connection state; the english Translator turns these into the message compared
 * with each row. The rows show which rule wins: an unopened connection first, then TLS failures,
 * then the server's reply code and command, with the echo asked only to tell an unreachable host
 * from a closed port. describeFtpError turns an FtpError that stops a run into a sentence followed
 * by the command and reply.
 */
#include "ftp/ConnectionFailure.h"
#include "translation/Translator.h"

#include <QTest>

// These types are used as QTest data columns, which needs them registered as metatypes.
Q_DECLARE_METATYPE(ConnectionFailure)
Q_DECLARE_METATYPE(TFTPConnectionState)
Q_DECLARE_METATYPE(FtpErrorKind)

namespace {

// A failure where the control connection never opened; refused tells a refused connection from one
// that reached nothing.
ConnectionFailure notOpened(bool refused) {
    ConnectionFailure failure;
    failure.errorText = QStringLiteral("Could not connect to ftp.example.com:2121: Connection refused");
    failure.controlNotOpened = true;
    failure.refused = refused;
    return failure;
}

// Builds errorText as "command: code lines", so answered(421, "USER", {"Too many users.", "Try
// again later."}) gives "USER: 421 Too many users. Try again later.", as the last row expects.
ConnectionFailure answered(int code, const QString& command, const QStringList& text) {
    ConnectionFailure failure;
    failure.errorText = command + QStringLiteral(": ") + QString::number(code) + u' ' + text.join(u' ');
    failure.replyCode = code;
    failure.replyCommand = command;
    failure.replyText = text;
    return failure;
}

// The default refusal is the one the "certificate not trusted" row expects to read as not trusted.
ConnectionFailure tlsFailure(FtpErrorKind kind, CertificateRefusal refusal = {}) {
    ConnectionFailure failure;
    failure.errorText = QStringLiteral("The TLS handshake failed: the peer closed the connection");
    failure.kind = kind;
    failure.certificateRefusal = refusal;
    return failure;
}

// Marks the failure as happening on an encrypted session, where a refused login mentioning TLS
// means a wrong password.
ConnectionFailure encrypted(ConnectionFailure failure) {
    failure.encrypted = true;
    return failure;
}

ConnectionFailure ofKind(ConnectionFailure failure, FtpErrorKind kind) {
    failure.kind = kind;
    return failure;
}

} // namespace

class ConnectionFailureTest : public QObject {
    Q_OBJECT

private slots:
    void choosesSentence_data();
    void choosesSentence();
    void describesRunError_data();
    void describesRunError();
};

void ConnectionFailureTest::choosesSentence_data() {
    QTest::addColumn<ConnectionFailure>("failure");
    // A signed port lets rows pass 0 and negative values, which the message shows as 21.
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("echoAnswers");
    // How many times the echo callback must be called; the TLS and reply rows expect none.
    QTest::addColumn<int>("echoRequests");
    QTest::addColumn<TFTPConnectionState>("state");
    QTest::addColumn<QString>("message");

    // Every message about a failed connection starts with this line and its "\r\n".
    const QString failed = QStringLiteral("Connection to FTP server failed. \r\n");
    QTest::newRow("refused, host answers echo") << notOpened(true) << 2121 << true << 1 << FCConnectionFailed
                                                << failed + "No listener at the (ftp.example.com:2121)";
    QTest::newRow("refused on port 0, shown as 21") << notOpened(true) << 0 << true << 1 << FCConnectionFailed
                                                    << failed + "No listener at the (ftp.example.com:21)";
    QTest::newRow("refused on a negative port, shown as 21")
        << notOpened(true) << -5 << true << 1 << FCConnectionFailed
        << failed + "No listener at the (ftp.example.com:21)";
    // Refused, but the host does not answer echo either, so it reads as unreachable.
    QTest::newRow("refused, no echo either") << notOpened(true) << 2121 << false << 1 << FCConnectionFailed
                                             << failed + "Target (ftp.example.com) can not be reached";
    QTest::newRow("not reached, no echo") << notOpened(false) << 2121 << false << 1 << FCConnectionFailed
                                          << failed + "Target (ftp.example.com) can not be reached";
    // Not refused, yet the host answers echo, so the message falls back to the general sentence
    // with the error text.
    QTest::newRow("not reached, yet the host answers echo")
        << notOpened(false) << 2121 << true << 1 << FCConnectionFailed
        << failed +
               "The FTP server could not be reached (Could not connect to ftp.example.com:2121: Connection "
               "refused)";

    // TLS failures come right after the two rules of an unopened connection.
    QTest::newRow("TLS handshake failed")
        << tlsFailure(FtpErrorKind::tlsHandshakeFailed) << 990 << false << 0 << FCConnectionFailed
        << failed +
               "The TLS handshake with (ftp.example.com:990) failed. Check the encryption in the settings "
               "(the "
               "server may require TLS, not offer it, or want implicit TLS on its own port), the server's "
               "certificate, and this computer's clock. (The TLS handshake failed: the peer closed the "
               "connection)";
    QTest::newRow("certificate not trusted")
        << tlsFailure(FtpErrorKind::certificateRefused) << 0 << false << 0 << FCConnectionFailed
        << failed + "The certificate of (ftp.example.com:21) is not trusted";
    QTest::newRow("certificate changed")
        << tlsFailure(FtpErrorKind::certificateRefused, {CertificateRefusal::changed, QString()}) << 2121 << false
        << 0 << FCConnectionFailed << failed + "The certificate of (ftp.example.com:2121) has changed since you trusted it";
    QTest::newRow("trust list unusable")
        << tlsFailure(FtpErrorKind::certificateRefused,
                      {CertificateRefusal::trustListUnusable, QStringLiteral("other users can change it")})
        << 21 << false << 0 << FCConnectionFailed
        << failed + "The list of trusted certificates cannot be used: other users can change it";
    // A refused AUTH marked tlsNotOffered reads as the server lacking TLS, whatever the reply code
    // or text.
    QTest::newRow("TLS required, AUTH refused with vsftpd's 530")
        << ofKind(answered(530, "AUTH", {"Please login with USER and PASS."}), FtpErrorKind::tlsNotOffered) << 21
        << false << 0 << FCConnectionFailed
        << failed + "The server (ftp.example.com:21) does not offer TLS, which the settings require";
    QTest::newRow("TLS required, AUTH unknown")
        << ofKind(answered(500, "AUTH", {"Unknown command."}), FtpErrorKind::tlsNotOffered) << 21 << false << 0
        << FCConnectionFailed << failed + "The server (ftp.example.com:21) does not offer TLS, which the settings require";
    // A plain login refused with text about SSL, TLS or encryption reads as the server wanting
    // TLS.
    const QString wantsTls = failed + "The server requires TLS: choose FTP over TLS in the settings";
    QTest::newRow("plain USER refused by pyftpdlib or ProFTPD")
        << answered(550, "USER", {"SSL/TLS required on the control channel."}) << 21 << false << 0
        << FCConnectionFailed << wantsTls;
    QTest::newRow("plain PASS refused naming TLS")
        << answered(530, "PASS", {"Login refused: use tls first."}) << 21 << false << 0 << FCConnectionFailed
        << wantsTls;
    QTest::newRow("plain USER refused by vsftpd")
        << answered(530, "USER", {"Non-anonymous sessions must use encryption."}) << 21 << false << 0
        << FCConnectionFailed << wantsTls;
    QTest::newRow("encrypted login refused naming TLS is a wrong password")
        << encrypted(answered(530, "PASS", {"TLS session ok, login incorrect."})) << 21 << false << 0
        << FCConnectionFailed << failed + "Wrong username or password (webmaster)";
    // "ssl" inside a path does not count; a 550 to CWD gives FCInitDirNOTExists with a "Connected"
    // line instead of the failure line.
    QTest::newRow("missing folder named ssl is no TLS matter")
        << answered(550, "CWD", {"/www/ssl: No such file or directory."}) << 21 << false << 0
        << FCInitDirNOTExists
        << "Connected to the FTP server. \r\nThe remote folder /www does not exist on it";
    // "ssl" inside a longer word does not count either, so a 530 to PASS stays a wrong password.
    QTest::newRow("word containing ssl is no TLS matter")
        << answered(530, "PASS", {"Login incorrect for user sslwebmaster."}) << 21 << false << 0
        << FCConnectionFailed << failed + "Wrong username or password (webmaster)";

    // No reply at all: the error names the step; an empty reply would show as a stray "[: ]".
    ConnectionFailure silentGreeting;
    silentGreeting.errorText =
        QStringLiteral("Greeting of ftp.example.com:2121: no reply from the server within 60 seconds");
    QTest::newRow("greeting never came")
        << silentGreeting << 2121 << false << 0 << FCConnectionFailed
        << failed + "The FTP server did not answer in time (Greeting of "
                    "ftp.example.com:2121: no reply from the server within 60 "
                    "seconds)";
    ConnectionFailure silentLogin = silentGreeting;
    silentLogin.errorText = QStringLiteral("USER webmaster: no reply from the server within 60 seconds");
    // A reply list holding one empty line still reads as no reply.
    silentLogin.replyText = QStringList{QString()};
    QTest::newRow("login never answered")
        << silentLogin << 2121 << false << 0 << FCConnectionFailed
        << failed + "The FTP server did not answer in time (USER webmaster: no "
                    "reply from the server within 60 seconds)";
    QTest::newRow("password refused, echo never asked")
        << answered(530, "PASS", {"Login incorrect."}) << 21 << false << 0 << FCConnectionFailed
        << failed + "Wrong username or password (webmaster)";
    // A 501 to USER, and a 500 to PASS, read as an empty user name.
    QTest::newRow("syntax error in the reply")
        << answered(501, "USER", {"Syntax error: command needs an argument."}) << 21 << false << 0
        << FCConnectionFailed << failed + "Check if user name is not empty.";
    QTest::newRow("500 to PASS") << answered(500, "PASS", {"Unknown command."}) << 21 << false << 0
                                 << FCConnectionFailed << failed + "Check if user name is not empty.";
    // The same code to CWD is not a login matter, so the folder sentence with the full reply is
    // used.
    QTest::newRow("501 to CWD is no login matter")
        << answered(501, "CWD", {"Invalid path."}) << 21 << false << 0 << FCConnectionFailed
        << failed + "The server refused to open the folder (CWD: 501 Invalid path.)";
    QTest::newRow("remote folder missing")
        << answered(550, "CWD", {"No such file or directory."}) << 21 << false << 0 << FCInitDirNOTExists
        << "Connected to the FTP server. \r\nThe remote folder /www does not exist on it";
    // All lines of the reply are joined with spaces inside the parentheses.
    QTest::newRow("other reply, all its lines")
        << answered(421, "USER", {"Too many users.", "Try again later."}) << 21 << false << 0
        << FCConnectionFailed
        << failed + "The server refused the login (USER: 421 Too many users. Try again later.)";
}

// Runs one row: the settings name a host, user and folder, the password is sealed, and the echo
// callback records each host it is asked about.
void ConnectionFailureTest::choosesSentence() {
    QFETCH(ConnectionFailure, failure);
    QFETCH(qint32, port);
    QFETCH(bool, echoAnswers);
    TFTPConnectionParams params;
    params.Host = QStringLiteral("ftp.example.com");
    params.Username = QStringLiteral("webmaster");
    params.Password = SealedSecret(QStringLiteral("never-shown"));
    params.RemoteFolder = QStringLiteral("/www");
    params.Port = port;
    QStringList echoed;
    const EchoRequest echo = [&](const QString& host) {
        echoed.append(host);
        return echoAnswers;
    };

    const FailureMessage result = classifyConnectionFailure(failure, params, echo);
    Translator english;
    // The result holds no finished text, only a format and arguments that the translator fills in.
    const QString message = english.formatTranslated(result.format, result.arguments);
    QTEST(message, "message");
    QTEST(result.state, "state");
    QTEST(static_cast<int>(echoed.size()), "echoRequests");
    // The echo, if asked at all, is asked only about the configured host.
    QVERIFY(echoed.isEmpty() || echoed == QStringList{params.Host});
    // The password must never appear in the message.
    QVERIFY(!message.contains(QStringLiteral("never-shown")));
}

// An error that stops a run reads as what happened, then the command and the server's reply.
void ConnectionFailureTest::describesRunError_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<FtpErrorKind>("kind");
    QTest::addColumn<QString>("described");
    QTest::newRow("passive data connection refused")
        << "EPSV: 500 Command not understood." << 500 << FtpErrorKind::serverReply
        << "The server refused the passive data connection (EPSV: 500 Command not understood.)";
    QTest::newRow("store refused")
        << "STOR /www/a.txt: 553 Permission denied." << 553 << FtpErrorKind::serverReply
        << "The server refused to store the file (STOR /www/a.txt: 553 Permission denied.)";
    // A command with no sentence of its own gets the general refusal sentence.
    QTest::newRow("command the table does not know")
        << "ABOR: 500 Unknown." << 500 << FtpErrorKind::serverReply
        << "The FTP server refused the command (ABOR: 500 Unknown.)";
    QTest::newRow("session closed under a command")
        << "CWD /www: not connected to the FTP server" << 0 << FtpErrorKind::connectionLost
        << "The connection to the FTP server was lost (CWD /www: not connected to the FTP server)";
    QTest::newRow("silent server")
        << "LIST: no reply from the server within 60 seconds" << 0 << FtpErrorKind::timedOut
        << "The FTP server did not answer in time (LIST: no reply from the server within "
           "60 seconds)";
    // Text that is already a sentence is kept as it is, with no parentheses added.
    QTest::newRow("data connection, in words already")
        << "The data connection failed: Connection reset by peer" << 0 << FtpErrorKind::connectionLost
        << "The data connection failed: Connection reset by peer";
    // No host is known here, so the sentence says "the FTP server"; the reason follows in
    // parentheses without a full stop before it.
    QTest::newRow("TLS says what to check")
        << "The TLS handshake failed: certificate has expired" << 0 << FtpErrorKind::tlsHandshakeFailed
        << "The TLS handshake with the FTP server failed. Check the encryption in the settings (the server "
           "may "
           "require TLS, not offer it, or want implicit TLS on its own port), the server's certificate, and "
           "this "
           "computer's clock (The TLS handshake failed: certificate has expired)";
}

void ConnectionFailureTest::describesRunError() {
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(FtpErrorKind, kind);
    Translator english;
    // Builds the error with the row's text, code and kind, and an empty third argument.
    QTEST(describeFtpError(FtpError(message, code, QString(), kind), english), "described");
}

QTEST_GUILESS_MAIN(ConnectionFailureTest)

#include "tst_ConnectionFailure.moc"
