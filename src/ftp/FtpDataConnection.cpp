/*
 * Opens and serves FTP data connections. passivePort reads the port from an EPSV or PASV reply,
 * and connectPassive (or its two halves, beginPassiveConnect and completePassiveConnect) connects
 * to it. For active mode, ActiveDataListener listens on a port the system picks, gives the PORT or
 * EPRT argument, and accepts only a connection from the server's own address. awaitDataHandshake
 * drives a data connection's TLS handshake while watching the control connection, and receiveAll
 * and sendAll then move the data in blocks of kBlockSize. Each failure is raised as an FtpError
 * with code 0 and no reply text.
 */
#include "ftp/FtpDataConnection.h"

#include "ftp/SocketAddress.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes moved per read or write in receiveAll and sendAll, and the size of the one buffer
// receiveAll allocates.
constexpr qint64 kBlockSize = 256 * 1024;

// An IPv4 address may reach us dressed as IPv6 (::ffff:a.b.c.d); PORT wants the plain form.
QHostAddress plainAddress(const QHostAddress& address) {
    // Any address that converts to IPv4 is returned in that form, so comparisons with a peer
    // address and the PORT/EPRT choice do not depend on the form it came in.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

[[noreturn]] void raiseDataError(const QString& what, FtpErrorKind kind) {
    throw FtpError(what, 0, QString(), kind);
}

} // namespace

// Any verb other than EPSV is read as PASV. Only the port is taken from the reply; the four
// address numbers of a PASV reply are matched but not used or checked.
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
        // Example: "(192,168,1,2,25,47)" gives high 25 and low 47, so port 25 * 256 + 47 = 6447.
        const int high = match.captured(5).toInt();
        const int low = match.captured(6).toInt();
        if (high > 255 || low > 255)
            return std::nullopt;
        port = high * 256 + low;
    }
    // Five digits from EPSV can reach 99999, and PASV can give 0: both fall outside 1 to 65535 and
    // yield no port.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

std::unique_ptr<DataSocket> connectPassive(const QHostAddress& address, quint16 port, int timeoutMs,
                                           const CancelFlag* cancel) {
    // Split into two halves so that a caller can start the connect, do other work while it is
    // under way, and only then wait for it.
    std::unique_ptr<DataSocket> socket = beginPassiveConnect(address, port, cancel);
    completePassiveConnect(*socket, address, port, timeoutMs);
    return socket;
}

namespace {

[[noreturn]] void raiseCannotOpen(const QHostAddress& target, quint16 port, int code) {
    raiseDataError(
        QStringLiteral("Cannot open the data connection to %1 port %2: %3")
            .arg(target.toString(), QString::number(port), QString::fromLocal8Bit(std::strerror(code))),
        FtpErrorKind::couldNotConnect);
}

} // namespace

// Returns once the non-blocking connect has started (EINPROGRESS) or finished;
// completePassiveConnect must follow before the socket is used.
std::unique_ptr<DataSocket> beginPassiveConnect(const QHostAddress& address, quint16 port,
                                                const CancelFlag* cancel) {
    const QHostAddress target = plainAddress(address);
    sockaddr_storage peer{};
    const socklen_t length = toSocketAddress(target, port, peer);
    const int descriptor = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        raiseCannotOpen(target, port, errno);
    auto socket = std::make_unique<DataSocket>(descriptor);
    socket->setCancelFlag(cancel);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), length) != 0 && errno != EINPROGRESS)
        raiseCannotOpen(target, port, errno);
    return socket;
}

void completePassiveConnect(DataSocket& socket, const QHostAddress& address, quint16 port, int timeoutMs) {
    const QHostAddress target = plainAddress(address);
    // A writable socket only means the attempt ended; SO_ERROR below tells whether it succeeded,
    // for example ECONNREFUSED.
    if (!socket.waitFor(POLLOUT, timeoutMs))
        raiseDataError(QStringLiteral("The data connection to %1 port %2 did not open within %3 seconds")
                           .arg(target.toString(), QString::number(port))
                           .arg(timeoutMs / 1000),
                       FtpErrorKind::timedOut);
    int failure = 0;
    socklen_t failureLength = sizeof failure;
    ::getsockopt(socket.descriptor(), SOL_SOCKET, SO_ERROR, &failure, &failureLength);
    if (failure != 0)
        raiseCannotOpen(target, port, failure);
}

