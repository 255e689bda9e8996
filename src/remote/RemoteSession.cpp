#include "remote/RemoteSession.h"

#include "util/Errors.h"

// The message already quotes the server's reply as a rule; the line says it once and ends without a
// line break, so that gathered lines stay one per failure. After a failure that was not the server's
// answer (a lost connection) there is no code: an older reply would only mislead.
QString failedStepLine(const KestruneError& error, const QString& operation) {
    int code = 0;
    QString reply;
    if (const auto* remoteError = dynamic_cast<const FtpError*>(&error);
        remoteError && remoteError->replyCode() > 0) {
        code = remoteError->replyCode();
        for (const QString& line : remoteError->replyText().split(QStringLiteral("\r\n")))
            reply += line + QStringLiteral("\r\n");
        reply = reply.trimmed();
    }
    QString message = error.message();
    if (!message.contains(reply))
        message += reply;
    const QString shownOperation = operation.isEmpty() ? operation : u'{' + operation + u'}';
    const QString shownCode = code > 0 ? u'[' + QString::number(code) + u']' : QString();
    return shownOperation + u' ' + shownCode + u' ' + message.trimmed();
}
