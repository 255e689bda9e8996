#include "ftp/FtpControlConnection.h"

#include "util/Errors.h"

#include <QNetworkProxy>
#include <algorithm>
#include <cstring>
#include <sodium.h>

namespace {

bool isLineSafe(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

} // namespace

FtpControlConnection::FtpControlConnection() {
    socket.setProxy(QNetworkProxy::NoProxy);
    // A flooding server then waits in its own send buffer, not in our memory.
    socket.setReadBufferSize(256 * 1024);
}

void FtpControlConnection::open(const QString& host, quint16 port) {
    connectTo(host, port);
    readGreeting();
}

void FtpControlConnection::connectTo(const QString& host, quint16 port) {
    close();
    reply = FtpReply();
    verb.clear();
    sentCommands.clear();
    replies.clear();
    preliminaryReplies = 0;
    socket.connectToHost(host, port);
    // No limit of our own: the system gives up on a host that never answers.
    if (!socket.waitForConnected(-1)) {
        const bool refused = socket.error() == QAbstractSocket::ConnectionRefusedError;
        const QString message = QStringLiteral("Could not connect to %1:%2: %3")
                                    .arg(host, QString::number(port), socket.errorString());
        socket.abort();
        throw FtpError(message, 0, QString(),
                       refused ? FtpErrorKind::connectionRefused : FtpErrorKind::couldNotConnect);
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    lastCommandText = QStringLiteral("Greeting of %1:%2").arg(host, QString::number(port));
}

void FtpControlConnection::readGreeting() {
    // A server that is busy may say so with 120 before its 220.
    do {
        readReply();
    } while (reply.isPreliminary());
    if (!reply.isPositive())
        raiseReplyError(lastCommandText);
}

void FtpControlConnection::close() {
    replyOwed = false;
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
}

bool FtpControlConnection::isOpen() const {
    return socket.state() == QAbstractSocket::ConnectedState;
}

QString FtpControlConnection::describe(const QString& commandVerb, const QString& argument) const {
    if (argument.isEmpty() || commandVerb == u"PASS" || commandVerb == u"ACCT")
        return commandVerb;
    QString shown = argument;
    for (QChar& c : shown) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u'?';
    }
    return commandVerb + u' ' + shown;
}

FtpReply FtpControlConnection::command(const QString& commandVerb, const QString& argument) {
    send(commandVerb, argument);
    return readReply();
}

void FtpControlConnection::send(const QString& commandVerb, const QString& argument) {
    if (!isLineSafe(commandVerb) || !isLineSafe(argument))
        throw FtpError(QStringLiteral("%1: a line break or a NUL cannot be sent to the server")
                           .arg(describe(commandVerb, argument)),
                       0, QString(), FtpErrorKind::invalidArgument);
    if (!isOpen())
        throw FtpError(
            QStringLiteral("%1: not connected to the FTP server").arg(describe(commandVerb, argument)), 0,
            QString(), FtpErrorKind::connectionLost);
    const QString line = argument.isEmpty() ? commandVerb : commandVerb + u' ' + argument;
    sendLine(commandVerb, describe(commandVerb, argument), line.toUtf8() + "\r\n");
}

FtpReply FtpControlConnection::secretCommand(const QString& commandVerb, QByteArrayView secret) {
    const QString shown = describe(commandVerb, QString());
    if (!isLineSafe(commandVerb) || secret.contains('\r') || secret.contains('\n') || secret.contains('\0'))
        throw FtpError(QStringLiteral("%1: a line break or a NUL cannot be sent to the server").arg(shown), 0,
                       QString(), FtpErrorKind::invalidArgument);
    if (!isOpen())
        throw FtpError(QStringLiteral("%1: not connected to the FTP server").arg(shown), 0, QString(),
                       FtpErrorKind::connectionLost);
    const QByteArray head = commandVerb.toUtf8() + ' ';
    QByteArray line(head.size() + secret.size() + 2, '\0');
    std::memcpy(line.data(), head.constData(), static_cast<size_t>(head.size()));
    std::memcpy(line.data() + head.size(), secret.data(), static_cast<size_t>(secret.size()));
    std::memcpy(line.data() + head.size() + secret.size(), "\r\n", 2);
    try {
        sendLine(commandVerb, shown, line);
        sodium_memzero(line.data(), static_cast<size_t>(line.size()));
    } catch (...) {
        sodium_memzero(line.data(), static_cast<size_t>(line.size()));
        throw;
    }
    return readReply();
}

void FtpControlConnection::sendLine(const QString& commandVerb, const QString& shownCommand,
                                    const QByteArray& line) {
    takeOwedReplies();
    verb = commandVerb;
    lastCommandText = shownCommand;
    socket.write(line);
    socket.flush();
    ++sentCommands[commandVerb];
    preliminaryReplies = 0;
}

void FtpControlConnection::takeOwedReplies() {
    if (!replyOwed || !isOpen())
        return;
    const CancelFlag* flag = cancelFlag;
    cancelFlag = nullptr;
    try {
        while (readReply().isPreliminary()) {
        }
    } catch (...) {
        cancelFlag = flag;
        throw;
    }
    cancelFlag = flag;
}

FtpReply FtpControlConnection::readReply() {
    const QDeadlineTimer deadline(replyTimeoutMs);
    std::optional<FtpReply> next;
    replyOwed = true;
    try {
        while (!(next = replies.takeReply()))
            replies.append(receiveSome(deadline));
    } catch (const FtpReplyReader::Violation& violation) {
        close();
        throw FtpError(QStringLiteral("%1: %2").arg(lastCommandText, violation.what), 0, QString(),
                       FtpErrorKind::connectionLost);
    }
    if (next->isPreliminary() && ++preliminaryReplies > kMaxPreliminaryReplies) {
        close();
        throw FtpError(QStringLiteral("%1: more than %2 preliminary replies without a final one")
                           .arg(lastCommandText, QString::number(kMaxPreliminaryReplies)),
                       next->code, next->lines.join(QStringLiteral("\r\n")), FtpErrorKind::connectionLost);
    }
    replyOwed = next->isPreliminary();
    reply = std::move(*next);
    return reply;
}

QByteArray FtpControlConnection::receiveSome(const QDeadlineTimer& deadline) {
    // Enough for any ordinary reply at once, small enough that a flood is checked often.
    constexpr qint64 kReadBlock = 64 * 1024;
    while (socket.bytesAvailable() == 0) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            raiseLost(lastCommandText);
        if (cancelRequested())
            throw RunCancelled(QStringLiteral("%1: cancelled").arg(lastCommandText));
        // With a cancel flag the wait wakes now and then to look at it; a reply still ends it at once.
        const int remaining = static_cast<int>(deadline.remainingTime());
        const int slice = cancelFlag ? std::min(remaining, kCancelCheckMs) : remaining;
        if (!socket.waitForReadyRead(slice)) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                raiseLost(lastCommandText);
            const bool wholeWait = slice == remaining;
            if (deadline.hasExpired() || (wholeWait && socket.error() == QAbstractSocket::SocketTimeoutError)) {
                // A late reply would answer the next command: this connection cannot be trusted.
                close();
                throw FtpError(QStringLiteral("%1: no reply from the server within %2 seconds")
                                   .arg(lastCommandText, QString::number(replyTimeoutMs / 1000.0)),
                               0, QString(), FtpErrorKind::timedOut);
            }
        }
    }
    return socket.read(kReadBlock);
}

void FtpControlConnection::raiseLost(const QString& what) {
    const QString reason = socket.errorString();
    close();
    throw FtpError(QStringLiteral("%1: the connection to the FTP server was lost (%2)").arg(what, reason), 0,
                   QString(), FtpErrorKind::connectionLost);
}

void FtpControlConnection::raiseReplyError(const QString& what) {
    const FtpReply failed = reply;
    // 421: the server is closing the connection on its side.
    if (failed.code == 421)
        close();
    throw FtpError(QStringLiteral("%1: %2 %3").arg(what, QString::number(failed.code), failed.text()),
                   failed.code, failed.lines.join(QStringLiteral("\r\n")), FtpErrorKind::serverReply);
}
