#include "ftp/FtpDataConnection.h"

#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>

namespace {

constexpr qint64 kBlockSize = 256 * 1024;

// An IPv4 address may reach us dressed as IPv6 (::ffff:a.b.c.d); PORT wants the plain form.
QHostAddress plainAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

[[noreturn]] void raiseDataError(const QString& what, FtpErrorKind kind) {
    throw FtpError(what, 0, QString(), kind);
}

} // namespace

ActiveDataListener::ActiveDataListener(const QHostAddress& localAddress)
    : address(plainAddress(localAddress)) {
    server.setProxy(QNetworkProxy::NoProxy);
    if (!server.listen(address, 0))
        raiseDataError(QStringLiteral("Cannot listen for a data connection on %1: %2")
                           .arg(address.toString(), server.errorString()),
                       FtpErrorKind::couldNotConnect);
}

QString ActiveDataListener::portVerb() const {
    return address.protocol() == QAbstractSocket::IPv4Protocol ? QStringLiteral("PORT")
                                                               : QStringLiteral("EPRT");
}

QString ActiveDataListener::portArgument() const {
    const quint16 port = server.serverPort();
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        return QStringLiteral("%1,%2,%3,%4,%5,%6")
            .arg((ip >> 24) & 0xff)
            .arg((ip >> 16) & 0xff)
            .arg((ip >> 8) & 0xff)
            .arg(ip & 0xff)
            .arg(port >> 8)
            .arg(port & 0xff);
    }
    QHostAddress unscoped = address;
    unscoped.setScopeId(QString());
    return QStringLiteral("|2|%1|%2|").arg(unscoped.toString(), QString::number(port));
}

std::unique_ptr<QTcpSocket> ActiveDataListener::accept(const QHostAddress& serverAddress, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QHostAddress expected = plainAddress(serverAddress);
    for (;;) {
        if (!server.hasPendingConnections() &&
            !server.waitForNewConnection(static_cast<int>(deadline.remainingTime())))
            raiseDataError(QStringLiteral("The server did not open the data connection within %1 seconds")
                               .arg(timeoutMs / 1000),
                           FtpErrorKind::timedOut);
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(nullptr);
        if (plainAddress(socket->peerAddress()) == expected) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return socket;
        }
        socket->abort();
    }
}

void receiveAll(QTcpSocket& socket, QIODevice& sink, int timeoutMs) {
    for (;;) {
        while (socket.bytesAvailable() > 0) {
            const QByteArray block = socket.read(kBlockSize);
            if (sink.write(block) != block.size())
                raiseDataError(QStringLiteral("Cannot write the received data: %1").arg(sink.errorString()),
                               FtpErrorKind::localFile);
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
        if (!socket.waitForReadyRead(timeoutMs) && socket.state() == QAbstractSocket::ConnectedState)
            raiseDataError(QStringLiteral("No data from the server within %1 seconds").arg(timeoutMs / 1000),
                           FtpErrorKind::timedOut);
    }
}

void sendAll(QIODevice& source, QTcpSocket& socket, int timeoutMs) {
    auto drainTo = [&](qint64 limit) {
        while (socket.bytesToWrite() > limit) {
            if (!socket.waitForBytesWritten(timeoutMs))
                raiseDataError(QStringLiteral("The server stopped taking data: %1").arg(socket.errorString()),
                               FtpErrorKind::connectionLost);
        }
    };
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlockSize);
        if (block.isEmpty() && !source.atEnd())
            raiseDataError(QStringLiteral("Cannot read the file to send: %1").arg(source.errorString()),
                           FtpErrorKind::localFile);
        socket.write(block);
        drainTo(kBlockSize);
    }
    drainTo(0);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(timeoutMs))
        raiseDataError(QStringLiteral("The data connection did not close: %1").arg(socket.errorString()),
                       FtpErrorKind::connectionLost);
}
