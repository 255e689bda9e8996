#pragma once

#include <QHostAddress>
#include <QtGlobal>

#include <openssl/types.h>

class CancelFlag;

// The socket of one data connection, plain or TLS, driven without Qt: the descriptor belongs to this
// object alone, so no event loop that runs meanwhile (a progress dialog's) can read from it, and a
// TLS data connection costs one OpenSSL object of a context made once per control connection, not
// a context of its own. The descriptor is non-blocking; every wait has a limit, and a failure raises
// FtpError.
class DataSocket {
public:
    // Takes over the connected descriptor.
    explicit DataSocket(int descriptor);
    DataSocket(const DataSocket&) = delete;
    DataSocket& operator=(const DataSocket&) = delete;
    ~DataSocket();

    int descriptor() const { return fd; }
    QHostAddress peerAddress() const;
    // Once the flag is set, every wait ends within kCancelCheckMs and every read or write at once,
    // raising RunCancelled; null: nothing stops them but their limits.
    void setCancelFlag(const CancelFlag* flag) { cancel = flag; }
    const CancelFlag* cancelFlag() const { return cancel; }
    static constexpr int kCancelCheckMs = 50;
    // Waits at most timeoutMs for the descriptor to be ready for the events (POLLIN, POLLOUT): false
    // when the time ran out.
    bool waitFor(short events, int timeoutMs) const;
    // Raises RunCancelled when the cancel flag is set.
    void throwIfCancelled() const;

    // Everything from now on goes through TLS as the client; the connection owns ssl.
    void startTls(SSL* ssl);
    bool isTls() const { return ssl != nullptr; }
    // Moves the handshake on as far as it goes without waiting: true once it is complete. Raises
    // FtpError tlsHandshakeFailed when it fails.
    bool advanceHandshake();
    // What the handshake waits for when it is not complete: POLLIN or POLLOUT.
    short handshakeWaitsFor() const { return handshakeWait; }
    // The certificate of the TLS peer (for a resumed session, the one the session was made with);
    // null when there is none.
    X509* peerCertificate() const;

    // Reads up to size bytes, waiting at most timeoutMs each time nothing has arrived: 0 once the
    // server has ended the connection.
    qint64 read(char* buffer, qint64 size, int timeoutMs);
    // Sends all of it, waiting at most timeoutMs each time the server takes nothing.
    void write(const char* data, qint64 size, int timeoutMs);
    // Ends what was sent: the TLS close_notify, the end of the stream, and the server's own closing,
    // so that nothing we left unread turns our closing into a reset that could cost the server the
    // end of the file.
    void finish(int timeoutMs);
    // Closes after a complete download, with a close_notify when it can go out at once.
    void close();
    // Closes at once.
    void abort();

private:
    // Takes in what has arrived on a TLS connection that carries no data to us (an upload): new
    // session tickets are kept that way, and nothing stays unread.
    void takeInPending();

    int fd = -1;
    SSL* ssl = nullptr;
    const CancelFlag* cancel = nullptr;
    short handshakeWait = 0;
};
