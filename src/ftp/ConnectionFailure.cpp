#include "ftp/ConnectionFailure.h"

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

bool isSyntaxRefusal(const ConnectionFailure& failure) {
    if (failure.errorText.contains(u"Syntax error") || failure.replyText.join(u' ').contains(u"Syntax error"))
        return true;
    const bool loginCommand = failure.replyCommand == u"USER" || failure.replyCommand == u"PASS";
    return loginCommand && (failure.replyCode == 500 || failure.replyCode == 501);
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
            QStringLiteral("Connection to FTP server was sucesfull. %sDefault folder does not exist (%s)"),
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
