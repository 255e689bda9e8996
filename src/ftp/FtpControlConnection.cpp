#include "ftp/FtpControlConnection.h"

#include "ftp/SocketAddress.h"
#include "util/Errors.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool isLineSafe(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

} // namespace

namespace {

std::unique_ptr<QSslSocket> makeControlSocket() {
    auto socket = std::make_unique<QSslSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    // A flooding server then waits in its own send buffer, not in our memory.
    socket->setReadBufferSize(256 * 1024);
    return socket;
}

} // namespace

FtpControlConnection::FtpControlConnection() : socket(makeControlSocket()) {}

void FtpControlConnection::open(const QString& host, quint16 port) {
    connectTo(host, port);
    readGreeting();
}

void FtpControlConnection::connectTo(const QString& host, quint16 port) {
    close();
    reply = FtpReply();
    verb.clear();
    sentCommands.clear();
    writes = 0;
    replies.clear();
    preliminaryReplies = 0;
    lastCommandText = QStringLiteral("Connecting to %1:%2").arg(host, QString::number(port));
    const int descriptor = connectDescriptor(host, port);
    lastHeard.start();
    socket = makeControlSocket();
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        throw FtpError(QStringLiteral("Could not connect to %1:%2: %3")
                           .arg(host, QString::number(port), socket->errorString()),
                       0, QString(), FtpErrorKind::couldNotConnect);
    }
    // A socket taken over knows no host name: TLS must still name and check the host asked for.
    socket->setPeerVerifyName(host);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    lastCommandText = QStringLiteral("Greeting of %1:%2").arg(host, QString::number(port));
}

// The connection is made here rather than by the socket, whose own wait cannot be cut into slices
// (a wait that times out abandons the attempt): a host that never answers is left to the system's
// limit, and Cancel ends the wait within kCancelCheckMs.
int FtpControlConnection::connectDescriptor(const QString& host, quint16 port) {
    QList<QHostAddress> addresses;
    if (const QHostAddress literal(host); !literal.isNull()) {
        addresses.append(literal);
    } else {
        // The system's resolver bounds a name lookup with its own timeouts.
        const QHostInfo info = QHostInfo::fromName(host);
        addresses = info.addresses();
        if (addresses.isEmpty())
            throw FtpError(QStringLiteral("Could not connect to %1:%2: %3")
                               .arg(host, QString::number(port), info.errorString()),
                           0, QString(), FtpErrorKind::couldNotConnect);
    }
    int failure = 0;
    for (const QHostAddress& address : std::as_const(addresses)) {
        const int descriptor = connectOne(address, port, failure);
        if (descriptor >= 0)
            return descriptor;
    }
    // Refused only when no address of the host had a listener: one that did not answer is another matter.
    throw FtpError(QStringLiteral("Could not connect to %1:%2: %3")
                       .arg(host, QString::number(port), QString::fromLocal8Bit(std::strerror(failure))),
                   0, QString(),
                   failure == ECONNREFUSED ? FtpErrorKind::connectionRefused : FtpErrorKind::couldNotConnect);
}

int FtpControlConnection::connectOne(const QHostAddress& address, quint16 port, int& failure) {
    sockaddr_storage peer{};
    const socklen_t length = toSocketAddress(address, port, peer);
    const int descriptor = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        failure = errno;
        return -1;
    }
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), length) != 0 &&
        errno != EINPROGRESS) {
        failure = errno;
        ::close(descriptor);
        return -1;
    }
    pollfd watched{descriptor, POLLOUT, 0};
    for (;;) {
        if (cancelRequested()) {
            ::close(descriptor);
            throw RunCancelled(QStringLiteral("%1: cancelled").arg(lastCommandText));
        }
        const int ready = ::poll(&watched, 1, cancelFlag ? kCancelCheckMs : -1);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR) {
            failure = errno;
            ::close(descriptor);
            return -1;
        }
    }
    int error = 0;
    socklen_t errorLength = sizeof error;
    ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &errorLength);
    if (error != 0) {
        failure = error;
        ::close(descriptor);
        return -1;
    }
    return descriptor;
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
    awaited.clear();
    batchInFlight = false;
    passivePortOpen = false;
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

