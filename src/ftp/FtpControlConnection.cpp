#include "ftp/FtpControlConnection.h"

#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>

namespace {

bool isLineSafe(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

// A reply line begins with three digits; a multi-line reply marks its first line with "-" after them.
bool startsWithCode(const QString& line) {
    return line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit() &&
           (line.size() == 3 || line.at(3) == u' ' || line.at(3) == u'-');
}

} // namespace

FtpControlConnection::FtpControlConnection() {
    socket.setProxy(QNetworkProxy::NoProxy);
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
    verb = commandVerb;
    lastCommandText = describe(commandVerb, argument);
    const QString line = argument.isEmpty() ? commandVerb : commandVerb + u' ' + argument;
    socket.write(line.toUtf8() + "\r\n");
    socket.flush();
    ++sentCommands[commandVerb];
}

FtpReply FtpControlConnection::readReply() {
    const QString first = readLine();
    if (!startsWithCode(first)) {
        close();
        throw FtpError(QStringLiteral("%1: the server's answer is not an FTP reply").arg(lastCommandText), 0,
                       QString(), FtpErrorKind::connectionLost);
    }
    FtpReply next;
    next.code = first.left(3).toInt();
    next.lines.append(first.mid(4));
    if (first.size() > 3 && first.at(3) == u'-') {
        const QString code = first.left(3);
        for (;;) {
            const QString line = readLine();
            if (line == code || line.startsWith(code + u' ')) {
                next.lines.append(line.mid(4));
                break;
            }
            next.lines.append(line.startsWith(code + u'-') ? line.mid(4) : line);
        }
    }
    reply = next;
    return reply;
}

QString FtpControlConnection::readLine() {
    const QDeadlineTimer deadline(kReadTimeoutMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            raiseLost(lastCommandText);
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                raiseLost(lastCommandText);
            if (deadline.hasExpired() || socket.error() == QAbstractSocket::SocketTimeoutError) {
                // A late reply would answer the next command: this connection cannot be trusted.
                close();
                throw FtpError(QStringLiteral("%1: no reply from the server within %2 seconds")
                                   .arg(lastCommandText, QString::number(kReadTimeoutMs / 1000)),
                               0, QString(), FtpErrorKind::timedOut);
            }
        }
    }
    QByteArray line = socket.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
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
