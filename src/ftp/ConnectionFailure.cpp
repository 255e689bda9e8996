/*
 * Turns failed connection attempts and failed FTP steps into sentences for the user.
 * classifyConnectionFailure tries its rules in a fixed order: unreachable host, refused port, TLS
 * failures, a login refused for syntax, replies 530 and 550, then a general sentence. It returns
 * an untranslated format with its arguments and the state the session ends in. The general
 * sentence comes from plainFailureSentence, which picks English words by error kind and, for a
 * server's reply, by the command leading the error text. describeFtpError translates that sentence
 * and appends the raw error text in brackets.
 */
#include "ftp/ConnectionFailure.h"

#include "translation/Translator.h"

#include <QRegularExpression>
#include <optional>

namespace {

// Passed as the first %s, so every message breaks the line after its opening sentence.
const QString kLineBreak = QStringLiteral("\r\n");

bool isSyntaxRefusal(const ConnectionFailure& failure) {
    // The reply lines are joined with spaces, so a reply of several lines is searched as one text.
    if (failure.errorText.contains(u"Syntax error") || failure.replyText.join(u' ').contains(u"Syntax error"))
        return true;
    const bool loginCommand = failure.replyCommand == u"USER" || failure.replyCommand == u"PASS";
    // 500 or 501 counts as a syntax refusal only when it answers USER or PASS, e.g. after an empty
    // user name. The same codes on any other command fall through to later rules.
    return loginCommand && (failure.replyCode == 500 || failure.replyCode == 501);
}

// A plain login refused because the server wants TLS first: pyftpdlib and ProFTPD say "550 SSL/TLS
// required on the control channel", vsftpd "530 Non-anonymous sessions must use encryption".
bool isRefusalForWantOfTls(const ConnectionFailure& failure) {
    // Compiled once. Word boundaries and the case-insensitive option match "SSL/TLS" or
    // "Encryption" as whole words only.
    static const QRegularExpression namesTls(QStringLiteral("\\b(TLS|SSL|encryption)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    const bool loginCommand = failure.replyCommand == u"USER" || failure.replyCommand == u"PASS";
    // An already encrypted session is never told to choose TLS. Codes below 400 are not refusals.
    return loginCommand && !failure.encrypted && failure.replyCode >= 400 &&
           namesTls.match(failure.replyText.join(u' ')).hasMatch();
}

std::optional<FailureMessage> certificateRefusalMessage(const ConnectionFailure& failure,
                                                        const TFTPConnectionParams& params) {
    // The port shown is the one actually used, so 0 appears as 21.
    const qint32 port = effectiveFtpPort(params.Port);
    switch (failure.certificateRefusal.reason) {
    case CertificateRefusal::changed:
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %sThe certificate of (%s:%d) has changed since "
                           "you trusted it"),
            {kLineBreak, params.Host, port}};
    case CertificateRefusal::trustListUnusable:
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %sThe list of trusted certificates cannot be "
                           "used: %s"),
            {kLineBreak, failure.certificateRefusal.detail}};
    // notTrusted leaves the switch for the shared sentence below, which also covers any reason not
    // listed here.
    case CertificateRefusal::notTrusted:
        break;
    }
    return FailureMessage{FCConnectionFailed,
                          QStringLiteral("Connection to FTP server failed. %sThe certificate of (%s:%d) is "
                                         "not trusted"),
                          {kLineBreak, params.Host, port}};
}

// The failures of TLS, each with its own sentence; nothing when the failure is none of them.
std::optional<FailureMessage> tlsFailureMessage(const ConnectionFailure& failure,
                                                const TFTPConnectionParams& params) {
    const qint32 port = effectiveFtpPort(params.Port);
    switch (failure.kind) {
    case FtpErrorKind::tlsHandshakeFailed:
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral(
                "Connection to FTP server failed. %sThe TLS handshake with (%s:%d) failed. Check the "
                "encryption in the settings (the server may require TLS, not offer it, or want "
                "implicit TLS on its own port), the server's certificate, and this computer's "
                "clock. (%s)"),
            {kLineBreak, params.Host, port, failure.errorText}};
    case FtpErrorKind::certificateRefused:
        return certificateRefusalMessage(failure, params);
    case FtpErrorKind::tlsNotOffered:
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %sThe server (%s:%d) does not offer TLS, which "
                           "the settings require"),
            {kLineBreak, params.Host, port}};
    default:
        break;
    }
    // Reached only when the kind is none of the TLS kinds above. For example, a login refused with
    // "550 SSL/TLS required" lands here before the 550 rule in classifyConnectionFailure can call
    // it a missing folder.
    if (isRefusalForWantOfTls(failure))
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %sThe server requires TLS: choose FTP over TLS "
                           "in the settings"),
            {kLineBreak}};
    return std::nullopt;
}