bool FtpControlConnection::isOpen() const {
    return socket->state() == QAbstractSocket::ConnectedState;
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

void FtpControlConnection::checkSendable(const QString& commandVerb, const QString& argument) const {
    if (!isLineSafe(commandVerb) || !isLineSafe(argument))
        throw FtpError(QStringLiteral("%1: a line break or a NUL cannot be sent to the server")
                           .arg(describe(commandVerb, argument)),
                       0, QString(), FtpErrorKind::invalidArgument);
    if (!isOpen())
        throw FtpError(
            QStringLiteral("%1: not connected to the FTP server").arg(describe(commandVerb, argument)), 0,
            QString(), FtpErrorKind::connectionLost);
}

void FtpControlConnection::send(const QString& commandVerb, const QString& argument) {
    checkSendable(commandVerb, argument);
    const QString line = argument.isEmpty() ? commandVerb : commandVerb + u' ' + argument;
    sendLine(commandVerb, describe(commandVerb, argument), line.toUtf8() + "\r\n");
}

void FtpControlConnection::sendBatch(const QList<Command>& commands) {
    if (commands.isEmpty())
        return;
    // Every line is checked before any goes out: half a batch would leave the server with a rename
    // begun and nobody to finish it.
    for (const Command& each : commands)
        checkSendable(each.verb, each.argument);
    takeOwedReplies();
    QByteArray lines = portClosingLine();
    const bool closingPort = !lines.isEmpty();
    for (const Command& each : commands) {
        lines += (each.argument.isEmpty() ? each.verb : each.verb + u' ' + each.argument).toUtf8() + "\r\n";
        ++sentCommands[each.verb];
    }
    awaited.clear();
    for (qsizetype i = 1; i < commands.size(); ++i)
        awaited.append({commands.at(i).verb, describe(commands.at(i).verb, commands.at(i).argument)});
    verb = commands.first().verb;
    lastCommandText = describe(verb, commands.first().argument);
    socket->write(lines);
    socket->flush();
    ++writes;
    batchInFlight = commands.size() > 1;
    preliminaryReplies = 0;
    replyOwed = true;
    if (closingPort)
        takeReplyToPortClosing();
}

QByteArray FtpControlConnection::portClosingLine() {
    if (!passivePortOpen)
        return QByteArray();
    passivePortOpen = false;
    ++sentCommands[QStringLiteral("ABOR")];
    return QByteArrayLiteral("ABOR\r\n");
}

// The ABOR was written in front of the command just sent: its reply comes first, and the command's
// is then read as the next reply of a batch.
void FtpControlConnection::takeReplyToPortClosing() {
    awaited.prepend({verb, lastCommandText});
    verb = QStringLiteral("ABOR");
    lastCommandText = verb;
    batchInFlight = true;
    // 225 or 226 where the server closed the port, 5xx where it does not know ABOR: the port goes
    // with the next passive command then. A 421 (a server that timed the port out on its own, or
    // closes the connection) may stand before the ABOR's own reply: nothing that follows can be
    // matched to a command, and the connection is lost to us.
    FtpReply answer = readReply();
    while (answer.isPreliminary())
        answer = readReply();
    if (answer.code == 421) {
        close();
        throw FtpError(QStringLiteral("ABOR: %1 %2").arg(QString::number(answer.code), answer.text()),
                       answer.code, answer.lines.join(QStringLiteral("\r\n")), FtpErrorKind::connectionLost);
    }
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
    const QByteArray portClosing = portClosingLine();
    verb = commandVerb;
    lastCommandText = shownCommand;
    socket->write(portClosing.isEmpty() ? line : portClosing + line);
    socket->flush();
    ++sentCommands[commandVerb];
    ++writes;
    preliminaryReplies = 0;
    // Owed until read: a wait cancelled before the first reply leaves it for the next command.
    replyOwed = true;
    if (!portClosing.isEmpty())
        takeReplyToPortClosing();
}

void FtpControlConnection::takeOwedReplies() {
    if ((!replyOwed && awaited.isEmpty()) || !isOpen())
        return;
    // A cancel pressed meanwhile stops this wait too; the replies then stay owed.
    while ((replyOwed || !awaited.isEmpty()) && isOpen())
        readReply();
}

FtpReply FtpControlConnection::readReply() {
    // The last reply was a batch command's final one: this one answers the next command.
    if (!replyOwed && !awaited.isEmpty()) {
        std::tie(verb, lastCommandText) = awaited.takeFirst();
        preliminaryReplies = 0;
    }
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
    batchInFlight = batchInFlight && (replyOwed || !awaited.isEmpty());
    lastHeard.start();
    reply = std::move(*next);
    return reply;
}

// A server that answers a batch writes one reply after the other, and its system holds back each
// but the first until this side acknowledges what it received (Nagle's rule); this side, with
// nothing to send, would acknowledge only after its delay. Acknowledging at once lets the replies
// come as fast as the server writes them.
void FtpControlConnection::acknowledgeAtOnce() {
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

QByteArray FtpControlConnection::receiveSome(const QDeadlineTimer& deadline) {
    // Enough for any ordinary reply at once, small enough that a flood is checked often.
    constexpr qint64 kReadBlock = 64 * 1024;
    if (batchInFlight)
        acknowledgeAtOnce();
    while (socket->bytesAvailable() == 0) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            raiseLost(lastCommandText);
        if (cancelRequested() && !cleaningUp)
            throw RunCancelled(QStringLiteral("%1: cancelled").arg(lastCommandText));
        // After a cancel the clean-up gets what is left of kCleanupAfterCancelMs from the press.
        qint64 remaining = deadline.remainingTime();
        const bool cleanupBound = cleaningUp && cancelRequested();
        if (cleanupBound)
            remaining = std::min<qint64>(
                remaining, std::max<qint64>(0, kCleanupAfterCancelMs - cancelFlag->msSinceRequest()));
        // With a cancel flag the wait wakes now and then to look at it; a reply still ends it at once.
        const int slice =
            static_cast<int>(cancelFlag ? std::min<qint64>(remaining, kCancelCheckMs) : remaining);
        const bool arrived = socket->waitForReadyRead(slice);
        if (batchInFlight)
            acknowledgeAtOnce();
        if (!arrived) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                raiseLost(lastCommandText);
            if (cleanupBound && cancelFlag->msSinceRequest() >= kCleanupAfterCancelMs) {
                // Whatever the server still says would answer a command it was not asked for.
                close();
                throw FtpError(QStringLiteral("%1: no reply from the server in time after the cancel")
                                   .arg(lastCommandText),
                               0, QString(), FtpErrorKind::timedOut);
            }
            const bool wholeWait = slice == remaining;
            if (deadline.hasExpired() ||
                (wholeWait && !cleanupBound && socket->error() == QAbstractSocket::SocketTimeoutError)) {
                // A late reply would answer the next command: this connection cannot be trusted.
                close();
                throw FtpError(QStringLiteral("%1: no reply from the server within %2 seconds")
                                   .arg(lastCommandText, QString::number(replyTimeoutMs / 1000.0)),
                               0, QString(), FtpErrorKind::timedOut);
            }
        }
    }
    return socket->read(kReadBlock);
}

void FtpControlConnection::raiseLost(const QString& what) {
    const QString reason = socket->errorString();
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
