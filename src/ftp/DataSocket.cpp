#include "ftp/DataSocket.h"

#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QDeadlineTimer>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void raise(const QString& what, FtpErrorKind kind) {
    throw FtpError(what, 0, QString(), kind);
}

bool wouldBlock(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// What OpenSSL queued about the failure, else the system's error; the queue is left empty.
QString tlsError(int code) {
    const unsigned long queued = ERR_get_error();
    ERR_clear_error();
    if (queued != 0) {
        char text[256];
        ERR_error_string_n(queued, text, sizeof text);
        return QString::fromLatin1(text);
    }
    return code != 0 ? systemError(code) : QStringLiteral("the server closed the connection");
}

int descriptorOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// OpenSSL's own socket BIO writes with write(), and a server that closes the connection early would
// end the program with SIGPIPE: this one sends with MSG_NOSIGNAL.
int bioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(descriptorOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (sent < 0 && wouldBlock(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

// Receives and acknowledges what arrived at once. After the handshake's back and forth, the kernel
// holds acknowledgements back for up to 40 ms, hoping to send them along with data; a server that
// writes its last small record (the TLS close_notify after a listing) behind Nagle's algorithm then
// waits for that acknowledgement, and every data connection costs 40 ms more (pure-ftpd over TLS).
ssize_t receiveAcknowledged(int fd, char* data, size_t size) {
    const ssize_t received = ::recv(fd, data, size, 0);
    if (received > 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    return received;
}

int bioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t received = receiveAcknowledged(descriptorOf(bio), data, static_cast<size_t>(size));
    if (received < 0 && wouldBlock(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(received);
}

long bioControl(BIO*, int command, long, void*) {
    // Nothing is buffered here: a flush has nothing to do, and no other request applies.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "FTP data socket");
        BIO_meth_set_write(made, bioWrite);
        BIO_meth_set_read(made, bioRead);
        BIO_meth_set_ctrl(made, bioControl);
        return made;
    }();
    return method;
}

} // namespace

DataSocket::DataSocket(int descriptor) : fd(descriptor) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

DataSocket::~DataSocket() {
    abort();
}

QHostAddress DataSocket::peerAddress() const {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}

bool DataSocket::waitFor(short events, int timeoutMs) const {
    pollfd watched{fd, events, 0};
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        throwIfCancelled();
        // With a cancel flag the wait wakes now and then to look at it; readiness still ends it at once.
        const qint64 remaining = deadline.remainingTime();
        const int slice = static_cast<int>(cancel ? std::min<qint64>(remaining, kCancelCheckMs) : remaining);
        const int ready = ::poll(&watched, 1, slice);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up counts as ready: the next read or write tells what happened.
        if (ready != 0)
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

void DataSocket::throwIfCancelled() const {
    if (cancel && cancel->requested())
        throw RunCancelled(QStringLiteral("The data connection: cancelled"));
}

void DataSocket::startTls(SSL* tls) {
    ssl = tls;
    BIO* bio = BIO_new(socketMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    SSL_set_connect_state(ssl);
}

bool DataSocket::advanceHandshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1)
        return true;
    const int code = errno;
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        handshakeWait = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        return false;
    }
    const QString reason = tlsError(code);
    abort();
    raise(QStringLiteral("The TLS handshake of the data connection failed: %1").arg(reason),
          FtpErrorKind::tlsHandshakeFailed);
}

X509* DataSocket::peerCertificate() const {
    return ssl ? SSL_get0_peer_certificate(ssl) : nullptr;
}

qint64 DataSocket::read(char* buffer, qint64 size, int timeoutMs) {
    const int chunk = static_cast<int>(std::min<qint64>(size, INT_MAX));
    for (;;) {
        // A server that keeps sending (an endless listing) is stopped between blocks as well.
        throwIfCancelled();
        short awaited = POLLIN;
        if (ssl) {
            ERR_clear_error();
            const int received = SSL_read(ssl, buffer, chunk);
            if (received > 0)
                return received;
            const int code = errno;
            const int error = SSL_get_error(ssl, received);
            // A closure without close_notify reads as an end too (the context ignores the missing
            // alert): the closing reply on the control connection says whether the transfer was whole.
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error == SSL_ERROR_WANT_WRITE)
                awaited = POLLOUT;
            else if (error != SSL_ERROR_WANT_READ)
                raise(QStringLiteral("The data connection failed: %1").arg(tlsError(code)), FtpErrorKind::connectionLost);
        } else {
            const ssize_t received = receiveAcknowledged(fd, buffer, static_cast<size_t>(chunk));
            if (received >= 0)
                return received;
            if (!wouldBlock(errno))
                raise(QStringLiteral("The data connection failed: %1").arg(systemError(errno)),
                      FtpErrorKind::connectionLost);
        }
        if (!waitFor(awaited, timeoutMs))
            raise(QStringLiteral("No data from the server within %1 seconds").arg(timeoutMs / 1000),
                  FtpErrorKind::timedOut);
    }
}

void DataSocket::write(const char* data, qint64 size, int timeoutMs) {
    if (ssl)
        takeInPending();
    while (size > 0) {
        throwIfCancelled();
        const int chunk = static_cast<int>(std::min<qint64>(size, INT_MAX));
        short awaited = POLLOUT;
        qint64 sent = 0;
        if (ssl) {
            ERR_clear_error();
            const int result = SSL_write(ssl, data, chunk);
            const int code = errno;
            const int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
            if (error == SSL_ERROR_WANT_READ)
                awaited = POLLIN;
            else if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_WRITE)
                raise(QStringLiteral("The server stopped taking data: %1").arg(tlsError(code)),
                      FtpErrorKind::connectionLost);
            sent = std::max(result, 0);
        } else {
            const ssize_t result = ::send(fd, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
            if (result < 0 && !wouldBlock(errno))
                raise(QStringLiteral("The server stopped taking data: %1").arg(systemError(errno)),
                      FtpErrorKind::connectionLost);
            sent = std::max<qint64>(result, 0);
        }
        data += sent;
        size -= sent;
        if (sent == 0 && !waitFor(awaited, timeoutMs))
            raise(QStringLiteral("The server stopped taking data for %1 seconds").arg(timeoutMs / 1000),
                  FtpErrorKind::connectionLost);
    }
}

void DataSocket::takeInPending() {
    char scratch[4096];
    for (;;) {
        ERR_clear_error();
        if (SSL_read(ssl, scratch, sizeof scratch) <= 0) {
            // Nothing more for now; a real failure shows at the next write.
            ERR_clear_error();
            return;
        }
    }
}

void DataSocket::finish(int timeoutMs) {
    const auto lateClose = [timeoutMs] {
        raise(QStringLiteral("The data connection did not close within %1 seconds").arg(timeoutMs / 1000),
              FtpErrorKind::connectionLost);
    };
    bool closedByServer = false;
    if (ssl) {
        takeInPending();
        for (;;) {
            ERR_clear_error();
            const int result = SSL_shutdown(ssl);
            if (result >= 0) {
                closedByServer = result == 1;
                break;
            }
            const int code = errno;
            if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_WRITE)
                raise(QStringLiteral("The data connection did not close: %1").arg(tlsError(code)),
                      FtpErrorKind::connectionLost);
            if (!waitFor(POLLOUT, timeoutMs))
                lateClose();
        }
    }
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    while (!closedByServer) {
        if (ssl) {
            // After our close_notify, this reads up to the server's (taking in tickets on the way).
            ERR_clear_error();
            const int result = SSL_shutdown(ssl);
            closedByServer = result == 1 || SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ;
        } else {
            const ssize_t received = ::recv(fd, scratch, sizeof scratch, 0);
            closedByServer = received == 0 || (received < 0 && !wouldBlock(errno));
        }
        if (!closedByServer && !waitFor(POLLIN, timeoutMs))
            lateClose();
    }
    ERR_clear_error();
    abort();
}

void DataSocket::close() {
    if (ssl) {
        ERR_clear_error();
        SSL_shutdown(ssl);
        ERR_clear_error();
    }
    abort();
}

void DataSocket::abort() {
    if (ssl) {
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