// The command an error text starts with, such as "CWD" in "CWD /www: 550 No such folder"; empty when
// it starts with words.
QString leadingCommand(const QString& errorText) {
    // "EPSV: 500 ..." gives "EPSV" and "CWD /www" gives "CWD". "The data connection failed" gives
    // nothing, because three or four capitals must be followed by a space, a colon or the end.
    static const QRegularExpression command(QStringLiteral("^([A-Z]{3,4})(?=[ :]|$)"));
    const QRegularExpressionMatch match = command.match(errorText);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString refusalSentence(const QString& command) {
    static const QHash<QString, QString> sentences{
        {QStringLiteral("EPSV"), QStringLiteral("The server refused the passive data connection")},
        {QStringLiteral("PASV"), QStringLiteral("The server refused the passive data connection")},
        {QStringLiteral("EPRT"), QStringLiteral("The server refused the active data connection")},
        {QStringLiteral("PORT"), QStringLiteral("The server refused the active data connection")},
        {QStringLiteral("USER"), QStringLiteral("The server refused the login")},
        {QStringLiteral("PASS"), QStringLiteral("The server refused the login")},
        {QStringLiteral("CWD"), QStringLiteral("The server refused to open the folder")},
        {QStringLiteral("CDUP"), QStringLiteral("The server refused to open the folder")},
        {QStringLiteral("MKD"), QStringLiteral("The server refused to create the folder")},
        {QStringLiteral("STOR"), QStringLiteral("The server refused to store the file")},
        {QStringLiteral("RETR"), QStringLiteral("The server refused to send the file")},
        {QStringLiteral("RNFR"), QStringLiteral("The server refused to rename the file")},
        {QStringLiteral("RNTO"), QStringLiteral("The server refused to rename the file")},
        {QStringLiteral("DELE"), QStringLiteral("The server refused to delete the file")},
        {QStringLiteral("RMD"), QStringLiteral("The server refused to delete the folder")},
        {QStringLiteral("MLSD"), QStringLiteral("The server refused to list the folder")},
        {QStringLiteral("LIST"), QStringLiteral("The server refused to list the folder")},
        {QStringLiteral("MFMT"), QStringLiteral("The server refused to set the file's time")},
        {QStringLiteral("MDTM"), QStringLiteral("The server refused to set the file's time")},
        {QStringLiteral("SITE"), QStringLiteral("The server refused to set the file's time")},
        {QStringLiteral("SIZE"), QStringLiteral("The server refused to tell the file's size")},
    };
    // An empty or unknown command, such as "NOOP", gets the general sentence.
    return sentences.value(command, QStringLiteral("The FTP server refused the command"));
}

QString replyCodeText(int code) {
    // A code of 0 means no reply, so the empty text fails the 530 and 550 checks.
    return code > 0 ? QString::number(code) : QString();
}

} // namespace

