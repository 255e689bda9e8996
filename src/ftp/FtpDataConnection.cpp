#include "ftp/FtpDataConnection.h"

#include "ftp/FtpTlsSession.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QRegularExpression>

#include <poll.h>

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

std::optional<quint16> passivePort(const QString& verb, const QString& replyText) {
    // EPSV: the delimiter may be any printable character, repeated as in (|||6446|).
    static const QRegularExpression extended(QStringLiteral(R"(\(([!-~])\1\1(\d{1,5})\1\))"));
    static const QRegularExpression classic(QStringLiteral(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))"));
    int port = 0;
    if (verb == u"EPSV") {
        const QRegularExpressionMatch match = extended.match(replyText);
        if (!match.hasMatch())
            return std::nullopt;
        port = match.captured(2).toInt();
    } else {
        const QRegularExpressionMatch match = classic.match(replyText);
        if (!match.hasMatch())
            return std::nullopt;
        const int high = match.captured(5).toInt();
        const int low = match.captured(6).toInt();
        if (high > 255 || low > 255)
            return std::nullopt;
        port = high * 256 + low;
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

std::unique_ptr<QSslSocket> connectPassive(const QHostAddress& address, quint16 port, int timeoutMs) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(plainAddress(address), port);
    if (!socket->waitForConnected(timeoutMs)) {
        const bool late = socket->error() == QAbstractSocket::SocketTimeoutError;
        const QString reason = socket->errorString();
        socket->abort();
        if (late)
            raiseDataError(QStringLiteral("The data connection to %1 port %2 did not open within %3 seconds")
                               .arg(plainAddress(address).toString(), QString::number(port))
                               .arg(timeoutMs / 1000),
                           FtpErrorKind::timedOut);
        raiseDataError(QStringLiteral("Cannot open the data connection to %1 port %2: %3")
                           .arg(plainAddress(address).toString(), QString::number(port), reason),
                       FtpErrorKind::couldNotConnect);
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

bool awaitDataHandshake(QSslSocket& data, QSslSocket* control, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A zero wait only takes in what has arrived, which moves the handshake on; what that makes us
        // send waits in the socket's buffer until flushed, and without it the server waits forever.
        data.waitForEncrypted(0);
        data.flush();
        if (data.isEncrypted())
            return true;
        if (data.state() != QAbstractSocket::ConnectedState)
            raiseDataError(QStringLiteral("The TLS handshake of the data connection failed: %1").arg(data.errorString()),
                           FtpErrorKind::tlsHandshakeFailed);
        if (control && !control->canReadLine())
            control->waitForReadyRead(0);
        // The reply (or the loss of the control connection) is the caller's to read.
        if (control && (control->canReadLine() || control->state() != QAbstractSocket::ConnectedState))
            return false;
        if (deadline.hasExpired()) {
            data.abort();
            raiseDataError(QStringLiteral("The TLS handshake of the data connection did not end within %1 seconds")
                               .arg(timeoutMs / 1000),
                           FtpErrorKind::tlsHandshakeFailed);
        }
        pollfd watched[2] = {{static_cast<int>(data.socketDescriptor()), POLLIN, 0},
                             {control ? static_cast<int>(control->socketDescriptor()) : -1, POLLIN, 0}};
        ::poll(watched, control ? 2 : 1, static_cast<int>(deadline.remainingTime()));
    }
}

void DataConnectionServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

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

std::unique_ptr<QSslSocket> ActiveDataListener::accept(const QHostAddress& serverAddress, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QHostAddress expected = plainAddress(serverAddress);
    for (;;) {
        if (!server.hasPendingConnections() &&
            !server.waitForNewConnection(static_cast<int>(deadline.remainingTime())))
            raiseDataError(QStringLiteral("The server did not open the data connection within %1 seconds")
                               .arg(timeoutMs / 1000),
                           FtpErrorKind::timedOut);
        std::unique_ptr<QSslSocket> socket(static_cast<QSslSocket*>(server.nextPendingConnection()));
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
        // A TLS server ends with its close_notify and may wait for the connection to close before it
        // closes its side: the socket reports the closure as an error while still connected.
        if (socket.error() == QAbstractSocket::RemoteHostClosedError ||
            socket.property(kPeerClosedProperty).toBool()) {
            socket.disconnectFromHost();
            return;
        }
        // Waiting on the descriptor rather than for readyRead: a TLS closure brings no data.
        pollfd watched{static_cast<int>(socket.socketDescriptor()), POLLIN, 0};
        if (::poll(&watched, 1, timeoutMs) == 0)
            raiseDataError(QStringLiteral("No data from the server within %1 seconds").arg(timeoutMs / 1000),
                           FtpErrorKind::timedOut);
        socket.waitForReadyRead(0);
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