// Returns true once the handshake is done, or false as soon as the control connection has a whole
// reply line or is no longer connected. The caller then reads that reply, which usually means the
// server gave up on the transfer.
bool awaitDataHandshake(DataSocket& data, QSslSocket* control, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (data.advanceHandshake())
            return true;
        // A zero wait moves bytes already in the system's buffer into the socket, so that
        // canReadLine below sees them.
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
        data.throwIfCancelled();
        // The data entry waits for whichever direction the handshake needs next; with no control
        // socket, only the first entry is polled.
        pollfd watched[2] = {{data.descriptor(), data.handshakeWaitsFor(), 0},
                             {control ? static_cast<int>(control->socketDescriptor()) : -1, POLLIN, 0}};
        const qint64 remaining = deadline.remainingTime();
        const int slice = static_cast<int>(
            data.cancelFlag() ? std::min<qint64>(remaining, DataSocket::kCancelCheckMs) : remaining);
        ::poll(watched, control ? 2 : 1, slice);
    }
}

// Descriptors that arrived but were never taken by takeDescriptor are closed here, so none is
// leaked.
DataConnectionServer::~DataConnectionServer() {
    for (const int descriptor : arrived)
        ::close(descriptor);
}

// Descriptors are handed out in the order they arrived; -1 means none is waiting.
int DataConnectionServer::takeDescriptor() {
    if (arrived.empty())
        return -1;
    const int descriptor = arrived.front();
    arrived.pop_front();
    return descriptor;
}

void DataConnectionServer::incomingConnection(qintptr descriptor) {
    arrived.push_back(static_cast<int>(descriptor));
}

ActiveDataListener::ActiveDataListener(const QHostAddress& localAddress)
    : address(plainAddress(localAddress)) {
    server.setProxy(QNetworkProxy::NoProxy);
    // Port 0 lets the system choose a free port; portArgument reads it back from
    // server.serverPort().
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
    // A scope id such as %eth0 would only make sense on this host, so it is dropped before the
    // address goes into EPRT.
    QHostAddress unscoped = address;
    unscoped.setScopeId(QString());
    return QStringLiteral("|2|%1|%2|").arg(unscoped.toString(), QString::number(port));
}

std::unique_ptr<DataSocket> ActiveDataListener::accept(const QHostAddress& serverAddress, int timeoutMs,
                                                       const CancelFlag* cancel) {
    const QDeadlineTimer deadline(timeoutMs);
    const QHostAddress expected = plainAddress(serverAddress);
    // A connection from any address other than the server's is not returned, and the wait goes on
    // for the next one within the same deadline.
    for (;;) {
        int descriptor = server.takeDescriptor();
        if (descriptor < 0) {
            if (cancel && cancel->requested())
                throw RunCancelled(QStringLiteral("The data connection: cancelled"));
            // With a cancel flag the wait wakes now and then to look at it; a connection still ends it at
            // once.
            const qint64 remaining = deadline.remainingTime();
            const int slice = static_cast<int>(
                cancel ? std::min<qint64>(remaining, DataSocket::kCancelCheckMs) : remaining);
            // The timeout is raised only after a wait that found nothing and an expired deadline;
            // a short slice that ends without a connection simply loops back to check the cancel
            // flag again.
            if (!server.waitForNewConnection(slice) && deadline.hasExpired())
                raiseDataError(QStringLiteral("The server did not open the data connection within %1 seconds")
                                   .arg(timeoutMs / 1000),
                               FtpErrorKind::timedOut);
            descriptor = server.takeDescriptor();
            if (descriptor < 0)
                continue;
        }
        auto socket = std::make_unique<DataSocket>(descriptor);
        socket->setCancelFlag(cancel);
        if (plainAddress(socket->peerAddress()) == expected)
            return socket;
    }
}

void receiveAll(DataSocket& socket, QIODevice& sink, int timeoutMs) {
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 received = socket.read(block.data(), kBlockSize, timeoutMs);
        // A read of zero bytes is taken as the end of the data; a timeout or failure is left to
        // socket.read.
        if (received == 0)
            break;
        // A short write to the sink, such as a full disk, ends the transfer as a localFile error.
        if (sink.write(block.constData(), received) != received)
            raiseDataError(QStringLiteral("Cannot write the received data: %1").arg(sink.errorString()),
                           FtpErrorKind::localFile);
    }
    // A TLS server may wait for the connection to close before it closes its side.
    socket.close();
}

void sendAll(QIODevice& source, DataSocket& socket, int timeoutMs) {
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlockSize);
        // An empty block while the source is not at its end means the read failed, not that the
        // data ran out.
        if (block.isEmpty() && !source.atEnd())
            raiseDataError(QStringLiteral("Cannot read the file to send: %1").arg(source.errorString()),
                           FtpErrorKind::localFile);
        socket.write(block.constData(), block.size(), timeoutMs);
    }
    // Called only after the whole source was written, so the data is complete when the socket is
    // closed.
    socket.finish(timeoutMs);
}