QString plainFailureSentence(FtpErrorKind kind, const QString& errorText) {
    const QString command = leadingCommand(errorText);
    switch (kind) {
    case FtpErrorKind::serverReply:
        return refusalSentence(command);
    case FtpErrorKind::connectionRefused:
        return QStringLiteral(
            "Nothing answers at that address and port: the FTP server does not run there, or "
            "a firewall turns the connection away");
    case FtpErrorKind::couldNotConnect:
        return QStringLiteral("The FTP server could not be reached");
    case FtpErrorKind::tlsHandshakeFailed:
        return QStringLiteral("The TLS handshake with the FTP server failed. Check the encryption in the "
                              "settings (the server may require TLS, not offer it, or want implicit TLS on "
                              "its own port), the server's certificate, and this computer's clock");
    case FtpErrorKind::certificateRefused:
        return QStringLiteral("The FTP server's certificate is not trusted");
    case FtpErrorKind::tlsNotOffered:
        return QStringLiteral("The FTP server does not offer TLS, which the settings require");
    case FtpErrorKind::invalidArgument:
        return QStringLiteral("A name cannot be sent to the FTP server as it is");
    case FtpErrorKind::timedOut:
        return QStringLiteral("The FTP server did not answer in time");
    case FtpErrorKind::connectionLost:
    case FtpErrorKind::localFile:
        break;
    }
    // The data connection and the local files word their own errors; a command's error needs words.
    if (command.isEmpty())
        return QString();
    return kind == FtpErrorKind::localFile ? QStringLiteral("A local file could not be read or written")
                                           : QStringLiteral("The connection to the FTP server was lost");
}

QString describeFtpError(const FtpError& error, Translator& translator) {
    const QString detail = error.message();
    const QString sentence = plainFailureSentence(error.kind(), detail);
    // The detail is shown alone and untranslated.
    if (sentence.isEmpty())
        return detail;
    // Only the plain sentence is translated. The command and the server's reply stay verbatim
    // inside the brackets.
    return translator.translateText(sentence) + QStringLiteral(" (") + detail + u')';
}

qint32 effectiveFtpPort(qint32 port) {
    // Any value of 0 or below, negative ones included, means the standard port.
    return port <= 0 ? 21 : port;
}

QString joinedReplyText(const QStringList& lines) {
    QString text;
    // The last line gets CR LF too, and an empty list gives empty text.
    for (const QString& line : lines)
        text += line + kLineBreak;
    return text;
}

FailureMessage classifyConnectionFailure(const ConnectionFailure& failure, const TFTPConnectionParams& params,
                                         const EchoRequest& echo) {
    const QString code = replyCodeText(failure.replyCode);
    // The echo request runs only when no control connection opened, because && stops first.
    // Without an echo request, that case is always reported as an unreachable target.
    if (failure.controlNotOpened && !(echo && echo(params.Host)))
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %sTarget (%s) can not be reached"),
                {kLineBreak, params.Host}};
    if (failure.refused)
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %sNo listener at the (%s:%d)"),
                {kLineBreak, params.Host, effectiveFtpPort(params.Port)}};
    if (auto tlsMessage = tlsFailureMessage(failure, params))
        return *tlsMessage;
    if (isSyntaxRefusal(failure))
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %sCheck if user name is not empty."),
                {kLineBreak}};
    // The code text is the whole number, so this holds only for reply 530.
    if (code.contains(u"530"))
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %sWrong username or password (%s)"),
                {kLineBreak, params.Username}};
    // A 550 not taken by the TLS rule is read as the remote folder missing, and the session ends
    // in FCInitDirNOTExists rather than FCConnectionFailed.
    if (code.contains(u"550"))
        return {FCInitDirNOTExists,
                QStringLiteral("Connected to the FTP server. %sThe remote folder %s does not exist on it"),
                {kLineBreak, params.RemoteFolder}};
    // What happened first, then the step and the server's reply (none for a timeout or a lost
    // connection) as they were.
    FtpErrorKind kind = failure.kind;
    // Without a control connection, the recorded kind is replaced by a kind that words the failure
    // to connect.
    if (failure.controlNotOpened)
        kind = failure.refused ? FtpErrorKind::connectionRefused : FtpErrorKind::couldNotConnect;
    else if (kind == FtpErrorKind::serverReply && failure.replyCode <= 0)
        kind = FtpErrorKind::timedOut;
    const QString sentence = plainFailureSentence(kind, failure.errorText);
    // No plain sentence applies, so the raw error text stands alone after the line break.
    if (sentence.isEmpty())
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %s%s"),
                {kLineBreak, failure.errorText}};
    // The last field, 1, points at the sentence in {kLineBreak, sentence, errorText}, so the
    // caller translates that argument as well.
    return {FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %s%s (%s)"),
            {kLineBreak, sentence, failure.errorText},
            1};
}
