#include "ftp/ConnectionFailure.h"

#include <QRegularExpression>
#include <optional>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

bool isSyntaxRefusal(const ConnectionFailure& failure) {
    if (failure.errorText.contains(u"Syntax error") || failure.replyText.join(u' ').contains(u"Syntax error"))
        return true;
    const bool loginCommand = failure.replyCommand == u"USER" || failure.replyCommand == u"PASS";
    return loginCommand && (failure.replyCode == 500 || failure.replyCode == 501);
}

// A plain login refused because the server wants TLS first: pyftpdlib and ProFTPD say "550 SSL/TLS
// required on the control channel", vsftpd "530 Non-anonymous sessions must use encryption".
bool isRefusalForWantOfTls(const ConnectionFailure& failure) {
    static const QRegularExpression namesTls(QStringLiteral("\\b(TLS|SSL|encryption)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    const bool loginCommand = failure.replyCommand == u"USER" || failure.replyCommand == u"PASS";
    return loginCommand && !failure.encrypted && failure.replyCode >= 400 &&
           namesTls.match(failure.replyText.join(u' ')).hasMatch();
}

std::optional<FailureMessage> certificateRefusalMessage(const ConnectionFailure& failure,
                                                        const TFTPConnectionParams& params) {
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
            QStringLiteral("Connection to FTP server failed. %sThe TLS handshake with (%s:%d) failed: %s"),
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
    if (isRefusalForWantOfTls(failure))
        return FailureMessage{
            FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. %sThe server requires TLS: choose FTP over TLS "
                           "in the settings"),
            {kLineBreak}};
    return std::nullopt;
}

QString replyCodeText(int code) {
    return code > 0 ? QString::number(code) : QString();
}

} // namespace

qint32 effectiveFtpPort(qint32 port) {
    return port <= 0 ? 21 : port;
}

QString joinedReplyText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + kLineBreak;
    return text;
}

FailureMessage classifyConnectionFailure(const ConnectionFailure& failure, const TFTPConnectionParams& params,
                                         const EchoRequest& echo) {
    const QString code = replyCodeText(failure.replyCode);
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
    if (code.contains(u"530"))
        return {FCConnectionFailed,
                QStringLiteral("Connection to FTP server failed. %sWrong username or password (%s)"),
                {kLineBreak, params.Username}};
    if (code.contains(u"550"))
        return {
            FCInitDirNOTExists,
            QStringLiteral("Connection to FTP server was successful. %sDefault folder does not exist (%s)"),
            {kLineBreak, params.RemoteFolder}};
    // Without an answer from the server (a timeout, a lost connection) there is no reply to show; the
    // error text names the step that failed.
    if (failure.replyCode <= 0 && failure.replyText.join(QString()).trimmed().isEmpty())
        return {FCConnectionFailed, QStringLiteral("Connection to FTP server failed. Please verify settings.%s [%s]"),
                {kLineBreak, failure.errorText}};
    return {FCConnectionFailed,
            QStringLiteral("Connection to FTP server failed. Please verify settings.%s [%s]%s[%s: %s]"),
            {kLineBreak, failure.errorText, kLineBreak, code, joinedReplyText(failure.replyText)}};
}
